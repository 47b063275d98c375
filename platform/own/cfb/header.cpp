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

HRESULT ParseHeader(std::span<const std::byte> bytes, Header* header, std::string* reason) {
  const auto refuse = [&](const char* field, std::uint32_t value, const char* rule) {
    if (reason != nullptr) {
      *reason = std::string("header: ") + field + " is " + std::to_string(value) + ", " + rule;
    }
    return STG_E_INVALIDHEADER;
  };
  if (bytes.size() < kHeaderSize || !HasSignature(bytes)) {
    return refuse("the size", static_cast<std::uint32_t>(bytes.size()), "short or unsigned");
  }
  Header h;
  h.minor_version = Load16(bytes, 0x18);
  h.major_version = Load16(bytes, 0x1A);
  h.sector_shift = Load16(bytes, 0x1E);
  if (Load16(bytes, 0x1C) != 0xFFFE) {
    return refuse("the byte order mark", Load16(bytes, 0x1C), "not 65534 (0xFFFE)");
  }
  if (h.major_version != 3 && h.major_version != 4) {
    return refuse("the major version", h.major_version, "not 3 or 4");
  }
  if (h.sector_shift != (h.major_version == 3 ? 9 : 12)) {
    return refuse("the sector shift", h.sector_shift,
                  h.major_version == 3 ? "not 9 as version 3 needs" : "not 12 as version 4 needs");
  }
  if (Load16(bytes, 0x20) != 6)
    return refuse("the mini sector shift", Load16(bytes, 0x20), "not 6");
  if (Load32(bytes, 0x38) != kMiniStreamCutoff) {
    return refuse("the mini stream cutoff", Load32(bytes, 0x38), "not 4096");
  }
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
