/*
 * Converts the file header between its bytes and a Header, and derives from it the limits on
 * sector numbers. ParseHeader refuses what the rest of the format's fixed sizes could not work
 * with and only warns of oddities that leave the tables readable. SerializeHeader writes the same
 * fields back, with zeros or constants where ParseHeader keeps no value. MaxSectors and
 * RangeLockSector depend on both the version and the sector size, since the two may be combined
 * freely.
 */
#include "platform/own/cfb/header.h"

#include <algorithm>
#include <cassert>
#include <utility>

#include "platform/own/api/errors.h"
#include "platform/own/cfb/tolerance.h"

namespace morvanite::cfb {

std::uint32_t MaxSectors(const Header& header) {
  // Whatever its sector size: a v3 file with 4096-byte sectors stays under 2 GiB as well.
  if (header.major_version == kMajorVersion3) {
    // One is taken off because the header fills the place of a sector. With 512-byte sectors this
    // is 4194303 - 1 = 4194302 sectors; the last, number 4194301, ends before byte 2147483136,
    // within the limit.
    return static_cast<std::uint32_t>(kV3LastOffset / header.SectorSize() - 1);
  }
  return kMaxRegSect;
}

// Answers kFreeSect, meaning none, for version 3, whose files end before a whole sector could
// cover that offset.
std::uint32_t RangeLockSector(const Header& header) {
  if (header.major_version == kMajorVersion3) return kFreeSect;
  // Sector n starts at (n + 1) * sector size, hence the - 1. With 4096-byte sectors it gives
  // 524287 - 1 = 524286, which starts at 0x7FFFF000 and so covers 0x7FFFFF00.
  return static_cast<std::uint32_t>(kRangeLockOffset / header.SectorSize() - 1);
}

// Sets only the version and its usual sector size; the other fields keep the defaults of Header.
// The version is checked by an assertion alone, so the caller must pass 3 or 4.
Header NewFileHeader(std::uint16_t major_version) {
  assert(major_version == kMajorVersion3 || major_version == kMajorVersion4);
  Header header;
  header.major_version = major_version;
  header.sector_shift = major_version == kMajorVersion3 ? kV3SectorShift : kV4SectorShift;
  return header;
}

bool HasSignature(std::span<const std::byte> bytes) {
  // Comes before the loop because indexing a span checks nothing: short input is simply unsigned.
  if (bytes.size() < kSignature.size()) return false;
  for (std::size_t i = 0; i < kSignature.size(); ++i) {
    if (std::to_integer<std::uint8_t>(bytes[kHeaderSignature.at + i]) != kSignature[i]) {
      return false;
    }
  }
  return true;
}

HRESULT ParseHeader(std::span<const std::byte> bytes, Header* header, std::string* reason,
                    std::vector<std::string>* warnings) {
  // Builds the message only when the caller asked for one; the result is the same either way.
  const auto refuse = [&](const char* field, std::uint32_t value, const char* rule) {
    if (reason != nullptr) {
      *reason = std::string("header: ") + field + " is " + std::to_string(value) + ", " + rule;
    }
    return STG_E_INVALIDHEADER;
  };
  // The length has to be settled first, as the loads below index bytes without a check. A missing
  // signature is reported here too, with the size as the value shown.
  if (bytes.size() < kHeaderSize || !HasSignature(bytes)) {
    return refuse("the size", static_cast<std::uint32_t>(bytes.size()), "short or unsigned");
  }
  // Filled locally and copied out after the last check, so a refusal leaves the caller's header as
  // it was.
  Header h;
  h.minor_version = Load16(bytes, kHeaderMinorVersion);
  h.major_version = Load16(bytes, kHeaderMajorVersion);
  h.sector_shift = Load16(bytes, kHeaderSectorShift);
  if (Load16(bytes, kHeaderByteOrder) != kByteOrderMark) {
    return refuse("the byte order mark", Load16(bytes, kHeaderByteOrder), "not 65534 (0xFFFE)");
  }
  if (h.major_version != kMajorVersion3 && h.major_version != kMajorVersion4) {
    return refuse("the major version", h.major_version, "not 3 or 4");
  }
  // Either sector size in either version: the tables say where everything is in sectors of
  // that size, and Windows reads such files when they are consistent with it.
  if (h.sector_shift != kV3SectorShift && h.sector_shift != kV4SectorShift) {
    return refuse("the sector shift", h.sector_shift, "not 9 or 12");
  }
  // The mini sector size and the cutoff are constants throughout, not fields of Header, so a file
  // with other values could not be read correctly.
  if (Load16(bytes, kHeaderMiniSectorShift) != kMiniSectorShift) {
    return refuse("the mini sector shift", Load16(bytes, kHeaderMiniSectorShift), "not 6");
  }
  if (Load32(bytes, kHeaderMiniStreamCutoff) != kMiniStreamCutoff) {
    return refuse("the mini stream cutoff", Load32(bytes, kHeaderMiniStreamCutoff), "not 4096");
  }
  // From here on nothing is refused. Counts and starting sectors are passed on as stored: success
  // does not mean that those sectors exist or that the counts agree with the chains.
  h.directory_sector_count = Load32(bytes, kHeaderDirectorySectorCount);
  h.fat_sector_count = Load32(bytes, kHeaderFatSectorCount);
  h.first_directory_sector = Load32(bytes, kHeaderFirstDirectorySector);
  h.first_mini_fat_sector = Load32(bytes, kHeaderFirstMiniFatSector);
  h.mini_fat_sector_count = Load32(bytes, kHeaderMiniFatSectorCount);
  h.first_difat_sector = Load32(bytes, kHeaderFirstDifatSector);
  h.difat_sector_count = Load32(bytes, kHeaderDifatSectorCount);
  h.transaction_signature = Load32(bytes, kHeaderTransactionSignature);
  for (std::size_t k = 0; k < h.difat.size(); ++k) h.difat[k] = Load32(bytes, HeaderDifatAt(k));
  {
    // A version 3 header with shift 12 passes the checks above and is warned of here: 4096-byte
    // sectors where that version has 512.
    const std::uint16_t usual = h.major_version == kMajorVersion3 ? kV3SectorShift : kV4SectorShift;
    if (h.sector_shift != usual) {
      Tolerate(warnings, Oddity::kSectorSizeOfOtherVersion,
               "header: version " + std::to_string(h.major_version) + " with " +
                   std::to_string(h.SectorSize()) + "-byte sectors (sector shift " +
                   std::to_string(h.sector_shift) + "), where that version has " +
                   std::to_string(std::size_t{1} << usual));
    }
    const auto zero = [&](Field f) {
      return std::all_of(bytes.begin() + static_cast<std::ptrdiff_t>(f.at),
                         bytes.begin() + static_cast<std::ptrdiff_t>(f.end()),
                         [](std::byte b) { return b == std::byte{0}; });
    };
    // These bytes are only tested, not kept, so a header that is parsed and then serialized loses
    // them.
    for (const auto& [field, name] :
         {std::pair{kHeaderClsid, "class id"}, std::pair{kHeaderReserved, "reserved bytes"}}) {
      if (!zero(field)) {
        Tolerate(warnings, Oddity::kHeaderFieldNotZero,
                 std::string("header: the ") + name + " is not zero");
      }
    }
  }
  *header = h;
  return S_OK;
}

// bytes must hold at least kHeaderSize; anything after that is left untouched. The fill has to
// precede the stores, which it would otherwise wipe out.
void SerializeHeader(const Header& header, std::span<std::byte> bytes) {
  // The class id and the reserved bytes stay zero.
  std::fill(bytes.begin(), bytes.begin() + kHeaderSize, std::byte{0});
  for (std::size_t i = 0; i < kSignature.size(); ++i) {
    bytes[kHeaderSignature.at + i] = std::byte{kSignature[i]};
  }
  Store16(bytes, kHeaderMinorVersion, header.minor_version);
  Store16(bytes, kHeaderMajorVersion, header.major_version);
  // The byte order mark, the mini sector shift and the cutoff come from constants; ParseHeader
  // accepts no other values, so nothing read from a file is changed by this.
  Store16(bytes, kHeaderByteOrder, kByteOrderMark);
  Store16(bytes, kHeaderSectorShift, header.sector_shift);
  Store16(bytes, kHeaderMiniSectorShift, kMiniSectorShift);
  Store32(bytes, kHeaderDirectorySectorCount, header.directory_sector_count);
  Store32(bytes, kHeaderFatSectorCount, header.fat_sector_count);
  Store32(bytes, kHeaderFirstDirectorySector, header.first_directory_sector);
  Store32(bytes, kHeaderTransactionSignature, header.transaction_signature);
  Store32(bytes, kHeaderMiniStreamCutoff, static_cast<std::uint32_t>(kMiniStreamCutoff));
  Store32(bytes, kHeaderFirstMiniFatSector, header.first_mini_fat_sector);
  Store32(bytes, kHeaderMiniFatSectorCount, header.mini_fat_sector_count);
  Store32(bytes, kHeaderFirstDifatSector, header.first_difat_sector);
  Store32(bytes, kHeaderDifatSectorCount, header.difat_sector_count);
  // Unused slots are stored as well: left at the zeros of the fill, they would name sector 0 as a
  // FAT sector.
  for (std::size_t k = 0; k < header.difat.size(); ++k) {
    Store32(bytes, HeaderDifatAt(k), header.difat[k]);
  }
}

}  // namespace morvanite::cfb
