#include "platform/own/os/paths.h"

#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <system_error>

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

std::string WithoutTrailingSlashes(std::string prefix) {
  while (prefix.size() > 1 && prefix.back() == '/') prefix.pop_back();
  return prefix;
}

}  // namespace

std::optional<std::string> InstalledPrefix(std::string_view executable,
                                           std::string_view from_bindir) {
  const std::filesystem::path program(executable);
  if (!program.is_absolute()) return std::nullopt;
  const std::filesystem::path prefix = (program.parent_path() / from_bindir).lexically_normal();
  std::error_code error;
  if (!std::filesystem::is_directory(prefix, error)) return std::nullopt;
  return prefix.string();
}

std::string Prefix() {
  const char* from_environment = std::getenv("MORVANITE_PREFIX");
  if (from_environment != nullptr && from_environment[0] != '\0') {
    return WithoutTrailingSlashes(from_environment);
  }
  // Looked up once: the program does not move, and an installed prefix is not made while it runs.
  static const std::string fallback = [] {
    std::error_code error;
    const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
    std::optional<std::string> installed =
        error ? std::nullopt
              : InstalledPrefix(executable.string(), MORVANITE_INSTALLED_PREFIX_FROM_BINDIR);
    return WithoutTrailingSlashes(installed ? std::move(*installed) : MORVANITE_DEFAULT_PREFIX);
  }();
  return fallback;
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
