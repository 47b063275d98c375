#include "tools/standard_input.h"

#include <cstdio>
#include <string>

#include "tools/binary_output.h"

namespace morvanite::tools {
namespace {

struct CloseFile {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

class StandardInputSource : public ByteSource {
 public:
  explicit StandardInputSource(std::FILE* copy) : m_copy(copy) {}

  // Reads the copy first once rewound, then standard input on from where it was left.
  bool Read(std::span<char> out, std::size_t* got) override {
    *got = 0;
    if (m_replaying) {
      *got = std::fread(out.data(), 1, out.size(), m_copy.get());
      if (std::ferror(m_copy.get()) != 0) return false;
      if (*got > 0) return true;
      m_replaying = false;
    }
    *got = std::fread(out.data(), 1, out.size(), stdin);
    if (std::ferror(stdin) != 0) return false;
    return std::fwrite(out.data(), 1, *got, m_copy.get()) == *got;
  }
  bool Rewind() override {
    m_replaying = std::fflush(m_copy.get()) == 0 && std::fseek(m_copy.get(), 0, SEEK_SET) == 0;
    return m_replaying;
  }
  std::string Shown() const override { return "standard input"; }

 private:
  std::unique_ptr<std::FILE, CloseFile> m_copy;
  bool m_replaying = false;
};

}  // namespace

std::unique_ptr<ByteSource> OpenStandardInput() {
  if (!UseBinaryInput()) return nullptr;
  std::FILE* copy = std::tmpfile();
  if (copy == nullptr) return nullptr;
  return std::make_unique<StandardInputSource>(copy);
}

}  // namespace morvanite::tools
