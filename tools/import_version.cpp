/*
 * Picks the sector size from an estimate of the file's size.
 */
#include "tools/import_version.h"

#include "tools/file_beside.h"

namespace morvanite::tools {

ULONG ImportSectorSize(std::uint64_t stream_bytes, std::uint64_t elements) {
  constexpr std::uint64_t kEntryBytes = 128;
  constexpr std::uint64_t kVersion3Room = std::uint64_t{1} << 30;
  // Three elements with 1000 bytes in all need 1000 + 128 * 4 = 1512.
  const std::uint64_t need = stream_bytes + kEntryBytes * (elements + 1);
  // Exactly 1 GiB still gets the smaller sectors.
  return need > kVersion3Room ? kVersion4SectorSize : kVersion3SectorSize;
}

}  // namespace morvanite::tools
