// The file that the commands which change a compound file are run on in-process, on a disk held
// in memory that fails on cue: streams below and above the mini-stream cutoff, and one in a
// storage. The fault tests of put and of rm, mkdir and mv share it.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "frame/interface_ref.h"
#include "platform/com.h"
#include "tests/support/engine_helpers.h"
#include "tests/support/fault_fixture.h"
#include "tests/support/storage_api.h"
#include "tools/commands.h"
#include "tools/element_path.h"

namespace morvanite::testing {

inline std::vector<tools::OleString> ToolPath(const char* text) {
  std::optional<std::vector<tools::OleString>> path = tools::ParseElementPath(text);
  EXPECT_TRUE(path.has_value()) << text;
  return path.value_or(std::vector<tools::OleString>{});
}

// Each element with its size, for the messages of failed comparisons.
inline std::string Summary(const std::optional<Contents>& contents) {
  if (!contents) return "no file";
  std::string text;
  for (const auto& [path, bytes] : *contents) {
    text += std::string(path.begin(), path.end()) + " " + std::to_string(bytes.size()) + "; ";
  }
  return text;
}

inline void PutPattern(IStorage* storage, const OLECHAR* name, std::size_t size, unsigned seed) {
  InterfaceRef<IStream> stream;
  ASSERT_EQ(storage->CreateStream(name, kElementWrite, 0, 0, stream.Address()), S_OK);
  const std::vector<std::byte> bytes = Pattern(size, seed);
  ASSERT_EQ(stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), nullptr), S_OK);
}

class EditFailureTest : public FaultTest {
 protected:
  EditFailureTest() : m_file{"f.stg", u"/memory/f.stg"} {
    Start(std::nullopt, {});
    InterfaceRef<IStorage> root;
    EXPECT_EQ(StgCreateDocfile(m_file.api.c_str(), kCreateMode, 0, root.Address()), S_OK);
    PutPattern(root.Get(), u"small", 300, 1);
    PutPattern(root.Get(), u"large", 30000, 2);
    InterfaceRef<IStorage> folder;
    EXPECT_EQ(root->CreateStorage(u"folder", kElementWrite, 0, 0, folder.Address()), S_OK);
    PutPattern(folder.Get(), u"inner", 5000, 3);
    folder.Reset();
    EXPECT_EQ(root->Commit(STGC_DEFAULT), S_OK);
    root.Reset();
    TakeBase();
  }

  // The disk's bytes and contents now, as the state every run starts from.
  void TakeBase() {
    m_base = Disk().bytes;
    m_before = Now();
    EXPECT_TRUE(m_before.has_value());
  }

  tools::FileArgument m_file;
  std::vector<std::byte> m_base;
  std::optional<Contents> m_before;
};

}  // namespace morvanite::testing
