#include "platform/own/os/paths.h"

#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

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

// "X:\a\b" as "<prefix>/drive_x/a/b", and its full name with "\" between segments. Every
// separator must be followed by a valid segment, so "C:", "C:\" and "C:\a\" are refused.
HRESULT MapDrivePath(std::string_view drive_path, std::string* host, std::string* full) {
  if (drive_path.size() < 3 || !IsSeparator(drive_path[2])) return STG_E_PATHNOTFOUND;
  const char letter = static_cast<char>(drive_path[0] | 0x20);
  std::string result = Prefix() + "/drive_" + letter;
  *full = drive_path.substr(0, 2);
  std::size_t start = 3;
  while (true) {
    std::size_t end = start;
    while (end < drive_path.size() && !IsSeparator(drive_path[end])) ++end;
    const std::string_view segment = drive_path.substr(start, end - start);
    if (!IsValidSegment(segment)) return STG_E_PATHNOTFOUND;
    result += '/';
    result += segment;
    *full += '\\';
    *full += segment;
    if (end == drive_path.size()) break;
    start = end + 1;
  }
  *host = std::move(result);
  return S_OK;
}

// The prefix as it is written and as it resolves (the same when it is no link and has none on its
// way): the current directory names the resolved form.
std::pair<std::string, std::string> PrefixForms() {
  std::string prefix = Prefix();
  std::error_code error;
  std::string resolved = std::filesystem::canonical(prefix, error).string();
  if (error) resolved = prefix;
  return {std::move(prefix), std::move(resolved)};
}

// The part of path below base ("/" and what follows, or empty for base itself), or nullopt when
// path is not base or below it.
std::optional<std::string_view> Below(std::string_view path, std::string_view base) {
  if (!path.starts_with(base)) return std::nullopt;
  const std::string_view rest = path.substr(base.size());
  if (!rest.empty() && rest.front() != '/') return std::nullopt;
  return rest;
}

// The drive of the prefix whose directory holds directory (an absolute host path without links,
// as the current directory is), and the part of directory below the drive's own.
bool FindDrive(std::string_view directory, const std::string& resolved_prefix, char* letter,
               std::string_view* below) {
  const std::optional<std::string_view> in_prefix = Below(directory, resolved_prefix);
  constexpr std::string_view kDrive = "/drive_";
  if (!in_prefix || !in_prefix->starts_with(kDrive) || in_prefix->size() == kDrive.size()) {
    return false;
  }
  const char found = (*in_prefix)[kDrive.size()];
  const std::string_view rest = in_prefix->substr(kDrive.size() + 1);
  if (found < 'a' || found > 'z' || !(rest.empty() || rest.front() == '/')) return false;
  *letter = found;
  *below = rest;
  return true;
}

// Appends the segments of a host path to segments ("/" between them; a host name may hold "\\").
void AppendHostSegments(std::string_view text, std::vector<std::string>* segments) {
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = start;
    while (end < text.size() && text[end] != '/') ++end;
    if (end > start) segments->emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
}

// A relative name against the current directory: "." and ".." taken away by name, as Windows
// does, before the file system sees the path.
HRESULT ResolveRelative(std::string_view relative, std::string* host, std::string* full) {
  std::error_code error;
  const std::string directory = std::filesystem::current_path(error).string();
  if (error) return STG_E_PATHNOTFOUND;
  const auto [prefix, resolved_prefix] = PrefixForms();
  char letter = 0;
  std::string_view below;
  const bool in_drive = FindDrive(directory, resolved_prefix, &letter, &below);
  std::vector<std::string> segments;
  AppendHostSegments(in_drive ? below : std::string_view(directory), &segments);
  std::size_t start = 0;
  while (true) {
    std::size_t end = start;
    while (end < relative.size() && !IsSeparator(relative[end])) ++end;
    const std::string_view segment = relative.substr(start, end - start);
    if (segment == "..") {
      // Above a drive's top lies the rest of the prefix: refused, as a drive path's ".." is.
      if (segments.empty() && in_drive) return STG_E_PATHNOTFOUND;
      if (!segments.empty()) segments.pop_back();
    } else if (segment != ".") {
      if (!IsValidSegment(segment)) return STG_E_PATHNOTFOUND;
      segments.emplace_back(segment);
    }
    if (end == relative.size()) break;
    start = end + 1;
  }
  if (in_drive) {
    std::string drive_path(1, static_cast<char>(letter - 'a' + 'A'));
    drive_path += ":";
    for (const std::string& segment : segments) drive_path += "\\" + segment;
    return MapDrivePath(drive_path, host, full);
  }
  std::string result;
  for (const std::string& segment : segments) result += "/" + segment;
  if (result.empty()) result = "/";
  *full = result;
  // A path into the prefix is written through the prefix as it is written, so that the host file
  // system keeps the prefix's rule on it (file_location.h) even when the prefix is a link.
  if (const std::optional<std::string_view> rest = Below(result, resolved_prefix)) {
    result = prefix + std::string(*rest);
  }
  *host = std::move(result);
  return S_OK;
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

HRESULT ResolvePath(const OLECHAR* path, std::string* host_path, std::u16string* full_name) {
  if (host_path == nullptr) return E_POINTER;
  host_path->clear();
  if (full_name != nullptr) full_name->clear();
  if (path == nullptr) return STG_E_INVALIDNAME;
  std::optional<std::string> text = Utf16ToUtf8(path);
  if (!text) return STG_E_PATHNOTFOUND;
  std::string host;
  std::string full;
  HRESULT hr = S_OK;
  if (text->starts_with('/')) {
    host = *text;
    full = std::move(*text);
  } else if (text->size() >= 2 && IsAsciiLetter((*text)[0]) && (*text)[1] == ':') {
    hr = MapDrivePath(*text, &host, &full);
  } else if (!text->empty() && !IsSeparator(text->front())) {
    hr = ResolveRelative(*text, &host, &full);
  } else {
    hr = STG_E_PATHNOTFOUND;
  }
  if (FAILED(hr)) return hr;
  if (full_name != nullptr) {
    std::optional<std::u16string> wide = Utf8ToUtf16(full);
    // The host names the current directory in bytes that may be no UTF-8 at all.
    if (!wide) return STG_E_PATHNOTFOUND;
    *full_name = std::move(*wide);
  }
  *host_path = std::move(host);
  return S_OK;
}

}  // namespace morvanite::os
