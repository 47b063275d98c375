#include "platform/own/cfb/header.h"

#include <algorithm>

#include "platform/own/api/errors.h"
#include "platform/own/cfb/format.h"

namespace morvanite::cfb {
namespace {

constexpr std::array<std::uint8_t, 8> kSignature = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};

}  // namespace

std::uint32_t MaxSectors(const Header& header) {
  if (header.major_version == 3) return 0x7FFFFFFFU / 512 - 1;
  return kMaxRegSect;
}

bool HasSignature(std::span<const std::byte> bytes) {
  if (bytes.size() < kSignature.size()) return false;
  for (std::size_t i = 0; i < kSignature.size(); ++i) {
    if (std::to_integer<std::uint8_t>(bytes[i]) != kSignature[i]) return false;
  }
  return true;
}

HRESULT ParseHeader(std::span<const std::byte> bytes, Header* header) {
  if (bytes.size() < kHeaderSize || !HasSignature(bytes)) return STG_E_INVALIDHEADER;
  Header h;
  h.minor_version = Load16(bytes, 0x18);
  h.major_version = Load16(bytes, 0x1A);
  h.sector_shift = Load16(bytes, 0x1E);
  if (Load16(bytes, 0x1C) != 0xFFFE) return STG_E_INVALIDHEADER;
  if (!(h.major_version == 3 && h.sector_shift == 9) &&
      !(h.major_version == 4 && h.sector_shift == 12)) {
    return STG_E_INVALIDHEADER;
  }
  if (Load16(bytes, 0x20) != 6) return STG_E_INVALIDHEADER;
  if (Load32(bytes, 0x38) != kMiniStreamCutoff) return STG_E_INVALIDHEADER;
  h.directory_sector_count = Load32(bytes, 0x28);
  h.fat_sector_count = Load32(bytes, 0x2C);
  h.first_directory_sector = Load32(bytes, 0x30);
  h.first_mini_fat_sector = Load32(bytes, 0x3C);
  h.mini_fat_sector_count = Load32(bytes, 0x40);
  h.first_difat_sector = Load32(bytes, 0x44);
  h.difat_sector_count = Load32(bytes, 0x48);
  for (std::size_t i = 0; i < h.difat.size(); ++i) h.difat[i] = Load32(bytes, 0x4C + 4 * i);
  *header = h;
  return S_OK;
}

void SerializeHeader(const Header& header, std::span<std::byte> bytes) {
  std::fill(bytes.begin(), bytes.begin() + kHeaderSize, std::byte{0});
  for (std::size_t i = 0; i < kSignature.size(); ++i) bytes[i] = std::byte{kSignature[i]};
  Store16(bytes, 0x18, header.minor_version);
  Store16(bytes, 0x1A, header.major_version);
  Store16(bytes, 0x1C, 0xFFFE);
  Store16(bytes, 0x1E, header.sector_shift);
  Store16(bytes, 0x20, 6);
  Store32(bytes, 0x28, header.directory_sector_count);
  Store32(bytes, 0x2C, header.fat_sector_count);
  Store32(bytes, 0x30, header.first_directory_sector);
  Store32(bytes, 0x34, 0);
  Store32(bytes, 0x38, static_cast<std::uint32_t>(kMiniStreamCutoff));
  Store32(bytes, 0x3C, header.first_mini_fat_sector);
  Store32(bytes, 0x40, header.mini_fat_sector_count);
  Store32(bytes, 0x44, header.first_difat_sector);
  Store32(bytes, 0x48, header.difat_sector_count);
  for (std::size_t i = 0; i < header.difat.size(); ++i) {
    Store32(bytes, 0x4C + 4 * i, header.difat[i]);
  }
}

}  // namespace morvanite::cfb
