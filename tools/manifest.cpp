/*
 * Turns one manifest entry into its text line and back, with no state kept between lines. The
 * parser takes fields off the front of a shrinking view, so its calls must come in the order in
 * which ManifestLine prints the fields. The path comes last and is whatever remains, so a space
 * inside it does not end it. The helpers return nothing for a malformed field, which the parser
 * turns into a reason for its caller.
 */
#include "tools/manifest.h"

#include <cinttypes>
#include <cstdint>
#include <cstdio>

#include "tools/element_path.h"

namespace morvanite::tools {
namespace {

// The high half is widened before the shift, since shifting a 32-bit value by 32 is undefined.
// High 1 and low 2 give 0x0000000100000002.
std::uint64_t Ticks(const FILETIME& time) {
  return std::uint64_t{time.dwHighDateTime} << 32 | time.dwLowDateTime;
}

// The next field up to a space, taken off line.
std::string_view TakeField(std::string_view* line) {
  // With no space left the whole rest is the field and line becomes empty, so a further call
  // yields an empty field, which Hex and Class refuse by its length. Two spaces in a row yield an
  // empty field too.
  const std::size_t space = line->find(' ');
  const std::string_view field = line->substr(0, space);
  line->remove_prefix(space == std::string_view::npos ? line->size() : space + 1);
  return field;
}

// A field of exactly digits hex digits.
std::optional<std::uint64_t> Hex(std::string_view field, std::size_t digits) {
  // The exact length also bounds the value: callers ask for at most 16 digits, which fill 64 bits
  // without overflow.
  if (field.size() != digits) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : field) {
    int digit = -1;
    if (c >= '0' && c <= '9') digit = c - '0';
    if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    if (digit < 0) return std::nullopt;
    value = value << 4 | static_cast<std::uint64_t>(digit);
  }
  return value;
}

std::optional<FILETIME> Time(std::string_view field) {
  const std::optional<std::uint64_t> ticks = Hex(field, 16);
  if (!ticks) return std::nullopt;
  return FILETIME{static_cast<DWORD>(*ticks), static_cast<DWORD>(*ticks >> 32)};
}

std::optional<CLSID> Class(std::string_view field) {
  // {01234567-89AB-CDEF-0123-456789ABCDEF}
  if (field.size() != 38 || field.front() != '{' || field.back() != '}' || field[9] != '-' ||
      field[14] != '-' || field[19] != '-' || field[24] != '-') {
    return std::nullopt;
  }
  const auto d1 = Hex(field.substr(1, 8), 8);
  const auto d2 = Hex(field.substr(10, 4), 4);
  const auto d3 = Hex(field.substr(15, 4), 4);
  if (!d1 || !d2 || !d3) return std::nullopt;
  CLSID clsid{static_cast<std::uint32_t>(*d1),
              static_cast<std::uint16_t>(*d2),
              static_cast<std::uint16_t>(*d3),
              {}};
  for (std::size_t i = 0; i < 8; ++i) {
    // The first two bytes are the group at 20 and 22. The other six start at 25, past the hyphen
    // at 24, so i = 7 reads 35 and 36, just before the brace at 37.
    const std::size_t at = i < 2 ? 20 + 2 * i : 25 + 2 * (i - 2);
    const auto byte = Hex(field.substr(at, 2), 2);
    if (!byte) return std::nullopt;
    clsid.Data4[i] = static_cast<std::uint8_t>(*byte);
  }
  return clsid;
}

}  // namespace

std::string ManifestLine(const ManifestEntry& entry) {
  const Metadata& m = entry.metadata;
  // The longer form, a storage's, takes 90 characters and the terminator. The path has no such
  // bound and is joined as a string afterwards.
  char fields[96];
  if (entry.storage) {
    std::snprintf(fields, sizeof fields,
                  "storage {%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X} %08X %016" PRIX64
                  " %016" PRIX64 " ",
                  static_cast<unsigned>(m.clsid.Data1), m.clsid.Data2, m.clsid.Data3,
                  m.clsid.Data4[0], m.clsid.Data4[1], m.clsid.Data4[2], m.clsid.Data4[3],
                  m.clsid.Data4[4], m.clsid.Data4[5], m.clsid.Data4[6], m.clsid.Data4[7],
                  static_cast<unsigned>(m.state_bits), Ticks(m.created), Ticks(m.modified));
  } else {
    std::snprintf(fields, sizeof fields, "stream %016" PRIX64 " %016" PRIX64 " ", Ticks(m.created),
                  Ticks(m.modified));
  }
  return fields + ("/" + DisplayPath(entry.path)) + "\n";
}

// *problem is written only on refusal, so its content means nothing after a success.
std::optional<ManifestEntry> ParseManifestLine(std::string_view line, std::string* problem) {
  auto refuse = [&](const std::string& why) -> std::optional<ManifestEntry> {
    *problem = why;
    return std::nullopt;
  };
  ManifestEntry entry;
  const std::string_view kind = TakeField(&line);
  if (kind != "storage" && kind != "stream") return refuse("no \"storage\" or \"stream\" first");
  entry.storage = kind == "storage";
  if (entry.storage) {
    const std::optional<CLSID> clsid = Class(TakeField(&line));
    if (!clsid) return refuse("no class id as {01234567-89AB-CDEF-0123-456789ABCDEF}");
    const std::optional<std::uint64_t> bits = Hex(TakeField(&line), 8);
    if (!bits) return refuse("no state bits as eight hex digits");
    entry.metadata.clsid = *clsid;
    entry.metadata.state_bits = static_cast<DWORD>(*bits);
  }
  const std::optional<FILETIME> created = Time(TakeField(&line));
  // Both times are taken before either is tested, so one message serves for both.
  const std::optional<FILETIME> modified = Time(TakeField(&line));
  if (!created || !modified) return refuse("no times as sixteen hex digits each");
  entry.metadata.created = *created;
  entry.metadata.modified = *modified;
  // A lone "/" is the root, returned with its path still empty.
  if (line == "/") return entry;
  if (!line.starts_with('/')) return refuse("no path starting with \"/\"");
  std::string why;
  std::optional<std::vector<OleString>> path = ParseElementPath(line, &why);
  if (!path) return refuse("not an element path: " + why);
  entry.path = std::move(*path);
  return entry;
}

}  // namespace morvanite::tools
