// The modes of compound files on byte arrays beyond direct mode: every access and sharing mode
// with transacted mode and the modes built on it, created and opened on an in-memory ILockBytes
// (and the sharing mode Stat reports); the exclusion list and the priority storage of
// StgOpenStorageOnILockBytes; a transacted session in place, its bytes as the memory handle
// shows them after a revert, a commit and a release without a commit; and two shared sessions on
// one array, the second's commit refused as not current.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "frame/interface_ref.h"
#include "tests/windows/conformance/topics.h"

namespace morvanite::conformance {
namespace {

constexpr DWORD kCreate = STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE;
constexpr DWORD kChild = STGM_READWRITE | STGM_SHARE_EXCLUSIVE;
constexpr DWORD kInPlace = STGM_TRANSACTED | STGM_SHARE_DENY_WRITE | STGM_READWRITE;
constexpr DWORD kShared = STGM_TRANSACTED | STGM_SHARE_DENY_NONE | STGM_READWRITE;

using Flag = ModeFlag;

constexpr Flag kModes[] = {{STGM_TRANSACTED, "|TRANSACTED"},
                           {STGM_TRANSACTED | STGM_NOSCRATCH, "|TRANSACTED|NOSCRATCH"},
                           {STGM_TRANSACTED | STGM_NOSNAPSHOT, "|TRANSACTED|NOSNAPSHOT"},
                           {STGM_PRIORITY, "|PRIORITY"},
                           {STGM_SIMPLE, "|SIMPLE"},
                           {STGM_DELETEONRELEASE, "|DELETEONRELEASE"},
                           {STGM_CONVERT, "|CONVERT"}};

// A compound file holding stream "S" ("hello") and storage "D" with stream "T", made on bytes.
void MakeFile(ILockBytes* bytes) {
  InterfaceRef<IStorage> root;
  if (FAILED(StgCreateDocfileOnILockBytes(bytes, kCreate, 0, root.Address()))) return;
  InterfaceRef<IStream> stream;
  if (SUCCEEDED(root->CreateStream(Wide("S").c_str(), kChild, 0, 0, stream.Address()))) {
    stream->Write("hello", 5, nullptr);
  }
  InterfaceRef<IStorage> child;
  if (SUCCEEDED(root->CreateStorage(Wide("D").c_str(), kChild, 0, 0, child.Address()))) {
    InterfaceRef<IStream> inner;
    child->CreateStream(Wide("T").c_str(), kChild, 0, 0, inner.Address());
  }
}

// Runs call once per access, sharing mode and mode of kModes on a new lockbytes (holding
// MakeFile's file with holding), printing "<what> <mode> -> RESULT" and the mode a root made so
// reports.
template <typename Call>
void EveryMode(Report& report, const char* what, bool holding, Call call) {
  for (const Flag& mode : kModes) {
    for (const Flag& access : kAccessModes) {
      for (const Flag& share : kShareModes) {
        InterfaceRef<ILockBytes> bytes;
        if (FAILED(CreateILockBytesOnHGlobal(nullptr, TRUE, bytes.Address()))) return;
        if (holding) MakeFile(bytes.Get());
        InterfaceRef<IStorage> root;
        const std::string text = std::string(access.name) + "|" + share.name + mode.name;
        if (FAILED(report.Call(
                std::string(what) + " " + text,
                call(bytes.Get(), access.value | share.value | mode.value, root.Address())))) {
          continue;
        }
        STATSTG stat{};
        if (SUCCEEDED(root->Stat(&stat, STATFLAG_NONAME))) {
          report.Value("  grfMode", std::to_string(stat.grfMode));
        }
      }
    }
  }
}

void CreateModes(Report& report, const Scratch&) {
  for (const bool holding : {false, true}) {
    EveryMode(
        report,
        holding ? "StgCreateDocfileOnILockBytes(holding)" : "StgCreateDocfileOnILockBytes(empty)",
        holding, [](ILockBytes* bytes, DWORD mode, IStorage** root) {
          return StgCreateDocfileOnILockBytes(bytes, mode, 0, root);
        });
  }
}

void OpenModes(Report& report, const Scratch&) {
  EveryMode(report, "StgOpenStorageOnILockBytes", true,
            [](ILockBytes* bytes, DWORD mode, IStorage** root) {
              return StgOpenStorageOnILockBytes(bytes, nullptr, mode, nullptr, 0, root);
            });
}

// Open from a copy of what bytes hold now: the copy leaves whoever has bytes open undisturbed.
bool OpenCopy(Report& report, ILockBytes* bytes, InterfaceRef<IStorage>* reader) {
  HGLOBAL handle = nullptr;
  if (FAILED(report.Call("  GetHGlobalFromILockBytes", GetHGlobalFromILockBytes(bytes, &handle)))) {
    return false;
  }
  STATSTG stat{};
  if (FAILED(bytes->Stat(&stat, STATFLAG_NONAME))) return false;
  const auto size = static_cast<SIZE_T>(stat.cbSize.QuadPart);
  HGLOBAL copy = GlobalAlloc(GMEM_MOVEABLE, size);
  if (copy == nullptr) return false;
  const void* from = GlobalLock(handle);
  void* to = GlobalLock(copy);
  if (from != nullptr && to != nullptr) std::memcpy(to, from, size);
  GlobalUnlock(copy);
  GlobalUnlock(handle);
  InterfaceRef<ILockBytes> copied;
  if (FAILED(CreateILockBytesOnHGlobal(copy, TRUE, copied.Address()))) return false;
  return SUCCEEDED(report.Call(
      "  open the copy",
      StgOpenStorageOnILockBytes(copied.Get(), nullptr, STGM_READ | STGM_SHARE_DENY_WRITE, nullptr,
                                 0, reader->Address())));
}

// What bytes hold now, as a reader of a copy of them sees it.
void BytesTree(Report& report, const char* what, ILockBytes* bytes) {
  report.Value(what, "");
  InterfaceRef<IStorage> reader;
  if (OpenCopy(report, bytes, &reader)) report.Tree(reader.Get());
}

// What MakeFile's elements hold in storage after an exclusion of "S" and "D": the documented
// answer is that they are emptied, as StgOpenStorage empties them (the stand-in passes the list
// over on a lockbytes).
void Excluded(Report& report, const char* what, IStorage* storage) {
  STATSTG stat{};
  if (FindElement(storage, "S", &stat)) {
    report.Documented(std::string(what) + " S size", "0", std::to_string(stat.cbSize.QuadPart));
  }
  InterfaceRef<IStorage> child;
  if (SUCCEEDED(storage->OpenStorage(Wide("D").c_str(), nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE,
                                     nullptr, 0, child.Address()))) {
    report.Documented(std::string(what) + " D holds T", "no",
                      FindElement(child.Get(), "T", &stat) ? "yes" : "no");
  }
}

// The exclusion list in transacted and direct mode, and a priority storage handed over.
void ExclusionsAndPriority(Report& report, const Scratch&) {
  OleString s = Wide("S");
  OleString d = Wide("D");
  OleString missing = Wide("missing");
  OLECHAR* names[] = {s.data(), d.data(), missing.data(), nullptr};
  {
    InterfaceRef<ILockBytes> bytes;
    if (FAILED(CreateILockBytesOnHGlobal(nullptr, TRUE, bytes.Address()))) return;
    MakeFile(bytes.Get());
    // Excluding needs a transaction that writes, as StgOpenStorage documents and answers.
    InterfaceRef<IStorage> root;
    report.Documented("exclude, direct", "STG_E_INVALIDPARAMETER",
                      ResultName(StgOpenStorageOnILockBytes(bytes.Get(), nullptr, kChild, names, 0,
                                                            root.Address())));
    root.Reset();
    report.Documented("exclude, transacted read-only", "STG_E_INVALIDPARAMETER",
                      ResultName(StgOpenStorageOnILockBytes(
                          bytes.Get(), nullptr, STGM_TRANSACTED | STGM_READ | STGM_SHARE_DENY_WRITE,
                          names, 0, root.Address())));
    root.Reset();
    if (SUCCEEDED(report.Call("exclude, transacted",
                              StgOpenStorageOnILockBytes(bytes.Get(), nullptr, kInPlace, names, 0,
                                                         root.Address())))) {
      Excluded(report, "open", root.Get());
      BytesTree(report, "bytes before the commit", bytes.Get());
      report.Call("Commit", root->Commit(STGC_DEFAULT));
      root.Reset();
      InterfaceRef<IStorage> reader;
      if (OpenCopy(report, bytes.Get(), &reader)) Excluded(report, "committed", reader.Get());
    }
  }
  InterfaceRef<ILockBytes> bytes;
  if (FAILED(CreateILockBytesOnHGlobal(nullptr, TRUE, bytes.Address()))) return;
  MakeFile(bytes.Get());
  InterfaceRef<IStorage> priority;
  if (FAILED(report.Call("priority open",
                         StgOpenStorageOnILockBytes(
                             bytes.Get(), nullptr, STGM_PRIORITY | STGM_READ | STGM_SHARE_DENY_NONE,
                             nullptr, 0, priority.Address())))) {
    return;
  }
  report.Tree(priority.Get());
  // The open may take the priority storage's reference: it gets one of its own.
  priority->AddRef();
  InterfaceRef<IStorage> root;
  if (SUCCEEDED(report.Call("open from the priority storage",
                            StgOpenStorageOnILockBytes(bytes.Get(), priority.Get(), kInPlace,
                                                       nullptr, 0, root.Address())))) {
    report.Tree(root.Get());
  }
}

// A session transacted in place: a revert, a commit and a release without one, with the bytes
// after each.
void InPlaceSession(Report& report, const Scratch&) {
  InterfaceRef<ILockBytes> bytes;
  if (FAILED(CreateILockBytesOnHGlobal(nullptr, TRUE, bytes.Address()))) return;
  MakeFile(bytes.Get());
  {
    InterfaceRef<IStorage> root;
    if (FAILED(
            report.Call("StgOpenStorageOnILockBytes",
                        StgOpenStorageOnILockBytes(bytes.Get(), nullptr, kInPlace | STGM_NOSCRATCH,
                                                   nullptr, 0, root.Address())))) {
      return;
    }
    report.Call("Write S", WriteStream(root.Get(), "S", "reverted"));
    report.Call("DestroyElement(D)", root->DestroyElement(Wide("D").c_str()));
    BytesTree(report, "bytes before the revert", bytes.Get());
    report.Call("Revert", root->Revert());
    report.Tree(root.Get());
    report.Call("Write S", WriteStream(root.Get(), "S", "committed"));
    report.Call("Write N", WriteStream(root.Get(), "N", "new"));
    report.Call("Commit", root->Commit(STGC_DEFAULT));
    BytesTree(report, "bytes after the commit", bytes.Get());
    report.Call("Write L", WriteStream(root.Get(), "L", "lost"));
    report.Call("DestroyElement(N)", root->DestroyElement(Wide("N").c_str()));
  }
  BytesTree(report, "bytes after a release without a commit", bytes.Get());
  // A new file made transacted is empty on the array until its commit.
  InterfaceRef<ILockBytes> fresh;
  if (FAILED(CreateILockBytesOnHGlobal(nullptr, TRUE, fresh.Address()))) return;
  {
    InterfaceRef<IStorage> root;
    if (FAILED(report.Call("StgCreateDocfileOnILockBytes",
                           StgCreateDocfileOnILockBytes(fresh.Get(), kInPlace | STGM_CREATE, 0,
                                                        root.Address())))) {
      return;
    }
    report.Call("Write S", WriteStream(root.Get(), "S", "lost"));
  }
  BytesTree(report, "new bytes after a release without a commit", fresh.Get());
}

// Two sessions share one array: the second's commit after the first's is not current.
void SharedSessions(Report& report, const Scratch&) {
  InterfaceRef<ILockBytes> bytes;
  if (FAILED(CreateILockBytesOnHGlobal(nullptr, TRUE, bytes.Address()))) return;
  MakeFile(bytes.Get());
  InterfaceRef<IStorage> one;
  InterfaceRef<IStorage> two;
  if (FAILED(report.Call("open one", StgOpenStorageOnILockBytes(bytes.Get(), nullptr, kShared,
                                                                nullptr, 0, one.Address()))) ||
      FAILED(report.Call("open two", StgOpenStorageOnILockBytes(bytes.Get(), nullptr, kShared,
                                                                nullptr, 0, two.Address())))) {
    return;
  }
  report.Call("one: Write a", WriteStream(one.Get(), "a", "one"));
  report.Call("two: Write b", WriteStream(two.Get(), "b", "two"));
  report.Call("one: Commit", one->Commit(STGC_DEFAULT));
  report.Value("two after one's commit", "");
  report.Tree(two.Get());
  report.Call("two: Commit(ONLYIFCURRENT)", two->Commit(STGC_ONLYIFCURRENT));
  report.Call("two: Commit", two->Commit(STGC_DEFAULT));
  report.Call("one: Commit(ONLYIFCURRENT) after two's", one->Commit(STGC_ONLYIFCURRENT));
  one.Reset();
  two.Reset();
  BytesTree(report, "bytes", bytes.Get());
}

constexpr Probe kProbes[] = {
    {"create-modes", CreateModes},
    {"open-modes", OpenModes},
    {"exclusions-and-priority", ExclusionsAndPriority},
    {"in-place-session", InPlaceSession},
    {"shared-sessions", SharedSessions},
};

}  // namespace

std::span<const Probe> LockBytesModeProbes() { return kProbes; }

}  // namespace morvanite::conformance
