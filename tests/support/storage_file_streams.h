// Whole streams of a storage file (storage/storage_file.h), written and read back by name.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "frame/interface_ref.h"
#include "platform/com.h"
#include "storage/storage_file.h"
#include "tests/support/storage_api.h"

namespace morvanite::testing {

// The stream's whole content, or nothing when the file has no such stream.
inline std::optional<std::string> ReadStream(CStorageFile& file, const OLECHAR* name) {
  InterfaceRef<IStream> stream = file.OpenStream(name, false);
  if (!stream) return std::nullopt;
  return ReadRest(stream.Get());
}

// Writes data at the start of the stream, creating it as the storage file does.
inline void WriteStream(CStorageFile& file, const OLECHAR* name, std::string_view data) {
  InterfaceRef<IStream> stream = file.OpenStream(name, true);
  ASSERT_TRUE(stream);
  ASSERT_EQ(WriteAll(stream.Get(), data), S_OK);
}

}  // namespace morvanite::testing
