// Simple mode (STGM_SIMPLE): the modes it takes on each entry point, which calls of its storage
// and streams answer and how, and the file it leaves behind.
#include <algorithm>
#include <cstdio>
#include <string>

#include "frame/interface_ref.h"
#include "tests/windows/conformance/topics.h"

namespace morvanite::conformance {
namespace {

// Serves for the elements inside a root as well as for the root itself, where STGM_SIMPLE is added
// to it.
constexpr DWORD kRw = STGM_READWRITE | STGM_SHARE_EXCLUSIVE;
constexpr DWORD kSimple = STGM_SIMPLE | STGM_CREATE | kRw;
constexpr DWORD kMoveCopy = 1;  // STGMOVE_COPY, which the platform's own headers leave unnamed

// storage must tell the truth about object: the static_cast checks nothing, and a wrong flag would
// call Stat through the wrong interface. STATFLAG_NONAME leaves pwcsName unset, so there is no
// name to free.
void PrintStat(Report& report, const char* what, IUnknown* object, bool storage) {
  STATSTG stat{};
  const HRESULT hr = storage ? static_cast<IStorage*>(object)->Stat(&stat, STATFLAG_NONAME)
                             : static_cast<IStream*>(object)->Stat(&stat, STATFLAG_NONAME);
  if (FAILED(report.Call(what, hr))) return;
  report.Value("  type", stat.type);
  // A storage's size is no value a caller may rely on (the stand-in's differs between a new and
  // an opened root), so only a stream's is printed.
  if (!storage) report.Value("  cbSize", stat.cbSize.QuadPart);
  // Printed in decimal: READWRITE|EXCLUSIVE, 0x2 | 0x10, shows as 18.
  report.Value("  grfMode", stat.grfMode);
}

// A call simple mode is documented not to support (STG_E_INVALIDFUNCTION), where the stand-in
// answers otherwise.
void Unsupported(Report& report, const char* what, HRESULT hr) {
  // Goes through Documented and returns nothing, so a probe carries on whatever the call answered.
  report.Documented(what, "STG_E_INVALIDFUNCTION", ResultName(hr));
}

// offset is signed because a move from the current position or the end may go backwards. The
// position is printed only on success, as a failed Seek need not set it.
void SeekTo(Report& report, IStream* stream, const char* what, std::int64_t offset, DWORD origin) {
  LARGE_INTEGER move{};
  move.QuadPart = offset;
  ULARGE_INTEGER position{};
  if (SUCCEEDED(report.Call(what, stream->Seek(move, origin, &position)))) {
    report.Value("  position", position.QuadPart);
  }
}

// Simple mode with each access and sharing mode, and beside transactions, on every entry point.
void Modes(Report& report, const Scratch& scratch) {
  // what completes the printed call after "SIMPLE|", so it leaves that flag out, while mode has to
  // include it.
  struct Case {
    const char* what;
    DWORD mode;
  };
  // STGM_READ is 0, so the READ case simply has no access flag. The "new file" case lacks
  // STGM_CREATE and depends on its file not existing yet; one left at that path would change the
  // answer.
  constexpr Case kCreates[] = {
      {"CREATE|READWRITE|EXCLUSIVE", kSimple},
      {"READWRITE|EXCLUSIVE (new file)", STGM_SIMPLE | kRw},
      {"CREATE|WRITE|EXCLUSIVE", STGM_SIMPLE | STGM_CREATE | STGM_WRITE | STGM_SHARE_EXCLUSIVE},
      {"CREATE|READ|EXCLUSIVE", STGM_SIMPLE | STGM_CREATE | STGM_SHARE_EXCLUSIVE},
      {"CREATE|READWRITE|DENY_WRITE",
       STGM_SIMPLE | STGM_CREATE | STGM_READWRITE | STGM_SHARE_DENY_WRITE},
      {"CREATE|READWRITE|DENY_NONE",
       STGM_SIMPLE | STGM_CREATE | STGM_READWRITE | STGM_SHARE_DENY_NONE},
      {"CREATE|READWRITE|EXCLUSIVE|TRANSACTED", kSimple | STGM_TRANSACTED},
      {"CREATE|READWRITE|EXCLUSIVE|DELETEONRELEASE", kSimple | STGM_DELETEONRELEASE},
  };
  int n = 0;
  for (const Case& c : kCreates) {
    // Each case gets a file of its own, c0.stg to c7.stg, so a refused case cannot show the file
    // an earlier one made.
    const OleString path = scratch.Path("c" + std::to_string(n++) + ".stg");
    {
      // The inner block releases the exclusive root before FileTree opens the same path. FileTree
      // runs after a refused create too, and then shows whether a file was left behind.
      InterfaceRef<IStorage> root;
      report.Call(std::string("StgCreateDocfile(SIMPLE|") + c.what + ")",
                  StgCreateDocfile(path.c_str(), c.mode, 0, root.Address()));
    }
    report.FileTree(path.c_str());
  }
  const OleString path = scratch.Path("open.stg");
  {
    InterfaceRef<IStorage> root;
    // An ordinary file, made without STGM_SIMPLE, for the opens below; the block closes it first
    // because it is held exclusively.
    if (!CreateFile(report, path, &root)) return;
    InterfaceRef<IStream> stream;
    report.Call("CreateStream(S)",
                root->CreateStream(Wide("S").c_str(), kRw, 0, 0, stream.Address()));
  }
  constexpr Case kOpens[] = {
      {"READWRITE|EXCLUSIVE", STGM_SIMPLE | kRw},
      {"READ|EXCLUSIVE", STGM_SIMPLE | STGM_SHARE_EXCLUSIVE},
      {"READ|DENY_WRITE", STGM_SIMPLE | STGM_SHARE_DENY_WRITE},
      {"WRITE|EXCLUSIVE", STGM_SIMPLE | STGM_WRITE | STGM_SHARE_EXCLUSIVE},
      {"READWRITE|DENY_WRITE", STGM_SIMPLE | STGM_READWRITE | STGM_SHARE_DENY_WRITE},
      {"READWRITE|EXCLUSIVE|TRANSACTED", STGM_SIMPLE | STGM_TRANSACTED | kRw},
  };
  for (const Case& c : kOpens) {
    // Released at the end of each round, so no case meets the sharing lock of the one before. The
    // cases only open the file, and so all start from the same contents.
    InterfaceRef<IStorage> root;
    report.Call(std::string("StgOpenStorage(SIMPLE|") + c.what + ")",
                StgOpenStorage(path.c_str(), nullptr, c.mode, nullptr, 0, root.Address()));
  }
  {
    const OleString ex = scratch.Path("ex.stg");
    InterfaceRef<IStorage> root;
    report.Call("StgCreateStorageEx(SIMPLE)",
                StgCreateStorageEx(ex.c_str(), kSimple, STGFMT_DOCFILE, 0, nullptr, nullptr,
                                   IID_IStorage, reinterpret_cast<void**>(root.Address())));
    // Lets go of the new file so that FileTree can open it, and empties root for the next call,
    // which opens the ordinary open.stg rather than ex.stg.
    root = InterfaceRef<IStorage>();
    report.FileTree(ex.c_str());
    report.Call("StgOpenStorageEx(SIMPLE)",
                StgOpenStorageEx(path.c_str(), STGM_SIMPLE | kRw, STGFMT_DOCFILE, 0, nullptr,
                                 nullptr, IID_IStorage, reinterpret_cast<void**>(root.Address())));
  }
}

// Every call of a new simple storage, and of a stream made in it.
void CreatedStorageCalls(Report& report, const Scratch& scratch) {
  // The block below closes the file before FileTree reads it at the end. The two early returns
  // inside it skip that dump, since nothing after them can run without a root or the stream S.
  const OleString path = scratch.Path("a.stg");
  {
    InterfaceRef<IStorage> root;
    if (FAILED(report.Call("StgCreateDocfile(SIMPLE)",
                           StgCreateDocfile(path.c_str(), kSimple, 0, root.Address())))) {
      return;
    }
    PrintStat(report, "Stat(root)", root.Get(), true);
    InterfaceRef<IStorage> child;
    report.Call("CreateStorage(D)",
                root->CreateStorage(Wide("D").c_str(), kRw, 0, 0, child.Address()));
    report.Call("OpenStorage(D)",
                root->OpenStorage(Wide("D").c_str(), nullptr, kRw, nullptr, 0, child.Address()));
    InterfaceRef<IStream> stream;
    report.Call("CreateStream(R, READ)",
                root->CreateStream(Wide("R").c_str(), STGM_READ | STGM_SHARE_EXCLUSIVE, 0, 0,
                                   stream.Address()));
    // Emptied between attempts, so that a stream still held open does not influence the next
    // answer.
    stream = InterfaceRef<IStream>();
    report.Call("CreateStream(S, DENY_WRITE)",
                root->CreateStream(Wide("S").c_str(), STGM_READWRITE | STGM_SHARE_DENY_WRITE, 0, 0,
                                   stream.Address()));
    report.Call("CreateStream(S, CREATE)",
                root->CreateStream(Wide("S").c_str(), STGM_CREATE | kRw, 0, 0, stream.Address()));
    stream = InterfaceRef<IStream>();
    // The calls that follow use stream without a check, so the probe ends here if S could not be
    // made.
    if (FAILED(report.Call("CreateStream(S)",
                           root->CreateStream(Wide("S").c_str(), kRw, 0, 0, stream.Address())))) {
      return;
    }
    // A second reference keeps S open while another stream is created and S itself is opened
    // again; reusing stream would lose the one under test.
    InterfaceRef<IStream> second;
    report.Call("CreateStream(T) while S is open",
                root->CreateStream(Wide("T").c_str(), kRw, 0, 0, second.Address()));
    second = InterfaceRef<IStream>();
    report.Call("OpenStream(S) while open",
                root->OpenStream(Wide("S").c_str(), nullptr, kRw, 0, second.Address()));
    PrintStat(report, "Stat(S) new", stream.Get(), false);
    ULONG written = 0;
    report.Call("Write(5)", stream->Write("hello", 5, &written));
    report.Value("  written", written);
    PrintStat(report, "Stat(S) after Write", stream.Get(), false);
    // Back to the start, so that the Read asks for 16 bytes where 5 were written. The count then
    // tells whether the stream ends after "hello" or has been extended to a minimum size.
    SeekTo(report, stream.Get(), "Seek(0, SET)", 0, STREAM_SEEK_SET);
    char bytes[16] = {};
    ULONG read = 0;
    report.Call("Read(16)", stream->Read(bytes, sizeof bytes, &read));
    report.Value("  read", read);
    SeekTo(report, stream.Get(), "Seek(0, END)", 0, STREAM_SEEK_END);
    SeekTo(report, stream.Get(), "Seek(-2, CUR)", -2, STREAM_SEEK_CUR);
    // Well past the 5 bytes written and past a 4096-byte minimum. If the Write there is honoured,
    // the stream ends at 10005, which the Stat after it would show.
    SeekTo(report, stream.Get(), "Seek(10000, SET)", 10000, STREAM_SEEK_SET);
    report.Call("Write(5) at 10000", stream->Write("world", 5, &written));
    PrintStat(report, "Stat(S) after a far Write", stream.Get(), false);
    ULARGE_INTEGER size{};
    // First grows the stream, then cuts it below the 4096-byte minimum; only the size after the
    // second step is printed.
    size.QuadPart = 20000;
    report.Call("SetSize(20000)", stream->SetSize(size));
    size.QuadPart = 3;
    report.Call("SetSize(3)", stream->SetSize(size));
    PrintStat(report, "Stat(S) after SetSize", stream.Get(), false);
    InterfaceRef<IStream> clone;
    Unsupported(report, "Clone", stream->Clone(clone.Address()));
    Unsupported(report, "Commit(S)", stream->Commit(STGC_DEFAULT));
    Unsupported(report, "Revert(S)", stream->Revert());
    ULARGE_INTEGER offset{};
    ULARGE_INTEGER length{};
    // Offset 0 and length 1 ask for a region that lies inside the stream, so a refusal is not due
    // to the range.
    length.QuadPart = 1;
    Unsupported(report, "LockRegion", stream->LockRegion(offset, length, LOCK_EXCLUSIVE));
    Unsupported(report, "UnlockRegion", stream->UnlockRegion(offset, length, LOCK_EXCLUSIVE));
    // S has to be released before it is opened by name, or this would repeat the "while open" case
    // above.
    stream = InterfaceRef<IStream>();
    report.Call("OpenStream(S) after release",
                root->OpenStream(Wide("S").c_str(), nullptr, kRw, 0, stream.Address()));
    // Without STGM_CREATE an existing name is not to be replaced, so this asks how a second S is
    // answered.
    report.Call("CreateStream(S) again",
                root->CreateStream(Wide("S").c_str(), kRw, 0, 0, stream.Address()));
    stream = InterfaceRef<IStream>();
    report.Call("CreateStream(T)",
                root->CreateStream(Wide("T").c_str(), kRw, 0, 0, stream.Address()));
    // Unlike S, a T that could not be made does not end the probe, hence the check before the
    // Write.
    if (stream) report.Call("Write(3)", stream->Write("abc", 3, &written));
    stream = InterfaceRef<IStream>();
    // U gets neither a Write nor a SetSize, so the final tree shows what an untouched stream
    // becomes in the file.
    report.Call("CreateStream(U) left empty",
                root->CreateStream(Wide("U").c_str(), kRw, 0, 0, stream.Address()));
    stream = InterfaceRef<IStream>();
    InterfaceRef<IEnumSTATSTG> elements;
    Unsupported(report, "EnumElements", root->EnumElements(0, nullptr, 0, elements.Address()));
    // No element is called X, so S, T and U stay in place for the final tree even where these
    // calls are carried out.
    Unsupported(report, "DestroyElement(X)", root->DestroyElement(Wide("X").c_str()));
    Unsupported(report, "RenameElement(X, V)",
                root->RenameElement(Wide("X").c_str(), Wide("V").c_str()));
    // With a null name the call addresses the root itself, and its answer is printed as it is; the
    // call naming T is the one held to the documented refusal.
    report.Call("SetElementTimes(null)", root->SetElementTimes(nullptr, nullptr, nullptr, nullptr));
    Unsupported(report, "SetElementTimes(T)",
                root->SetElementTimes(Wide("T").c_str(), nullptr, nullptr, nullptr));
    report.Call("SetClass", root->SetClass(IID_IStorage));
    Unsupported(report, "SetStateBits", root->SetStateBits(1, 1));
    Unsupported(report, "Revert", root->Revert());
    // An ordinary second file as the destination. If it cannot be made, only the two copying calls
    // are skipped.
    const OleString other_path = scratch.Path("b.stg");
    InterfaceRef<IStorage> other;
    if (CreateFile(report, other_path, &other)) {
      Unsupported(report, "CopyTo", root->CopyTo(0, nullptr, nullptr, other.Get()));
      // The copy flag keeps T in the source, so the tree printed at the end does not lose it if
      // the call succeeds.
      Unsupported(
          report, "MoveElementTo",
          root->MoveElementTo(Wide("T").c_str(), other.Get(), Wide("T").c_str(), kMoveCopy));
    }
    PrintStat(report, "Stat(root) at the end", root.Get(), true);
    // Placed after the other calls, because W then asks whether the root still takes a new stream
    // once it has been committed.
    report.Call("Commit", root->Commit(STGC_DEFAULT));
    report.Call("CreateStream(W) after Commit",
                root->CreateStream(Wide("W").c_str(), kRw, 0, 0, stream.Address()));
  }
  report.FileTree(path.c_str());
}

// Every call of an existing file opened in simple mode, and of its streams.
void OpenedStorageCalls(Report& report, const Scratch& scratch) {
  const OleString path = scratch.Path("a.stg");
  {
    // Builds the file in ordinary mode: S with 5 bytes is below the 4096 at which compound files
    // stop using the mini stream, Big with 5000 is above it, and D is a storage. The block closes
    // it before the simple opens.
    InterfaceRef<IStorage> root;
    if (!CreateFile(report, path, &root)) return;
    InterfaceRef<IStream> stream;
    report.Call("CreateStream(S)",
                root->CreateStream(Wide("S").c_str(), kRw, 0, 0, stream.Address()));
    ULONG written = 0;
    if (stream) report.Call("Write(5)", stream->Write("hello", 5, &written));
    stream = InterfaceRef<IStream>();
    report.Call("CreateStream(Big)",
                root->CreateStream(Wide("Big").c_str(), kRw, 0, 0, stream.Address()));
    if (stream) {
      const std::string big(5000, 'x');
      report.Call("Write(5000)", stream->Write(big.data(), 5000, &written));
    }
    stream = InterfaceRef<IStream>();
    InterfaceRef<IStorage> child;
    report.Call("CreateStorage(D)",
                root->CreateStorage(Wide("D").c_str(), kRw, 0, 0, child.Address()));
  }
  // Read-write comes first, so the read pass meets the file as the first pass left it. The second
  // mode names no access flag because STGM_READ is 0.
  for (const DWORD mode : {DWORD{STGM_SIMPLE | kRw}, DWORD{STGM_SIMPLE | STGM_SHARE_EXCLUSIVE}}) {
    InterfaceRef<IStorage> root;
    if (FAILED(
            report.Call(mode == (STGM_SIMPLE | kRw) ? "StgOpenStorage(SIMPLE|READWRITE)"
                                                    : "StgOpenStorage(SIMPLE|READ)",
                        StgOpenStorage(path.c_str(), nullptr, mode, nullptr, 0, root.Address())))) {
      // A refused mode is skipped, and the other one and the final tree still run.
      continue;
    }
    PrintStat(report, "Stat(root)", root.Get(), true);
    InterfaceRef<IStream> stream;
    // STGM_SIMPLE belongs to the root's mode only and is masked out for its elements, leaving
    // READWRITE|EXCLUSIVE or READ|EXCLUSIVE to match the root.
    if (SUCCEEDED(report.Call("OpenStream(S)",
                              root->OpenStream(Wide("S").c_str(), nullptr, mode & ~STGM_SIMPLE, 0,
                                               stream.Address())))) {
      PrintStat(report, "Stat(S)", stream.Get(), false);
      char bytes[16] = {};
      ULONG read = 0;
      report.Call("Read(16)", stream->Read(bytes, sizeof bytes, &read));
      // Built from the count, since the buffer need not end in a null; a Read that failed leaves
      // read at 0 and prints nothing.
      report.Value("  bytes", std::string(bytes, read));
      ULONG written = 0;
      // Continues where the Read stopped. If that was after the 5 bytes of "hello", this would
      // take S to 8 bytes; in the read pass it asks how a stream without write access answers.
      report.Call("Write(3)", stream->Write("abc", 3, &written));
      SeekTo(report, stream.Get(), "Seek(10000, SET)", 10000, STREAM_SEEK_SET);
      report.Call("Write(3) at 10000", stream->Write("abc", 3, &written));
      ULARGE_INTEGER size{};
      size.QuadPart = 3;
      report.Call("SetSize(3)", stream->SetSize(size));
      PrintStat(report, "Stat(S) after", stream.Get(), false);
      // Lives in this block only, so Big is released before S is opened again below.
      InterfaceRef<IStream> second;
      report.Call(
          "OpenStream(Big) while S is open",
          root->OpenStream(Wide("Big").c_str(), nullptr, mode & ~STGM_SIMPLE, 0, second.Address()));
    }
    stream = InterfaceRef<IStream>();
    report.Call("OpenStream(S) again", root->OpenStream(Wide("S").c_str(), nullptr,
                                                        mode & ~STGM_SIMPLE, 0, stream.Address()));
    stream = InterfaceRef<IStream>();
    report.Call("OpenStream(missing)", root->OpenStream(Wide("missing").c_str(), nullptr,
                                                        mode & ~STGM_SIMPLE, 0, stream.Address()));
    // Uses kRw in both passes, so in the read pass it asks for more access than the root was
    // opened with.
    report.Call("CreateStream(N)",
                root->CreateStream(Wide("N").c_str(), kRw, 0, 0, stream.Address()));
    stream = InterfaceRef<IStream>();
    InterfaceRef<IStorage> child;
    // D exists, put there by the ordinary create above, so the answer concerns the mode and not a
    // missing element.
    report.Call("OpenStorage(D)", root->OpenStorage(Wide("D").c_str(), nullptr, mode & ~STGM_SIMPLE,
                                                    nullptr, 0, child.Address()));
    InterfaceRef<IEnumSTATSTG> elements;
    Unsupported(report, "EnumElements", root->EnumElements(0, nullptr, 0, elements.Address()));
    report.Call("Commit", root->Commit(STGC_DEFAULT));
  }
  // Printed once after both passes, so it shows their combined effect on the file.
  report.FileTree(path.c_str());
}

// A simple file with the sizes a stream may end with, read back in the ordinary way.
void Sizes(Report& report, const Scratch& scratch) {
  const OleString path = scratch.Path("a.stg");
  {
    InterfaceRef<IStorage> root;
    if (FAILED(report.Call("StgCreateDocfile(SIMPLE)",
                           StgCreateDocfile(path.c_str(), kSimple, 0, root.Address())))) {
      return;
    }
    // 4095, 4096 and 4097 straddle the mini stream cutoff of compound files. With 512-byte sectors
    // 70000 bytes take 137 of them, more than the 128 entries one allocation table sector holds.
    constexpr ULONG kSizes[] = {0, 1, 4095, 4096, 4097, 70000};
    for (const ULONG size : kSizes) {
      // Declared inside the loop, so each stream is released before the next is created.
      InterfaceRef<IStream> stream;
      const std::string name = "S" + std::to_string(size);
      if (FAILED(
              report.Call("CreateStream(" + name + ")",
                          root->CreateStream(Wide(name).c_str(), kRw, 0, 0, stream.Address())))) {
        continue;
      }
      const std::string bytes(size, 'y');
      ULONG written = 0;
      // Size 0 skips the Write altogether: S0 is a stream that was only created and released.
      if (size != 0) report.Call("Write", stream->Write(bytes.data(), size, &written));
    }
    InterfaceRef<IStream> stream;
    if (SUCCEEDED(report.Call("CreateStream(Sized)", root->CreateStream(Wide("Sized").c_str(), kRw,
                                                                        0, 0, stream.Address())))) {
      ULARGE_INTEGER size{};
      size.QuadPart = 100;
      // A size set without any Write, below the 4096-byte minimum, to compare in the tree with the
      // written streams.
      report.Call("SetSize(100)", stream->SetSize(size));
    }
  }
  report.FileTree(path.c_str());
}

// SetSize on a stream made in simple mode after it was written, smaller, larger or equal, and a
// seek back without one: what Stat, a seek to the end and a read from the start find then, and
// the streams the committed file holds. No case shrinks what was written below the 4096 bytes a
// stream holds at least: the bytes the minimum keeps past the new end are of undefined value.
void SetSizeAfterWrites(Report& report, const Scratch& scratch) {
  // size has two meanings: the new size for SetSize when sized is true, otherwise the offset to
  // seek to.
  struct Case {
    const char* name;
    ULONG written;
    bool sized;
    ULONG size;
  };
  // Shrunk stays above 4096 bytes and ShrunkBelowMinimum ends under it, SmallShrunk lies under it
  // throughout, and Grown crosses it upwards. In SeekBack the 10 is an offset, and no size is set.
  constexpr Case kCases[] = {
      {"Shrunk", 6000, true, 5000},    {"ShrunkBelowMinimum", 6000, true, 100},
      {"SmallShrunk", 300, true, 100}, {"Grown", 100, true, 8000},
      {"Equal", 5000, true, 5000},     {"SeekBack", 5000, false, 10},
  };
  const OleString path = scratch.Path("a.stg");
  {
    InterfaceRef<IStorage> root;
    if (FAILED(report.Call("StgCreateDocfile(SIMPLE)",
                           StgCreateDocfile(path.c_str(), kSimple, 0, root.Address())))) {
      return;
    }
    for (const Case& c : kCases) {
      InterfaceRef<IStream> stream;
      if (FAILED(
              report.Call(std::string("CreateStream(") + c.name + ")",
                          root->CreateStream(Wide(c.name).c_str(), kRw, 0, 0, stream.Address())))) {
        continue;
      }
      // One repeated letter is enough for the check after reopening, which looks for the first
      // byte that is not 'z'.
      const std::string bytes(c.written, 'z');
      ULONG written = 0;
      report.Call("Write(" + std::to_string(c.written) + ")",
                  stream->Write(bytes.data(), c.written, &written));
      if (c.sized) {
        ULARGE_INTEGER size{};
        size.QuadPart = c.size;
        report.Call("SetSize(" + std::to_string(c.size) + ")", stream->SetSize(size));
      } else {
        SeekTo(report, stream.Get(), ("Seek(" + std::to_string(c.size) + ", SET)").c_str(), c.size,
               STREAM_SEEK_SET);
      }
      PrintStat(report, "Stat", stream.Get(), false);
      // Moves by nothing to learn where the Write and the SetSize or Seek left the position, so it
      // must come before the seeks that change it.
      SeekTo(report, stream.Get(), "Seek(0, CUR)", 0, STREAM_SEEK_CUR);
      SeekTo(report, stream.Get(), "Seek(0, END)", 0, STREAM_SEEK_END);
      SeekTo(report, stream.Get(), "Seek(0, SET)", 0, STREAM_SEEK_SET);
      // Larger than the biggest size in the table, 8000, so one Read from the start can reach the
      // end, and the count tells how much is readable.
      std::string back(20000, '\0');
      ULONG read = 0;
      report.Call("Read(20000)", stream->Read(back.data(), 20000, &read));
      report.Value("  read", read);
      PrintStat(report, "Stat after the read", stream.Get(), false);
    }
    report.Call("Commit", root->Commit(STGC_DEFAULT));
  }
  // Read back in the ordinary way: each stream's size, and whether it starts with what was
  // written, as far as SetSize kept it; the bytes past that are of undefined value.
  InterfaceRef<IStorage> root;
  // Opened without STGM_SIMPLE, and only after the block above has released the exclusive root.
  if (!OpenToRead(report, path, &root)) return;
  for (const Case& c : kCases) {
    InterfaceRef<IStream> stream;
    if (FAILED(
            report.Call(std::string("OpenStream(") + c.name + ")",
                        root->OpenStream(Wide(c.name).c_str(), nullptr,
                                         STGM_READ | STGM_SHARE_EXCLUSIVE, 0, stream.Address())))) {
      continue;
    }
    PrintStat(report, "  Stat", stream.Get(), false);
    // Shrunk gives min(6000, 5000) = 5000 and Grown min(100, 8000) = 100, as the bytes added by
    // growing were never written. SeekBack keeps all 5000, since its 10 is no size.
    const ULONG kept = c.sized ? std::min(c.written, c.size) : c.written;
    std::string bytes(kept, '\0');
    ULONG read = 0;
    stream->Read(bytes.data(), kept, &read);
    // Looks only at the bytes the Read returned; the length of the stream is what the Stat above
    // reports.
    report.Value("  starts with what was written",
                 bytes.substr(0, read).find_first_not_of('z') == std::string::npos ? "yes" : "no");
  }
}

// Pairs each probe's name with the function that runs it; a new probe needs an entry here to be
// part of SimpleProbes.
constexpr Probe kProbes[] = {
    {"modes", Modes},
    {"created-storage-calls", CreatedStorageCalls},
    {"opened-storage-calls", OpenedStorageCalls},
    {"sizes", Sizes},
    {"set-size-after-writes", SetSizeAfterWrites},
};

}  // namespace

// The span refers to an array with static storage, so it stays valid for the whole run.
std::span<const Probe> SimpleProbes() { return kProbes; }

}  // namespace morvanite::conformance
