#include "platform/own/os/paths.h"

#include <cstdlib>
#include <string_view>

#include "platform/own/api/errors.h"
#include "platform/own/os/utf8.h"

namespace morvanite::os {

namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// A name a drive can hold: no control characters or characters reserved in drive paths, and
// not "." or "..". A trailing dot or space is refused too: a drive drops it, so "a." and "a"
// would be one file there and two here.
bool IsValidSegment(std::string_view segment) {
  if (segment.empty() || segment == "." || segment == "..") return false;
  for (const char c : segment) {
    if (static_cast<unsigned char>(c) < 0x20) return false;
    if (std::string_view("<>:\"|?*").find(c) != std::string_view::npos) return false;
  }
  return segment.back() != '.' && segment.back() != ' ';
}

}  // namespace

std::string Prefix() {
  const char* from_environment = std::getenv("MORVANITE_PREFIX");
  std::string prefix = from_environment != nullptr && from_environment[0] != '\0'
                           ? from_environment
                           : MORVANITE_DEFAULT_PREFIX;
  while (prefix.size() > 1 && prefix.back() == '/') prefix.pop_back();
  return prefix;
}

HRESULT ResolvePath(const OLECHAR* path, std::string* host_path) {
  if (host_path == nullptr) return E_POINTER;
  host_path->clear();
  if (path == nullptr) return STG_E_INVALIDNAME;
  std::optional<std::string> text = Utf16ToUtf8(path);
  if (!text) return STG_E_PATHNOTFOUND;
  if (text->starts_with('/')) {
    *host_path = std::move(*text);
    return S_OK;
  }

  const std::string_view drive_path = *text;
  if (drive_path.size() < 3 || !IsAsciiLetter(drive_path[0]) || drive_path[1] != ':' ||
      !IsSeparator(drive_path[2])) {
    return STG_E_PATHNOTFOUND;
  }
  const char letter = static_cast<char>(drive_path[0] | 0x20);
  std::string result = Prefix() + "/drive_" + letter;
  // Every separator must be followed by a valid segment, so "C:\" and "C:\a\" are refused.
  std::size_t start = 3;
  while (true) {
    std::size_t end = start;
    while (end < drive_path.size() && !IsSeparator(drive_path[end])) ++end;
    const std::string_view segment = drive_path.substr(start, end - start);
    if (!IsValidSegment(segment)) return STG_E_PATHNOTFOUND;
    result += '/';
    result += segment;
    if (end == drive_path.size()) break;
    start = end + 1;
  }
  *host_path = std::move(result);
  return S_OK;
}

}  // namespace morvanite::os
