// Standard C I/O, which tells a read error from the end of the file. Windows has no FIFOs at a
// path that an open could wait on.
#include <cstdio>
#include <optional>

#include "tools/host_file_reader.h"
#include "tools/ole_text.h"

namespace morvanite::tools {
namespace {

struct CloseFile {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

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

}  // namespace

std::unique_ptr<ByteSource> OpenRegularHostFile(const std::string& path, std::string shown) {
  // By the path's UTF-16 form: the narrow one would go through the code page.
  const std::optional<OleString> wide = Utf8ToUtf16(path);
  if (!wide) return nullptr;
  std::FILE* opened = _wfopen(wide->c_str(), L"rb");
  if (opened == nullptr) return nullptr;
  return std::make_unique<HostFileSource>(std::move(shown), opened);
}

}  // namespace morvanite::tools
