// IStream::CopyTo onto the stream itself and onto a clone whose range overlaps the source's: a
// copy is a Read and then a Write of what was read, so the source's position is past the bytes
// before they are written. Every copy here is shorter than the smallest piece a copy reads at
// once, so the lines do not depend on how large that piece is.
#include <cstdint>
#include <cstdio>
#include <string>

#include "frame/interface_ref.h"
#include "tests/windows/conformance/topics.h"

namespace morvanite::conformance {
namespace {

constexpr DWORD kChild = STGM_READWRITE | STGM_SHARE_EXCLUSIVE;
constexpr const char kDigits[] = "0123456789";

std::uint64_t Position(IStream* stream) {
  LARGE_INTEGER move{};
  ULARGE_INTEGER position{};
  stream->Seek(move, STREAM_SEEK_CUR, &position);
  return position.QuadPart;
}

void SeekTo(IStream* stream, std::uint64_t position) {
  LARGE_INTEGER move{};
  move.QuadPart = static_cast<LONGLONG>(position);
  stream->Seek(move, STREAM_SEEK_SET, nullptr);
}

// The whole stream, with a zero byte shown as '.'; the position is left where it was.
std::string Content(IStream* stream) {
  const std::uint64_t position = Position(stream);
  SeekTo(stream, 0);
  std::string content;
  char buffer[64];
  ULONG read = 0;
  while (SUCCEEDED(stream->Read(buffer, sizeof buffer, &read)) && read > 0) {
    for (ULONG i = 0; i < read; ++i) content += buffer[i] == 0 ? '.' : buffer[i];
  }
  SeekTo(stream, position);
  return content;
}

struct Copy {
  const char* what;
  std::uint64_t from;  // the source's position
  int to;              // the clone's position, or -1 to copy onto the source itself
  std::uint64_t count;
};

// Each copy in a new stream "0123456789": the result, the counts, both positions and the stream.
void Copies(Report& report, const Scratch& scratch) {
  constexpr Copy kCopies[] = {
      {"itself, 6 from 0", 0, -1, 6},
      {"itself, 3 from 5", 5, -1, 3},
      {"itself, past the end from 4", 4, -1, 100},
      {"itself, from the end", 10, -1, 5},
      {"itself, nothing", 3, -1, 0},
      {"clone at 2, 6 from 0", 0, 2, 6},
      {"clone at 0, 6 from 2", 2, 0, 6},
      {"clone at 12, past the end from 0", 0, 12, 100},
      {"clone at 5, past the end from 0", 0, 5, 100},
  };
  InterfaceRef<IStorage> root;
  if (!CreateFile(report, scratch.Path("a.stg"), &root)) return;
  int n = 0;
  for (const Copy& copy : kCopies) {
    InterfaceRef<IStream> stream;
    const std::string name = "s" + std::to_string(n++);
    if (FAILED(root->CreateStream(Wide(name).c_str(), kChild, 0, 0, stream.Address()))) return;
    ULONG written = 0;
    stream->Write(kDigits, sizeof kDigits - 1, &written);
    InterfaceRef<IStream> clone;
    IStream* dest = stream.Get();
    if (copy.to >= 0) {
      if (FAILED(stream->Clone(clone.Address()))) return;
      SeekTo(clone.Get(), static_cast<std::uint64_t>(copy.to));
      dest = clone.Get();
    }
    SeekTo(stream.Get(), copy.from);
    ULARGE_INTEGER count{};
    count.QuadPart = copy.count;
    ULARGE_INTEGER read{};
    ULARGE_INTEGER wrote{};
    report.Call(std::string("CopyTo(") + copy.what + ")",
                stream->CopyTo(dest, count, &read, &wrote));
    report.Value("  read", read.QuadPart);
    report.Value("  written", wrote.QuadPart);
    report.Value("  position", Position(stream.Get()));
    if (clone) report.Value("  clone's position", Position(clone.Get()));
    report.Value("  content", Content(stream.Get()));
  }
}

// A self-copy is part of the file once it is closed.
void SelfCopyStays(Report& report, const Scratch& scratch) {
  const OleString path = scratch.Path("a.stg");
  {
    InterfaceRef<IStorage> root;
    if (!CreateFile(report, path, &root)) return;
    InterfaceRef<IStream> stream;
    report.Call("CreateStream(C0)",
                root->CreateStream(Wide("C0").c_str(), kChild, 0, 0, stream.Address()));
    if (!stream) return;
    ULONG written = 0;
    stream->Write(kDigits, sizeof kDigits - 1, &written);
    SeekTo(stream.Get(), 0);
    ULARGE_INTEGER count{};
    count.QuadPart = 6;
    report.Call("CopyTo(itself, 6)", stream->CopyTo(stream.Get(), count, nullptr, nullptr));
  }
  report.FileTree(path.c_str());
}

constexpr Probe kProbes[] = {
    {"copies", Copies},
    {"self-copy-stays", SelfCopyStays},
};

}  // namespace

std::span<const Probe> CopyProbes() { return kProbes; }

}  // namespace morvanite::conformance
