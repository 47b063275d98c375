#include "platform/own/com/class_registry.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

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

// The lines of a file, each without its line feed, read a chunk at a time so that memory stays
// bounded whatever the file's size. Lines longer than kMaxRegistrationLine are skipped.
class LineReader {
 public:
  explicit LineReader(os::File& file) : m_file(file) { m_line.reserve(kMaxRegistrationLine); }
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;

  // The next line; nothing after the last one, or once a read fails (a line cut short by the
  // failure does not count).
  std::optional<std::string_view> Next() {
    m_line.clear();
    bool begun = false;  // the last line of a file may lack its line feed
    bool too_long = false;
    for (;;) {
      if (m_rest.empty() && !Refill()) {
        if (m_failed || !begun || too_long) return std::nullopt;
        return m_line;
      }
      begun = true;
      const std::size_t feed = m_rest.find('\n');
      const std::string_view piece = m_rest.substr(0, feed);
      m_rest = feed == std::string_view::npos ? std::string_view() : m_rest.substr(feed + 1);
      too_long = too_long || m_line.size() + piece.size() > kMaxRegistrationLine;
      if (!too_long) m_line.append(piece);
      if (feed == std::string_view::npos) continue;
      if (!too_long) return m_line;
      m_line.clear();
      begun = too_long = false;
    }
  }

 private:
  // False at the end of the file or when the read fails.
  bool Refill() {
    if (m_failed) return false;
    std::size_t read = 0;
    if (FAILED(m_file.ReadAt(m_offset, m_chunk, &read))) {
      m_failed = true;
      return false;
    }
    m_offset += read;
    m_rest = std::string_view(reinterpret_cast<const char*>(m_chunk), read);
    return read > 0;
  }

  os::File& m_file;
  std::byte m_chunk[16384];
  std::uint64_t m_offset = 0;
  std::string_view m_rest;  // what of the chunk is not yet in a line
  bool m_failed = false;
  std::string m_line;
};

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
  std::unique_ptr<os::File> file;
  if (FAILED(os::HostFileSystem().Open(os::Prefix() + "/classes", {}, &file))) {
    return std::nullopt;
  }
  LineReader lines(*file);
  while (const std::optional<std::string_view> line = lines.Next()) {
    const std::optional<Registration> registration = ParseRegistrationLine(*line);
    if (!registration || registration->clsid != clsid) continue;
    if (registration->library.starts_with('/')) return registration->library;
    return os::Prefix() + "/" + registration->library;
  }
  return std::nullopt;
}

}  // namespace morvanite::com
