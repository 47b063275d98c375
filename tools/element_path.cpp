#include "tools/element_path.h"

#include <cstdint>
#include <cstdio>
#include <string>

#include "tools/report.h"

namespace morvanite::tools {
namespace {

std::optional<int> HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return std::nullopt;
}

void AppendEscape(std::uint32_t unit, std::string* out) {
  char text[8];
  std::snprintf(text, sizeof text, "\\u%04X", static_cast<unsigned>(unit));
  *out += text;
}

// What is escaped wherever it stands: control characters (C0, DEL, C1 and the line and paragraph
// separators), which would break or rewrite the line; the marks that reorder text as it is
// shown; and the path's own "/" and the escape's "\\".
bool MustEscape(std::uint32_t unit) {
  return unit < 0x20 || (unit >= 0x7F && unit <= 0x9F) || unit == 0x2028 || unit == 0x2029 ||
         unit == 0x200E || unit == 0x200F || (unit >= 0x202A && unit <= 0x202E) ||
         (unit >= 0x2066 && unit <= 0x2069) || unit == '/' || unit == '\\';
}

// Units that show as blank space (or nothing). At a name's ends they are escaped, so that a name
// never starts like indentation or ends where the listing's separator begins.
bool IsBlank(std::uint32_t unit) {
  return unit == ' ' || unit == 0xA0 || unit == 0x1680 || (unit >= 0x2000 && unit <= 0x200B) ||
         unit == 0x202F || unit == 0x205F || unit == 0x3000 || unit == 0xFEFF;
}

// One name: UTF-8 runs between escapes, each escape one unit. Nothing when the text is not
// UTF-8 or holds a bad escape.
std::optional<OleString> ParseName(std::string_view text) {
  OleString name;
  while (!text.empty()) {
    const std::size_t escape = text.find('\\');
    const std::optional<OleString> run = Utf8ToUtf16(text.substr(0, escape));
    if (!run) return std::nullopt;
    name += *run;
    if (escape == std::string_view::npos) break;
    if (text.size() - escape < 6 || text[escape + 1] != 'u') return std::nullopt;
    std::uint32_t unit = 0;
    for (std::size_t k = escape + 2; k < escape + 6; ++k) {
      const std::optional<int> digit = HexDigit(text[k]);
      if (!digit) return std::nullopt;
      unit = unit * 16 + static_cast<std::uint32_t>(*digit);
    }
    name.push_back(static_cast<OLECHAR>(unit));
    text.remove_prefix(escape + 6);
  }
  return name;
}

// Why the format cannot store a name, or nothing when it can: 1 to 31 UTF-16 units, none of them
// "/", "\", ":" or "!". U+0000 is refused too: the API takes names as null-terminated strings, so
// it would silently cut the name there.
std::optional<std::string> NameProblem(std::basic_string_view<OLECHAR> name) {
  if (name.empty()) return "a name is empty";
  if (name.size() > kMaxNameUnits) {
    return "the name \"" + Excerpt(DisplayName(name)) + "\" has " + std::to_string(name.size()) +
           " UTF-16 units, more than " + std::to_string(kMaxNameUnits);
  }
  for (const OLECHAR unit : name) {
    if (unit == 0 || unit == '/' || unit == '\\' || unit == ':' || unit == '!') {
      const std::string shown = DisplayName(std::basic_string_view<OLECHAR>(&unit, 1));
      return "the name \"" + DisplayName(name) + "\" holds " + shown + ", which no name may";
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::vector<OleString>> ParseElementPath(std::string_view path,
                                                       std::string* problem) {
  const std::string_view whole = path;
  auto refuse = [&](const std::string& why) -> std::optional<std::vector<OleString>> {
    if (problem != nullptr) *problem = "\"" + Excerpt(whole) + "\": " + why;
    return std::nullopt;
  };
  if (!path.empty() && path.front() == '/') path.remove_prefix(1);
  if (path.empty()) return refuse("it names no element");
  std::vector<OleString> names;
  for (;;) {
    const std::size_t slash = path.find('/');
    const std::optional<OleString> name = ParseName(path.substr(0, slash));
    if (!name) return refuse("a name is not UTF-8 or holds an escape other than \\uXXXX");
    if (const std::optional<std::string> why = NameProblem(*name)) return refuse(*why);
    names.push_back(*name);
    if (slash == std::string_view::npos) return names;
    path.remove_prefix(slash + 1);
  }
}

std::string DisplayName(std::basic_string_view<OLECHAR> name) {
  // The blank runs at either end, all escaped.
  std::size_t lead = 0;
  while (lead < name.size() && IsBlank(static_cast<std::uint16_t>(name[lead]))) ++lead;
  std::size_t tail = name.size();
  while (tail > lead && IsBlank(static_cast<std::uint16_t>(name[tail - 1]))) --tail;
  std::string out;
  std::size_t start = 0;  // the unescaped run not yet converted
  auto flush = [&](std::size_t end) {
    out += Utf16ToUtf8(name.substr(start, end - start)).value_or("");
  };
  for (std::size_t i = 0; i < name.size(); ++i) {
    const std::uint32_t unit = static_cast<std::uint16_t>(name[i]);
    const bool high = unit >= 0xD800 && unit <= 0xDBFF;
    const bool low = unit >= 0xDC00 && unit <= 0xDFFF;
    if (high && i + 1 < name.size()) {
      const std::uint32_t next = static_cast<std::uint16_t>(name[i + 1]);
      if (next >= 0xDC00 && next <= 0xDFFF) {
        ++i;  // a whole pair: converted with its run
        continue;
      }
    }
    // Inside a name, a space after a space: no name shown holds the two spaces that end it.
    const bool second_space = unit == ' ' && i > 0 && name[i - 1] == ' ';
    if (MustEscape(unit) || high || low || i < lead || i >= tail || second_space) {
      flush(i);
      AppendEscape(unit, &out);
      start = i + 1;
    }
  }
  flush(name.size());
  return out;
}

std::string DisplayPath(std::span<const OleString> names) {
  std::string out;
  for (const OleString& name : names) {
    if (!out.empty()) out += '/';
    out += DisplayName(name);
  }
  return out;
}

}  // namespace morvanite::tools
