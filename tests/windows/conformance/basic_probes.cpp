// The calls every other topic builds on: a file created, written, closed and read back, and a
// failed open's results.
#include <cstdio>

#include "frame/interface_ref.h"
#include "tests/windows/conformance/topics.h"

namespace morvanite::conformance {
namespace {

// Runs three small probes over structured storage: one builds a file and lists it again by path,
// one opens a file that does not exist, and one opens a plain text file as if it were a storage.
// Each takes its paths from Scratch and hands its results to Report, so the order of the calls is
// the order of the reported lines. BasicProbes returns the table that pairs the probes with their
// names.
constexpr DWORD kCreate = STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE;
constexpr DWORD kChild = STGM_READWRITE | STGM_SHARE_EXCLUSIVE;

void CreateWriteReadBack(Report& report, const Scratch& scratch) {
  const OleString path = scratch.Path("a.stg");
  {
    // This scope drops the stream, child and root references before FileTree is given the path,
    // because the root was created with STGM_SHARE_EXCLUSIVE.
    InterfaceRef<IStorage> root;
    if (FAILED(report.Call("StgCreateDocfile",
                           StgCreateDocfile(path.c_str(), kCreate, 0, root.Address())))) {
      return;
    }
    InterfaceRef<IStream> stream;
    report.Call("CreateStream(S)",
                root->CreateStream(Wide("S").c_str(), kChild, 0, 0, stream.Address()));
    if (stream) {
      ULONG written = 0;
      report.Call("Write(5)", stream->Write("hello", 5, &written));
      report.Value("written", written);
      // STATFLAG_NONAME keeps Stat from allocating pwcsName, so there is no name to free here.
      STATSTG stat{};
      report.Call("Stat", stream->Stat(&stat, STATFLAG_NONAME));
      report.Value("cbSize", stat.cbSize.QuadPart);
    }
    InterfaceRef<IStorage> child;
    report.Call("CreateStorage(D)",
                root->CreateStorage(Wide("D").c_str(), kChild, 0, 0, child.Address()));
  }
  report.FileTree(path.c_str());
}

void FailedOpen(Report& report, const Scratch& scratch) {
  const OleString missing = scratch.Path("missing.stg");
  // The sentinel is compared with null and not dereferenced. A raw pointer is used so that no
  // InterfaceRef tries to release it.
  IStorage* root = reinterpret_cast<IStorage*>(&report);  // anything but null
  report.Call("StgOpenStorage(missing)",
              StgOpenStorage(missing.c_str(), nullptr, STGM_READ | STGM_SHARE_DENY_WRITE, nullptr,
                             0, &root));
  report.Documented("out pointer after the failed open", "null",
                    root == nullptr ? "null" : "untouched");
}

// A file that is not a compound file, written beside the API.
void NotACompoundFile(Report& report, const Scratch& scratch) {
  if (std::FILE* file = std::fopen(scratch.HostPath("plain.txt").c_str(), "wb")) {
    std::fputs("not a compound file\n", file);
    std::fclose(file);
  }
  InterfaceRef<IStorage> root;
  report.Call("StgOpenStorage(plain.txt)",
              StgOpenStorage(scratch.Path("plain.txt").c_str(), nullptr,
                             STGM_READ | STGM_SHARE_DENY_WRITE, nullptr, 0, root.Address()));
}

constexpr Probe kProbes[] = {
    {"create-write-read-back", CreateWriteReadBack},
    {"failed-open", FailedOpen},
    {"not-a-compound-file", NotACompoundFile},
};

}  // namespace

std::span<const Probe> BasicProbes() { return kProbes; }

}  // namespace morvanite::conformance
