/*
 * Builds the tool's error lines and writes them to standard error. Both forms of Fail pass their
 * text through Printable, which walks it one UTF-8 sequence at a time and escapes what is
 * malformed or a control. Write then ends an open progress line before the message goes out.
 */
#include "tools/report.h"

#include <cstdint>
#include <cstdio>
#include <string>

#include "tools/hresult_text.h"
#include "tools/progress.h"

namespace morvanite::tools {
namespace {

// The length of the well-formed UTF-8 sequence at the start of text, or 0.
std::size_t SequenceLength(std::string_view text) {
  // text must not be empty, as byte 0 is read at once.
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(0);
  std::size_t length = 0;
  std::uint32_t least = 0;
  if (lead < 0x80) return 1;
  // C0 and C1 could only begin overlong forms, and leads past F4 only values over U+10FFFF.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    least = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    least = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    least = 0x10000;
  } else {
    return 0;
  }
  if (text.size() < length) return 0;
  // Keeps the lead's payload bits: the mask is 0x1F, 0x0F or 0x07 for length 2, 3 or 4.
  std::uint32_t point = lead & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return 0;
    point = point << 6 | (byte(i) & 0x3F);
  }
  const bool surrogate = point >= 0xD800 && point <= 0xDFFF;
  // Catches what the lead alone does not: E0 80 80 is overlong, ED A0 80 is the surrogate D800.
  return point < least || point > 0x10FFFF || surrogate ? 0 : length;
}

void Write(const std::string& line) {
  EndProgressLine();
  std::fwrite(line.data(), 1, line.size(), stderr);
}

}  // namespace

std::string Printable(std::string_view message) {
  std::string shown;
  shown.reserve(message.size());
  char escape[8];
  while (!message.empty()) {
    const std::size_t length = SequenceLength(message);
    const auto lead = static_cast<unsigned char>(message[0]);
    if (length == 0) {
      std::snprintf(escape, sizeof escape, "\\x%02X", lead);
      shown += escape;
      // Drops one byte only, so that valid text right after a bad byte is still shown.
      message.remove_prefix(1);
      continue;
    }
    // C0 controls and DEL are one byte; C1 controls are U+0080..U+009F, "\xC2\x80".."\xC2\x9F".
    unsigned control = 0x100;
    // 0x100 stands for no control, since 0 is itself one, NUL.
    if (length == 1 && (lead < 0x20 || lead == 0x7F)) control = lead;
    if (length == 2 && lead == 0xC2 && static_cast<unsigned char>(message[1]) < 0xA0) {
      // The second byte equals the code point here: C2 85 is U+0085.
      control = static_cast<unsigned char>(message[1]);
    }
    if (control != 0x100) {
      std::snprintf(escape, sizeof escape, "\\u%04X", control);
      shown += escape;
    } else {
      shown.append(message.substr(0, length));
    }
    message.remove_prefix(length);
  }
  return shown;
}

int Fail(std::string_view what, HRESULT hr) {
  Write("morvanite-stg: " + Printable(what) + ": " + HresultText(hr) + "\n");
  return kExitFailure;
}

int Fail(std::string_view what) {
  Write("morvanite-stg: " + Printable(what) + "\n");
  return kExitFailure;
}

}  // namespace morvanite::tools
