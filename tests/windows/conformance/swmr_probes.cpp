// Single-writer/multiple-reader direct mode (STGM_DIRECT_SWMR): the modes each entry point takes
// with it, the openers that stand beside a writer, which objects hand out IDirectWriterLock, its
// three methods in order, and what the writer and its readers do and see.
#include <cstdio>
#include <string>

#include "frame/interface_ref.h"
#include "tests/windows/conformance/topics.h"

namespace morvanite::conformance {
namespace {

constexpr DWORD kCreate = STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE;
constexpr DWORD kChild = STGM_READWRITE | STGM_SHARE_EXCLUSIVE;
// The one writer: it may read and write and keeps other writers out while readers come and go.
constexpr DWORD kWriter = STGM_DIRECT_SWMR | STGM_READWRITE | STGM_SHARE_DENY_WRITE;
// Denies nothing, because a reader that denied writing would clash with the writer's own access.
constexpr DWORD kReader = STGM_DIRECT_SWMR | STGM_READ | STGM_SHARE_DENY_NONE;

// What goes with STGM_DIRECT_SWMR in the modes of the entry points.
constexpr ModeFlag kSwmrExtras[] = {{STGM_DIRECT_SWMR, "|DIRECT_SWMR"},
                                    {STGM_DIRECT_SWMR | STGM_TRANSACTED, "|DIRECT_SWMR|TRANSACTED"},
                                    {STGM_DIRECT_SWMR | STGM_CREATE, "|DIRECT_SWMR|CREATE"},
                                    {STGM_DIRECT_SWMR | STGM_PRIORITY, "|DIRECT_SWMR|PRIORITY"},
                                    {STGM_DIRECT_SWMR | STGM_SIMPLE, "|DIRECT_SWMR|SIMPLE"}};

// A file holding stream "s" ("one") and storage "d".
void MakeFile(const OleString& path) {
  // Writer, stream and child are all released on return, so the caller can open the file in any
  // sharing mode. Failures are not reported here; the open that follows shows them.
  InterfaceRef<IStorage> root;
  if (FAILED(StgCreateDocfile(path.c_str(), kCreate, 0, root.Address()))) return;
  WriteStream(root.Get(), "s", "one");
  InterfaceRef<IStorage> child;
  root->CreateStorage(Wide("d").c_str(), kChild, 0, 0, child.Address());
}

// "what = TEXT" for stream "s" of storage, or "what -> RESULT" where it does not read.
void ReadS(Report& report, const std::string& what, IStorage* storage) {
  InterfaceRef<IStream> stream;
  // Exclusive sharing is required of a stream whatever mode its storage was opened in.
  const HRESULT hr = storage->OpenStream(Wide("s").c_str(), nullptr,
                                         STGM_READ | STGM_SHARE_EXCLUSIVE, 0, stream.Address());
  if (FAILED(hr)) {
    report.Call(what, hr);
    return;
  }
  char text[16] = {};
  ULONG read = 0;
  // At most 15 bytes are read, ample for the three-letter texts these probes store; a longer
  // stream would be cut.
  const HRESULT got = stream->Read(text, sizeof text - 1, &read);
  if (FAILED(got)) {
    report.Call(what, got);
    return;
  }
  // Built from the count read, so the text needs no terminator, and an empty stream gives an empty
  // value.
  report.Value(what, std::string(text, read));
}

// Runs call once per access, sharing mode and SWMR extra, printing "<what> <mode> -> RESULT".
template <typename Call>
void EveryMode(Report& report, const char* what, Call call) {
  // Runs on through all three loops, so no two modes of one run share a name: m0, m1, m2 and so
  // on.
  int n = 0;
  for (const ModeFlag& extra : kSwmrExtras) {
    for (const ModeFlag& access : kAccessModes) {
      for (const ModeFlag& share : kShareModes) {
        // The file probes append "c.stg" when creating and "o.stg" when opening, which keeps their
        // two runs apart in one scratch directory.
        const std::string name = "m" + std::to_string(n++);
        const std::string mode = std::string(access.name) + "|" + share.name + extra.name;
        // The call returns nothing but its result, so whatever it opened must be released inside
        // it; an object left open would disturb later modes.
        report.Call(std::string(what) + " " + mode,
                    call(name, access.value | share.value | extra.value));
      }
    }
  }
}

void FileModes(Report& report, const Scratch& scratch) {
  // No file is at the path beforehand, so modes without STGM_CREATE are not refused for an
  // existing one. The root is released as the lambda returns, after the result is computed.
  EveryMode(report, "StgCreateDocfile", [&](const std::string& name, DWORD mode) {
    InterfaceRef<IStorage> root;
    return StgCreateDocfile(scratch.Path(name + "c.stg").c_str(), mode, 0, root.Address());
  });
  EveryMode(report, "StgOpenStorage", [&](const std::string& name, DWORD mode) {
    const OleString path = scratch.Path(name + "o.stg");
    // A fresh file for each mode: one that carries STGM_CREATE or write access could change a
    // shared file for the modes after it.
    MakeFile(path);
    InterfaceRef<IStorage> root;
    return StgOpenStorage(path.c_str(), nullptr, mode, nullptr, 0, root.Address());
  });
}

// The same modes in the same order as FileModes, with STGFMT_DOCFILE and no options, so the two
// reports can be compared line by line.
void ExModes(Report& report, const Scratch& scratch) {
  EveryMode(report, "StgCreateStorageEx", [&](const std::string& name, DWORD mode) {
    InterfaceRef<IStorage> root;
    return StgCreateStorageEx(scratch.Path(name + "c.stg").c_str(), mode, STGFMT_DOCFILE, 0,
                              nullptr, nullptr, IID_IStorage,
                              reinterpret_cast<void**>(root.Address()));
  });
  EveryMode(report, "StgOpenStorageEx", [&](const std::string& name, DWORD mode) {
    const OleString path = scratch.Path(name + "o.stg");
    MakeFile(path);
    InterfaceRef<IStorage> root;
    return StgOpenStorageEx(path.c_str(), mode, STGFMT_DOCFILE, 0, nullptr, nullptr, IID_IStorage,
                            reinterpret_cast<void**>(root.Address()));
  });
}

// Works in memory, so the scratch directory and the names EveryMode hands out go unused.
void LockBytesModes(Report& report, const Scratch&) {
  EveryMode(report, "StgCreateDocfileOnILockBytes", [&](const std::string&, DWORD mode) {
    InterfaceRef<ILockBytes> bytes;
    // A null handle makes the function allocate the memory itself, and TRUE frees it with the last
    // reference to the lock bytes.
    HRESULT hr = CreateILockBytesOnHGlobal(nullptr, TRUE, bytes.Address());
    // A failure to set up is returned in place of the mode's result, so it appears in the report
    // under that mode.
    if (FAILED(hr)) return hr;
    // Declared after bytes and therefore released before it.
    InterfaceRef<IStorage> root;
    return StgCreateDocfileOnILockBytes(bytes.Get(), mode, 0, root.Address());
  });
  EveryMode(report, "StgOpenStorageOnILockBytes", [&](const std::string&, DWORD mode) {
    InterfaceRef<ILockBytes> bytes;
    HRESULT hr = CreateILockBytesOnHGlobal(nullptr, TRUE, bytes.Address());
    if (FAILED(hr)) return hr;
    {
      // The block ends this exclusive root before the same bytes are opened again in the mode
      // under test.
      InterfaceRef<IStorage> made;
      hr = StgCreateDocfileOnILockBytes(bytes.Get(), kCreate, 0, made.Address());
      if (FAILED(hr)) return hr;
    }
    InterfaceRef<IStorage> root;
    return StgOpenStorageOnILockBytes(bytes.Get(), nullptr, mode, nullptr, 0, root.Address());
  });
}

// Where the documentation refuses a second open (STG_E_SHAREVIOLATION, as every open its sharing
// modes keep out): one that writes beside a SWMR writer, since the mode has a single writer (the
// stand-in lets writers in beside one that denies nothing), and an exclusive one beside a reader
// (the stand-in answers STG_E_LOCKVIOLATION beside a SWMR reader).
bool RefusedBeside(DWORD first, DWORD second) {
  // STGM_READ is zero, so reading has no bit to test; write-only and read-write access each have
  // one, and either counts as writing.
  const auto writes = [](DWORD mode) { return (mode & (STGM_WRITE | STGM_READWRITE)) != 0; };
  // Beside a writer the access alone decides: kWriter and READWRITE|EXCLUSIVE are refused, while
  // READ|DENY_WRITE is not on the list and its result is merely recorded.
  if (writes(first)) return writes(second);
  // The sharing mode is a value in this field and not a set of flags, so it is masked out and
  // compared whole. Among the openers below, beside a reader, just READWRITE|EXCLUSIVE matches.
  return (second & 0x70) == STGM_SHARE_EXCLUSIVE;  // the sharing bits
}

// Who opens the file beside a SWMR writer, and beside a SWMR reader.
void SecondOpeners(Report& report, const Scratch& scratch) {
  constexpr ModeFlag kOpeners[] = {
      {kReader, "READ|DENY_NONE|DIRECT_SWMR"},
      {STGM_READ | STGM_SHARE_DENY_NONE, "READ|DENY_NONE"},
      {STGM_READ | STGM_SHARE_DENY_WRITE, "READ|DENY_WRITE"},
      {STGM_DIRECT_SWMR | STGM_READ | STGM_SHARE_DENY_WRITE, "READ|DENY_WRITE|DIRECT_SWMR"},
      {kWriter, "READWRITE|DENY_WRITE|DIRECT_SWMR"},
      {STGM_DIRECT_SWMR | STGM_READWRITE | STGM_SHARE_DENY_NONE, "READWRITE|DENY_NONE|DIRECT_SWMR"},
      {STGM_DIRECT_SWMR | STGM_WRITE | STGM_SHARE_DENY_NONE, "WRITE|DENY_NONE|DIRECT_SWMR"},
      {STGM_READWRITE | STGM_SHARE_EXCLUSIVE, "READWRITE|EXCLUSIVE"},
      {STGM_TRANSACTED | STGM_READ | STGM_SHARE_DENY_NONE, "READ|DENY_NONE|TRANSACTED"},
      {STGM_TRANSACTED | STGM_READWRITE | STGM_SHARE_DENY_NONE, "READWRITE|DENY_NONE|TRANSACTED"},
  };
  constexpr ModeFlag kFirsts[] = {
      {kWriter, "writer"},
      {kReader, "reader"},
      {STGM_DIRECT_SWMR | STGM_READWRITE | STGM_SHARE_DENY_NONE, "deny-none writer"}};
  // Three firsts and ten openers make f0.stg to f29.stg. A new file for each pair keeps one pair's
  // writers from affecting the next.
  int n = 0;
  for (const ModeFlag& first : kFirsts) {
    for (const ModeFlag& second : kOpeners) {
      const OleString path = scratch.Path("f" + std::to_string(n++) + ".stg");
      MakeFile(path);
      // Stays open through the second open and the read below; beside is declared later and so is
      // released first.
      InterfaceRef<IStorage> held;
      if (FAILED(StgOpenStorage(path.c_str(), nullptr, first.value, nullptr, 0, held.Address()))) {
        report.Value(first.name, "did not open");
        // Without the first open there is nothing to stand beside, so the pair is skipped, but its
        // file number is used up.
        continue;
      }
      InterfaceRef<IStorage> beside;
      const std::string what = std::string("beside the ") + first.name + ": " + second.name;
      const HRESULT hr =
          StgOpenStorage(path.c_str(), nullptr, second.value, nullptr, 0, beside.Address());
      // Pairs the documentation refuses are compared with that answer; the others are recorded as
      // they come, and the stream is read if the open worked.
      if (RefusedBeside(first.value, second.value)) {
        report.Documented(what, "STG_E_SHAREVIOLATION", ResultName(hr).c_str());
      } else if (SUCCEEDED(report.Call(what, hr))) {
        ReadS(report, what + ": s", beside.Get());
      }
    }
  }
}

// "what -> RESULT" for IDirectWriterLock of object.
void AskLock(Report& report, const std::string& what, IUnknown* object) {
  // Released on return, and none of its methods is called, so asking does not take write access.
  InterfaceRef<IDirectWriterLock> lock;
  report.Call(what, object->QueryInterface(IID_IDirectWriterLock,
                                           reinterpret_cast<void**>(lock.Address())));
}

void QueryLock(Report& report, const Scratch& scratch) {
  // One file does for all the modes, since nothing here writes to it and each root is released at
  // the end of its round.
  const OleString path = scratch.Path("a.stg");
  MakeFile(path);
  constexpr ModeFlag kRoots[] = {
      {kWriter, "SWMR writer"},
      {STGM_READWRITE | STGM_SHARE_EXCLUSIVE, "direct READWRITE|EXCLUSIVE"},
      {STGM_READ | STGM_SHARE_DENY_WRITE, "direct READ|DENY_WRITE"},
      {STGM_TRANSACTED | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, "transacted READWRITE|EXCLUSIVE"},
      {STGM_DIRECT_SWMR | STGM_READ | STGM_SHARE_DENY_WRITE, "SWMR READ|DENY_WRITE"},
      {STGM_DIRECT_SWMR | STGM_WRITE | STGM_SHARE_DENY_WRITE, "SWMR WRITE|DENY_WRITE"},
      {STGM_DIRECT_SWMR | STGM_READWRITE | STGM_SHARE_DENY_NONE, "SWMR READWRITE|DENY_NONE"},
      {STGM_DIRECT_SWMR | STGM_TRANSACTED | STGM_READWRITE | STGM_SHARE_DENY_WRITE,
       "SWMR transacted READWRITE|DENY_WRITE"},
  };
  for (const ModeFlag& mode : kRoots) {
    InterfaceRef<IStorage> root;
    if (FAILED(report.Call(
            std::string("open ") + mode.name,
            StgOpenStorage(path.c_str(), nullptr, mode.value, nullptr, 0, root.Address())))) {
      // A refused mode still has its "open" line in the report; there is just no object left to
      // ask.
      continue;
    }
    AskLock(report, std::string(mode.name) + " root: IDirectWriterLock", root.Get());
    InterfaceRef<IStorage> child;
    // The mask carries the root's access down to its elements: a READWRITE root gives a READWRITE
    // child, a READ root gives 0, which is read access. Sharing is replaced by the exclusive mode
    // that elements need, and the SWMR and transaction bits fall away.
    if (SUCCEEDED(root->OpenStorage(Wide("d").c_str(), nullptr,
                                    (mode.value & STGM_READWRITE) | STGM_SHARE_EXCLUSIVE, nullptr,
                                    0, child.Address()))) {
      AskLock(report, std::string(mode.name) + " substorage: IDirectWriterLock", child.Get());
    }
    InterfaceRef<IStream> stream;
    if (SUCCEEDED(root->OpenStream(Wide("s").c_str(), nullptr,
                                   (mode.value & STGM_READWRITE) | STGM_SHARE_EXCLUSIVE, 0,
                                   stream.Address()))) {
      AskLock(report, std::string(mode.name) + " stream: IDirectWriterLock", stream.Get());
    }
  }
  // Kept open until the function ends, so that the reader is asked for the lock while a writer
  // really is there.
  InterfaceRef<IStorage> writer;
  // Quiet on failure, since the loop has already reported an open in this same mode.
  if (FAILED(StgOpenStorage(path.c_str(), nullptr, kWriter, nullptr, 0, writer.Address()))) return;
  InterfaceRef<IStorage> reader;
  if (SUCCEEDED(report.Call("open SWMR reader", StgOpenStorage(path.c_str(), nullptr, kReader,
                                                               nullptr, 0, reader.Address())))) {
    AskLock(report, "SWMR reader root: IDirectWriterLock", reader.Get());
  }
}

// A new file at path (MakeFile's) opened by the SWMR writer ("open SWMR writer -> RESULT").
bool OpenWriter(Report& report, const OleString& path, InterfaceRef<IStorage>* writer) {
  // MakeFile leaves the file closed, so nothing stands in the writer's way. On false the caller's
  // pointer must not be used; the reason is already in the report.
  MakeFile(path);
  return SUCCEEDED(report.Call("open SWMR writer", StgOpenStorage(path.c_str(), nullptr, kWriter,
                                                                  nullptr, 0, writer->Address())));
}

// One of the lock's methods: the documentation gives S_OK for access obtained, held or released
// (the only answer it gives ReleaseWriteAccess) and S_FALSE for access not held.
void LockCall(Report& report, const std::string& what, HRESULT hr, const char* documented) {
  report.Documented(what, documented, ResultName(hr).c_str());
}

// The calls form one sequence in which each expected answer depends on those before it, so moving
// or adding a call changes what the later lines should give.
void LockMethods(Report& report, const Scratch& scratch) {
  const OleString path = scratch.Path("a.stg");
  InterfaceRef<IStorage> writer;
  if (!OpenWriter(report, path, &writer)) return;
  InterfaceRef<IDirectWriterLock> lock;
  if (FAILED(report.Call("IDirectWriterLock",
                         writer->QueryInterface(IID_IDirectWriterLock,
                                                reinterpret_cast<void**>(lock.Address()))))) {
    return;
  }
  // Asked before any wait, to show that opening as the SWMR writer does not by itself grant write
  // access.
  LockCall(report, "HaveWriteAccess (none yet)", lock->HaveWriteAccess(), "S_FALSE");
  LockCall(report, "WaitForWriteAccess(0)", lock->WaitForWriteAccess(0), "S_OK");
  LockCall(report, "HaveWriteAccess", lock->HaveWriteAccess(), "S_OK");
  // Write access is not counted: after this second wait a single release is expected to end it,
  // which the HaveWriteAccess (released) line checks.
  LockCall(report, "WaitForWriteAccess(0) while held", lock->WaitForWriteAccess(0), "S_OK");
  LockCall(report, "ReleaseWriteAccess", lock->ReleaseWriteAccess(), "S_OK");
  LockCall(report, "HaveWriteAccess (released)", lock->HaveWriteAccess(), "S_FALSE");
  // Releasing what is no longer held is expected to succeed as well.
  LockCall(report, "ReleaseWriteAccess again", lock->ReleaseWriteAccess(), "S_OK");
  // Takes access again with a timeout of 50 milliseconds, for the write and commit that follow.
  LockCall(report, "WaitForWriteAccess(50)", lock->WaitForWriteAccess(50), "S_OK");
  report.Call("write access held: WriteStream(t)", WriteStream(writer.Get(), "t", "two"));
  // Committed while access is still held, so that the changes are in the file before readers are
  // let back in.
  report.Call("write access held: Commit", writer->Commit(STGC_DEFAULT));
  LockCall(report, "ReleaseWriteAccess (after the commit)", lock->ReleaseWriteAccess(), "S_OK");
  // This wait has no timeout to end it, so it runs before the reader below is opened, while
  // nothing else here has the file open.
  LockCall(report, "WaitForWriteAccess(INFINITE)", lock->WaitForWriteAccess(INFINITE), "S_OK");
  // Gives access back before the reader opens; the last check relies on this too when it expects
  // S_FALSE.
  lock->ReleaseWriteAccess();
  InterfaceRef<IStorage> reader;
  if (SUCCEEDED(report.Call("open SWMR reader", StgOpenStorage(path.c_str(), nullptr, kReader,
                                                               nullptr, 0, reader.Address())))) {
    // The listing shows whether the committed stream "t" has reached a reader that opened
    // afterwards.
    report.Tree(reader.Get());
  }
  // The lock outlives its root's last other reference.
  writer.Reset();
  // lock holds a COM reference of its own, so calling it is valid after the writer variable has
  // let go.
  LockCall(report, "HaveWriteAccess (root released)", lock->HaveWriteAccess(), "S_FALSE");
}

// What the writer's and the readers' element calls do, and what each reader sees of the writer's
// commits.
void WriterAndReaders(Report& report, const Scratch& scratch) {
  const OleString path = scratch.Path("a.stg");
  InterfaceRef<IStorage> writer;
  if (!OpenWriter(report, path, &writer)) return;
  STATSTG stat{};
  // STATFLAG_NONAME leaves the name out, so there is no string to free with CoTaskMemFree.
  if (SUCCEEDED(report.Call("writer Stat", writer->Stat(&stat, STATFLAG_NONAME)))) {
    report.Value("writer grfMode", stat.grfMode);
  }
  // Stays open while the writer writes and commits, and is released only at the end, so the writer
  // is working beside a live reader.
  InterfaceRef<IStorage> early;
  if (SUCCEEDED(report.Call(
          "open reader before the writer writes",
          StgOpenStorage(path.c_str(), nullptr, kReader, nullptr, 0, early.Address())))) {
    ReadS(report, "early reader: s", early.Get());
    if (SUCCEEDED(report.Call("early reader Stat", early->Stat(&stat, STATFLAG_NONAME)))) {
      report.Value("reader grfMode", stat.grfMode);
    }
  }
  // Replaces "one" with "two", which lets a reader's text tell the old state from the committed
  // one.
  report.Call("writer: WriteStream(s)", WriteStream(writer.Get(), "s", "two"));
  report.Call("writer: WriteStream(t)", WriteStream(writer.Get(), "t", "new"));
  report.Call("writer: Commit", writer->Commit(STGC_DEFAULT));
  {
    // In a block of its own so that this reader is gone before the writer goes on.
    InterfaceRef<IStorage> later;
    if (SUCCEEDED(report.Call(
            "open reader after the commit",
            StgOpenStorage(path.c_str(), nullptr, kReader, nullptr, 0, later.Address())))) {
      report.Tree(later.Get());
      ReadS(report, "later reader: s", later.Get());
      InterfaceRef<IStream> stream;
      // From here to the commit the calls ask a read-only root for changes; the report shows how
      // each is answered, and the listing and text above were taken first so these calls cannot
      // affect them.
      report.Call("later reader: CreateStream(u)",
                  later->CreateStream(Wide("u").c_str(), kChild, 0, 0, stream.Address()));
      report.Call("later reader: OpenStream(s, READWRITE)",
                  later->OpenStream(Wide("s").c_str(), nullptr, kChild, 0, stream.Address()));
      report.Call("later reader: DestroyElement(s)", later->DestroyElement(Wide("s").c_str()));
      report.Call("later reader: Commit", later->Commit(STGC_DEFAULT));
    }
  }
  // Direct mode: a revert keeps what was written, every commit flag commits.
  report.Call("writer: WriteStream(v)", WriteStream(writer.Get(), "v", "kept"));
  report.Call("writer: Revert", writer->Revert());
  report.Call("writer: Commit(ONLYIFCURRENT)", writer->Commit(STGC_ONLYIFCURRENT));
  report.Tree(writer.Get());
  // Writer and early reader are both released before the file is listed by its path, so the
  // listing comes from the closed file and not from an open root.
  writer.Reset();
  early.Reset();
  report.FileTree(path.c_str());
}

constexpr Probe kProbes[] = {
    {"file-modes", FileModes},
    {"ex-modes", ExModes},
    {"lock-bytes-modes", LockBytesModes},
    {"second-openers", SecondOpeners},
    {"query-lock", QueryLock},
    {"lock-methods", LockMethods},
    {"writer-and-readers", WriterAndReaders},
};

}  // namespace

// The array has static storage, so the returned view does not dangle.
std::span<const Probe> SwmrProbes() { return kProbes; }

}  // namespace morvanite::conformance
