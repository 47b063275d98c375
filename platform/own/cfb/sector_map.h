// Who holds each sector of a compound file: the inspection tool's map, sector counts and the
// size a rewrite with no free space would have.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/own/api/types.h"
#include "platform/own/os/file.h"

namespace morvanite::cfb {

enum class SectorUse : std::uint8_t {
  kFat,
  kDifat,
  kMiniFat,
  kDirectory,
  kMiniStream,  // the root entry's chain, which holds the streams under the cutoff
  kStream,      // a stream at or over the cutoff
};

// A structure or stream that holds sectors.
struct SectorOwner {
  SectorUse use = SectorUse::kFat;
  std::vector<std::u16string> path;  // a stream's names from the root; empty otherwise
  std::uint64_t size = 0;            // a stream's bytes
  std::uint64_t sectors = 0;
  // The stretches of consecutive sectors its chain (or, for the FAT and DIFAT, its list) runs
  // through in order: 1 for a contiguous one, 0 for one without sectors.
  std::uint64_t pieces = 0;
};

inline constexpr std::uint32_t kFreeRun = 0xFFFFFFFF;

// Sectors first .. first + count - 1, all held by owners[owner], or free (kFreeRun).
struct SectorRun {
  std::uint32_t first = 0;
  std::uint32_t count = 0;
  std::uint32_t owner = kFreeRun;
};

struct SectorMap {
  std::uint16_t major_version = 0;
  std::uint16_t minor_version = 0;
  std::uint32_t sector_size = 0;
  std::uint64_t file_size = 0;
  // The FAT, DIFAT, mini FAT, directory and mini stream first (those that hold sectors), then
  // the streams with sectors of their own, in directory order.
  std::vector<SectorOwner> owners;
  // Every sector the file holds after its header, in order; neighbouring runs differ in owner.
  std::vector<SectorRun> runs;
  std::uint64_t mini_sectors = 0;       // what the mini stream holds
  std::uint64_t free_mini_sectors = 0;  // of those, what no stream holds
  // The file's size once compacted (PlanCompaction).
  std::uint64_t compacted_size = 0;
};

// Loads the file read-only with the engine's loader, which refuses a damaged one as
// CheckCompoundFile does (reason says why), then maps the sectors its chains hold. What no
// chain reaches is free, as the loader counts it.
HRESULT MapSectors(std::unique_ptr<os::File> file, SectorMap* map, std::string* reason);

}  // namespace morvanite::cfb
