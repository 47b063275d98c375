/*
 * Converts between UTF-8 and UTF-16 strictly: malformed input gives nothing, not a replacement
 * character. Each direction decodes one code point, checks it and encodes it in the other form
 * before going on. The output is local until the whole text has passed, so a caller gets no
 * partial result.
 */
#include "tools/ole_text.h"

#include <cstdint>

namespace morvanite::tools {
namespace {

bool IsHighSurrogate(std::uint32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLowSurrogate(std::uint32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// Checks nothing: code must be at most 0x10FFFF and no surrogate. U+20AC takes the three-byte
// branch and gives E2 82 AC.
void AppendUtf8(std::uint32_t code, std::string* out) {
  if (code < 0x80) {
    out->push_back(static_cast<char>(code));
  } else if (code < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (code >> 6)));
    out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else if (code < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (code >> 12)));
    out->push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (code >> 18)));
    out->push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
  }
}

}  // namespace

std::optional<OleString> Utf8ToUtf16(std::string_view text) {
  OleString out;
  // Enough for any input: a UTF-8 sequence never yields more UTF-16 units than it has bytes.
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<std::uint8_t>(text[i]);
    std::size_t extra = 0;
    std::uint32_t code = 0;
    std::uint32_t least = 0;  // the smallest value its length may carry: shorter is overlong
    if (lead < 0x80) {
      code = lead;
    } else if ((lead & 0xE0) == 0xC0) {
      extra = 1, code = lead & 0x1F, least = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
      extra = 2, code = lead & 0x0F, least = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
      extra = 3, code = lead & 0x07, least = 0x10000;
    } else {
      // A continuation byte with no lead before it, or a byte from 0xF8 up.
      return std::nullopt;
    }
    // Must come before the loop, which reads text[i + extra]; a sequence cut off by the end is
    // refused here.
    if (text.size() - i <= extra) return std::nullopt;
    for (std::size_t k = 1; k <= extra; ++k) {
      const auto next = static_cast<std::uint8_t>(text[i + k]);
      if ((next & 0xC0) != 0x80) return std::nullopt;
      code = (code << 6) | (next & 0x3F);
    }
    // C0 80, for one, decodes to 0, below its least of 0x80.
    if (code < least || code > 0x10FFFF || IsHighSurrogate(code) || IsLowSurrogate(code)) {
      return std::nullopt;
    }
    if (code < 0x10000) {
      out.push_back(static_cast<OLECHAR>(code));
    } else {
      // The 20 bits left are split in two tens: U+1F600 leaves 0xF600, giving D83D and DE00.
      code -= 0x10000;
      out.push_back(static_cast<OLECHAR>(0xD800 | (code >> 10)));
      out.push_back(static_cast<OLECHAR>(0xDC00 | (code & 0x3FF)));
    }
    i += extra + 1;
  }
  return out;
}

std::optional<std::string> Utf16ToUtf8(std::basic_string_view<OLECHAR> text) {
  std::string out;
  // Only a first guess, as one unit can take three bytes; the string grows when needed.
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    std::uint32_t code = static_cast<std::uint16_t>(text[i]);
    if (IsHighSurrogate(code)) {
      if (i + 1 == text.size()) return std::nullopt;
      const std::uint32_t low = static_cast<std::uint16_t>(text[i + 1]);
      if (!IsLowSurrogate(low)) return std::nullopt;
      // The reverse of the split above: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. The
      // extra step of i then skips the low half.
      code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
      ++i;
    } else if (IsLowSurrogate(code)) {
      return std::nullopt;
    }
    AppendUtf8(code, &out);
  }
  return out;
}

}  // namespace morvanite::tools
