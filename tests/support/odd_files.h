// Small hand-made compound files, each sound but for one oddity of the loader's policy table
// (platform/own/cfb/tolerance.h): built byte by byte with standard C++ alone, so that the engine's
// tests and the conformance probes (built for Windows too) open the same bytes.
//
// The sound file: sector 0 the FAT, 1 the directory, 2 the mini FAT, 3 the mini stream, then the
// stream "Big" (4500 bytes); in the storage "Sub", the stream "In" (100 bytes, mini sectors 0-1).
// Byte i of a stream is (i * 7 + seed) & 0xFF, its seed 1 for Big, 2 for In.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace morvanite::testing {

enum class OddFile {
  kSound,
  kChainIntoDirectory,            // Big's last sector links to the directory's
  kMiniStreamIntoStream,          // the mini stream's last sector links to Big's first
  kMiniChainEndsFree,             // In's last mini sector is marked FREESECT
  kJunkInFat,                     // a sector in no chain marked ENDOFCHAIN
  kHeaderFields,                  // class id, transaction signature and minor version not the usual
  kV3With4096,                    // version 3, 4096-byte sectors
  kV4With512,                     // version 4, 512-byte sectors
  kEmptyStorageName,              // "Sub" has an empty name
  kNameWithColon,                 // "In" is named "I:n"
  kSizePastChain,                 // Big claims 6000 bytes
  kLoopWithinSize,                // Big's third sector links back to its first
  kChainIntoDirectoryWithinSize,  // Big's second sector links to the directory's
  kTreeCycle,                     // Sub's right sibling is Big again
  kFatPastFile,                   // the header lists the FAT at sector 100
  kNameTwice,                     // "Sub" is named "BIG"
};

inline constexpr OddFile kOddFiles[] = {
    OddFile::kSound,
    OddFile::kChainIntoDirectory,
    OddFile::kMiniStreamIntoStream,
    OddFile::kMiniChainEndsFree,
    OddFile::kJunkInFat,
    OddFile::kHeaderFields,
    OddFile::kV3With4096,
    OddFile::kV4With512,
    OddFile::kEmptyStorageName,
    OddFile::kNameWithColon,
    OddFile::kSizePastChain,
    OddFile::kLoopWithinSize,
    OddFile::kChainIntoDirectoryWithinSize,
    OddFile::kTreeCycle,
    OddFile::kFatPastFile,
    OddFile::kNameTwice,
};

inline const char* OddFileName(OddFile odd) {
  static constexpr const char* kNames[] = {
      "sound",
      "chain-into-directory",
      "mini-stream-into-stream",
      "mini-chain-ends-free",
      "junk-in-fat",
      "header-fields",
      "v3-with-4096",
      "v4-with-512",
      "empty-storage-name",
      "name-with-colon",
      "size-past-chain",
      "loop-within-size",
      "chain-into-directory-within-size",
      "tree-cycle",
      "fat-past-file",
      "name-twice",
  };
  return kNames[static_cast<std::size_t>(odd)];
}

inline constexpr std::uint64_t kOddBigSize = 4500;
inline constexpr std::uint64_t kOddInSize = 100;

inline std::vector<std::uint8_t> OddPattern(std::size_t size, unsigned seed) {
  std::vector<std::uint8_t> out(size);
  for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<std::uint8_t>((i * 7 + seed) & 0xFF);
  return out;
}

inline std::vector<std::uint8_t> MakeOddFile(OddFile odd) {
  constexpr std::uint32_t kEnd = 0xFFFFFFFE;
  constexpr std::uint32_t kFree = 0xFFFFFFFF;
  constexpr std::uint32_t kFatMark = 0xFFFFFFFD;
  const bool v4 = odd == OddFile::kV4With512;
  const std::size_t ss = odd == OddFile::kV3With4096 ? 4096 : 512;
  const std::size_t big_sectors = (kOddBigSize + ss - 1) / ss;
  const std::size_t sectors = 4 + big_sectors + 1;  // one spare sector at the end
  std::vector<std::uint8_t> b((sectors + 1) * ss, 0);
  const auto at = [&](std::size_t sector) { return (sector + 1) * ss; };
  const auto put16 = [&](std::size_t o, std::uint32_t v) {
    b[o] = static_cast<std::uint8_t>(v);
    b[o + 1] = static_cast<std::uint8_t>(v >> 8);
  };
  const auto put32 = [&](std::size_t o, std::uint32_t v) {
    put16(o, v & 0xFFFF);
    put16(o + 2, v >> 16);
  };
  const auto fat = [&](std::size_t sector, std::uint32_t v) { put32(at(0) + 4 * sector, v); };
  const auto mini_fat = [&](std::size_t mini, std::uint32_t v) { put32(at(2) + 4 * mini, v); };

  // The header.
  constexpr std::uint8_t kSignature[] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
  std::copy(std::begin(kSignature), std::end(kSignature), b.begin());
  put16(0x18, odd == OddFile::kHeaderFields ? 0x21 : 0x3E);
  put16(0x1A, v4 ? 4 : 3);
  put16(0x1C, 0xFFFE);
  put16(0x1E, ss == 4096 ? 12 : 9);
  put16(0x20, 6);
  put32(0x28, v4 ? 1 : 0);
  put32(0x2C, 1);
  put32(0x30, 1);
  put32(0x38, 4096);
  put32(0x3C, 2);
  put32(0x40, 1);
  put32(0x44, kEnd);
  for (std::size_t k = 0; k < 109; ++k) put32(0x4C + 4 * k, kFree);
  put32(0x4C, odd == OddFile::kFatPastFile ? 100 : 0);
  if (odd == OddFile::kHeaderFields) {
    b[0x08] = 0x42;
    put32(0x34, 7);
  }

  // The FAT and the mini FAT: every other entry free.
  for (std::size_t i = 0; i < ss / 4; ++i) {
    fat(i, kFree);
    mini_fat(i, kFree);
  }
  fat(0, kFatMark);
  fat(1, kEnd);
  fat(2, kEnd);
  fat(3, odd == OddFile::kMiniStreamIntoStream ? 4 : kEnd);
  for (std::size_t k = 0; k < big_sectors; ++k) fat(4 + k, k + 1 < big_sectors ? 5 + k : kEnd);
  if (odd == OddFile::kChainIntoDirectory) fat(4 + big_sectors - 1, 1);
  if (odd == OddFile::kLoopWithinSize) fat(6, 4);
  if (odd == OddFile::kChainIntoDirectoryWithinSize) fat(5, 1);
  if (odd == OddFile::kJunkInFat) fat(4 + big_sectors, kEnd);
  mini_fat(0, 1);
  mini_fat(1, odd == OddFile::kMiniChainEndsFree ? kFree : kEnd);

  // The data.
  const std::vector<std::uint8_t> big = OddPattern(kOddBigSize, 1);
  std::copy(big.begin(), big.end(), b.begin() + static_cast<std::ptrdiff_t>(at(4)));
  const std::vector<std::uint8_t> in = OddPattern(kOddInSize, 2);
  std::copy(in.begin(), in.end(), b.begin() + static_cast<std::ptrdiff_t>(at(3)));

  // The directory: 0 root, 1 Big, 2 Sub, 3 In; each storage's children a chain of
  // right links in the format's order (shorter names first, then by upper-cased units).
  struct Entry {
    std::u16string name;
    std::uint8_t type;
    std::uint32_t left = kFree, right = kFree, child = kFree;
    std::uint32_t start = 0;
    std::uint64_t size = 0;
  };
  std::vector<Entry> e = {
      {u"Root Entry", 5, kFree, kFree, kFree, 3, std::uint64_t{2} * 64},
      {u"Big", 2, kFree, kFree, kFree, 4, odd == OddFile::kSizePastChain ? 6000 : kOddBigSize},
      {odd == OddFile::kEmptyStorageName ? u""
       : odd == OddFile::kNameTwice      ? u"BIG"
                                         : u"Sub",
       1, kFree, kFree, kFree, 0, 0},
      {odd == OddFile::kNameWithColon ? u"I:n" : u"In", 2, kFree, kFree, kFree, 0, kOddInSize},
  };
  const auto before = [&](std::uint32_t x, std::uint32_t y) {
    const std::u16string& a = e[x].name;
    const std::u16string& c = e[y].name;
    if (a.size() != c.size()) return a.size() < c.size();
    for (std::size_t i = 0; i < a.size(); ++i) {
      const auto up = [](char16_t u) { return u >= u'a' && u <= u'z' ? u - 0x20 : u; };
      if (up(a[i]) != up(c[i])) return up(a[i]) < up(c[i]);
    }
    return x < y;
  };
  std::vector<std::uint32_t> root_children = {1, 2};
  std::sort(root_children.begin(), root_children.end(), before);
  e[0].child = root_children[0];
  for (std::size_t i = 0; i + 1 < root_children.size(); ++i) {
    e[root_children[i]].right = root_children[i + 1];
  }
  e[2].child = 3;
  if (odd == OddFile::kTreeCycle) e[2].right = 1;
  for (std::size_t id = 0; id < ss / 128; ++id) {
    const std::size_t o = at(1) + 128 * id;
    put32(o + 0x44, kFree);
    put32(o + 0x48, kFree);
    put32(o + 0x4C, kFree);
    if (id >= e.size()) continue;
    const Entry& x = e[id];
    for (std::size_t i = 0; i < x.name.size(); ++i) put16(o + 2 * i, x.name[i]);
    put16(o + 0x40, static_cast<std::uint32_t>(2 * (x.name.size() + 1)));
    b[o + 0x42] = x.type;
    b[o + 0x43] = 1;  // black
    put32(o + 0x44, x.left);
    put32(o + 0x48, x.right);
    put32(o + 0x4C, x.child);
    put32(o + 0x74, x.start);
    put32(o + 0x78, static_cast<std::uint32_t>(x.size));
  }
  return b;
}

}  // namespace morvanite::testing
