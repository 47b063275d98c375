/*
 * Converts one directory record between its fixed-size bytes and an Entry. ParseEntry checks only
 * the type and the name length; links, start and size are taken as read, so a caller must not
 * assume they point anywhere valid. SerializeEntry writes the same fields back at the same
 * positions.
 */
#include "platform/own/cfb/entry.h"

#include <algorithm>
#include <array>
#include <cassert>

#include "platform/own/api/errors.h"

namespace morvanite::cfb {
namespace {

CLSID LoadGuid(std::span<const std::byte> b, Field f) {
  // The cfb overload gets only an offset, so the field's width is asserted here.
  assert(f.size == kGuidSize);
  return cfb::LoadGuid(b, f.at);
}

void StoreGuid(std::span<std::byte> b, Field f, const CLSID& g) {
  assert(f.size == kGuidSize);
  cfb::StoreGuid(b, f.at, g);
}

// A time: the low half first.
FILETIME LoadTime(std::span<const std::byte> b, Field f) {
  const std::uint64_t t = Load64(b, f);
  return FILETIME{static_cast<std::uint32_t>(t & 0xFFFFFFFF), static_cast<std::uint32_t>(t >> 32)};
}

void StoreTime(std::span<std::byte> b, Field f, const FILETIME& t) {
  // Widened before the shift, since shifting a 32-bit value by 32 is undefined; high 1 and low 2
  // give 0x100000002.
  Store64(b, f, std::uint64_t{t.dwHighDateTime} << 32 | t.dwLowDateTime);
}

}  // namespace

// Fills a local entry first, so *entry is untouched on failure. An unused record succeeds with
// default fields, whatever its other bytes hold.
HRESULT ParseEntry(std::span<const std::byte> b, bool v3, Entry* entry) {
  Entry e;
  const auto type = std::to_integer<std::uint8_t>(b[kEntryType.at]);
  if (!IsKnownEntryType(type)) return STG_E_DOCFILECORRUPT;
  e.type = static_cast<EntryType>(type);
  if (e.type == EntryType::kUnused) {
    *entry = e;
    return S_OK;
  }
  const std::uint16_t name_bytes = Load16(b, kEntryNameLength);
  if (!IsValidNameLength(name_bytes)) return STG_E_DOCFILECORRUPT;
  // A length of 10 bytes means 4 units and the NUL; zero is kept apart because 0 / 2 - 1 would
  // wrap.
  const std::size_t units = name_bytes == 0 ? 0 : name_bytes / 2 - 1;
  // The length counts the NUL; a name that ends earlier ends there.
  std::array<char16_t, kMaxNameUnits> name{};
  std::size_t length = 0;
  for (; length < units; ++length) {
    const char16_t unit = Load16(b, kEntryName.at + sizeof(char16_t) * length);
    if (unit == 0) break;
    name[length] = unit;
  }
  e.name = std::u16string_view(name.data(), length);
  // Any byte other than red's reads as black, so an odd colour does not fail the record.
  e.colour =
      std::to_integer<std::uint8_t>(b[kEntryColour.at]) == static_cast<std::uint8_t>(Colour::kRed)
          ? Colour::kRed
          : Colour::kBlack;
  e.left = Load32(b, kEntryLeft);
  e.right = Load32(b, kEntryRight);
  e.child = Load32(b, kEntryChild);
  e.clsid = LoadGuid(b, kEntryClsid);
  e.state_bits = Load32(b, kEntryStateBits);
  e.created = LoadTime(b, kEntryCreated);
  e.modified = LoadTime(b, kEntryModified);
  e.start = Load32(b, kEntryStart);
  // The low half alone in v3.
  e.size = v3 ? Load32(b, kEntryStreamSize.at) : Load64(b, kEntryStreamSize);
  *entry = e;
  return S_OK;
}

void SerializeEntry(const Entry& e, std::span<std::byte> b) {
  // Clearing first leaves zeros after the name, which also supplies its NUL, and in every field an
  // unused record does not set.
  std::fill(b.begin(), b.begin() + kEntrySize, std::byte{0});
  if (e.type == EntryType::kUnused) {
    Store32(b, kEntryLeft, kNoStream);
    Store32(b, kEntryRight, kNoStream);
    Store32(b, kEntryChild, kNoStream);
    return;
  }
  const std::size_t units = std::min(e.name.size(), kMaxNameUnits);
  for (std::size_t i = 0; i < units; ++i) {
    Store16(b, kEntryName.at + sizeof(char16_t) * i, e.name[i]);
  }
  // Counts the NUL, as ParseEntry expects: 4 units store 10, an empty name stores 2.
  Store16(b, kEntryNameLength, static_cast<std::uint16_t>(sizeof(char16_t) * (units + 1)));
  b[kEntryType.at] = std::byte{static_cast<std::uint8_t>(e.type)};
  b[kEntryColour.at] = std::byte{static_cast<std::uint8_t>(e.colour)};
  Store32(b, kEntryLeft, e.left);
  Store32(b, kEntryRight, e.right);
  Store32(b, kEntryChild, e.child);
  StoreGuid(b, kEntryClsid, e.clsid);
  Store32(b, kEntryStateBits, e.state_bits);
  StoreTime(b, kEntryCreated, e.created);
  StoreTime(b, kEntryModified, e.modified);
  Store32(b, kEntryStart, e.start);
  Store64(b, kEntryStreamSize, e.size);
}

}  // namespace morvanite::cfb
