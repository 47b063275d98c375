// Transacted mode of the root where nobody else can write the file (exclusive or deny-write
// sharing): which modes open and create, and what the file holds after sessions of changes,
// commits, reverts and releases without a commit, with direct children, stream commits and every
// commit flag; priority opens, and the priority storage and the exclusion list StgOpenStorage
// takes.
#include <cstdio>
#include <span>
#include <string>

#include "frame/interface_ref.h"
#include "tests/windows/conformance/topics.h"

namespace morvanite::conformance {
namespace {

constexpr DWORD kCreate = STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE;
constexpr DWORD kChild = STGM_READWRITE | STGM_SHARE_EXCLUSIVE;
// The word processor's open and the spreadsheet's create.
constexpr DWORD kOpenTransacted =
    STGM_TRANSACTED | STGM_NOSCRATCH | STGM_SHARE_DENY_WRITE | STGM_READWRITE;
constexpr DWORD kCreateTransacted =
    STGM_TRANSACTED | STGM_CREATE | STGM_SHARE_DENY_WRITE | STGM_READWRITE;

struct Flag {
  DWORD value;
  const char* name;
};

constexpr Flag kAccesses[] = {
    {STGM_READ, "READ"}, {STGM_WRITE, "WRITE"}, {STGM_READWRITE, "READWRITE"}};
constexpr Flag kShares[] = {{STGM_SHARE_EXCLUSIVE, "EXCLUSIVE"},
                            {STGM_SHARE_DENY_WRITE, "DENY_WRITE"}};
// A priority open takes every sharing mode.
constexpr Flag kPriorityShares[] = {{0, "NOSHARE"},
                                    {STGM_SHARE_EXCLUSIVE, "EXCLUSIVE"},
                                    {STGM_SHARE_DENY_WRITE, "DENY_WRITE"},
                                    {STGM_SHARE_DENY_READ, "DENY_READ"},
                                    {STGM_SHARE_DENY_NONE, "DENY_NONE"}};
struct Mode {
  Flag flag;
  std::span<const Flag> shares;
};
const Mode kModes[] = {{{STGM_TRANSACTED, "TRANSACTED"}, kShares},
                       {{STGM_TRANSACTED | STGM_NOSCRATCH, "TRANSACTED|NOSCRATCH"}, kShares},
                       {{STGM_PRIORITY, "PRIORITY"}, kPriorityShares}};

// A file holding stream "s" ("old") and storage "d" with stream "t".
void MakeFile(const OleString& path) {
  InterfaceRef<IStorage> root;
  if (FAILED(StgCreateDocfile(path.c_str(), kCreate, 0, root.Address()))) return;
  InterfaceRef<IStream> stream;
  if (SUCCEEDED(root->CreateStream(Wide("s").c_str(), kChild, 0, 0, stream.Address()))) {
    stream->Write("old", 3, nullptr);
  }
  InterfaceRef<IStorage> child;
  if (SUCCEEDED(root->CreateStorage(Wide("d").c_str(), kChild, 0, 0, child.Address()))) {
    InterfaceRef<IStream> inner;
    child->CreateStream(Wide("t").c_str(), kChild, 0, 0, inner.Address());
  }
}

// MakeFile's file at path, opened as the word processor opens it ("StgOpenStorage -> NAME");
// false when it did not open.
bool MakeAndOpen(Report& report, const OleString& path, InterfaceRef<IStorage>* root) {
  MakeFile(path);
  return SUCCEEDED(report.Call(
      "StgOpenStorage",
      StgOpenStorage(path.c_str(), nullptr, kOpenTransacted, nullptr, 0, root->Address())));
}

void Write(Report& report, IStorage* storage, const char* name, const char* text) {
  InterfaceRef<IStream> stream;
  const std::string what = std::string("CreateStream(") + name + ")";
  if (FAILED(report.Call(what, storage->CreateStream(Wide(name).c_str(), STGM_CREATE | kChild, 0, 0,
                                                     stream.Address())))) {
    return;
  }
  report.Call("Write", stream->Write(text, static_cast<ULONG>(std::char_traits<char>::length(text)),
                                     nullptr));
}

void Modes(Report& report, const Scratch& scratch) {
  int n = 0;
  for (const Mode& mode : kModes) {
    for (const Flag& access : kAccesses) {
      for (const Flag& share : mode.shares) {
        const std::string text = std::string(mode.flag.name) + "|" + access.name + "|" + share.name;
        const DWORD bits = mode.flag.value | access.value | share.value;
        const OleString path = scratch.Path("m" + std::to_string(n++) + ".stg");
        MakeFile(path);
        InterfaceRef<IStorage> opened;
        report.Call("StgOpenStorage " + text,
                    StgOpenStorage(path.c_str(), nullptr, bits, nullptr, 0, opened.Address()));
        opened.Reset();
        InterfaceRef<IStorage> created;
        report.Call("StgCreateDocfile " + text + "|CREATE",
                    StgCreateDocfile(path.c_str(), bits | STGM_CREATE, 0, created.Address()));
        if (created) {
          STATSTG stat{};
          if (SUCCEEDED(created->Stat(&stat, STATFLAG_NONAME))) {
            report.Value("  grfMode", std::to_string(stat.grfMode));
          }
        }
      }
    }
  }
}

// A new file's changes without a commit are gone after the release; with one they stay.
void CreateWithoutCommit(Report& report, const Scratch& scratch) {
  const OleString path = scratch.Path("a.stg");
  {
    InterfaceRef<IStorage> root;
    if (FAILED(report.Call("StgCreateDocfile",
                           StgCreateDocfile(path.c_str(), kCreateTransacted, 0, root.Address())))) {
      return;
    }
    Write(report, root.Get(), "s", "lost");
    InterfaceRef<IStorage> child;
    report.Call("CreateStorage(d)",
                root->CreateStorage(Wide("d").c_str(), kChild, 0, 0, child.Address()));
    report.Tree(root.Get());
  }
  report.FileTree(path.c_str());
}

void CommitThenChange(Report& report, const Scratch& scratch) {
  const OleString path = scratch.Path("a.stg");
  {
    InterfaceRef<IStorage> root;
    if (!MakeAndOpen(report, path, &root)) return;
    Write(report, root.Get(), "s", "new");
    Write(report, root.Get(), "kept", "1");
    report.Call("Commit(DEFAULT)", root->Commit(STGC_DEFAULT));
    Write(report, root.Get(), "lost", "2");
    report.Call("DestroyElement(d)", root->DestroyElement(Wide("d").c_str()));
    report.Call("SetStateBits", root->SetStateBits(5, 0xF));
  }
  report.FileTree(path.c_str());
}

// Revert: the root goes back to the last commit; what was open below it is reverted.
void Revert(Report& report, const Scratch& scratch) {
  const OleString path = scratch.Path("a.stg");
  InterfaceRef<IStorage> root;
  if (!MakeAndOpen(report, path, &root)) return;
  InterfaceRef<IStream> old;
  report.Call("OpenStream(s)",
              root->OpenStream(Wide("s").c_str(), nullptr, kChild, 0, old.Address()));
  if (old) report.Call("Write", old->Write("changed", 7, nullptr));
  InterfaceRef<IStream> added;
  report.Call("CreateStream(n)",
              root->CreateStream(Wide("n").c_str(), kChild, 0, 0, added.Address()));
  InterfaceRef<IStorage> child;
  report.Call("OpenStorage(d)",
              root->OpenStorage(Wide("d").c_str(), nullptr, kChild, nullptr, 0, child.Address()));
  report.Tree(root.Get());
  report.Call("Revert", root->Revert());
  report.Tree(root.Get());
  STATSTG stat{};
  if (old) {
    report.Call("old stream Stat", old->Stat(&stat, STATFLAG_NONAME));
    char bytes[8] = {};
    report.Call("old stream Read", old->Read(bytes, sizeof(bytes), nullptr));
    report.Call("old stream Write", old->Write("x", 1, nullptr));
  }
  if (added) report.Call("new stream Stat", added->Stat(&stat, STATFLAG_NONAME));
  if (child) {
    report.Call("storage Stat", child->Stat(&stat, STATFLAG_NONAME));
    if (SUCCEEDED(child->Stat(&stat, STATFLAG_DEFAULT))) CoTaskMemFree(stat.pwcsName);
    InterfaceRef<IStream> inner;
    report.Call("storage OpenStream(t)",
                child->OpenStream(Wide("t").c_str(), nullptr, kChild, 0, inner.Address()));
  }
  report.Call("Revert again", root->Revert());
  InterfaceRef<IStream> reopened;
  report.Call("OpenStream(s) again",
              root->OpenStream(Wide("s").c_str(), nullptr, kChild, 0, reopened.Address()));
  Write(report, root.Get(), "after", "3");
  report.Call("Commit", root->Commit(STGC_DEFAULT));
  Write(report, root.Get(), "lost", "4");
  report.Call("Revert", root->Revert());
  reopened.Reset();
  old.Reset();
  added.Reset();
  child.Reset();
  root.Reset();
  report.FileTree(path.c_str());
}

// Direct children of a transacted root, and their commits and the streams', belong to the root's
// transaction.
void DirectChildren(Report& report, const Scratch& scratch) {
  const OleString path = scratch.Path("a.stg");
  {
    InterfaceRef<IStorage> root;
    if (!MakeAndOpen(report, path, &root)) return;
    InterfaceRef<IStorage> child;
    report.Call("OpenStorage(d)",
                root->OpenStorage(Wide("d").c_str(), nullptr, kChild, nullptr, 0, child.Address()));
    if (child) {
      Write(report, child.Get(), "u", "inner");
      report.Call("storage Commit", child->Commit(STGC_DEFAULT));
      report.Call("storage Revert", child->Revert());
    }
    InterfaceRef<IStream> stream;
    report.Call("OpenStream(s)",
                root->OpenStream(Wide("s").c_str(), nullptr, kChild, 0, stream.Address()));
    if (stream) {
      report.Call("Write", stream->Write("streamed", 8, nullptr));
      report.Call("stream Commit", stream->Commit(STGC_DEFAULT));
      report.Call("stream Revert", stream->Revert());
    }
  }
  report.FileTree(path.c_str());
}

void CommitFlags(Report& report, const Scratch& scratch) {
  constexpr Flag kFlags[] = {{STGC_DEFAULT, "DEFAULT"},
                             {STGC_OVERWRITE, "OVERWRITE"},
                             {STGC_ONLYIFCURRENT, "ONLYIFCURRENT"},
                             {STGC_DANGEROUSLYCOMMITMERELYTODISKCACHE, "DISKCACHE"},
                             {STGC_CONSOLIDATE, "CONSOLIDATE"},
                             {STGC_OVERWRITE | STGC_CONSOLIDATE, "OVERWRITE|CONSOLIDATE"}};
  const OleString path = scratch.Path("a.stg");
  {
    InterfaceRef<IStorage> root;
    if (!MakeAndOpen(report, path, &root)) return;
    int n = 0;
    for (const Flag& flag : kFlags) {
      const std::string name = "c" + std::to_string(n++);
      Write(report, root.Get(), name.c_str(), flag.name);
      report.Call(std::string("Commit(") + flag.name + ")", root->Commit(flag.value));
    }
    // The stand-in takes any flags; the system refuses those it does not know.
    report.Documented("Commit(0x10)", "STG_E_INVALIDFLAG", ResultName(root->Commit(0x10)));
    report.Call("DestroyElement(d)", root->DestroyElement(Wide("d").c_str()));
    report.Call("Commit(CONSOLIDATE)", root->Commit(STGC_CONSOLIDATE));
  }
  report.FileTree(path.c_str());
}

// A transacted reader: no changes, and Commit and Revert have nothing to do.
void ReadOnly(Report& report, const Scratch& scratch) {
  const OleString path = scratch.Path("a.stg");
  MakeFile(path);
  InterfaceRef<IStorage> root;
  if (FAILED(report.Call(
          "StgOpenStorage",
          StgOpenStorage(path.c_str(), nullptr, STGM_TRANSACTED | STGM_READ | STGM_SHARE_DENY_WRITE,
                         nullptr, 0, root.Address())))) {
    return;
  }
  {
    // The stand-in creates it in a transaction that cannot be committed; the system refuses a
    // change through a storage opened for reading.
    InterfaceRef<IStream> stream;
    report.Documented(
        "CreateStream(n)", "STG_E_ACCESSDENIED",
        ResultName(root->CreateStream(Wide("n").c_str(), kChild, 0, 0, stream.Address())));
  }
  report.Call("Commit", root->Commit(STGC_DEFAULT));
  report.Call("Revert", root->Revert());
  report.Tree(root.Get());
}

// A second open beside a transacted one with deny-write sharing.
void Sharing(Report& report, const Scratch& scratch) {
  const OleString path = scratch.Path("a.stg");
  InterfaceRef<IStorage> root;
  if (!MakeAndOpen(report, path, &root)) return;
  InterfaceRef<IStorage> second;
  report.Call("second StgOpenStorage(READ|DENY_WRITE)",
              StgOpenStorage(path.c_str(), nullptr, STGM_READ | STGM_SHARE_DENY_WRITE, nullptr, 0,
                             second.Address()));
  second.Reset();
  report.Call(
      "second StgOpenStorage(TRANSACTED|READ|DENY_WRITE)",
      StgOpenStorage(path.c_str(), nullptr, STGM_TRANSACTED | STGM_READ | STGM_SHARE_DENY_WRITE,
                     nullptr, 0, second.Address()));
}

// STGM_PRIORITY: a read-only direct open; handed to StgOpenStorage as pstgPriority it is released
// by the open, which opens the same file in the mode it is given.
void Priority(Report& report, const Scratch& scratch) {
  const OleString path = scratch.Path("a.stg");
  MakeFile(path);
  constexpr DWORD kPriority = STGM_PRIORITY | STGM_READ | STGM_SHARE_DENY_WRITE;
  IStorage* priority = nullptr;
  if (FAILED(
          report.Call("StgOpenStorage(PRIORITY)",
                      StgOpenStorage(path.c_str(), nullptr, kPriority, nullptr, 0, &priority)))) {
    return;
  }
  report.Tree(priority);
  {
    InterfaceRef<IStream> stream;
    report.Call("CreateStream(n)",
                priority->CreateStream(Wide("n").c_str(), kChild, 0, 0, stream.Address()));
  }
  report.Call("Commit", priority->Commit(STGC_DEFAULT));
  {
    InterfaceRef<IStorage> other;
    report.Call("StgOpenStorage(READ|DENY_WRITE) beside it",
                StgOpenStorage(path.c_str(), nullptr, STGM_READ | STGM_SHARE_DENY_WRITE, nullptr, 0,
                               other.Address()));
  }
  // The open takes over the priority storage's reference and releases it, whatever it answers.
  InterfaceRef<IStorage> opened;
  report.Call("StgOpenStorage(pstgPriority, transacted)",
              StgOpenStorage(nullptr, priority, kOpenTransacted, nullptr, 0, opened.Address()));
  if (opened) {
    Write(report, opened.Get(), "n", "via priority");
    report.Call("Commit", opened->Commit(STGC_DEFAULT));
    opened.Reset();
  }
  report.FileTree(path.c_str());
}

// The exclusion list of a transacted open that writes: the excluded stream is emptied and the
// excluded storage loses its elements in the opened storage, and the file gets that at the
// commit. The stand-in opens them as they are.
void Exclusions(Report& report, const Scratch& scratch) {
  const OleString path = scratch.Path("a.stg");
  MakeFile(path);
  {
    OleString s = Wide("s");
    OleString d = Wide("d");
    OleString missing = Wide("missing");
    OLECHAR* names[] = {s.data(), d.data(), missing.data(), nullptr};
    InterfaceRef<IStorage> root;
    if (FAILED(report.Call(
            "StgOpenStorage(exclude s d missing)",
            StgOpenStorage(path.c_str(), nullptr, kOpenTransacted, names, 0, root.Address())))) {
      return;
    }
    STATSTG stat{};
    if (FindElement(root.Get(), "s", &stat)) {
      report.Documented("s size", "0", std::to_string(stat.cbSize.QuadPart));
    }
    InterfaceRef<IStorage> child;
    if (SUCCEEDED(root->OpenStorage(d.c_str(), nullptr, kChild, nullptr, 0, child.Address()))) {
      report.Documented("d holds t", "no", FindElement(child.Get(), "t", &stat) ? "yes" : "no");
    }
    child.Reset();
    Write(report, root.Get(), "n", "new");
    report.Call("Commit", root->Commit(STGC_DEFAULT));
  }
  InterfaceRef<IStorage> reader;
  if (OpenToRead(report, path, &reader)) {
    STATSTG stat{};
    if (FindElement(reader.Get(), "s", &stat)) {
      report.Documented("the file's s size", "0", std::to_string(stat.cbSize.QuadPart));
    }
    report.Value("the file holds n", FindElement(reader.Get(), "n", &stat) ? "yes" : "no");
  }
}

constexpr Probe kProbes[] = {
    {"modes", Modes},
    {"create-without-commit", CreateWithoutCommit},
    {"commit-then-change", CommitThenChange},
    {"revert", Revert},
    {"direct-children", DirectChildren},
    {"commit-flags", CommitFlags},
    {"read-only", ReadOnly},
    {"sharing", Sharing},
    {"priority", Priority},
    {"exclusions", Exclusions},
};

}  // namespace

std::span<const Probe> TransactedProbes() { return kProbes; }

}  // namespace morvanite::conformance
