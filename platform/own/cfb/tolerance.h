// What the loader does with each way a file departs from what the format asks: the one place the
// policy is set (docs/design.md's "Damaged files" shows the same table). A file is refused when
// data a caller asks for would be missing or ambiguous; whatever lies outside that is read as
// Windows reads it, and what the loader mended in memory reaches the file at the first commit
// of a write open, touching no byte of any stream's data.
#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace morvanite::cfb {

enum class Oddity : std::uint8_t {
  kNotACompoundFile,
  kHeaderIdentity,
  kTableMisplaced,
  kChainBroken,
  kSizePastChain,
  kTreeBroken,
  kNameTwice,
  kChainPastSize,
  kUnreachableNotFree,
  kTableMarks,
  kCountsDisagree,
  kHeaderFieldNotZero,
  kSectorSizeOfOtherVersion,
  kNameApiRefuses,
  kWritersHabit,
};

enum class OnRead : std::uint8_t {
  kRefuse,  // the open fails, its reason naming the structure, the place and the rule
  kWarn,    // read as Windows reads it; check prints one warning line
  kSilent,  // read as Windows reads it, without a word
};

enum class OnWrite : std::uint8_t {
  kNotOpened,  // a refused file opens for nothing
  kRepair,     // mended in memory when loaded; a write open's first commit writes it mended
  kKeep,       // the format holds it: a write open writes it back as it is
};

struct Tolerance {
  Oddity oddity;
  OnRead read;
  OnWrite write;
  const char* what;  // what the file holds
};

inline constexpr Tolerance kTolerances[] = {
    {Oddity::kNotACompoundFile, OnRead::kRefuse, OnWrite::kNotOpened,
     "shorter than a header, or no signature"},
    {Oddity::kHeaderIdentity, OnRead::kRefuse, OnWrite::kNotOpened,
     "a byte order, major version (3 or 4), sector shift (9 or 12), mini sector shift or mini "
     "stream cutoff other than the format's"},
    {Oddity::kTableMisplaced, OnRead::kRefuse, OnWrite::kNotOpened,
     "the FAT or the DIFAT past the file or past what the FAT covers, a DIFAT chain short or "
     "looping, a sector listed twice as FAT or DIFAT sector"},
    {Oddity::kChainBroken, OnRead::kRefuse, OnWrite::kNotOpened,
     "within the part of a chain its size needs (a table's chain: all of it), a loop, a sector "
     "of another chain or of the FAT, a link past the file or its table, a special value"},
    {Oddity::kSizePastChain, OnRead::kRefuse, OnWrite::kNotOpened,
     "a stream (or the mini stream) larger than its chain or than the file"},
    {Oddity::kTreeBroken, OnRead::kRefuse, OnWrite::kNotOpened,
     "an unknown entry type or name length, entry 0 not the root, a tree link past the "
     "directory or to an unused entry or the root, a cycle or an entry in two places"},
    {Oddity::kNameTwice, OnRead::kRefuse, OnWrite::kNotOpened, "two equal names in one storage"},
    {Oddity::kChainPastSize, OnRead::kWarn, OnWrite::kRepair,
     "a stream's chain linking on past the sectors its size needs (into another chain, a free "
     "marker, anything): cut at its size (a FAT chain, by an open through the API, when its "
     "stream is first opened)"},
    {Oddity::kUnreachableNotFree, OnRead::kWarn, OnWrite::kRepair,
     "FAT or mini FAT entries no chain needs that are not FREESECT: freed (by an open through "
     "the API only the mini FAT's and stray FATSECT or DIFSECT marks: it walks only the FAT "
     "chains of the streams it opens, and keeps other FAT entries out of use)"},
    {Oddity::kTableMarks, OnRead::kWarn, OnWrite::kRepair,
     "FAT or DIFAT sectors not marked FATSECT or DIFSECT, or those marks on other sectors"},
    {Oddity::kCountsDisagree, OnRead::kWarn, OnWrite::kRepair,
     "header counts (DIFAT, directory, mini FAT) unlike their chains, DIFAT slots past the "
     "FAT's count: written as the chains hold"},
    {Oddity::kHeaderFieldNotZero, OnRead::kWarn, OnWrite::kRepair,
     "the header's class id or reserved bytes not zero: written zero"},
    {Oddity::kSectorSizeOfOtherVersion, OnRead::kWarn, OnWrite::kKeep,
     "a v3 file with 4096-byte sectors or a v4 file with 512-byte ones"},
    {Oddity::kNameApiRefuses, OnRead::kWarn, OnWrite::kKeep,
     "a name that is empty or holds / \\ : ! (opened by that name; listed unless empty)"},
    {Oddity::kWritersHabit, OnRead::kSilent, OnWrite::kRepair,
     "another minor version, garbage in a v3 size's high half, a storage's start, a table's "
     "chain ending in FREESECT at its count, trees breaking the colour rules: written as the "
     "format asks"},
};

// The table's row of an oddity: rows stand in the enum's order.
constexpr const Tolerance& ToleranceOf(Oddity oddity) {
  return kTolerances[static_cast<std::size_t>(oddity)];
}

constexpr bool RowsInOrder() {
  for (std::size_t i = 0; i < std::size(kTolerances); ++i) {
    if (static_cast<std::size_t>(kTolerances[i].oddity) != i) return false;
  }
  return true;
}
static_assert(RowsInOrder() &&
                  std::size(kTolerances) == static_cast<std::size_t>(Oddity::kWritersHabit) + 1,
              "one row per oddity, in the enum's order");

// One warning line for an oddity the table reads with a warning (warnings may be null: an open
// through the API keeps none).
inline void Tolerate(std::vector<std::string>* warnings, [[maybe_unused]] Oddity oddity,
                     std::string line) {
  assert(ToleranceOf(oddity).read == OnRead::kWarn && "the table warns of this oddity");
  if (warnings != nullptr) warnings->push_back(std::move(line));
}

}  // namespace morvanite::cfb
