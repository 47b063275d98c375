// The modes of the entry points beside transactions: STGM_DELETEONRELEASE, a null name in
// StgCreateDocfile (a temporary file) and STGM_CONVERT (a file that is not a compound file kept as
// the stream "CONTENTS"), each with the flags it meets and what it leaves on disk.
#include <cstdio>
#include <string>

#include "frame/interface_ref.h"
#include "tests/windows/conformance/topics.h"

namespace morvanite::conformance {
namespace {

// Runs mode combinations through the docfile entry points and writes down what comes back, without
// judging it. A probe usually makes its file, acts inside a block so that the root is released at
// the closing brace, and then looks at the disk through FileTree, FileState or ConvertedFile. That
// order carries the meaning: a look taken while a root still lives would meet its sharing lock and
// say nothing about what the release leaves. Call lines carry the observed result, while
// Documented lines set an expected text beside it. Files get separate names within a probe, so one
// case does not inherit another's leftovers.
constexpr DWORD kRw = STGM_READWRITE | STGM_SHARE_EXCLUSIVE;
// Without STGM_CREATE, as in kRw alone, StgCreateDocfile refuses a path that already has a file;
// with it, the file there is replaced. Several probes turn on that difference.
constexpr DWORD kCreate = STGM_CREATE | kRw;

// Writes text beside the API as the whole content of the file at host_path.
void WritePlainFile(const std::string& host_path, const char* text) {
  // Binary mode keeps "\n" as one byte on Windows, so the bytes later found in CONTENTS can be
  // compared with text as it stands. "wb" also empties a file left there earlier.
  if (std::FILE* file = std::fopen(host_path.c_str(), "wb")) {
    std::fputs(text, file);
    std::fclose(file);
  }
}

// A stream "S" of five bytes in root.
void WriteStream(Report& report, IStorage* root) {
  // The local reference releases the stream on return, so the caller's root is not outlived by a
  // child when it is let go. The exclusive share in kRw is needed too: streams inside a storage
  // open in no other sharing mode.
  InterfaceRef<IStream> stream;
  if (FAILED(report.Call("CreateStream(S)",
                         root->CreateStream(Wide("S").c_str(), kRw, 0, 0, stream.Address())))) {
    return;
  }
  ULONG written = 0;
  // Five counts the letters only; the literal's ending zero stays out of the stream.
  report.Call("Write(5)", stream->Write("hello", 5, &written));
}

// Whether the file at path is still there ("kept") or not ("gone").
std::string FileState(const OleString& path) {
  InterfaceRef<IStorage> root;
  const HRESULT hr = StgOpenStorage(path.c_str(), nullptr, STGM_READ | STGM_SHARE_DENY_WRITE,
                                    nullptr, 0, root.Address());
  // Only "file not found" counts as gone. Another failure, such as a sharing violation or a file
  // that is no compound file, still means something is at the path, so it reads as "kept". Callers
  // must release their own root first for the answer to describe the release.
  return hr == STG_E_FILENOTFOUND ? "gone" : "kept";
}

// The names of root's elements, joined by commas.
std::string ElementNames(IStorage* root) {
  // Names come in the enumerator's order and are not sorted here. An empty root gives an empty
  // string, which differs from the "(no enumerator)" of a failed call.
  std::string names;
  InterfaceRef<IEnumSTATSTG> elements;
  if (FAILED(root->EnumElements(0, nullptr, 0, elements.Address()))) return "(no enumerator)";
  STATSTG stat{};
  // The end of the list is S_FALSE, which SUCCEEDED would accept, so the test has to be for S_OK
  // itself. A null count pointer is allowed because just one element is asked for at a time.
  while (elements->Next(1, &stat, nullptr) == S_OK) {
    if (!names.empty()) names += ",";
    for (const OLECHAR* c = stat.pwcsName; c != nullptr && *c != 0; ++c) {
      names.push_back(static_cast<char>(*c));
    }
    // Each Next hands over a name allocated for the caller, so it is freed inside the loop, after
    // its characters are taken.
    CoTaskMemFree(stat.pwcsName);
  }
  return names;
}

// A file converted from text: its elements and the bytes of its stream "CONTENTS", held to what
// the conversion is documented to leave (the stand-in converts nothing).
void ConvertedFile(Report& report, const OleString& path, const char* elements, const char* text) {
  // These texts stand unless a later step replaces them, so both lines are printed whatever fails:
  // a file that does not open shows both, and one without the stream shows its elements and
  // "(none)".
  std::string names = "(not a compound file)";
  std::string contents = "(none)";
  InterfaceRef<IStorage> root;
  if (SUCCEEDED(StgOpenStorage(path.c_str(), nullptr, STGM_READ | STGM_SHARE_DENY_WRITE, nullptr, 0,
                               root.Address()))) {
    names = ElementNames(root.Get());
    InterfaceRef<IStream> stream;
    if (SUCCEEDED(root->OpenStream(Wide("CONTENTS").c_str(), nullptr,
                                   STGM_READ | STGM_SHARE_EXCLUSIVE, 0, stream.Address()))) {
      // At most 63 bytes are read, enough for the longest text used here, the 20 bytes of "not a
      // compound file\n". A longer text passed in would come back cut and never match.
      char bytes[64] = {};
      ULONG read = 0;
      stream->Read(bytes, sizeof bytes - 1, &read);
      // Built from the count read, not up to a zero, so a zero byte in the stream would show as a
      // difference.
      contents = std::string(bytes, read);
    }
  }
  report.Documented("  elements", elements, names);
  report.Documented("  CONTENTS", text, contents);
}

void DeleteOnRelease(Report& report, const Scratch& scratch) {
  const OleString path = scratch.Path("a.stg");
  {
    // The block ends the root's life before FileTree looks. Inside it, other is declared after
    // root and so is released first, which leaves the root as the last holder of the file.
    InterfaceRef<IStorage> root;
    if (FAILED(report.Call(
            "StgCreateDocfile(CREATE|DELETEONRELEASE)",
            StgCreateDocfile(path.c_str(), kCreate | STGM_DELETEONRELEASE, 0, root.Address())))) {
      return;
    }
    WriteStream(report, root.Get());
    // The content is committed before the release, so the tree afterwards tells what happens to a
    // file with finished content, not to one that was never written out.
    report.Call("Commit", root->Commit(STGC_DEFAULT));
    InterfaceRef<IStorage> other;
    report.Call("StgOpenStorage while it lives",
                StgOpenStorage(path.c_str(), nullptr, STGM_READ | STGM_SHARE_DENY_WRITE, nullptr, 0,
                               other.Address()));
  }
  report.FileTree(path.c_str());
}

// A file made over an existing one with delete-on-release: the old file goes too.
void DeleteOnReleaseReplacing(Report& report, const Scratch& scratch) {
  const OleString path = scratch.Path("a.stg");
  {
    // The old file must be closed before the next create, since an exclusive root still open on it
    // would make that call fail for sharing and hide the effect of the flags.
    InterfaceRef<IStorage> root;
    if (!CreateFile(report, path, &root)) return;
    WriteStream(report, root.Get());
  }
  {
    InterfaceRef<IStorage> root;
    report.Call("StgCreateDocfile(DELETEONRELEASE) over a file",
                StgCreateDocfile(path.c_str(), kRw | STGM_DELETEONRELEASE, 0, root.Address()));
  }
  report.FileTree(path.c_str());
  {
    InterfaceRef<IStorage> root;
    report.Call("StgCreateDocfile(CREATE|DELETEONRELEASE) over a file",
                StgCreateDocfile(path.c_str(), kCreate | STGM_DELETEONRELEASE, 0, root.Address()));
  }
  report.FileTree(path.c_str());
}

// A stream outliving its root in a file deleted on release.
void DeleteOnReleaseChildAlive(Report& report, const Scratch& scratch) {
  const OleString path = scratch.Path("a.stg");
  // Declared outside the block so that it is still held when the root's reference goes at the
  // closing brace. It stays null if the stream was not created, which the test before the write
  // relies on.
  InterfaceRef<IStream> stream;
  {
    InterfaceRef<IStorage> root;
    if (FAILED(report.Call(
            "StgCreateDocfile(CREATE|DELETEONRELEASE)",
            StgCreateDocfile(path.c_str(), kCreate | STGM_DELETEONRELEASE, 0, root.Address())))) {
      return;
    }
    report.Call("CreateStream(S)",
                root->CreateStream(Wide("S").c_str(), kRw, 0, 0, stream.Address()));
  }
  if (stream) {
    ULONG written = 0;
    // Our design's choice (open-elements/child-after-parent-release): a child outlives its
    // root, and the file goes with the last of them.
    report.Documented("Write after the root's release", "S_OK",
                      ResultName(stream->Write("hello", 5, &written)));
  }
  // Assigning an empty reference releases the stream now instead of at the end of the function, so
  // FileTree sees the disk after the last holder has gone.
  stream = InterfaceRef<IStream>();
  report.FileTree(path.c_str());
}

// Delete-on-release with each other mode it may meet, on both entry points.
void DeleteOnReleaseModes(Report& report, const Scratch& scratch) {
  struct Case {
    const char* what;
    DWORD mode;
  };
  // The modes leave out STGM_DELETEONRELEASE, which is added at the call. STGM_READ is zero, so
  // the READ case is really the one with no write bit set.
  constexpr Case kCreates[] = {
      {"WRITE|EXCLUSIVE", STGM_CREATE | STGM_WRITE | STGM_SHARE_EXCLUSIVE},
      {"READ|EXCLUSIVE", STGM_CREATE | STGM_READ | STGM_SHARE_EXCLUSIVE},
      {"READWRITE|DENY_WRITE", STGM_CREATE | STGM_READWRITE | STGM_SHARE_DENY_WRITE},
      {"READWRITE|DENY_NONE", STGM_CREATE | STGM_READWRITE | STGM_SHARE_DENY_NONE},
  };
  int n = 0;
  for (const Case& c : kCreates) {
    // The files are c0.stg to c3.stg, one for each case, so a file that one case fails to delete
    // cannot change the next result.
    const OleString path = scratch.Path("c" + std::to_string(n++) + ".stg");
    {
      InterfaceRef<IStorage> root;
      report.Call(std::string("StgCreateDocfile(DELETEONRELEASE|") + c.what + ")",
                  StgCreateDocfile(path.c_str(), c.mode | STGM_DELETEONRELEASE, 0, root.Address()));
    }
    report.FileTree(path.c_str());
  }
  {
    // Documented as no valid pair; the stand-in takes it.
    const OleString path = scratch.Path("convert.stg");
    InterfaceRef<IStorage> root;
    report.Documented(
        "StgCreateDocfile(DELETEONRELEASE|CONVERT)", "STG_E_INVALIDFLAG",
        ResultName(StgCreateDocfile(path.c_str(), STGM_CONVERT | kRw | STGM_DELETEONRELEASE, 0,
                                    root.Address())));
  }
  // Made and released without the delete flag, so this file is meant to stay. If an open with the
  // flag deleted it, the tree after the loop would show that.
  const OleString path = scratch.Path("open.stg");
  {
    InterfaceRef<IStorage> root;
    if (!CreateFile(report, path, &root)) return;
  }
  constexpr Case kOpens[] = {
      {"READWRITE|EXCLUSIVE", kRw},
      {"READ|DENY_WRITE", STGM_READ | STGM_SHARE_DENY_WRITE},
  };
  // Documented as valid only where a root is created; the stand-in takes and ignores it.
  for (const Case& c : kOpens) {
    InterfaceRef<IStorage> root;
    report.Documented(
        std::string("StgOpenStorage(DELETEONRELEASE|") + c.what + ")", "STG_E_INVALIDFLAG",
        ResultName(StgOpenStorage(path.c_str(), nullptr, c.mode | STGM_DELETEONRELEASE, nullptr, 0,
                                  root.Address())));
  }
  report.FileTree(path.c_str());
  {
    InterfaceRef<IStorage> root;
    const OleString ex = scratch.Path("ex.stg");
    report.Call(
        "StgCreateStorageEx(DELETEONRELEASE)",
        StgCreateStorageEx(ex.c_str(), kCreate | STGM_DELETEONRELEASE, STGFMT_DOCFILE, 0, nullptr,
                           nullptr, IID_IStorage, reinterpret_cast<void**>(root.Address())));
    // The root is still in scope here, so it has to be released by hand before the tree is read.
    root = InterfaceRef<IStorage>();
    report.FileTree(ex.c_str());
  }
  {
    InterfaceRef<IStorage> root;
    report.Documented("StgOpenStorageEx(DELETEONRELEASE)", "STG_E_INVALIDFLAG",
                      ResultName(StgOpenStorageEx(path.c_str(), kRw | STGM_DELETEONRELEASE,
                                                  STGFMT_DOCFILE, 0, nullptr, nullptr, IID_IStorage,
                                                  reinterpret_cast<void**>(root.Address()))));
  }
}

// A second opener beside a transacted root deleted on release, with each sharing mode the root
// may take and each open that might meet it: whether it opens, and if it does, what it sees and
// commits after the root's release, and whether the file is there then and after its own.
void DeleteOnReleaseSecondOpener(Report& report, const Scratch& scratch) {
  constexpr ModeFlag kShares[] = {{STGM_SHARE_EXCLUSIVE, "EXCLUSIVE"},
                                  {STGM_SHARE_DENY_WRITE, "DENY_WRITE"},
                                  {STGM_SHARE_DENY_READ, "DENY_READ"},
                                  {STGM_SHARE_DENY_NONE, "DENY_NONE"}};
  constexpr ModeFlag kOpens[] = {
      {STGM_TRANSACTED | STGM_READ | STGM_SHARE_DENY_NONE, "TRANSACTED|READ|DENY_NONE"},
      {STGM_TRANSACTED | STGM_READWRITE | STGM_SHARE_DENY_NONE, "TRANSACTED|READWRITE|DENY_NONE"},
      {STGM_READ | STGM_SHARE_DENY_WRITE, "READ|DENY_WRITE"},
  };
  // Read-only and denying nothing, so a look of this kind shuts out no other opener while it is
  // held.
  constexpr DWORD kLook = STGM_TRANSACTED | STGM_READ | STGM_SHARE_DENY_NONE;
  int n = 0;
  for (const ModeFlag& share : kShares) {
    for (const ModeFlag& open : kOpens) {
      // Four shares by three opens give s0.stg to s11.stg. The counter moves before either
      // continue, so a number always means the same pair: DENY_READ with READ|DENY_WRITE is 2 * 3
      // + 2, s8.stg, even when earlier pairs were refused.
      const OleString path = scratch.Path("s" + std::to_string(n++) + ".stg");
      InterfaceRef<IStorage> root;
      const DWORD mode =
          STGM_CREATE | STGM_DELETEONRELEASE | STGM_TRANSACTED | STGM_READWRITE | share.value;
      if (FAILED(report.Call(
              std::string("StgCreateDocfile(DELETEONRELEASE|TRANSACTED|") + share.name + ")",
              StgCreateDocfile(path.c_str(), mode, 0, root.Address())))) {
        continue;
      }
      WriteStream(report, root.Get());
      // In a transacted root the stream S stays private to the session until this commit. Without
      // it the second opener would have nothing to see, and the root's release would drop S.
      report.Call("Commit", root->Commit(STGC_DEFAULT));
      InterfaceRef<IStorage> other;
      if (FAILED(report.Call(
              std::string("  StgOpenStorage(") + open.name + ")",
              StgOpenStorage(path.c_str(), nullptr, open.value, nullptr, 0, other.Address())))) {
        // A refused open is a result in itself, already reported; the steps below need a live
        // second opener, so the pair ends here.
        continue;
      }
      // The root goes while other still holds the file: this is the moment the probe is about. The
      // lines that follow read through other, then through a new open of the same path.
      root = InterfaceRef<IStorage>();
      report.Value("  elements seen", ElementNames(other.Get()));
      {
        // Kept in its own block so that this look is closed before the second opener writes and is
        // released, and cannot hold the file open itself.
        InterfaceRef<IStorage> look;
        report.Call("  StgOpenStorage after the root's release",
                    StgOpenStorage(path.c_str(), nullptr, kLook, nullptr, 0, look.Address()));
      }
      // STGM_READWRITE is the value 2 and STGM_READ is 0, so the mask picks out only the writing
      // opener: 0x10042 & 2 is 2, while 0x20 & 2 is 0.
      if ((open.value & STGM_READWRITE) != 0) {
        InterfaceRef<IStream> stream;
        report.Call("  CreateStream(T)",
                    other->CreateStream(Wide("T").c_str(), kRw, 0, 0, stream.Address()));
        stream = InterfaceRef<IStream>();
        report.Call("  Commit", other->Commit(STGC_DEFAULT));
      }
      other = InterfaceRef<IStorage>();
      InterfaceRef<IStorage> look;
      report.Call("  StgOpenStorage after the second's release",
                  StgOpenStorage(path.c_str(), nullptr, kLook, nullptr, 0, look.Address()));
      // If the file is gone the open fails and look stays null, so no elements line is printed.
      // Where T was committed, the names tell whether that commit reached a file that can still be
      // found by its path.
      if (look) report.Value("  elements", ElementNames(look.Get()));
    }
  }
}

// The extension of a file name, lowered: what a caller may rely on of a generated name.
std::string ExtensionOf(const OLECHAR* name) {
  std::string ascii;
  for (const OLECHAR* c = name; *c != 0; ++c) {
    // Only A to Z are lowered, by adding 32 ('A' is 65, 'a' is 97), so the result does not depend
    // on the locale. Characters beyond ASCII become '?'. A name ending in "AB.TMP" gives ".tmp",
    // and one with no dot gives an empty string.
    ascii.push_back(*c < 128 ? static_cast<char>(*c >= 'A' && *c <= 'Z' ? *c + 32 : *c) : '?');
  }
  const std::size_t dot = ascii.rfind('.');
  return dot == std::string::npos ? "" : ascii.substr(dot);
}

// The scratch directory goes unused because a null name leaves both the place and the name of the
// file to the API.
void NullName(Report& report, const Scratch& /*scratch*/) {
  // Lives outside the block because the name is needed after the root's release, to ask whether
  // the file is still there.
  OleString name;
  {
    InterfaceRef<IStorage> root;
    if (FAILED(report.Call("StgCreateDocfile(null, READWRITE|EXCLUSIVE)",
                           StgCreateDocfile(nullptr, kRw, 0, root.Address())))) {
      return;
    }
    WriteStream(report, root.Get());
    STATSTG stat{};
    // STATFLAG_DEFAULT asks for the name as well, which the caller then owns and must free.
    if (SUCCEEDED(report.Call("Stat", root->Stat(&stat, STATFLAG_DEFAULT)))) {
      // Reports only that a name exists, and next its extension, since a generated name changes
      // from run to run and would spoil a comparison of two reports.
      report.Value("name given", stat.pwcsName != nullptr ? "yes" : "no");
      if (stat.pwcsName != nullptr) {
        name = stat.pwcsName;
        report.Value("extension", ExtensionOf(stat.pwcsName));
        // Both uses of the API's buffer come before this call; only name is used afterwards.
        CoTaskMemFree(stat.pwcsName);
      }
      report.Value("grfMode", stat.grfMode);
    }
    if (!name.empty()) {
      InterfaceRef<IStorage> other;
      report.Call("StgOpenStorage(its name) while it lives",
                  StgOpenStorage(name.c_str(), nullptr, STGM_READ | STGM_SHARE_DENY_WRITE, nullptr,
                                 0, other.Address()));
    }
  }
  // A temporary file, documented as deleted on release; the stand-in keeps it.
  if (!name.empty()) report.Documented("file after release", "gone", FileState(name));
}

// A null name with each other mode it may meet.
void NullNameModes(Report& report, const Scratch& /*scratch*/) {
  struct Case {
    const char* what;
    DWORD mode;
  };
  // NOSHARE carries no sharing bits at all, which is a different value from STGM_SHARE_EXCLUSIVE,
  // so the two are separate cases.
  constexpr Case kCases[] = {
      {"CREATE|READWRITE|EXCLUSIVE", kCreate},
      {"DELETEONRELEASE|READWRITE|EXCLUSIVE", STGM_DELETEONRELEASE | kRw},
      {"WRITE|EXCLUSIVE", STGM_WRITE | STGM_SHARE_EXCLUSIVE},
      {"READWRITE|DENY_WRITE", STGM_READWRITE | STGM_SHARE_DENY_WRITE},
      {"READWRITE|DENY_NONE", STGM_READWRITE | STGM_SHARE_DENY_NONE},
      {"READWRITE|NOSHARE", STGM_READWRITE},
      {"CONVERT|READWRITE|EXCLUSIVE", STGM_CONVERT | kRw},
  };
  for (const Case& c : kCases) {
    InterfaceRef<IStorage> root;
    OleString name;
    if (SUCCEEDED(report.Call(std::string("StgCreateDocfile(null, ") + c.what + ")",
                              StgCreateDocfile(nullptr, c.mode, 0, root.Address())))) {
      STATSTG stat{};
      if (SUCCEEDED(root->Stat(&stat, STATFLAG_DEFAULT)) && stat.pwcsName != nullptr) {
        name = stat.pwcsName;
        CoTaskMemFree(stat.pwcsName);
      }
    }
    // Released before FileState runs, because while the root lives the file is there in any case.
    // The name stays empty when the create failed or gave none, and then no line about the file is
    // printed.
    root = InterfaceRef<IStorage>();
    if (!name.empty()) report.Documented("  file after release", "gone", FileState(name));
  }
  {
    InterfaceRef<IStorage> root;
    report.Call("StgCreateStorageEx(null)",
                StgCreateStorageEx(nullptr, kCreate, STGFMT_DOCFILE, 0, nullptr, nullptr,
                                   IID_IStorage, reinterpret_cast<void**>(root.Address())));
  }
}

void Convert(Report& report, const Scratch& scratch) {
  const OleString path = scratch.Path("plain.txt");
  WritePlainFile(scratch.HostPath("plain.txt"), "not a compound file\n");
  {
    InterfaceRef<IStorage> root;
    report.Documented(
        "StgCreateDocfile(CONVERT)", "STG_S_CONVERTED",
        ResultName(StgCreateDocfile(path.c_str(), STGM_CONVERT | kRw, 0, root.Address())));
    // Set outside the test so the line below is printed either way; it says 0 when there is no
    // root or no stream.
    ULONG written = 0;
    // The reference is tested instead of the result code, which went straight into the report.
    // STG_S_CONVERTED is a success code other than S_OK, so a comparison with S_OK would be wrong
    // here.
    if (root) {
      InterfaceRef<IStream> stream;
      if (SUCCEEDED(root->CreateStream(Wide("S").c_str(), kRw, 0, 0, stream.Address()))) {
        stream->Write("hello", 5, &written);
      }
    }
    report.Documented("  written beside CONTENTS", "5", std::to_string(written));
  }
  // S is expected first although it was created after CONTENTS: a compound file orders names by
  // length before letters, and one letter is shorter than eight.
  ConvertedFile(report, path, "S,CONTENTS", "not a compound file\n");
}

// Conversion of what is already a compound file, of a missing file, and with other modes.
void ConvertCases(Report& report, const Scratch& scratch) {
  {
    const OleString path = scratch.Path("missing.stg");
    InterfaceRef<IStorage> root;
    report.Call("StgCreateDocfile(CONVERT) of a missing file",
                StgCreateDocfile(path.c_str(), STGM_CONVERT | kRw, 0, root.Address()));
    root = InterfaceRef<IStorage>();
    report.FileTree(path.c_str());
  }
  {
    const OleString path = scratch.Path("compound.stg");
    {
      InterfaceRef<IStorage> root;
      if (!CreateFile(report, path, &root)) return;
      WriteStream(report, root.Get());
    }
    // Documented as converted whatever the file held.
    InterfaceRef<IStorage> root;
    report.Documented(
        "StgCreateDocfile(CONVERT) of a compound file", "STG_S_CONVERTED",
        ResultName(StgCreateDocfile(path.c_str(), STGM_CONVERT | kRw, 0, root.Address())));
    // The exclusive root must go before the reader opens, or the open would fail and names would
    // keep its first text.
    root = InterfaceRef<IStorage>();
    std::string names = "(not a compound file)";
    InterfaceRef<IStorage> reader;
    if (SUCCEEDED(StgOpenStorage(path.c_str(), nullptr, STGM_READ | STGM_SHARE_DENY_WRITE, nullptr,
                                 0, reader.Address()))) {
      names = ElementNames(reader.Get());
    }
    // With a conversion the old file becomes the bytes of one stream, so its own S is no longer an
    // element. Seeing S in this line means the file was left as the compound file it was.
    report.Documented("  elements", "CONTENTS", names);
  }
  struct Case {
    const char* what;
    DWORD mode;
  };
  // CREATE and CONVERT both say what to do with a file already there, one by replacing it and the
  // other by keeping its bytes; kCreate brings read-write and exclusive sharing along.
  constexpr Case kCases[] = {
      {"CONVERT|CREATE", STGM_CONVERT | kCreate},
      {"CONVERT|READ", STGM_CONVERT | STGM_READ | STGM_SHARE_EXCLUSIVE},
      {"CONVERT|READWRITE|DENY_WRITE", STGM_CONVERT | STGM_READWRITE | STGM_SHARE_DENY_WRITE},
  };
  int n = 0;
  for (const Case& c : kCases) {
    const std::string file = "p" + std::to_string(n++) + ".txt";
    // The C runtime writes the file by its host path and the API then opens it by its own path;
    // both are made from the same name.
    WritePlainFile(scratch.HostPath(file), "plain\n");
    const OleString path = scratch.Path(file);
    {
      InterfaceRef<IStorage> root;
      report.Call(std::string("StgCreateDocfile(") + c.what + ")",
                  StgCreateDocfile(path.c_str(), c.mode, 0, root.Address()));
    }
    report.FileTree(path.c_str());
  }
  {
    const OleString path = scratch.Path("write.txt");
    WritePlainFile(scratch.HostPath("write.txt"), "plain\n");
    InterfaceRef<IStorage> root;
    report.Documented(
        "StgCreateDocfile(CONVERT|WRITE)", "STG_S_CONVERTED",
        ResultName(StgCreateDocfile(path.c_str(), STGM_CONVERT | STGM_WRITE | STGM_SHARE_EXCLUSIVE,
                                    0, root.Address())));
    // ConvertedFile opens the file again for reading, which the exclusive, write-only root would
    // prevent.
    root = InterfaceRef<IStorage>();
    ConvertedFile(report, path, "CONTENTS", "plain\n");
  }
  {
    const std::string file = "open.txt";
    // The three calls below share this file, and their order matters: the two opens come first,
    // while the file is still plain text, and the create that converts it comes last. The root is
    // released after each, since an exclusive one left open would make the next call fail for
    // sharing.
    WritePlainFile(scratch.HostPath(file), "plain\n");
    const OleString path = scratch.Path(file);
    InterfaceRef<IStorage> root;
    // Documented as a flag of creation only; the stand-in takes and ignores it on an open.
    report.Documented("StgOpenStorage(CONVERT)", "STG_E_INVALIDFLAG",
                      ResultName(StgOpenStorage(path.c_str(), nullptr, STGM_CONVERT | kRw, nullptr,
                                                0, root.Address())));
    root = InterfaceRef<IStorage>();
    report.Documented("StgOpenStorage(CONVERT|READ|DENY_WRITE)", "STG_E_INVALIDFLAG",
                      ResultName(StgOpenStorage(path.c_str(), nullptr,
                                                STGM_CONVERT | STGM_READ | STGM_SHARE_DENY_WRITE,
                                                nullptr, 0, root.Address())));
    root = InterfaceRef<IStorage>();
    report.Documented("StgCreateStorageEx(CONVERT)", "STG_S_CONVERTED",
                      ResultName(StgCreateStorageEx(
                          path.c_str(), STGM_CONVERT | kRw, STGFMT_DOCFILE, 0, nullptr, nullptr,
                          IID_IStorage, reinterpret_cast<void**>(root.Address()))));
    root = InterfaceRef<IStorage>();
    ConvertedFile(report, path, "CONTENTS", "plain\n");
  }
}

// Conversion under a transacted root, with each sharing mode (the shared transacted root's among
// them): the file is converted at once, and the session's own writes wait for its Commit.
void ConvertTransacted(Report& report, const Scratch& scratch) {
  constexpr ModeFlag kShares[] = {{STGM_SHARE_EXCLUSIVE, "EXCLUSIVE"},
                                  {STGM_SHARE_DENY_WRITE, "DENY_WRITE"},
                                  {STGM_SHARE_DENY_READ, "DENY_READ"},
                                  {STGM_SHARE_DENY_NONE, "DENY_NONE"}};
  int n = 0;
  for (const ModeFlag& share : kShares) {
    for (const bool commit : {false, true}) {
      // Two files for each share, t0.txt to t7.txt, the even ones left uncommitted: DENY_READ with
      // a commit is 2 * 2 + 1, t5.txt.
      const std::string file = "t" + std::to_string(n++) + ".txt";
      WritePlainFile(scratch.HostPath(file), "plain\n");
      const OleString path = scratch.Path(file);
      const DWORD mode = STGM_CONVERT | STGM_TRANSACTED | STGM_READWRITE | share.value;
      {
        InterfaceRef<IStorage> root;
        report.Documented(std::string("StgCreateDocfile(CONVERT|TRANSACTED|") + share.name + ")",
                          "STG_S_CONVERTED",
                          ResultName(StgCreateDocfile(path.c_str(), mode, 0, root.Address())));
        // The stand-in refuses the create (the file exists), so the session's steps print
        // nothing: what they leave shows in the file.
        if (root) {
          InterfaceRef<IStream> stream;
          ULONG written = 0;
          if (SUCCEEDED(root->CreateStream(Wide("S").c_str(), kRw, 0, 0, stream.Address()))) {
            stream->Write("hello", 5, &written);
          }
          stream = InterfaceRef<IStream>();
          // When this is skipped, the root's release discards the session's changes, so S must be
          // missing from the file while CONTENTS is expected in both cases.
          if (commit) root->Commit(STGC_DEFAULT);
        }
      }
      ConvertedFile(report, path, commit ? "S,CONTENTS" : "CONTENTS", "plain\n");
    }
  }
}

// The runner takes these in order; each name is printed in the heading line and also passed to the
// probe's Scratch, so renaming one changes the report that callers compare.
constexpr Probe kProbes[] = {
    {"delete-on-release", DeleteOnRelease},
    {"delete-on-release-replacing", DeleteOnReleaseReplacing},
    {"delete-on-release-child-alive", DeleteOnReleaseChildAlive},
    {"delete-on-release-modes", DeleteOnReleaseModes},
    {"delete-on-release-second-opener", DeleteOnReleaseSecondOpener},
    {"null-name", NullName},
    {"null-name-modes", NullNameModes},
    {"convert", Convert},
    {"convert-cases", ConvertCases},
    {"convert-transacted", ConvertTransacted},
};

}  // namespace

// The span points into a constant with static storage, so it stays valid after the return.
std::span<const Probe> CreateModeProbes() { return kProbes; }

}  // namespace morvanite::conformance
