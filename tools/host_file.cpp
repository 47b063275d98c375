#include "tools/host_file.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "tools/report.h"

namespace morvanite::tools {
namespace {

namespace fs = std::filesystem;

struct CloseFile {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

// Standard C I/O tells a read error from the end of the file, which a stream buffer does not.
class HostFileSource : public ByteSource {
 public:
  HostFileSource(std::string shown, std::FILE* file) : m_shown(std::move(shown)), m_file(file) {}

  bool Read(std::span<char> out, std::size_t* got) override {
    *got = std::fread(out.data(), 1, out.size(), m_file.get());
    return std::ferror(m_file.get()) == 0;
  }
  bool Rewind() override { return std::fseek(m_file.get(), 0, SEEK_SET) == 0; }
  std::string Shown() const override { return m_shown; }

 private:
  std::string m_shown;
  std::unique_ptr<std::FILE, CloseFile> m_file;
};

const char* KindOf(fs::file_type type) {
  switch (type) {
    case fs::file_type::directory:
      return "a directory";
    case fs::file_type::fifo:
      return "a FIFO";
    case fs::file_type::socket:
      return "a socket";
    case fs::file_type::block:
    case fs::file_type::character:
      return "a device";
    default:
      return "something other than a file";
  }
}

}  // namespace

int OpenHostFile(std::string_view host_file, const FileArgument& file,
                 std::unique_ptr<ByteSource>* source) {
  const std::string shown(host_file);
  const fs::path host(std::u8string(host_file.begin(), host_file.end()));
  // The kind is looked at before the open: opening a FIFO waits for a writer.
  std::error_code error;
  const fs::file_status status = fs::status(host, error);
  if (error) return Fail("cannot open " + shown + ": " + error.message());
  if (!fs::is_regular_file(status)) {
    return Fail("cannot put " + shown + ": it is " + KindOf(status.type()) +
                ", not a regular file");
  }
  // A compound file that does not exist yet cannot be the host: the comparison fails then.
  if (fs::equivalent(host, fs::path(file.api), error) && !error) {
    return Fail("cannot put " + shown + " into " + file.shown + ": they are the same file");
  }
  std::FILE* opened = std::fopen(shown.c_str(), "rb");
  if (opened == nullptr) return Fail("cannot open " + shown);
  *source = std::make_unique<HostFileSource>(shown, opened);
  return kExitOk;
}

}  // namespace morvanite::tools
