// Through the platform's own host file system, which opens without blocking and refuses what
// the descriptor shows is not a regular file.
#include "tools/host_file_reader.h"

#include <cstddef>
#include <cstdint>

#include "platform/own/os/file.h"

namespace morvanite::tools {
namespace {

// Reads in order from a file that is read by offset. The position is kept in m_offset alone, so
// Rewind resets a number and cannot fail.
class PlatformFileSource : public ByteSource {
 public:
  PlatformFileSource(std::unique_ptr<os::File> file, std::string shown)
      : m_file(std::move(file)), m_shown(std::move(shown)) {}

  bool Read(std::span<char> out, std::size_t* got) override {
    *got = 0;
    const HRESULT hr = m_file->ReadAt(m_offset, std::as_writable_bytes(out), got);
    // Moves on by what was got, not by what was asked: 100 bytes read into a buffer of 65536 put
    // the next read 100 further on.
    m_offset += *got;
    return SUCCEEDED(hr);
  }
  bool Rewind() override {
    m_offset = 0;
    return true;
  }
  std::string Shown() const override { return m_shown; }
  std::optional<std::uint64_t> Size() override {
    std::uint64_t size = 0;
    // Nothing rather than 0, which would pass for an empty file.
    if (FAILED(m_file->Size(&size))) return std::nullopt;
    return size;
  }

 private:
  std::unique_ptr<os::File> m_file;
  std::string m_shown;
  std::uint64_t m_offset = 0;
};

}  // namespace

std::unique_ptr<ByteSource> OpenRegularHostFile(const std::string& path, std::string shown) {
  std::unique_ptr<os::File> file;
  // The result code is dropped here; a caller sees only nullptr and words the message itself.
  if (FAILED(os::HostFileSystem().Open(path, os::FileOpenOptions{}, &file))) return nullptr;
  return std::make_unique<PlatformFileSource>(std::move(file), std::move(shown));
}

}  // namespace morvanite::tools
