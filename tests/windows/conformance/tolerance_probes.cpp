// Files other writers make that depart from the format in one way each (tests/support/odd_files.h,
// a row of the loader's policy table apiece), written beside the API and opened through it: read
// and listed, then opened for writing, changed and read again. Windows' answers say which files a
// reader opens and what it reads in them; for names the API cannot create (empty, "I:n"), also
// which calls find the element by that name and which list it.
//
// Not here, because ours answers otherwise on purpose or in another layer: the files the table
// refuses (Windows opens a file whose stream is larger than its chain, loops or runs into the
// directory within its size, and fails only that stream's read; it lists one of two equal names
// and hides the other; it does not return from a directory cycle; a FAT past the file is
// STG_E_READFAULT there, STG_E_DOCFILECORRUPT here).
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

// The hand-made file written as the probe's odd.stg; its path for the API.
OleString WriteOddFile(const Scratch& scratch, OddFile odd) {
  WriteHostFile(scratch.HostPath("odd.stg"), testing::MakeOddFile(odd));
  return scratch.Path("odd.stg");
}

bool OpenToWrite(Report& report, const OleString& path, InterfaceRef<IStorage>* root) {
  return SUCCEEDED(
      report.Call("StgOpenStorage(write)",
                  StgOpenStorage(path.c_str(), nullptr, STGM_READWRITE | STGM_SHARE_EXCLUSIVE,
                                 nullptr, 0, root->Address())));
}

template <OddFile kOdd>
void OpenOddFile(Report& report, const Scratch& scratch) {
  const OleString path = WriteOddFile(scratch, kOdd);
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
    if (!OpenToWrite(report, path, &root)) return;
    InterfaceRef<IStorage> added;
    report.Call("CreateStorage(New)",
                root->CreateStorage(Wide("New").c_str(), STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0,
                                    0, added.Address()));
    added.Reset();
    report.Call("Commit", root->Commit(STGC_DEFAULT));
  }
  report.FileTree(path.c_str());
}

// The name an element's Stat gives, in quotes.
void StatName(Report& report, std::string_view what, IStorage* storage) {
  STATSTG stat{};
  if (FAILED(report.Call(std::string(what) + " Stat", storage->Stat(&stat, STATFLAG_DEFAULT)))) {
    return;
  }
  std::string name = "\"";
  for (const OLECHAR* unit = stat.pwcsName; unit != nullptr && *unit != 0; ++unit) {
    name += *unit < 0x80 ? static_cast<char>(*unit) : '?';
  }
  CoTaskMemFree(stat.pwcsName);
  report.Value(std::string(what) + " name", name + "\"");
}

// The storage named "", which the root's enumerator leaves out, looked up by "" as each call
// takes a name: to open (as a storage, and as the stream it is not), then to destroy.
void EmptyNameLookups(Report& report, const Scratch& scratch) {
  const OleString path = WriteOddFile(scratch, OddFile::kEmptyStorageName);
  const OleString empty;
  {
    InterfaceRef<IStorage> root;
    if (!OpenToRead(report, path, &root)) return;
    InterfaceRef<IStorage> sub;
    if (SUCCEEDED(
            report.Call("OpenStorage(\"\")",
                        root->OpenStorage(empty.c_str(), nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE,
                                          nullptr, 0, sub.Address())))) {
      StatName(report, "storage \"\"", sub.Get());
      report.Tree(sub.Get());
    }
    sub.Reset();
    InterfaceRef<IStream> stream;
    report.Call("OpenStream(\"\")",
                root->OpenStream(empty.c_str(), nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0,
                                 stream.Address()));
    STATSTG stat{};
    report.Value("listed by the root", FindElement(root.Get(), "", &stat) ? "yes" : "no");
  }
  {
    InterfaceRef<IStorage> root;
    if (!OpenToWrite(report, path, &root)) return;
    report.Call("DestroyElement(\"\")", root->DestroyElement(empty.c_str()));
    InterfaceRef<IStorage> gone;
    report.Call("OpenStorage(\"\") after",
                root->OpenStorage(empty.c_str(), nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, nullptr,
                                  0, gone.Address()));
  }
  report.FileTree(path.c_str());
}

// The stream "I:n", listed in Sub, looked up by that name: opened as a stream and as the storage
// it is not, then renamed to In2 (after which "I:n" opens nothing) and on to In.
void ColonNameLookups(Report& report, const Scratch& scratch) {
  const OleString path = WriteOddFile(scratch, OddFile::kNameWithColon);
  const OleString odd = Wide("I:n");
  InterfaceRef<IStorage> root;
  if (!OpenToWrite(report, path, &root)) return;
  InterfaceRef<IStorage> sub;
  if (FAILED(report.Call(
          "OpenStorage(Sub)",
          root->OpenStorage(Wide("Sub").c_str(), nullptr, STGM_READWRITE | STGM_SHARE_EXCLUSIVE,
                            nullptr, 0, sub.Address())))) {
    return;
  }
  {
    InterfaceRef<IStream> stream;
    if (SUCCEEDED(report.Call("OpenStream(I:n)", sub->OpenStream(odd.c_str(), nullptr,
                                                                 STGM_READ | STGM_SHARE_EXCLUSIVE,
                                                                 0, stream.Address())))) {
      STATSTG stat{};
      report.Call("Stat", stream->Stat(&stat, STATFLAG_NONAME));
      report.Value("size", stat.cbSize.QuadPart);
    }
  }
  InterfaceRef<IStorage> wrong;
  report.Call("OpenStorage(I:n)",
              sub->OpenStorage(odd.c_str(), nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, nullptr, 0,
                               wrong.Address()));
  report.Call("RenameElement(I:n, In2)", sub->RenameElement(odd.c_str(), Wide("In2").c_str()));
  InterfaceRef<IStream> renamed;
  report.Call("OpenStream(I:n) after",
              sub->OpenStream(odd.c_str(), nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0,
                              renamed.Address()));
  report.Call("RenameElement(In2, In)",
              sub->RenameElement(Wide("In2").c_str(), Wide("In").c_str()));
  sub.Reset();
  report.Tree(root.Get());
  report.Call("Commit", root->Commit(STGC_DEFAULT));
  root.Reset();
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
    {"empty-storage-name", OpenOddFile<OddFile::kEmptyStorageName>},
    {"name-with-colon", OpenOddFile<OddFile::kNameWithColon>},
    {"empty-name-lookups", EmptyNameLookups},
    {"colon-name-lookups", ColonNameLookups},
};

}  // namespace

std::span<const Probe> ToleranceProbes() { return kProbes; }

}  // namespace morvanite::conformance
