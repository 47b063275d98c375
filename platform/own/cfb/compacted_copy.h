// A compound file written anew with the same elements and no free space: every chain in one
// piece, the directory packed, each table as small as its contents allow.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/own/api/types.h"
#include "platform/own/cfb/directory.h"
#include "platform/own/cfb/header.h"
#include "platform/own/os/file.h"

namespace morvanite::cfb {

// How many sectors of each kind the compacted file takes, of the source's own sector size.
struct CompactPlan {
  std::uint64_t sector_size = 512;
  std::uint64_t entries = 0;       // directory entries in use, the root's included
  std::uint64_t mini_sectors = 0;  // of the streams under the cutoff
  std::uint64_t mini_stream = 0;   // sectors holding those
  std::uint64_t streams = 0;       // sectors of the streams at or over the cutoff
  std::uint64_t mini_fat = 0;
  std::uint64_t directory = 0;
  std::uint64_t fat = 0;
  std::uint64_t difat = 0;
  // 1 when the file runs past the range-lock sector of version 4, which it holds empty.
  std::uint64_t range_lock = 0;

  std::uint64_t Sectors() const {
    return mini_stream + streams + mini_fat + directory + fat + difat + range_lock;
  }
  // The header's sector and the rest, with nothing after the last.
  std::uint64_t FileSize() const { return sector_size * (1 + Sectors()); }
};

CompactPlan PlanCompaction(const Header& header, const Directory& directory);

// Loads source read-only (a damaged file is refused as CheckCompoundFile refuses it, with
// reason) and writes the compacted copy into dest, an empty file opened for writing: the same
// version and sector size, every element's bytes, names, class id, state bits and times, and
// the same trees. Once the copy is synced, finish runs while source is still held (to put the
// copy in its place before anyone can change the source); its result is the result.
HRESULT WriteCompactedCopy(std::unique_ptr<os::File> source, os::File& dest,
                           const std::function<HRESULT()>& finish, std::string* reason);

}  // namespace morvanite::cfb
