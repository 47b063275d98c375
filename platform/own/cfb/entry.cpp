#include "platform/own/cfb/entry.h"

#include <algorithm>

#include "platform/own/api/errors.h"

namespace morvanite::cfb {
namespace {

CLSID LoadGuid(std::span<const std::byte> b, std::size_t at) {
  CLSID g;
  g.Data1 = Load32(b, at);
  g.Data2 = Load16(b, at + 4);
  g.Data3 = Load16(b, at + 6);
  for (std::size_t i = 0; i < 8; ++i) g.Data4[i] = std::to_integer<std::uint8_t>(b[at + 8 + i]);
  return g;
}

void StoreGuid(std::span<std::byte> b, std::size_t at, const CLSID& g) {
  Store32(b, at, g.Data1);
  Store16(b, at + 4, g.Data2);
  Store16(b, at + 6, g.Data3);
  for (std::size_t i = 0; i < 8; ++i) b[at + 8 + i] = std::byte{g.Data4[i]};
}

FILETIME LoadTime(std::span<const std::byte> b, std::size_t at) {
  return FILETIME{Load32(b, at), Load32(b, at + 4)};
}

void StoreTime(std::span<std::byte> b, std::size_t at, const FILETIME& t) {
  Store32(b, at, t.dwLowDateTime);
  Store32(b, at + 4, t.dwHighDateTime);
}

}  // namespace

HRESULT ParseEntry(std::span<const std::byte> b, bool v3, Entry* entry) {
  Entry e;
  const auto type = std::to_integer<std::uint8_t>(b[0x42]);
  switch (type) {
    case 0:
      *entry = e;
      return S_OK;
    case 1:
    case 2:
    case 5:
      e.type = static_cast<EntryType>(type);
      break;
    default:
      return STG_E_DOCFILECORRUPT;
  }
  const std::uint16_t name_bytes = Load16(b, 0x40);
  if (name_bytes % 2 != 0 || name_bytes > 64) return STG_E_DOCFILECORRUPT;
  std::size_t units = name_bytes == 0 ? 0 : name_bytes / 2 - 1;
  // The length counts the NUL; a name that ends earlier ends there.
  for (std::size_t i = 0; i < units; ++i) {
    const char16_t unit = Load16(b, 2 * i);
    if (unit == 0) {
      units = i;
      break;
    }
    e.name.push_back(unit);
  }
  e.colour = std::to_integer<std::uint8_t>(b[0x43]) == 0 ? Colour::kRed : Colour::kBlack;
  e.left = Load32(b, 0x44);
  e.right = Load32(b, 0x48);
  e.child = Load32(b, 0x4C);
  e.clsid = LoadGuid(b, 0x50);
  e.state_bits = Load32(b, 0x60);
  e.created = LoadTime(b, 0x64);
  e.modified = LoadTime(b, 0x6C);
  e.start = Load32(b, 0x74);
  e.size = v3 ? Load32(b, 0x78) : Load64(b, 0x78);
  *entry = std::move(e);
  return S_OK;
}

void SerializeEntry(const Entry& e, std::span<std::byte> b) {
  std::fill(b.begin(), b.begin() + kEntrySize, std::byte{0});
  if (e.type == EntryType::kUnused) {
    Store32(b, 0x44, kNoStream);
    Store32(b, 0x48, kNoStream);
    Store32(b, 0x4C, kNoStream);
    return;
  }
  const std::size_t units = std::min(e.name.size(), kMaxNameUnits);
  for (std::size_t i = 0; i < units; ++i) Store16(b, 2 * i, e.name[i]);
  Store16(b, 0x40, static_cast<std::uint16_t>(2 * (units + 1)));
  b[0x42] = std::byte{static_cast<std::uint8_t>(e.type)};
  b[0x43] = std::byte{static_cast<std::uint8_t>(e.colour)};
  Store32(b, 0x44, e.left);
  Store32(b, 0x48, e.right);
  Store32(b, 0x4C, e.child);
  StoreGuid(b, 0x50, e.clsid);
  Store32(b, 0x60, e.state_bits);
  StoreTime(b, 0x64, e.created);
  StoreTime(b, 0x6C, e.modified);
  Store32(b, 0x74, e.start);
  Store64(b, 0x78, e.size);
}

}  // namespace morvanite::cfb
