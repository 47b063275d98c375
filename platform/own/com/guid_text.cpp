/*
 * Turns the braced text of a GUID into its fields by checking each character against a pattern,
 * gathering the digits into bytes and building the fields from those.
 */
#include "platform/own/com/guid_text.h"

#include <cstdint>

namespace morvanite::com {

namespace {

// Gives both the required length and the role of each position: X takes a hexadecimal digit, any
// other character must match exactly.
constexpr std::string_view kShape = "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}";

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::optional<GUID> ParseBracedGuid(std::string_view text) {
  if (text.size() != kShape.size()) return std::nullopt;
  // The 32 digits in order, as the 16 bytes read most significant first.
  std::uint8_t bytes[16] = {};
  std::size_t digit = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (kShape[i] != 'X') {
      if (text[i] != kShape[i]) return std::nullopt;
      continue;
    }
    const int value = HexValue(text[i]);
    if (value < 0) return std::nullopt;
    // Two digits fill a byte, the high one first: "1F" leaves 1, then 1 << 4 | 15 = 0x1F.
    bytes[digit / 2] = static_cast<std::uint8_t>(bytes[digit / 2] << 4 | value);
    ++digit;
  }
  GUID guid{};
  // Shifts give the same value whatever the host's byte order: bytes 00 02 14 01 make 0x00021401.
  guid.Data1 = static_cast<std::uint32_t>(bytes[0]) << 24 |
               static_cast<std::uint32_t>(bytes[1]) << 16 |
               static_cast<std::uint32_t>(bytes[2]) << 8 | bytes[3];
  guid.Data2 = static_cast<std::uint16_t>(bytes[4] << 8 | bytes[5]);
  guid.Data3 = static_cast<std::uint16_t>(bytes[6] << 8 | bytes[7]);
  for (int i = 0; i < 8; ++i) guid.Data4[i] = bytes[8 + i];
  return guid;
}

}  // namespace morvanite::com
