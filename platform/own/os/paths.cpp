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

// "X:" in front, as drive paths and drive-relative names start.
bool HasDriveLetter(std::string_view path) {
  return path.size() >= 2 && IsAsciiLetter(path[0]) && path[1] == ':';
}

// A name a drive can hold: no control characters or characters reserved in drive paths, and
// not "." or "..". A trailing dot or space is refused too: a drive drops it (WithoutTrailing), so
// what still ends in one names nothing a drive can hold.
bool IsValidSegment(std::string_view segment) {
  if (segment.empty() || segment == "." || segment == "..") return false;
  for (const char c : segment) {
    if (static_cast<unsigned char>(c) < 0x20) return false;
    if (std::string_view("<>:\"|?*").find(c) != std::string_view::npos) return false;
  }
  return segment.back() != '.' && segment.back() != ' ';
}

// What a drive keeps of a segment, as Windows strips it: the last segment of a path loses every
// trailing dot and space ("a.stg. ." is "a.stg"), a segment on the way only one trailing dot
// ("a.\b" is "a\b", "a..\b" and "a \b" keep the rest and are refused).
std::string_view WithoutTrailing(std::string_view segment, bool last) {
  if (!last) return segment.ends_with('.') ? segment.substr(0, segment.size() - 1) : segment;
  while (!segment.empty() && (segment.back() == '.' || segment.back() == ' ')) {
    segment.remove_suffix(1);
  }
  return segment;
}

std::string WithoutTrailingSlashes(std::string prefix) {
  while (prefix.size() > 1 && prefix.back() == '/') prefix.pop_back();
  return prefix;
}

// "X:\a\b" as "<prefix>/drive_x/a/b", and its full name with "\" between segments. Every
// separator must be followed by a valid segment (trailing dots and spaces stripped), so "C:",
// "C:\", "C:\a\" and "C:\..." are refused.
HRESULT MapDrivePath(std::string_view drive_path, std::string* host, std::string* full) {
  if (drive_path.size() < 3 || !IsSeparator(drive_path[2])) return STG_E_PATHNOTFOUND;
  const char letter = static_cast<char>(drive_path[0] | 0x20);
  std::string result = Prefix() + "/drive_" + letter;
  *full = drive_path.substr(0, 2);
  std::size_t start = 3;
  while (true) {
    std::size_t end = start;
    while (end < drive_path.size() && !IsSeparator(drive_path[end])) ++end;
    const std::string_view segment =
        WithoutTrailing(drive_path.substr(start, end - start), end == drive_path.size());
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

// The directory a name that is not absolute is taken against: in a drive of the prefix (drive,
// the letter its full name starts with) or, when drive is 0, in the host's tree; segments lead
// from the drive's or the host's root to it.
struct Base {
  char drive = 0;
  std::vector<std::string> segments;
};

// The current directory as a Base: a drive's directory when it lies in one, named with the
// upper-case letter as Windows names a current directory.
std::optional<Base> CurrentDirectory(const std::string& resolved_prefix) {
  std::error_code error;
  const std::string directory = std::filesystem::current_path(error).string();
  if (error) return std::nullopt;
  Base base;
  char letter = 0;
  std::string_view below;
  if (FindDrive(directory, resolved_prefix, &letter, &below)) {
    base.drive = static_cast<char>(letter - 'a' + 'A');
    AppendHostSegments(below, &base.segments);
  } else {
    AppendHostSegments(directory, &base.segments);
  }
  return base;
}

// A relative name against base: "." and ".." taken away by name, as Windows does, before the file
// system sees the path.
HRESULT ResolveRelative(std::string_view relative, Base base, std::string* host,
                        std::string* full) {
  std::vector<std::string>& segments = base.segments;
  std::size_t start = 0;
  while (true) {
    std::size_t end = start;
    while (end < relative.size() && !IsSeparator(relative[end])) ++end;
    const bool last = end == relative.size();
    const std::string_view segment = relative.substr(start, end - start);
    if (segment == "..") {
      // Above a drive's top lies the rest of the prefix: refused, as a drive path's ".." is.
      if (segments.empty() && base.drive != 0) return STG_E_PATHNOTFOUND;
      if (!segments.empty()) segments.pop_back();
    } else if (segment != ".") {
      const std::string_view kept = WithoutTrailing(segment, last);
      if (!IsValidSegment(kept)) return STG_E_PATHNOTFOUND;
      segments.emplace_back(kept);
    }
    if (last) break;
    start = end + 1;
  }
  if (base.drive != 0) {
    std::string drive_path(1, base.drive);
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
  const auto [prefix, resolved_prefix] = PrefixForms();
  if (const std::optional<std::string_view> rest = Below(result, resolved_prefix)) {
    result = prefix + std::string(*rest);
  }
  *host = std::move(result);
  return S_OK;
}

// A name that is not absolute: "X:rel" against drive X's current directory (the process's when it
// lies in drive X, else X:'s root), "\rel" against the root of the current directory's drive
// (the host's root when it lies in no drive), any other against the current directory.
HRESULT ResolveNotAbsolute(std::string_view name, std::string* host, std::string* full) {
  std::optional<Base> base = CurrentDirectory(PrefixForms().second);
  if (!base) return STG_E_PATHNOTFOUND;
  if (HasDriveLetter(name)) {
    if ((base->drive | 0x20) != (name[0] | 0x20)) base = Base{name[0], {}};
    return ResolveRelative(name.substr(2), std::move(*base), host, full);
  }
  if (IsSeparator(name.front())) {
    base->segments.clear();
    return ResolveRelative(name.substr(1), std::move(*base), host, full);
  }
  return ResolveRelative(name, std::move(*base), host, full);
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
  } else if (HasDriveLetter(*text) && text->size() >= 3 && IsSeparator((*text)[2])) {
    hr = MapDrivePath(*text, &host, &full);
  } else if (!text->empty() &&
             !(text->size() >= 2 && IsSeparator((*text)[1]) && IsSeparator(text->front()))) {
    // Two separators in front name a share, which no drive of the prefix holds.
    hr = ResolveNotAbsolute(*text, &host, &full);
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
