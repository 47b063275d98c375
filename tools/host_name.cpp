/*
 * Translates element names to host names and back without loss. HostName gathers units into runs,
 * converts each run to UTF-8 whole and writes the units between runs as escapes; ElementName
 * splits at each "%" and reverses both. The two must keep to one escape form, since the reader
 * takes exactly four digits.
 */
#include "tools/host_name.h"

#include <cstdint>
#include <cstdio>

namespace morvanite::tools {
namespace {

constexpr char kEscape = '%';

bool Surrogate(std::uint32_t unit) { return unit >= 0xD800 && unit <= 0xDFFF; }

// Judges a unit by itself; what depends on its neighbours or its place is left to HostName.
bool MustEscape(std::uint32_t unit) {
  if (unit < 0x20 || unit == 0x7F) return true;
  // "%" is in the set so that a name's own "%0041" is not read back as "A": it is written
  // "%00250041".
  for (const char c : std::string_view("%/\\:*?\"<>|")) {
    if (unit == static_cast<unsigned char>(c)) return true;
  }
  return false;
}

// Reads the first four characters and ignores the rest, so "0041b" gives 0x41.
std::optional<std::uint32_t> Hex4(std::string_view text) {
  if (text.size() < 4) return std::nullopt;
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    const char c = text[i];
    int digit = -1;
    if (c >= '0' && c <= '9') digit = c - '0';
    if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    if (digit < 0) return std::nullopt;
    value = value * 16 + static_cast<std::uint32_t>(digit);
  }
  return value;
}

}  // namespace

std::string HostName(std::basic_string_view<OLECHAR> name) {
  std::string out;
  std::size_t start = 0;  // the run not yet written, which holds no unit to escape
  const auto flush = [&](std::size_t end) {
    // A run holds no lone surrogate, so the empty fallback is not expected to be used.
    out += Utf16ToUtf8(name.substr(start, end - start)).value_or("");
  };
  for (std::size_t i = 0; i < name.size(); ++i) {
    const std::uint32_t unit = static_cast<std::uint16_t>(name[i]);
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < name.size()) {
      const std::uint32_t next = static_cast<std::uint16_t>(name[i + 1]);
      if (next >= 0xDC00 && next <= 0xDFFF) {
        ++i;  // a whole pair: written with its run
        continue;
      }
    }
    // "a.b" stays as it is, "a." becomes "a%002E" and ".." becomes ".%002E".
    const bool last_dropped = i + 1 == name.size() && (unit == '.' || unit == ' ');
    if (MustEscape(unit) || Surrogate(unit) || last_dropped) {
      flush(i);
      char text[8];
      std::snprintf(text, sizeof text, "%%%04X", static_cast<unsigned>(unit));
      out += text;
      start = i + 1;
    }
  }
  flush(name.size());
  return out;
}

std::optional<OleString> ElementName(std::string_view host) {
  OleString name;
  while (!host.empty()) {
    const std::size_t escape = host.find(kEscape);
    const std::optional<OleString> run = Utf8ToUtf16(host.substr(0, escape));
    if (!run) return std::nullopt;
    name += *run;
    if (escape == std::string_view::npos) break;
    const std::optional<std::uint32_t> unit = Hex4(host.substr(escape + 1));
    if (!unit) return std::nullopt;
    // Pushed as a raw unit, so a lone surrogate comes back too.
    name.push_back(static_cast<OLECHAR>(*unit));
    // The "%" and its four digits, which Hex4 has found to be there.
    host.remove_prefix(escape + 5);
  }
  return name;
}

}  // namespace morvanite::tools
