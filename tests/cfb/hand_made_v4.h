// A version 4 file made byte by byte, for tests of what our engine never writes itself.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/cfb/engine_helpers.h"

namespace morvanite::test {

// A version 4 file laid out by hand: header sector, FAT, directory, mini FAT, mini stream and
// a two-sector stream, each in a 4096-byte sector.
inline std::vector<std::byte> HandMadeV4() {
  // The vector starts zeroed, so only nonzero fields need writing, apart from a few set to zero
  // for clarity. Seven sectors are the header's and sectors 0 to 5.
  constexpr std::size_t ss = 4096;
  std::vector<std::byte> f(7 * ss);
  const auto put16 = [&](std::size_t at, std::uint16_t v) {
    f[at] = std::byte(v & 0xFF);
    f[at + 1] = std::byte(v >> 8);
  };
  // Both helpers store the low byte first whatever the host's byte order: 0xFFFE becomes FE FF.
  const auto put32 = [&](std::size_t at, std::uint32_t v) {
    put16(at, static_cast<std::uint16_t>(v & 0xFFFF));
    put16(at + 2, static_cast<std::uint16_t>(v >> 16));
  };
  const std::uint8_t sig[] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
  for (int i = 0; i < 8; ++i) f[i] = std::byte(sig[i]);
  put16(0x18, 0x3E);
  put16(0x1A, 4);
  put16(0x1C, 0xFFFE);
  // Sector sizes are held as powers of two: 1 << 12 is 4096, and the 6 below gives mini sectors of
  // 64 bytes.
  put16(0x1E, 12);
  put16(0x20, 6);
  put32(0x28, 1);  // directory sectors
  put32(0x2C, 1);  // FAT sectors
  put32(0x30, 1);  // first directory sector
  // Streams shorter than this live in the mini stream, so the 100-byte one goes there and the
  // 5000-byte one gets sectors of its own.
  put32(0x38, 4096);
  put32(0x3C, 2);  // first mini FAT sector
  put32(0x40, 1);
  put32(0x44, 0xFFFFFFFE);
  put32(0x4C, 0);  // the FAT is sector 0
  for (int i = 1; i < 109; ++i) put32(0x4C + 4 * i, 0xFFFFFFFF);
  // The header fills a whole sector, hence the + 1: sector 0 starts at byte 4096 and sector 4 at
  // 20480.
  const auto sector = [&](std::uint32_t n) { return (n + 1) * ss; };
  // Sector 4 links to 5, which ends the chain, as 5000 bytes need two sectors. The others are
  // chains of one, and the FAT marks its own sector.
  const std::uint32_t fat[] = {0xFFFFFFFD, 0xFFFFFFFE, 0xFFFFFFFE, 0xFFFFFFFE, 5, 0xFFFFFFFE};
  for (std::size_t i = 0; i < 1024; ++i) put32(sector(0) + 4 * i, i < 6 ? fat[i] : 0xFFFFFFFF);
  const auto entry = [&](std::size_t id, const std::u16string& name, std::uint8_t type,
                         std::uint8_t colour, std::uint32_t left, std::uint32_t right,
                         std::uint32_t child, std::uint32_t start, std::uint64_t size) {
    const std::size_t at = sector(1) + 128 * id;
    for (std::size_t i = 0; i < name.size(); ++i) put16(at + 2 * i, name[i]);
    // The length counts bytes and includes the terminator, which the zeroed buffer supplies: "big"
    // gives 8.
    put16(at + 0x40, static_cast<std::uint16_t>(2 * name.size() + 2));
    f[at + 0x42] = std::byte(type);
    f[at + 0x43] = std::byte(colour);
    put32(at + 0x44, left);
    put32(at + 0x48, right);
    put32(at + 0x4C, child);
    put32(at + 0x74, start);
    put32(at + 0x78, static_cast<std::uint32_t>(size));
    put32(at + 0x7C, static_cast<std::uint32_t>(size >> 32));
  };
  constexpr std::uint32_t none = 0xFFFFFFFF;
  // The root's start and size describe the mini stream: sector 3, with 128 bytes for two mini
  // sectors.
  entry(0, u"Root Entry", 5, 1, none, none, 1, 3, 128);
  // The shorter name sorts first, so "big" hangs to the left of "small", a red node under a black
  // one.
  entry(1, u"small", 2, 1, 2, none, none, 0, 100);
  entry(2, u"big", 2, 0, none, none, none, 4, 5000);
  // A sector holds 32 entries of 128 bytes. The unused ones need explicit empty links, since a
  // zero would point at entry 0.
  for (std::size_t id = 3; id < 32; ++id) {
    put32(sector(1) + 128 * id + 0x44, none);
    put32(sector(1) + 128 * id + 0x48, none);
    put32(sector(1) + 128 * id + 0x4C, none);
  }
  for (std::size_t i = 0; i < 1024; ++i) {
    // "small" takes mini sectors 0 and 1, since 100 bytes exceed one of 64.
    put32(sector(2) + 4 * i, i == 0 ? 1 : i == 1 ? 0xFFFFFFFE : 0xFFFFFFFF);
  }
  const auto small = Pattern(100, 7);
  const auto big = Pattern(5000, 8);
  std::copy(small.begin(), small.end(), f.begin() + static_cast<std::ptrdiff_t>(sector(3)));
  std::copy(big.begin(), big.end(), f.begin() + static_cast<std::ptrdiff_t>(sector(4)));
  return f;
}

}  // namespace morvanite::test
