/*
 * Sums a finished layout's sectors and names its owners, working on the layout types alone,
 * without the engine's loader.
 */
#include "tools/element_path.h"
#include "tools/file_layout.h"

namespace morvanite::tools {

std::uint64_t FileLayout::Sectors(SectorUse use) const {
  std::uint64_t count = 0;
  for (const SectorOwner& owner : owners) {
    // Each stream has an entry of its own, so kStream may add up many.
    if (owner.use == use) count += owner.sectors;
  }
  return count;
}

std::uint64_t FileLayout::FreeSectors() const {
  std::uint64_t count = 0;
  for (const SectorRun& run : runs) {
    // Free sectors have no entry in owners, hence the runs: free runs of 3 and 5 sectors give 8.
    if (run.owner == kFreeRun) count += run.count;
  }
  return count;
}

std::string OwnerText(const SectorOwner& owner) {
  switch (owner.use) {
    case SectorUse::kFat:
      return "FAT";
    case SectorUse::kDifat:
      return "DIFAT";
    case SectorUse::kMiniFat:
      return "mini FAT";
    case SectorUse::kDirectory:
      return "directory";
    case SectorUse::kMiniStream:
      return "mini stream";
    case SectorUse::kStream:
      return "stream " + DisplayPath(owner.path);
  }
  return "?";
}

}  // namespace morvanite::tools
