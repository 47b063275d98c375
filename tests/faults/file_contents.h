// What a compound file holds, read through the engine from a copy of a disk's bytes (so that
// looking never changes the disk): every stream by its path, and every storage as a path with no
// data. Shared by the fault and crash tests, which compare a file with the states it may be in.
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/own/cfb/check.h"
#include "platform/own/cfb/compound_file.h"
#include "tests/cfb/memory_file_system.h"

namespace morvanite::test {

using Contents = std::map<std::u16string, std::vector<std::byte>>;

namespace file_contents_detail {

inline void Collect(cfb::CompoundFile& file, std::uint32_t storage, const std::u16string& prefix,
                    Contents* out) {
  for (const std::uint32_t id : file.Children(storage)) {
    const cfb::Entry& entry = file.Dir().Get(id);
    const std::u16string path = prefix + entry.name;
    if (entry.IsStorage()) {
      (*out)[path + u"/"];
      Collect(file, id, path + u"/", out);
      continue;
    }
    std::shared_ptr<cfb::StreamState> state;
    if (file.OpenStream(id, &state) != S_OK) {
      (*out)[path + u" (does not open)"];
      continue;
    }
    std::vector<std::byte> bytes(static_cast<std::size_t>(file.StreamSize(*state)));
    std::size_t read = 0;
    const bool whole = file.ReadStream(*state, 0, bytes, &read) == S_OK && read == bytes.size();
    file.CloseStream(id);
    (*out)[whole ? path : path + u" (does not read)"] = std::move(bytes);
  }
}

}  // namespace file_contents_detail

// The file's contents, or nothing when it does not open; reason says why not.
inline std::optional<Contents> ReadContents(const std::vector<std::byte>& bytes,
                                            std::string* reason = nullptr) {
  auto copy = std::make_shared<MemoryDisk>();
  copy->bytes = bytes;
  std::shared_ptr<cfb::CompoundFile> file;
  std::string why;
  if (cfb::CompoundFile::Open(std::make_unique<MemoryFile>(copy, false), false, &file, &why) !=
      S_OK) {
    if (reason != nullptr) *reason = why;
    return std::nullopt;
  }
  Contents out;
  file_contents_detail::Collect(*file, cfb::kRootId, u"", &out);
  return out;
}

// The engine's consistency check of the bytes: empty when they pass, else why not.
inline std::string CheckBytes(const std::vector<std::byte>& bytes) {
  auto copy = std::make_shared<MemoryDisk>();
  copy->bytes = bytes;
  std::string reason;
  const HRESULT hr = cfb::CheckCompoundFile(std::make_unique<MemoryFile>(copy, false), &reason);
  return hr == S_OK ? std::string() : (reason.empty() ? "check failed" : reason);
}

}  // namespace morvanite::test
