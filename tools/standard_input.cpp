/*
 * Makes standard input readable a second time from its start. Each block taken from stdin is also
 * written to a temporary file; a rewind moves that file back to its beginning, and reads are then
 * served from it until it runs out, after which they go on with stdin. An input of an unusable
 * kind is refused first, then binary mode is set, and the temporary file is made last.
 */
#include "tools/standard_input.h"

#include <cstdio>
#include <string>

#include "tools/binary_output.h"
#include "tools/report.h"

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
    // With 100 bytes kept and room for 64, the calls after a rewind give 64, then 36, then what
    // stdin still has.
    if (m_replaying) {
      *got = std::fread(out.data(), 1, out.size(), m_copy.get());
      if (std::ferror(m_copy.get()) != 0) return false;
      if (*got > 0) return true;
      // The read that got nothing met the copy's end, so the C library allows a write next without
      // a seek.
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

int OpenStandardInput(const FileArgument& file, std::unique_ptr<ByteSource>* source) {
  switch (LookAtStandardInput(file)) {
    case StandardInputKind::kClosed:
      return Fail("cannot read standard input: it is closed");
    case StandardInputKind::kDirectory:
      return Fail("cannot put standard input: it is a directory, not a file's bytes");
    case StandardInputKind::kSameFile:
      return Fail("cannot put standard input into " + file.shown + ": they are the same file");
    case StandardInputKind::kReadable:
      break;
  }
  if (!UseBinaryInput()) return Fail("cannot read standard input: it cannot be put in binary mode");
  std::FILE* copy = std::tmpfile();
  if (copy == nullptr) return Fail("cannot read standard input: no temporary file for its copy");
  *source = std::make_unique<StandardInputSource>(copy);
  return kExitOk;
}

}  // namespace morvanite::tools
