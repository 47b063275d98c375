// A version 4 file made byte by byte, for the engine's tests of what it never writes itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/own/cfb/entry.h"
#include "platform/own/cfb/header.h"
#include "tests/support/engine_helpers.h"

namespace morvanite::testing {

// A version 4 file laid out by hand, field by field rather than through the engine's encoders:
// header sector, FAT, directory, mini FAT, mini stream and a two-sector stream, each in a
// 4096-byte sector.
inline std::vector<std::byte> HandMadeV4() {
  constexpr std::size_t ss = cfb::kV4SectorSize;
  constexpr std::size_t per = cfb::SectorNumbersPer(ss);
  // The header's sector and sectors 0 to 5, 28672 bytes in all. The vector starts zeroed, so any
  // field not stored below reads as zero.
  std::vector<std::byte> f(7 * ss);
  const std::span<std::byte> header(f);
  for (std::size_t i = 0; i < cfb::kSignature.size(); ++i) {
    f[cfb::kHeaderSignature.at + i] = std::byte(cfb::kSignature[i]);
  }
  cfb::Store16(header, cfb::kHeaderMinorVersion, cfb::kMinorVersion);
  cfb::Store16(header, cfb::kHeaderMajorVersion, cfb::kMajorVersion4);
  cfb::Store16(header, cfb::kHeaderByteOrder, cfb::kByteOrderMark);
  cfb::Store16(header, cfb::kHeaderSectorShift, cfb::kV4SectorShift);
  cfb::Store16(header, cfb::kHeaderMiniSectorShift, cfb::kMiniSectorShift);
  cfb::Store32(header, cfb::kHeaderDirectorySectorCount, 1);
  cfb::Store32(header, cfb::kHeaderFatSectorCount, 1);
  cfb::Store32(header, cfb::kHeaderFirstDirectorySector, 1);
  cfb::Store32(header, cfb::kHeaderMiniStreamCutoff,
               static_cast<std::uint32_t>(cfb::kMiniStreamCutoff));
  cfb::Store32(header, cfb::kHeaderFirstMiniFatSector, 2);
  cfb::Store32(header, cfb::kHeaderMiniFatSectorCount, 1);
  cfb::Store32(header, cfb::kHeaderFirstDifatSector, cfb::kEndOfChain);
  cfb::Store32(f, cfb::HeaderDifatAt(0), 0);  // the FAT is sector 0
  // Unused slots need an explicit free mark, since a zero would list sector 0 as a FAT sector
  // again.
  for (std::size_t k = 1; k < cfb::kHeaderDifatCount; ++k) {
    cfb::Store32(f, cfb::HeaderDifatAt(k), cfb::kFreeSect);
  }
  // Sector numbers start after the header, which fills a whole sector: sector 0 is at 4096 and
  // sector 4 at 20480.
  const auto sector = [&](std::uint32_t n) { return (n + 1) * ss; };
  // Item i describes sector i: the FAT itself, then the directory, mini FAT and mini stream as
  // chains of one sector, then big's chain, 4 to 5 to the end.
  const std::uint32_t fat[] = {
      cfb::kFatSect, cfb::kEndOfChain, cfb::kEndOfChain, cfb::kEndOfChain, 5, cfb::kEndOfChain};
  for (std::size_t i = 0; i < per; ++i) {
    cfb::Store32(f, sector(0) + cfb::SectorNumberAt(i),
                 i < std::size(fat) ? fat[i] : cfb::kFreeSect);
  }
  const auto entry = [&](std::size_t id, const std::u16string& name, cfb::EntryType type,
                         cfb::Colour colour, std::uint32_t left, std::uint32_t right,
                         std::uint32_t child, std::uint32_t start, std::uint64_t size) {
    const auto e = std::span(f).subspan(sector(1) + cfb::kEntrySize * id, cfb::kEntrySize);
    for (std::size_t i = 0; i < name.size(); ++i) {
      cfb::Store16(e, cfb::kEntryName.at + sizeof(char16_t) * i, name[i]);
    }
    // The length is in bytes and includes the terminator, which the zeroed buffer already
    // supplies: "big" gives 2 * (3 + 1) = 8.
    cfb::Store16(e, cfb::kEntryNameLength,
                 static_cast<std::uint16_t>(sizeof(char16_t) * (name.size() + 1)));
    e[cfb::kEntryType.at] = std::byte(type);
    e[cfb::kEntryColour.at] = std::byte(colour);
    cfb::Store32(e, cfb::kEntryLeft, left);
    cfb::Store32(e, cfb::kEntryRight, right);
    cfb::Store32(e, cfb::kEntryChild, child);
    cfb::Store32(e, cfb::kEntryStart, start);
    cfb::Store64(e, cfb::kEntryStreamSize, size);
  };
  constexpr std::uint32_t none = cfb::kNoStream;
  using cfb::Colour;
  using cfb::EntryType;
  // The root's start and size are those of the mini stream: sector 3, and 128 bytes for the two
  // 64-byte mini sectors that small needs.
  entry(0, cfb::kRootEntryName, EntryType::kRoot, Colour::kBlack, none, none, 1, 3, 128);
  // Shorter names sort first, so big is the left child of small. At 100 bytes small is under the
  // mini stream cutoff and its start, 0, is a mini sector; big's 5000 bytes are over it, so its 4
  // is an ordinary sector.
  entry(1, u"small", EntryType::kStream, Colour::kBlack, 2, none, none, 0, 100);
  entry(2, u"big", EntryType::kStream, Colour::kRed, none, none, none, 4, 5000);
  // Unused entries: zero but for their links.
  for (std::size_t id = 3; id < ss / cfb::kEntrySize; ++id) {
    const auto e = std::span(f).subspan(sector(1) + cfb::kEntrySize * id, cfb::kEntrySize);
    for (const cfb::Field link : {cfb::kEntryLeft, cfb::kEntryRight, cfb::kEntryChild}) {
      // A link left at zero would point to entry 0, the root.
      cfb::Store32(e, link, none);
    }
  }
  // The chain of small: mini sector 0 leads to 1, which ends it, and the rest are free.
  for (std::size_t i = 0; i < per; ++i) {
    cfb::Store32(f, sector(2) + cfb::SectorNumberAt(i),
                 i == 0   ? 1
                 : i == 1 ? cfb::kEndOfChain
                          : cfb::kFreeSect);
  }
  const auto small = Pattern(100, 7);
  const auto big = Pattern(5000, 8);
  // Plain copies suffice because both chains run through consecutive sectors; big puts 4096 bytes
  // in sector 4 and the other 904 in sector 5.
  std::copy(small.begin(), small.end(), f.begin() + static_cast<std::ptrdiff_t>(sector(3)));
  std::copy(big.begin(), big.end(), f.begin() + static_cast<std::ptrdiff_t>(sector(4)));
  return f;
}

}  // namespace morvanite::testing
