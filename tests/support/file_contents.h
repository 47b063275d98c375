// What a compound file holds, read through the engine from a copy of a disk's bytes (so that
// looking never changes the disk): every stream by its path, and every storage as a path with no
// data. Shared by the fault and crash tests, which compare a file with the states it may be in.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/own/cfb/check.h"
#include "platform/own/cfb/compound_file.h"
#include "platform/own/cfb/header.h"
#include "tests/support/memory_file_system.h"

namespace morvanite::testing {

using Contents = std::map<std::u16string, std::vector<std::byte>>;

namespace file_contents_detail {

inline void Collect(cfb::CompoundFile& file, std::uint32_t storage, const std::u16string& prefix,
                    Contents* out) {
  for (const std::uint32_t id : file.Children(storage)) {
    const cfb::Element element = file.GetElement(id);
    const std::u16string path = prefix + element.name;
    if (!element.IsStream()) {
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

// The contents of the file on a disk that no fault is injected into, or nothing when it does not
// open; reason says why not. The disk is only read.
inline std::optional<Contents> ReadContents(const std::shared_ptr<MemoryDisk>& disk,
                                            std::string* reason = nullptr) {
  std::shared_ptr<cfb::CompoundFile> file;
  std::string why;
  if (cfb::CompoundFile::Open(std::make_unique<MemoryFile>(disk, false), false, &file, &why) !=
      S_OK) {
    if (reason != nullptr) *reason = why;
    return std::nullopt;
  }
  Contents out;
  file_contents_detail::Collect(*file, cfb::kRootId, u"", &out);
  return out;
}

// The contents of a file's bytes, or nothing when it does not open; reason says why not.
inline std::optional<Contents> ReadContents(const std::vector<std::byte>& bytes,
                                            std::string* reason = nullptr) {
  auto copy = std::make_shared<MemoryDisk>();
  copy->bytes = bytes;
  return ReadContents(copy, reason);
}

// Whether two streams, two files' contents, or two files (or their absence) are the same: by
// memcmp, as the vectors' own comparison goes byte by byte, and without printing megabytes when
// a check fails.
inline bool Same(const std::vector<std::byte>& a, const std::vector<std::byte>& b) {
  return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size()) == 0);
}
inline bool Same(const Contents& a, const Contents& b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](const auto& x, const auto& y) {
           return x.first == y.first && Same(x.second, y.second);
         });
}
inline bool Same(const std::optional<Contents>& a, const std::optional<Contents>& b) {
  return a.has_value() == b.has_value() && (!a || Same(*a, *b));
}

// How many DIFAT sectors the file's header counts (none until the FAT outgrows the header's list),
// and where the first of them is: a commit that rewrites one moves it, as it overwrites nothing
// the last commit reached.
inline std::uint32_t DifatSectorCount(const std::vector<std::byte>& bytes) {
  return bytes.size() < cfb::kHeaderSize ? 0 : cfb::Load32(bytes, cfb::kHeaderDifatSectorCount);
}
inline std::uint32_t FirstDifatSector(const std::vector<std::byte>& bytes) {
  return bytes.size() < cfb::kHeaderSize ? cfb::kEndOfChain
                                         : cfb::Load32(bytes, cfb::kHeaderFirstDifatSector);
}

// The engine's consistency check of the file on a disk that no fault is injected into: empty
// when it passes, else why not. The disk is only read.
inline std::string CheckBytes(const std::shared_ptr<MemoryDisk>& disk) {
  std::string reason;
  const HRESULT hr = cfb::CheckCompoundFile(std::make_unique<MemoryFile>(disk, false), &reason);
  return hr == S_OK ? std::string() : (reason.empty() ? "check failed" : reason);
}

// The same of a file's bytes.
inline std::string CheckBytes(const std::vector<std::byte>& bytes) {
  auto copy = std::make_shared<MemoryDisk>();
  copy->bytes = bytes;
  return CheckBytes(copy);
}

}  // namespace morvanite::testing
