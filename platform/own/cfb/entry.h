// One 128-byte directory entry and its encoding. A directory sector holds sector size / 128
// entries (4 in v3, 32 in v4); entry 0 is the root, named "Root Entry".
//
// | offset | size | field          | rule                                                      |
// |--------|------|----------------|-----------------------------------------------------------|
// | 0x00   | 64   | name           | UTF-16, NUL-terminated: at most 31 units and the NUL      |
// | 0x40   | 2    | name length    | in bytes with the NUL: even, at most 64                   |
// | 0x42   | 1    | type           | 0 unused, 1 storage, 2 stream, 5 root; others refused     |
// | 0x43   | 1    | colour         | 0 red, 1 black                                            |
// | 0x44   | 4    | left sibling   | entry id, or NOSTREAM                                     |
// | 0x48   | 4    | right sibling  | entry id, or NOSTREAM                                     |
// | 0x4C   | 4    | child          | root of a storage's own tree, or NOSTREAM; streams: none  |
// | 0x50   | 16   | class id       | storages and the root; zero for streams                   |
// | 0x60   | 4    | state bits     |                                                           |
// | 0x64   | 8    | creation time  | FILETIME, UTC; zero for streams and the root              |
// | 0x6C   | 8    | modified time  | FILETIME, UTC; zero for streams                           |
// | 0x74   | 4    | start sector   | a mini sector below the cutoff; a storage's 0, ENDOFCHAIN |
// |        |      |                | and FREESECT are all accepted                             |
// | 0x78   | 8    | stream size    | v3: only the low half counts (old writers left garbage in |
// |        |      |                | the high one); written with a zero high half              |
//
// An unused entry is zero but for its three links, which are NOSTREAM.
#pragma once

#include <algorithm>
#include <array>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "platform/own/api/guid.h"
#include "platform/own/api/types.h"
#include "platform/own/cfb/format.h"
#include "platform/own/cfb/names.h"

namespace morvanite::cfb {

inline constexpr std::size_t kEntrySize = 128;
inline constexpr char16_t kRootEntryName[] = u"Root Entry";

inline constexpr Field kEntryName{0x00, 64};
inline constexpr Field kEntryNameLength{0x40, 2};
inline constexpr Field kEntryType{0x42, 1};
inline constexpr Field kEntryColour{0x43, 1};
inline constexpr Field kEntryLeft{0x44, 4};
inline constexpr Field kEntryRight{0x48, 4};
inline constexpr Field kEntryChild{0x4C, 4};
inline constexpr Field kEntryClsid{0x50, 16};
inline constexpr Field kEntryStateBits{0x60, 4};
inline constexpr Field kEntryCreated{0x64, 8};
inline constexpr Field kEntryModified{0x6C, 8};
inline constexpr Field kEntryStart{0x74, 4};
inline constexpr Field kEntryStreamSize{0x78, 8};

// The fields follow one another without a gap and fill the entry.
static_assert(kEntryName.end() == kEntryNameLength.at && kEntryNameLength.end() == kEntryType.at &&
              kEntryType.end() == kEntryColour.at && kEntryColour.end() == kEntryLeft.at &&
              kEntryLeft.end() == kEntryRight.at && kEntryRight.end() == kEntryChild.at &&
              kEntryChild.end() == kEntryClsid.at && kEntryClsid.end() == kEntryStateBits.at &&
              kEntryStateBits.end() == kEntryCreated.at &&
              kEntryCreated.end() == kEntryModified.at && kEntryModified.end() == kEntryStart.at &&
              kEntryStart.end() == kEntryStreamSize.at && kEntryStreamSize.end() == kEntrySize);

// The name field holds the units and their NUL.
inline constexpr std::size_t kMaxNameUnits = kEntryName.size / sizeof(char16_t) - 1;
// A name length the name field can hold: whole units, the NUL counted, within the field.
constexpr bool IsValidNameLength(std::uint16_t bytes) {
  return bytes % sizeof(char16_t) == 0 && bytes <= kEntryName.size;
}

enum class EntryType : std::uint8_t { kUnused = 0, kStorage = 1, kStream = 2, kRoot = 5 };
enum class Colour : std::uint8_t { kRed = 0, kBlack = 1 };

// True for a type byte this engine knows (unused included).
constexpr bool IsKnownEntryType(std::uint8_t type) {
  switch (static_cast<EntryType>(type)) {
    case EntryType::kUnused:
    case EntryType::kStorage:
    case EntryType::kStream:
    case EntryType::kRoot:
      return true;
  }
  return false;
}

// A name as an entry holds it in memory: its units in place, NUL-terminated, so an entry needs
// no allocation of its own and a directory of n entries is n records of the size they have on
// disk. Assigned only names that fit (CheckName's, or a loaded field's).
class EntryName {
 public:
  EntryName& operator=(std::u16string_view name) {
    assert(name.size() <= kMaxNameUnits && "an entry's name fits its field");
    m_length = static_cast<std::uint8_t>(std::min(name.size(), kMaxNameUnits));
    std::copy_n(name.begin(), m_length, m_units.begin());
    m_units[m_length] = 0;
    return *this;
  }
  operator std::u16string_view() const { return {m_units.data(), m_length}; }
  std::size_t size() const { return m_length; }
  char16_t operator[](std::size_t i) const { return m_units[i]; }
  const char16_t* c_str() const { return m_units.data(); }

 private:
  std::array<char16_t, kMaxNameUnits + 1> m_units{};
  std::uint8_t m_length = 0;
};

struct Entry {
  EntryName name;
  EntryType type = EntryType::kUnused;
  Colour colour = Colour::kBlack;
  std::uint32_t left = kNoStream;
  std::uint32_t right = kNoStream;
  std::uint32_t child = kNoStream;
  CLSID clsid = CLSID_NULL;
  std::uint32_t state_bits = 0;
  FILETIME created{};
  FILETIME modified{};
  std::uint32_t start = kEndOfChain;
  std::uint64_t size = 0;

  bool IsStorage() const { return type == EntryType::kStorage || type == EntryType::kRoot; }
};
// The directory in memory stays the size of the directory on disk, plus its side tables.
static_assert(sizeof(Entry) <= kEntrySize);

// Decodes one entry. STG_E_DOCFILECORRUPT for an unknown type or a name length that is odd or
// longer than the field; an unused entry decodes without checks. In v3 only the low half of the
// size counts: old writers left garbage in the high half.
HRESULT ParseEntry(std::span<const std::byte> bytes, bool v3, Entry* entry);

void SerializeEntry(const Entry& entry, std::span<std::byte> bytes);

}  // namespace morvanite::cfb
