// The file header: the first 512 bytes, which say where every table starts.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "platform/own/api/types.h"

namespace morvanite::cfb {

struct Header {
  std::uint16_t minor_version = 0x003E;
  std::uint16_t major_version = 3;
  std::uint16_t sector_shift = 9;
  std::uint32_t directory_sector_count = 0;  // kept zero in v3
  std::uint32_t fat_sector_count = 0;
  std::uint32_t first_directory_sector = 0;
  std::uint32_t first_mini_fat_sector = 0;
  std::uint32_t mini_fat_sector_count = 0;
  std::uint32_t first_difat_sector = 0;
  std::uint32_t difat_sector_count = 0;
  std::array<std::uint32_t, 109> difat{};

  std::size_t SectorSize() const { return std::size_t{1} << sector_shift; }
};

// The number of sectors a file of this version may hold: a v3 file stays under 2 GiB.
std::uint32_t MaxSectors(const Header& header);

// True when the bytes start with the compound file signature.
bool HasSignature(std::span<const std::byte> bytes);

// Parses the first 512 bytes. STG_E_INVALIDHEADER when a field is outside what the format allows
// (version, byte order, sector shifts, cutoff), with reason saying which field holds what; the
// caller checks the signature first.
HRESULT ParseHeader(std::span<const std::byte> bytes, Header* header, std::string* reason);

// Writes the 512 header bytes (the rest of a v4 header sector is the caller's zeros).
void SerializeHeader(const Header& header, std::span<std::byte> bytes);

}  // namespace morvanite::cfb
