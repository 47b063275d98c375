#include "platform/own/com/class_registry.h"

#include <cstddef>
#include <memory>
#include <span>

#include "platform/own/api/errors.h"
#include "platform/own/com/guid_text.h"
#include "platform/own/os/file.h"
#include "platform/own/os/paths.h"

namespace morvanite::com {

namespace {

constexpr std::string_view kWhitespace = " \t\r\v\f";
constexpr std::size_t kGuidLength = 38;

std::string_view Trim(std::string_view text) {
  const std::size_t first = text.find_first_not_of(kWhitespace);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kWhitespace) - first + 1);
}

// The whole file, or nothing when it is missing or cannot be read.
std::optional<std::string> ReadClassesFile() {
  std::unique_ptr<os::File> file;
  if (FAILED(os::HostFileSystem().Open(os::Prefix() + "/classes", {}, &file))) {
    return std::nullopt;
  }
  std::string text;
  std::byte chunk[16384];
  for (std::uint64_t offset = 0;;) {
    std::size_t read = 0;
    if (FAILED(file->ReadAt(offset, chunk, &read))) return std::nullopt;
    text.append(reinterpret_cast<const char*>(chunk), read);
    if (read < sizeof(chunk)) return text;
    offset += read;
  }
}

}  // namespace

std::optional<Registration> ParseRegistrationLine(std::string_view line) {
  line = Trim(line);
  if (line.size() <= kGuidLength || line.front() != '{') return std::nullopt;
  const std::optional<GUID> clsid = ParseBracedGuid(line.substr(0, kGuidLength));
  if (!clsid) return std::nullopt;
  const std::string_view rest = line.substr(kGuidLength);
  if (kWhitespace.find(rest.front()) == std::string_view::npos) return std::nullopt;
  const std::string_view library = Trim(rest);
  // A NUL would cut the path short on its way to the loader.
  if (library.find('\0') != std::string_view::npos) return std::nullopt;
  return Registration{*clsid, std::string(library)};
}

std::optional<std::string> RegisteredLibrary(REFCLSID clsid) {
  const std::optional<std::string> text = ReadClassesFile();
  if (!text) return std::nullopt;
  std::string_view rest = *text;
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    const std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    const std::optional<Registration> registration = ParseRegistrationLine(line);
    if (!registration || registration->clsid != clsid) continue;
    if (registration->library.starts_with('/')) return registration->library;
    return os::Prefix() + "/" + registration->library;
  }
  return std::nullopt;
}

}  // namespace morvanite::com
