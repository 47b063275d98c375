// Short ways to make, fill and read compound files in memory.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/own/cfb/compound_file.h"
#include "platform/own/cfb/directory_probe.h"
#include "tests/support/memory_file_system.h"
#include "tests/support/pattern.h"

namespace morvanite::testing {

using cfb::CompoundFile;

// The file shares ownership of the disk, so the bytes outlive it and Reopen can load them once it
// is released. A failed Create is only recorded by EXPECT_EQ: the test runs on with whatever file
// then holds.
inline std::shared_ptr<CompoundFile> NewFile(const std::shared_ptr<MemoryDisk>& disk) {
  std::shared_ptr<CompoundFile> file;
  EXPECT_EQ(CompoundFile::Create(std::make_unique<MemoryFile>(disk), &file), S_OK);
  return file;
}

// Hands the HRESULT back unchecked, so a test can expect a failure. The writable flag goes to the
// engine and to the MemoryFile, which answers writes with STG_E_ACCESSDENIED when it is false.
inline HRESULT OpenFile(const std::shared_ptr<MemoryDisk>& disk, bool writable,
                        std::shared_ptr<CompoundFile>* file, std::string* reason = nullptr) {
  return CompoundFile::Open(std::make_unique<MemoryFile>(disk, writable), writable, file, reason);
}

inline std::shared_ptr<CompoundFile> Reopen(const std::shared_ptr<MemoryDisk>& disk,
                                            bool writable = true) {
  std::shared_ptr<CompoundFile> file;
  std::string reason;
  EXPECT_EQ(OpenFile(disk, writable, &file, &reason), S_OK) << reason;
  return file;
}

// Creates (or replaces) a stream holding data; returns its id.
inline std::uint32_t PutStream(CompoundFile& file, std::uint32_t storage, const cfb::Name& name,
                               const std::vector<std::byte>& data) {
  std::uint32_t id = 0;
  EXPECT_EQ(file.CreateElement(storage, name, cfb::ElementType::kStream, true, &id), S_OK);
  std::shared_ptr<cfb::StreamState> state;
  EXPECT_EQ(file.OpenStream(id, &state), S_OK);
  EXPECT_EQ(file.WriteStream(*state, 0, data), S_OK);
  file.CloseStream(id);
  return id;
}

inline std::vector<std::byte> ReadAll(CompoundFile& file, std::uint32_t storage,
                                      const cfb::Name& name) {
  std::uint32_t id = 0;
  // A missing name gives an empty vector, just as an empty stream does; use Find where the
  // difference matters.
  if (file.Find(storage, name, &id) != S_OK) return {};
  std::shared_ptr<cfb::StreamState> state;
  EXPECT_EQ(file.OpenStream(id, &state), S_OK);
  // One byte more than the stream's size, so a read that runs past the end shows up in the result:
  // for 100 bytes the buffer is 101 and read should come back as 100.
  std::vector<std::byte> out(static_cast<std::size_t>(file.StreamSize(*state)) + 1);
  std::size_t read = 0;
  EXPECT_EQ(file.ReadStream(*state, 0, out, &read), S_OK);
  out.resize(read);
  file.CloseStream(id);
  return out;
}

}  // namespace morvanite::testing
