// Files other writers make that depart from the format in one way each (tests/support/odd_files.h,
// a row of the loader's policy table apiece), written beside the API and opened through it: read
// and listed, then opened for writing, changed and read again. Windows' answers say which files a
// reader opens and what it reads in them.
//
// Not here, because ours answers otherwise on purpose or in another layer: the files the table
// refuses (Windows opens a file whose stream is larger than its chain, loops or runs into the
// directory within its size, and fails only that stream's read; it lists one of two equal names
// and hides the other; it does not return from a directory cycle; a FAT past the file is
// STG_E_READFAULT there, STG_E_DOCFILECORRUPT here), and names the API cannot create (Windows
// lists "I:n" and opens it by that name, and opens a storage named "" that it does not list,
// where our API refuses both names).
#include <cstdio>
#include <vector>

#include "frame/interface_ref.h"
#include "tests/support/odd_files.h"
#include "tests/windows/conformance/topics.h"

namespace morvanite::conformance {
namespace {

using testing::OddFile;

void WriteHostFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  if (std::FILE* file = std::fopen(path.c_str(), "wb")) {
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
  }
}

template <OddFile kOdd>
void OpenOddFile(Report& report, const Scratch& scratch) {
  WriteHostFile(scratch.HostPath("odd.stg"), testing::MakeOddFile(kOdd));
  const OleString path = scratch.Path("odd.stg");
  {
    InterfaceRef<IStorage> root;
    if (FAILED(report.Call("StgOpenStorage(read)",
                           StgOpenStorage(path.c_str(), nullptr, STGM_READ | STGM_SHARE_DENY_WRITE,
                                          nullptr, 0, root.Address())))) {
      return;
    }
    report.Tree(root.Get());
  }
  {
    InterfaceRef<IStorage> root;
    if (FAILED(
            report.Call("StgOpenStorage(write)",
                        StgOpenStorage(path.c_str(), nullptr, STGM_READWRITE | STGM_SHARE_EXCLUSIVE,
                                       nullptr, 0, root.Address())))) {
      return;
    }
    InterfaceRef<IStorage> added;
    report.Call("CreateStorage(New)",
                root->CreateStorage(Wide("New").c_str(), STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0,
                                    0, added.Address()));
    added.Reset();
    report.Call("Commit", root->Commit(STGC_DEFAULT));
  }
  report.FileTree(path.c_str());
}

constexpr Probe kProbes[] = {
    {"sound", OpenOddFile<OddFile::kSound>},
    {"chain-into-directory", OpenOddFile<OddFile::kChainIntoDirectory>},
    {"mini-stream-into-stream", OpenOddFile<OddFile::kMiniStreamIntoStream>},
    {"mini-chain-ends-free", OpenOddFile<OddFile::kMiniChainEndsFree>},
    {"junk-in-fat", OpenOddFile<OddFile::kJunkInFat>},
    {"header-fields", OpenOddFile<OddFile::kHeaderFields>},
    {"v3-with-4096", OpenOddFile<OddFile::kV3With4096>},
    {"v4-with-512", OpenOddFile<OddFile::kV4With512>},
};

}  // namespace

std::span<const Probe> ToleranceProbes() { return kProbes; }

}  // namespace morvanite::conformance
