// The fixed numbers of the compound file format and little-endian access to its fields.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

namespace morvanite::cfb {

inline constexpr std::uint32_t kMaxRegSect = 0xFFFFFFFA;
inline constexpr std::uint32_t kDifSect = 0xFFFFFFFC;
inline constexpr std::uint32_t kFatSect = 0xFFFFFFFD;
inline constexpr std::uint32_t kEndOfChain = 0xFFFFFFFE;
inline constexpr std::uint32_t kFreeSect = 0xFFFFFFFF;
inline constexpr std::uint32_t kNoStream = 0xFFFFFFFF;

inline constexpr std::size_t kHeaderSize = 512;
inline constexpr std::size_t kHeaderDifatCount = 109;
inline constexpr std::size_t kEntrySize = 128;
inline constexpr std::size_t kMiniSectorSize = 64;
inline constexpr std::uint64_t kMiniStreamCutoff = 4096;
inline constexpr std::size_t kMaxNameUnits = 31;

inline std::uint16_t Load16(std::span<const std::byte> b, std::size_t at) {
  return static_cast<std::uint16_t>(std::to_integer<unsigned>(b[at]) |
                                    std::to_integer<unsigned>(b[at + 1]) << 8);
}
inline std::uint32_t Load32(std::span<const std::byte> b, std::size_t at) {
  return static_cast<std::uint32_t>(Load16(b, at)) | static_cast<std::uint32_t>(Load16(b, at + 2))
                                                         << 16;
}
inline std::uint64_t Load64(std::span<const std::byte> b, std::size_t at) {
  return static_cast<std::uint64_t>(Load32(b, at)) | static_cast<std::uint64_t>(Load32(b, at + 4))
                                                         << 32;
}
inline void Store16(std::span<std::byte> b, std::size_t at, std::uint16_t v) {
  b[at] = static_cast<std::byte>(v & 0xFF);
  b[at + 1] = static_cast<std::byte>(v >> 8);
}
inline void Store32(std::span<std::byte> b, std::size_t at, std::uint32_t v) {
  Store16(b, at, static_cast<std::uint16_t>(v & 0xFFFF));
  Store16(b, at + 2, static_cast<std::uint16_t>(v >> 16));
}
inline void Store64(std::span<std::byte> b, std::size_t at, std::uint64_t v) {
  Store32(b, at, static_cast<std::uint32_t>(v & 0xFFFFFFFF));
  Store32(b, at + 4, static_cast<std::uint32_t>(v >> 32));
}

}  // namespace morvanite::cfb
