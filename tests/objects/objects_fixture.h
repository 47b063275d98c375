// What the structured-storage tests share: a temporary directory and UTF-16 paths into it, with
// the support for whole streams and their bytes.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <cstddef>
#include <string>
#include <string_view>

#include "frame/interface_ref.h"
#include "platform/com.h"
#include "tests/support/pattern.h"
#include "tests/support/storage_api.h"
#include "tests/support/temp_directory.h"

namespace morvanite::testing {

// A label of a table of cases as a test name.
inline std::string TestName(std::string_view label) {
  std::string name;
  for (const char c : label) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return name;
}

inline std::u16string Utf16(std::string_view text) { return {text.begin(), text.end()}; }

// Which of the API's two ways to a file a case takes: StgOpenStorage or StgCreateDocfile.
enum class Call { kOpen, kCreate };

class StgTest : public ::testing::Test {
 protected:
  // The UTF-16 path of a file in the test's directory.
  std::u16string PathOf(std::string_view name) const { return Utf16(m_dir / name); }
  std::string HostPathOf(std::string_view name) const { return m_dir / name; }

  HRESULT Create(std::string_view name, InterfaceRef<IStorage>* root, DWORD mode = kCreateMode) {
    return StgCreateDocfile(PathOf(name).c_str(), mode, 0, root->Address());
  }
  HRESULT Open(std::string_view name, DWORD mode, InterfaceRef<IStorage>* root) {
    return StgOpenStorage(PathOf(name).c_str(), nullptr, mode, nullptr, 0, root->Address());
  }

  TempDirectory m_dir;
};

}  // namespace morvanite::testing
