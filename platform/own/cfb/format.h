// The fixed numbers of the compound file format that every structure shares (sectors, the
// special sector values, the form of the FAT, mini FAT and DIFAT sectors) and little-endian
// access to fields. The header's layout is in header.h, a directory entry's in entry.h.
#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "platform/own/api/guid.h"

namespace morvanite::cfb {

// One field of an on-disk structure: where it starts in the structure and how many bytes it takes.
struct Field {
  std::size_t at;
  std::size_t size;
  constexpr std::size_t end() const { return at + size; }
};

// Sectors. Sector n starts at byte (n + 1) * sector size: the header takes the place of sector -1.
// A v3 file has 512-byte sectors, a v4 file 4096-byte ones. Mini sectors are 64 bytes inside the
// mini stream; a stream shorter than the cutoff lives there.
inline constexpr std::uint16_t kV3SectorShift = 9;
inline constexpr std::uint16_t kV4SectorShift = 12;
inline constexpr std::size_t kV3SectorSize = std::size_t{1} << kV3SectorShift;
inline constexpr std::size_t kV4SectorSize = std::size_t{1} << kV4SectorShift;
inline constexpr std::uint16_t kMiniSectorShift = 6;
inline constexpr std::size_t kMiniSectorSize = std::size_t{1} << kMiniSectorShift;
inline constexpr std::uint64_t kMiniStreamCutoff = 4096;
// A v3 file stays under 2 GiB: no byte of it lies past this offset.
inline constexpr std::uint64_t kV3LastOffset = 0x7FFFFFFF;
// The byte-range locks of other writers start here: in a v4 file past 2 GiB the sector that
// covers this offset is reserved (marked ENDOFCHAIN) and never holds data.
inline constexpr std::uint64_t kRangeLockOffset = 0x7FFFFF00;

// The values a sector number may take in place of a sector. Directory ids use kNoStream.
//
// | value      | name       | meaning                                                        |
// |------------|------------|----------------------------------------------------------------|
// | 0xFFFFFFFA | MAXREGSECT | the last regular sector number                                 |
// | 0xFFFFFFFB |            | reserved, never valid                                          |
// | 0xFFFFFFFC | DIFSECT    | FAT entry of a DIFAT sector (which is in no chain)             |
// | 0xFFFFFFFD | FATSECT    | FAT entry of a FAT sector (which is in no chain)               |
// | 0xFFFFFFFE | ENDOFCHAIN | the last sector of a chain; "no chain" where a start is asked  |
// | 0xFFFFFFFF | FREESECT   | FAT entry of a free sector; an unused DIFAT slot               |
// | 0xFFFFFFFF | NOSTREAM   | no directory entry (a tree link or child that is absent)       |
inline constexpr std::uint32_t kMaxRegSect = 0xFFFFFFFA;
inline constexpr std::uint32_t kDifSect = 0xFFFFFFFC;
inline constexpr std::uint32_t kFatSect = 0xFFFFFFFD;
inline constexpr std::uint32_t kEndOfChain = 0xFFFFFFFE;
inline constexpr std::uint32_t kFreeSect = 0xFFFFFFFF;
inline constexpr std::uint32_t kNoStream = 0xFFFFFFFF;

// FAT, mini FAT and DIFAT sectors: each a sector full of 4-byte sector numbers, n = sector size / 4
// of them (128 in v3, 1024 in v4).
//
// FAT sector k (the FAT is the concatenation of its sectors, listed by the DIFAT):
// | offset | size | field                  | rule                                              |
// |--------|------|------------------------|---------------------------------------------------|
// | 4 * i  | 4    | entry of sector k*n+i  | the next sector of its chain, ENDOFCHAIN, FREESECT, |
// |        |      |                        | FATSECT or DIFSECT                                |
//
// Mini FAT sector k (the mini FAT is a chain starting at the header's first mini FAT sector):
// | offset | size | field                       | rule                                         |
// |--------|------|-----------------------------|----------------------------------------------|
// | 4 * i  | 4    | entry of mini sector k*n+i  | the next mini sector, ENDOFCHAIN or FREESECT |
//
// DIFAT sector j (the first 109 FAT sectors are listed in the header; DIFAT sector j lists the
// next n - 1, from FAT sector 109 + j * (n - 1)):
// | offset      | size | field                   | rule                                        |
// |-------------|------|-------------------------|---------------------------------------------|
// | 4 * i       | 4    | FAT sector 109+j(n-1)+i | its sector, or FREESECT past the FAT's count |
// | 4 * (n - 1) | 4    | next DIFAT sector       | ENDOFCHAIN after the last (FREESECT is      |
// |             |      |                         | accepted there)                             |
inline constexpr std::size_t kSectorNumberSize = 4;
// How many sector numbers a FAT, mini FAT or DIFAT sector holds.
constexpr std::size_t SectorNumbersPer(std::size_t sector_size) {
  return sector_size / kSectorNumberSize;
}
// Where the i-th sector number of such a sector starts.
constexpr std::size_t SectorNumberAt(std::size_t i) { return i * kSectorNumberSize; }
// How many FAT sectors one DIFAT sector lists: all its numbers but the last, the link.
constexpr std::size_t DifatSlotsPer(std::size_t sector_size) {
  return SectorNumbersPer(sector_size) - 1;
}
// Where a DIFAT sector keeps the number of the next one.
constexpr std::size_t DifatNextAt(std::size_t sector_size) {
  return SectorNumberAt(DifatSlotsPer(sector_size));
}

inline std::uint16_t Load16(std::span<const std::byte> b, std::size_t at) {
  return static_cast<std::uint16_t>(std::to_integer<unsigned>(b[at]) |
                                    std::to_integer<unsigned>(b[at + 1]) << 8);
}
inline std::uint32_t Load32(std::span<const std::byte> b, std::size_t at) {
  return static_cast<std::uint32_t>(Load16(b, at)) | static_cast<std::uint32_t>(Load16(b, at + 2))
                                                         << 16;
}
inline std::uint64_t Load64(std::span<const std::byte> b, std::size_t at) {
  return static_cast<std::uint64_t>(Load32(b, at)) | static_cast<std::uint64_t>(Load32(b, at + 4))
                                                         << 32;
}
inline void Store16(std::span<std::byte> b, std::size_t at, std::uint16_t v) {
  b[at] = static_cast<std::byte>(v & 0xFF);
  b[at + 1] = static_cast<std::byte>(v >> 8);
}
inline void Store32(std::span<std::byte> b, std::size_t at, std::uint32_t v) {
  Store16(b, at, static_cast<std::uint16_t>(v & 0xFFFF));
  Store16(b, at + 2, static_cast<std::uint16_t>(v >> 16));
}
inline void Store64(std::span<std::byte> b, std::size_t at, std::uint64_t v) {
  Store32(b, at, static_cast<std::uint32_t>(v & 0xFFFFFFFF));
  Store32(b, at + 4, static_cast<std::uint32_t>(v >> 32));
}

// A class id, as every structure and stream that holds one stores it: a 4-, a 2- and a 2-byte
// little-endian number, then eight bytes as they are.
inline constexpr std::size_t kGuidSize = 16;
inline CLSID LoadGuid(std::span<const std::byte> b, std::size_t at) {
  CLSID g;
  g.Data1 = Load32(b, at);
  g.Data2 = Load16(b, at + 4);
  g.Data3 = Load16(b, at + 6);
  for (std::size_t i = 0; i < 8; ++i) g.Data4[i] = std::to_integer<std::uint8_t>(b[at + 8 + i]);
  return g;
}
inline void StoreGuid(std::span<std::byte> b, std::size_t at, const CLSID& g) {
  Store32(b, at, g.Data1);
  Store16(b, at + 4, g.Data2);
  Store16(b, at + 6, g.Data3);
  for (std::size_t i = 0; i < 8; ++i) b[at + 8 + i] = std::byte{g.Data4[i]};
}

// A whole field of a structure that starts at b: the field's size must be the width read or
// written, so a table entry and its use cannot disagree.
inline std::uint16_t Load16(std::span<const std::byte> b, Field f) {
  assert(f.size == 2);
  return Load16(b, f.at);
}
inline std::uint32_t Load32(std::span<const std::byte> b, Field f) {
  assert(f.size == 4);
  return Load32(b, f.at);
}
inline std::uint64_t Load64(std::span<const std::byte> b, Field f) {
  assert(f.size == 8);
  return Load64(b, f.at);
}
inline void Store16(std::span<std::byte> b, Field f, std::uint16_t v) {
  assert(f.size == 2);
  Store16(b, f.at, v);
}
inline void Store32(std::span<std::byte> b, Field f, std::uint32_t v) {
  assert(f.size == 4);
  Store32(b, f.at, v);
}
inline void Store64(std::span<std::byte> b, Field f, std::uint64_t v) {
  assert(f.size == 8);
  Store64(b, f.at, v);
}

}  // namespace morvanite::cfb
