// The file header: the first 512 bytes, which say where every table starts.
//
// | offset | size | field                    | rule                                            |
// |--------|------|--------------------------|-------------------------------------------------|
// | 0x00   | 8    | signature                | D0 CF 11 E0 A1 B1 1A E1                         |
// | 0x08   | 16   | header class id          | zero (anything else read, with a warning)       |
// | 0x18   | 2    | minor version            | 0x003E when writing; any value read             |
// | 0x1A   | 2    | major version            | 3 or 4; anything else is refused                |
// | 0x1C   | 2    | byte order               | 0xFFFE                                          |
// | 0x1E   | 2    | sector shift             | 9 in v3, 12 in v4 (the other read, with a       |
// |        |      |                          | warning: real v3 files with 4096-byte sectors)  |
// | 0x20   | 2    | mini sector shift        | 6                                               |
// | 0x22   | 6    | reserved                 | zero                                            |
// | 0x28   | 4    | directory sector count   | 0 in v3 (some readers refuse more); v4 counts   |
// | 0x2C   | 4    | FAT sector count         |                                                 |
// | 0x30   | 4    | first directory sector   |                                                 |
// | 0x34   | 4    | transaction signature    | counts transacted commits (CommitOptions)       |
// | 0x38   | 4    | mini stream cutoff       | 4096                                            |
// | 0x3C   | 4    | first mini FAT sector    | ENDOFCHAIN when there is none                   |
// | 0x40   | 4    | mini FAT sector count    |                                                 |
// | 0x44   | 4    | first DIFAT sector       | ENDOFCHAIN when there is none                   |
// | 0x48   | 4    | DIFAT sector count       |                                                 |
// | 0x4C   | 436  | DIFAT: FAT sectors 0-108 | 4 bytes each; FREESECT past the FAT's count     |
//
// In v4 the rest of the first 4096-byte sector is zero.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/own/api/types.h"
#include "platform/own/cfb/format.h"

namespace morvanite::cfb {

inline constexpr std::size_t kHeaderSize = 512;

inline constexpr Field kHeaderSignature{0x00, 8};
inline constexpr Field kHeaderClsid{0x08, 16};
inline constexpr Field kHeaderMinorVersion{0x18, 2};
inline constexpr Field kHeaderMajorVersion{0x1A, 2};
inline constexpr Field kHeaderByteOrder{0x1C, 2};
inline constexpr Field kHeaderSectorShift{0x1E, 2};
inline constexpr Field kHeaderMiniSectorShift{0x20, 2};
inline constexpr Field kHeaderReserved{0x22, 6};
inline constexpr Field kHeaderDirectorySectorCount{0x28, 4};
inline constexpr Field kHeaderFatSectorCount{0x2C, 4};
inline constexpr Field kHeaderFirstDirectorySector{0x30, 4};
inline constexpr Field kHeaderTransactionSignature{0x34, 4};
inline constexpr Field kHeaderMiniStreamCutoff{0x38, 4};
inline constexpr Field kHeaderFirstMiniFatSector{0x3C, 4};
inline constexpr Field kHeaderMiniFatSectorCount{0x40, 4};
inline constexpr Field kHeaderFirstDifatSector{0x44, 4};
inline constexpr Field kHeaderDifatSectorCount{0x48, 4};
inline constexpr Field kHeaderDifat{0x4C, 436};

// The fields follow one another without a gap and fill the header.
static_assert(kHeaderSignature.end() == kHeaderClsid.at &&
              kHeaderClsid.end() == kHeaderMinorVersion.at &&
              kHeaderMinorVersion.end() == kHeaderMajorVersion.at &&
              kHeaderMajorVersion.end() == kHeaderByteOrder.at &&
              kHeaderByteOrder.end() == kHeaderSectorShift.at &&
              kHeaderSectorShift.end() == kHeaderMiniSectorShift.at &&
              kHeaderMiniSectorShift.end() == kHeaderReserved.at &&
              kHeaderReserved.end() == kHeaderDirectorySectorCount.at &&
              kHeaderDirectorySectorCount.end() == kHeaderFatSectorCount.at &&
              kHeaderFatSectorCount.end() == kHeaderFirstDirectorySector.at &&
              kHeaderFirstDirectorySector.end() == kHeaderTransactionSignature.at &&
              kHeaderTransactionSignature.end() == kHeaderMiniStreamCutoff.at &&
              kHeaderMiniStreamCutoff.end() == kHeaderFirstMiniFatSector.at &&
              kHeaderFirstMiniFatSector.end() == kHeaderMiniFatSectorCount.at &&
              kHeaderMiniFatSectorCount.end() == kHeaderFirstDifatSector.at &&
              kHeaderFirstDifatSector.end() == kHeaderDifatSectorCount.at &&
              kHeaderDifatSectorCount.end() == kHeaderDifat.at &&
              kHeaderDifat.end() == kHeaderSize);

// How many FAT sectors the header lists itself; DIFAT sectors list the rest.
inline constexpr std::size_t kHeaderDifatCount = kHeaderDifat.size / kSectorNumberSize;
// Where the header lists FAT sector k, for k below kHeaderDifatCount.
constexpr std::size_t HeaderDifatAt(std::size_t k) { return kHeaderDifat.at + SectorNumberAt(k); }

inline constexpr std::array<std::uint8_t, kHeaderSignature.size> kSignature = {
    0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
inline constexpr std::uint16_t kMinorVersion = 0x003E;  // what we write
inline constexpr std::uint16_t kMajorVersion3 = 3;
inline constexpr std::uint16_t kMajorVersion4 = 4;
inline constexpr std::uint16_t kByteOrderMark = 0xFFFE;

struct Header {
  std::uint16_t minor_version = kMinorVersion;
  std::uint16_t major_version = kMajorVersion3;
  std::uint16_t sector_shift = kV3SectorShift;
  std::uint32_t directory_sector_count = 0;  // kept zero in v3
  std::uint32_t fat_sector_count = 0;
  std::uint32_t first_directory_sector = 0;
  std::uint32_t first_mini_fat_sector = 0;
  std::uint32_t mini_fat_sector_count = 0;
  std::uint32_t first_difat_sector = 0;
  std::uint32_t difat_sector_count = 0;
  // Counts the file's transacted commits, wrapping (CommitOptions::count); kept by the others.
  std::uint32_t transaction_signature = 0;
  std::array<std::uint32_t, kHeaderDifatCount> difat{};

  std::size_t SectorSize() const { return std::size_t{1} << sector_shift; }
};

// The number of sectors a file of this version may hold: a v3 file stays under 2 GiB.
std::uint32_t MaxSectors(const Header& header);

// The sector that covers the byte-range locks in a v4 file (kRangeLockOffset), which never holds
// data; kFreeSect in v3, whose files end before that offset.
std::uint32_t RangeLockSector(const Header& header);

// The header of a new empty file: major version 3 (512-byte sectors) or 4 (4096-byte sectors),
// its tables still to be placed by the first commit.
Header NewFileHeader(std::uint16_t major_version);

// True when the bytes start with the compound file signature.
bool HasSignature(std::span<const std::byte> bytes);

// Parses the first kHeaderSize bytes. STG_E_INVALIDHEADER when a field that says how the file is
// read is outside what the format allows (byte order, major version, sector shifts, cutoff), with
// reason saying which field holds what; the caller checks the signature first. What does not
// change how the file is read (tolerance.h) adds a line to warnings: a sector size other than the
// version's usual one, a class id or reserved bytes other than zero.
HRESULT ParseHeader(std::span<const std::byte> bytes, Header* header, std::string* reason,
                    std::vector<std::string>* warnings = nullptr);

// Writes the kHeaderSize header bytes (the rest of a v4 header sector is the caller's zeros).
void SerializeHeader(const Header& header, std::span<std::byte> bytes);

}  // namespace morvanite::cfb
