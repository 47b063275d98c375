// What the loader does with each way a file departs from what the format asks: the one place the
// policy is set (docs/design.md's "Damaged files" shows the same table). A file is refused when
// data a caller asks for would be missing or ambiguous; whatever lies outside that is read as
// Windows reads it, and what the loader mended in memory reaches the file at the first commit
// of a write open, touching no byte of any stream's data.
//
// | oddity                  | read      | write open | what it is                                 |
// |-------------------------|-----------|------------|--------------------------------------------|
// | kNotACompoundFile       | refuse    |            | shorter than a header, or no signature     |
// | kHeaderIdentity         | refuse    |            | byte order, major version (3 or 4), sector |
// |                         |           |            | shift (9 or 12), mini sector shift, cutoff |
// | kTableMisplaced         | refuse    |            | FAT or DIFAT past the file or past what the|
// |                         |           |            | FAT covers, a DIFAT chain short or looping,|
// |                         |           |            | a sector listed twice as FAT or DIFAT      |
// | kChainBroken            | refuse    |            | within the part of a chain its size or     |
// |                         |           |            | count needs: a loop, a sector of another   |
// |                         |           |            | chain or of the FAT, a link past the file  |
// |                         |           |            | or its table, a special value              |
// | kSizePastChain          | refuse    |            | a stream (or the mini stream) larger than  |
// |                         |           |            | its chain or than the file                 |
// | kTreeBroken             | refuse    |            | an unknown entry type or name length, entry|
// |                         |           |            | 0 not the root, a tree link past the       |
// |                         |           |            | directory or to an unused entry or the     |
// |                         |           |            | root, a cycle or an entry in two places    |
// | kNameTwice              | refuse    |            | two equal names in one storage             |
// | kChainPastSize          | read, warn| repair     | a stream's chain links on past the sectors |
// |                         |           |            | its size needs (into another chain, a free |
// |                         |           |            | marker, anything): cut at its size         |
// | kUnreachableNotFree     | read, warn| repair     | FAT entries no chain needs that are not    |
// |                         |           |            | FREESECT: freed                            |
// | kTableMarks             | read, warn| repair     | FAT or DIFAT sectors not marked FATSECT or |
// |                         |           |            | DIFSECT, or such marks on other sectors    |
// | kCountsDisagree         | read, warn| repair     | header counts (DIFAT, directory, mini FAT) |
// |                         |           |            | unlike their chains, DIFAT slots past the  |
// |                         |           |            | FAT's count: written as the chains hold    |
// | kHeaderFieldNotZero     | read, warn| repair     | the header's class id, reserved bytes or   |
// |                         |           |            | transaction signature not zero: written 0  |
// | kSectorSizeOfOtherVersion| read, warn| keep      | a v3 file with 4096-byte sectors or a v4   |
// |                         |           |            | file with 512-byte ones                    |
// | kNameApiRefuses         | read, warn| keep       | a name that is empty or holds / \ : !      |
// |                         |           |            | (listed; no name opens it)                 |
// | kWritersHabit           | read      | repair     | another minor version, garbage in a v3     |
// |                         |           |            | size's high half, a storage's start, a     |
// |                         |           |            | table's chain ending in FREESECT at its    |
// |                         |           |            | count, trees breaking the colour rules: no |
// |                         |           |            | word, written as the format asks           |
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
};

inline constexpr Tolerance kTolerances[] = {
    {Oddity::kNotACompoundFile, OnRead::kRefuse, OnWrite::kNotOpened},
    {Oddity::kHeaderIdentity, OnRead::kRefuse, OnWrite::kNotOpened},
    {Oddity::kTableMisplaced, OnRead::kRefuse, OnWrite::kNotOpened},
    {Oddity::kChainBroken, OnRead::kRefuse, OnWrite::kNotOpened},
    {Oddity::kSizePastChain, OnRead::kRefuse, OnWrite::kNotOpened},
    {Oddity::kTreeBroken, OnRead::kRefuse, OnWrite::kNotOpened},
    {Oddity::kNameTwice, OnRead::kRefuse, OnWrite::kNotOpened},
    {Oddity::kChainPastSize, OnRead::kWarn, OnWrite::kRepair},
    {Oddity::kUnreachableNotFree, OnRead::kWarn, OnWrite::kRepair},
    {Oddity::kTableMarks, OnRead::kWarn, OnWrite::kRepair},
    {Oddity::kCountsDisagree, OnRead::kWarn, OnWrite::kRepair},
    {Oddity::kHeaderFieldNotZero, OnRead::kWarn, OnWrite::kRepair},
    {Oddity::kSectorSizeOfOtherVersion, OnRead::kWarn, OnWrite::kKeep},
    {Oddity::kNameApiRefuses, OnRead::kWarn, OnWrite::kKeep},
    {Oddity::kWritersHabit, OnRead::kSilent, OnWrite::kRepair},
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
inline void Tolerate(std::vector<std::string>* warnings, Oddity oddity, std::string line) {
  assert(ToleranceOf(oddity).read == OnRead::kWarn && "the table warns of this oddity");
  if (warnings != nullptr) warnings->push_back(std::move(line));
}

}  // namespace morvanite::cfb
