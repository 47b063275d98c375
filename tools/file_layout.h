// Where a compound file's structures and streams lie, sector by sector: what map draws and stat
// counts. It needs our engine's loader, which the Windows build does not have.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/commands.h"
#include "tools/ole_text.h"

namespace morvanite::tools {

enum class SectorUse : std::uint8_t { kFat, kDifat, kMiniFat, kDirectory, kMiniStream, kStream };

// A structure or stream that holds sectors.
struct SectorOwner {
  SectorUse use = SectorUse::kFat;
  std::vector<OleString> path;  // a stream's names; empty for a structure
  std::uint64_t size = 0;       // a stream's bytes
  std::uint64_t sectors = 0;
  std::uint64_t pieces = 0;  // stretches of consecutive sectors its chain runs through in order
};

inline constexpr std::uint32_t kFreeRun = 0xFFFFFFFF;

// Sectors first .. first + count - 1, held by owners[owner], or free (kFreeRun).
struct SectorRun {
  std::uint32_t first = 0;
  std::uint32_t count = 0;
  std::uint32_t owner = kFreeRun;
};

struct FileLayout {
  std::uint16_t major_version = 0;
  std::uint16_t minor_version = 0;
  std::uint32_t sector_size = 0;
  std::uint64_t file_size = 0;
  std::vector<SectorOwner> owners;  // the structures first, then the streams over the cutoff
  std::vector<SectorRun> runs;      // every sector after the header, in order
  std::uint64_t mini_sectors = 0;
  std::uint64_t free_mini_sectors = 0;
  std::uint64_t compacted_size = 0;  // the size compact would leave

  std::uint64_t Sectors(SectorUse use) const;
  std::uint64_t FreeSectors() const;
};

// Reads the layout of a sound file; a damaged one, or one that does not open, is reported (as
// check reports it) and gives kExitFailure.
int ReadFileLayout(const FileArgument& file, FileLayout* layout);

// "FAT", "directory", "stream a/b", ... as map and stat name an owner.
std::string OwnerText(const SectorOwner& owner);

}  // namespace morvanite::tools
