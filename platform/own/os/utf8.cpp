/*
 * Converts strictly in both directions, one code point at a time, and returns nothing at the first
 * malformed unit or byte, dropping what was built so far. Empty input gives an empty string, which
 * differs from nothing.
 */
#include "platform/own/os/utf8.h"

#include <cstdint>

namespace morvanite::os {

namespace {

bool IsHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLowSurrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// Takes a code point already checked by the caller. U+20AC takes the three-byte branch: 0xE0 | 2,
// 0x80 | 0x02, 0x80 | 0x2C, so E2 82 AC.
void AppendCodePoint(std::uint32_t code_point, std::string* out) {
  auto put = [out](std::uint32_t byte) { out->push_back(static_cast<char>(byte)); };
  if (code_point < 0x80) {
    put(code_point);
  } else if (code_point < 0x800) {
    put(0xC0 | (code_point >> 6));
    put(0x80 | (code_point & 0x3F));
  } else if (code_point < 0x10000) {
    put(0xE0 | (code_point >> 12));
    put(0x80 | ((code_point >> 6) & 0x3F));
    put(0x80 | (code_point & 0x3F));
  } else {
    put(0xF0 | (code_point >> 18));
    put(0x80 | ((code_point >> 12) & 0x3F));
    put(0x80 | ((code_point >> 6) & 0x3F));
    put(0x80 | (code_point & 0x3F));
  }
}

}  // namespace

std::optional<std::string> Utf16ToUtf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t unit = text[i];
    if (IsHighSurrogate(unit)) {
      // The end test comes first so that text[i + 1] is never read past the view.
      if (i + 1 == text.size() || !IsLowSurrogate(text[i + 1])) return std::nullopt;
      const char16_t low = text[++i];
      // Each surrogate carries ten bits above 0x10000: D83D DE00 gives 0x10000 + (0x3D << 10) +
      // 0x200 = U+1F600.
      AppendCodePoint(0x10000 + ((static_cast<std::uint32_t>(unit) - 0xD800) << 10) +
                          (static_cast<std::uint32_t>(low) - 0xDC00),
                      &out);
    } else if (IsLowSurrogate(unit)) {
      return std::nullopt;
    } else {
      AppendCodePoint(unit, &out);
    }
  }
  return out;
}

std::optional<std::u16string> Utf8ToUtf16(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    // The sequence's length and the smallest code point it may hold (shorter forms are overlong).
    std::size_t length = 1;
    std::uint32_t code_point = lead;
    std::uint32_t smallest = 0;
    if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      code_point = lead & 0x07;
      smallest = 0x10000;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      code_point = lead & 0x0F;
      smallest = 0x800;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
      code_point = lead & 0x1F;
      smallest = 0x80;
    } else if (lead >= 0x80) {
      // Reached by a continuation byte without a lead (80 to BF), by C0 and C1, which could only
      // begin overlong forms, and by F5 to FF.
      return std::nullopt;
    }
    // Since i is below the size, the subtraction cannot wrap, and the loop below stays inside the
    // text.
    if (text.size() - i < length) return std::nullopt;
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return std::nullopt;
      code_point = (code_point << 6) | (next & 0x3F);
    }
    // The lead's range alone lets these through: E0 80 80 decodes to 0, below 0x800; ED A0 80 to
    // the surrogate D800; F4 90 80 80 to 0x110000.
    if (code_point < smallest || code_point > 0x10FFFF ||
        (code_point >= 0xD800 && code_point <= 0xDFFF)) {
      return std::nullopt;
    }
    if (code_point >= 0x10000) {
      out.push_back(static_cast<char16_t>(0xD800 + ((code_point - 0x10000) >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + ((code_point - 0x10000) & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(code_point));
    }
    i += length;
  }
  return out;
}

}  // namespace morvanite::os
