// Transacted storages below the root and the shared transacted root: the modes CreateStorage and
// OpenStorage take with STGM_TRANSACTED (in a direct root and in a transacted storage), what a
// transacted storage's Commit publishes to its parent (and only there), what Revert and a release
// without Commit throw away, what stays open below a reverted storage; and two openers of one
// file that share it transacted, each with its own snapshot, committing over each other.
#include <cstdio>
#include <string>
#include <utility>

#include "frame/interface_ref.h"
#include "tests/windows/conformance/topics.h"

namespace morvanite::conformance {
namespace {

constexpr DWORD kCreate = STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE;
constexpr DWORD kChild = STGM_READWRITE | STGM_SHARE_EXCLUSIVE;
constexpr DWORD kTransacted = kChild | STGM_TRANSACTED;
constexpr DWORD kShared = STGM_TRANSACTED | STGM_SHARE_DENY_NONE | STGM_READWRITE;
constexpr DWORD kMoveMove = 0;  // STGMOVE_MOVE, which the platform's own headers leave unnamed
constexpr DWORD kMoveCopy = 1;  // STGMOVE_COPY

using Flag = ModeFlag;

constexpr Flag kExtras[] = {{0, ""},
                            {STGM_CREATE, "|CREATE"},
                            {STGM_NOSCRATCH, "|NOSCRATCH"},
                            {STGM_NOSNAPSHOT, "|NOSNAPSHOT"}};

// A new file holding stream "s" and storage "d" (with stream "d/x"), closed again.
bool MakeFile(Report& report, const OleString& path) {
  InterfaceRef<IStorage> root;
  if (!CreateFile(report, path, &root)) return false;
  InterfaceRef<IStorage> d;
  report.Call("CreateStorage d", root->CreateStorage(Wide("d").c_str(), kChild, 0, 0, d.Address()));
  report.Call("Write s", WriteStream(root.Get(), "s", "root"));
  if (d.Get() != nullptr) report.Call("Write d/x", WriteStream(d.Get(), "x", "inner"));
  return true;
}

// MakeFile's file opened to write.
bool MakeAndOpen(Report& report, const OleString& path, InterfaceRef<IStorage>* root) {
  return MakeFile(report, path) &&
         SUCCEEDED(report.Call("StgOpenStorage", StgOpenStorage(path.c_str(), nullptr, kChild,
                                                                nullptr, 0, root->Address())));
}

// Storage "d" of root opened transacted.
bool OpenTransacted(Report& report, IStorage* root, InterfaceRef<IStorage>* t) {
  return SUCCEEDED(report.Call(
      "OpenStorage d transacted",
      root->OpenStorage(Wide("d").c_str(), nullptr, kTransacted, nullptr, 0, t->Address())));
}

// Every access, sharing mode and extra flag with STGM_TRANSACTED, through CreateStorage (of a new
// name and of "d") and OpenStorage of "d", in parent.
void EveryTransactedMode(Report& report, IStorage* parent, const std::string& prefix) {
  int n = 0;
  for (const Flag& extra : kExtras) {
    for (const Flag& access : kAccessModes) {
      for (const Flag& share : kShareModes) {
        const DWORD mode = STGM_TRANSACTED | access.value | share.value | extra.value;
        const std::string text =
            std::string(access.name) + "|" + share.name + "|TRANSACTED" + extra.name;
        InterfaceRef<IStorage> created;
        InterfaceRef<IStorage> existing;
        InterfaceRef<IStorage> opened;
        const std::string name = "n" + std::to_string(n++);
        // "<prefix><call> <mode>".
        const auto line = [&](const char* call) {
          std::string out = prefix;
          out += call;
          out += ' ';
          out += text;
          return out;
        };
        report.Call(line("CreateStorage(new)"),
                    parent->CreateStorage(Wide(name).c_str(), mode, 0, 0, created.Address()));
        report.Call(line("CreateStorage(existing)"),
                    parent->CreateStorage(Wide("d").c_str(), mode, 0, 0, existing.Address()));
        report.Call(line("OpenStorage"), parent->OpenStorage(Wide("d").c_str(), nullptr, mode,
                                                             nullptr, 0, opened.Address()));
        InterfaceRef<IStream> stream;
        report.Call(line("OpenStream"),
                    parent->OpenStream(Wide("s").c_str(), nullptr, mode, 0, stream.Address()));
      }
    }
  }
}

void Modes(Report& report, const Scratch& scratch) {
  const OleString path = scratch.Path("a.stg");
  InterfaceRef<IStorage> root;
  if (!MakeAndOpen(report, path, &root)) return;
  EveryTransactedMode(report, root.Get(), "root: ");
  // The same below a transacted storage, which holds "s" and "d" too.
  InterfaceRef<IStorage> t;
  if (FAILED(report.Call("CreateStorage t transacted",
                         root->CreateStorage(Wide("t").c_str(), kTransacted, 0, 0, t.Address())))) {
    return;
  }
  InterfaceRef<IStorage> d;
  report.Call("t: CreateStorage d", t->CreateStorage(Wide("d").c_str(), kChild, 0, 0, d.Address()));
  d = InterfaceRef<IStorage>();
  report.Call("t: Write s", WriteStream(t.Get(), "s", "t"));
  EveryTransactedMode(report, t.Get(), "transacted: ");
}

// root (direct) > a > b > c, each transacted: a stream written in c, seen at once through c,
// published to b by c's Commit, to a by b's, to the file by a's.
void Nested(Report& report, const Scratch& scratch) {
  const OleString path = scratch.Path("a.stg");
  InterfaceRef<IStorage> root;
  if (!MakeAndOpen(report, path, &root)) return;
  InterfaceRef<IStorage> a;
  InterfaceRef<IStorage> b;
  InterfaceRef<IStorage> c;
  if (!OpenTransacted(report, root.Get(), &a) ||
      FAILED(report.Call("CreateStorage b transacted",
                         a->CreateStorage(Wide("b").c_str(), kTransacted, 0, 0, b.Address()))) ||
      FAILED(report.Call("CreateStorage c transacted",
                         b->CreateStorage(Wide("c").c_str(), kTransacted, 0, 0, c.Address())))) {
    return;
  }
  {
    InterfaceRef<IStream> stream;
    report.Call("c: CreateStream y",
                c->CreateStream(Wide("y").c_str(), kChild, 0, 0, stream.Address()));
    ULONG done = 0;
    report.Call("y: Write", stream->Write("deep", 4, &done));
    char back[8] = {};
    LARGE_INTEGER zero{};
    stream->Seek(zero, STREAM_SEEK_SET, nullptr);
    report.Call("y: Read", stream->Read(back, sizeof back, &done));
    report.Value("y: read", std::string(back, done));
  }
  report.Value("c before its commit", "");
  report.Tree(c.Get());
  report.Value("b before c's commit", "");
  report.Tree(b.Get());
  report.Call("c: Commit", c->Commit(STGC_DEFAULT));
  report.Value("b after c's commit", "");
  report.Tree(b.Get());
  report.Value("a after c's commit", "");
  report.Tree(a.Get());
  report.Call("b: Commit", b->Commit(STGC_DEFAULT));
  report.Value("a after b's commit", "");
  report.Tree(a.Get());
  report.Value("root before a's commit", "");
  report.Tree(root.Get());
  report.Call("a: Commit", a->Commit(STGC_DEFAULT));
  report.Value("root after a's commit", "");
  report.Tree(root.Get());
  c = InterfaceRef<IStorage>();
  b = InterfaceRef<IStorage>();
  a = InterfaceRef<IStorage>();
  root = InterfaceRef<IStorage>();
  report.Value("file", "");
  report.FileTree(path.c_str());
}

// Revert throws away what the transacted storage changed; what was open below it answers
// STG_E_REVERTED; the storage itself goes on from its parent's content.
void Revert(Report& report, const Scratch& scratch) {
  const OleString path = scratch.Path("a.stg");
  InterfaceRef<IStorage> root;
  if (!MakeAndOpen(report, path, &root)) return;
  InterfaceRef<IStorage> t;
  if (!OpenTransacted(report, root.Get(), &t)) return;
  InterfaceRef<IStream> x;
  report.Call("OpenStream x", t->OpenStream(Wide("x").c_str(), nullptr, kChild, 0, x.Address()));
  ULONG done = 0;
  if (x.Get() != nullptr) report.Call("x: Write", x->Write("changed", 7, &done));
  InterfaceRef<IStorage> inner;
  report.Call("CreateStorage inner",
              t->CreateStorage(Wide("inner").c_str(), kChild, 0, 0, inner.Address()));
  report.Value("t before Revert", "");
  report.Tree(t.Get());
  report.Call("t: Revert", t->Revert());
  if (x.Get() != nullptr) {
    report.Call("x after Revert: Write", x->Write("again", 5, &done));
    STATSTG stat{};
    report.Call("x after Revert: Stat", x->Stat(&stat, STATFLAG_NONAME));
  }
  if (inner.Get() != nullptr) {
    InterfaceRef<IStream> s;
    report.Call("inner after Revert: CreateStream",
                inner->CreateStream(Wide("z").c_str(), kChild, 0, 0, s.Address()));
  }
  report.Value("t after Revert", "");
  report.Tree(t.Get());
  report.Call("t: Write w", WriteStream(t.Get(), "w", "after"));
  report.Call("t: Commit", t->Commit(STGC_DEFAULT));
  report.Value("root", "");
  report.Tree(root.Get());
}

// A release without Commit discards; destroying the storage above reverts it.
void ReleaseAndDestroy(Report& report, const Scratch& scratch) {
  const OleString path = scratch.Path("a.stg");
  InterfaceRef<IStorage> root;
  if (!MakeAndOpen(report, path, &root)) return;
  {
    InterfaceRef<IStorage> t;
    if (OpenTransacted(report, root.Get(), &t)) {
      report.Call("t: Write gone", WriteStream(t.Get(), "gone", "never"));
      report.Call("t: DestroyElement x", t->DestroyElement(Wide("x").c_str()));
    }
  }
  report.Value("root after a release without Commit", "");
  report.Tree(root.Get());
  InterfaceRef<IStorage> t;
  if (!OpenTransacted(report, root.Get(), &t)) return;
  report.Call("OpenStorage d again",
              root->OpenStorage(Wide("d").c_str(), nullptr, kTransacted, nullptr, 0,
                                InterfaceRef<IStorage>().Address()));
  report.Call("root: DestroyElement d", root->DestroyElement(Wide("d").c_str()));
  // Windows documents STG_E_REVERTED for a Commit under a revert from above.
  report.Documented("t after destroy: Commit", "STG_E_REVERTED",
                    ResultName(t->Commit(STGC_DEFAULT)));
  report.Call("t after destroy: Revert", t->Revert());
  STATSTG stat{};
  report.Call("t after destroy: Stat", t->Stat(&stat, STATFLAG_NONAME));
  report.Call("t after destroy: CreateStream", WriteStream(t.Get(), "late", "x"));
  t = InterfaceRef<IStorage>();
  root = InterfaceRef<IStorage>();
  report.Value("file", "");
  report.FileTree(path.c_str());
}

// Destroying a transacted storage above reverts what is open below it too: a stream, a storage,
// and a transacted storage in that. (No Commit of the reverted storage follows: Wine's fails on
// one with changes.)
void DestroyWithChildren(Report& report, const Scratch& scratch) {
  const OleString path = scratch.Path("a.stg");
  InterfaceRef<IStorage> root;
  if (!MakeAndOpen(report, path, &root)) return;
  InterfaceRef<IStorage> t;
  if (!OpenTransacted(report, root.Get(), &t)) return;
  InterfaceRef<IStream> x;
  report.Call("t: OpenStream x", t->OpenStream(Wide("x").c_str(), nullptr, kChild, 0, x.Address()));
  InterfaceRef<IStorage> below;
  report.Call("t: CreateStorage below",
              t->CreateStorage(Wide("below").c_str(), kChild, 0, 0, below.Address()));
  InterfaceRef<IStorage> deeper;
  if (below.Get() != nullptr) {
    report.Call("below: CreateStorage deeper transacted",
                below->CreateStorage(Wide("deeper").c_str(), kTransacted, 0, 0, deeper.Address()));
  }
  report.Call("root: DestroyElement d", root->DestroyElement(Wide("d").c_str()));
  ULONG done = 0;
  if (x.Get() != nullptr) report.Call("x after destroy: Write", x->Write("x", 1, &done));
  if (below.Get() != nullptr) {
    report.Call("below after destroy: CreateStream", WriteStream(below.Get(), "z", "z"));
  }
  if (deeper.Get() != nullptr) {
    report.Call("deeper after destroy: CreateStream", WriteStream(deeper.Get(), "z", "z"));
  }
  x = InterfaceRef<IStream>();
  deeper = InterfaceRef<IStorage>();
  below = InterfaceRef<IStorage>();
  t = InterfaceRef<IStorage>();
  root = InterfaceRef<IStorage>();
  report.Value("file", "");
  report.FileTree(path.c_str());
}

// What was opened inside transacted storages that were released since: a stream of t ("d"
// opened transacted) and a stream of e (transacted, in t) stay open; t and e are released, then
// "d" is destroyed from the root, in each root mode. Then the same with the root reverted in
// place of the destroy, where the root can revert.
void DestroyBelowReleased(Report& report, const Scratch& scratch) {
  struct RootMode {
    const char* name;
    DWORD mode;
  };
  constexpr RootMode kRoots[] = {
      {"direct", kChild}, {"transacted", kChild | STGM_TRANSACTED}, {"shared", kShared}};
  for (const RootMode& root_mode : kRoots) {
    for (const bool destroy : {true, false}) {
      if (!destroy && (root_mode.mode & STGM_TRANSACTED) == 0) continue;
      const std::string prefix =
          std::string(root_mode.name) + (destroy ? " destroy: " : " revert: ");
      const OleString path = scratch.Path("a.stg");
      if (!MakeFile(report, path)) return;
      InterfaceRef<IStorage> root;
      if (FAILED(report.Call(
              prefix + "StgOpenStorage",
              StgOpenStorage(path.c_str(), nullptr, root_mode.mode, nullptr, 0, root.Address())))) {
        continue;
      }
      InterfaceRef<IStream> x;
      InterfaceRef<IStream> s;
      {
        InterfaceRef<IStorage> t;
        if (!OpenTransacted(report, root.Get(), &t)) continue;
        report.Call(prefix + "t: OpenStream x",
                    t->OpenStream(Wide("x").c_str(), nullptr, kChild, 0, x.Address()));
        InterfaceRef<IStorage> e;
        report.Call(prefix + "t: CreateStorage e transacted",
                    t->CreateStorage(Wide("e").c_str(), kTransacted, 0, 0, e.Address()));
        if (e.Get() != nullptr) {
          report.Call(prefix + "e: CreateStream s",
                      e->CreateStream(Wide("s").c_str(), kChild, 0, 0, s.Address()));
        }
      }
      ULONG done = 0;
      char byte = 0;
      if (x.Get() != nullptr)
        report.Call(prefix + "x after release: Write", x->Write("x", 1, &done));
      if (s.Get() != nullptr)
        report.Call(prefix + "s after release: Write", s->Write("s", 1, &done));
      report.Call(prefix + (destroy ? "root: DestroyElement d" : "root: Revert"),
                  destroy ? root->DestroyElement(Wide("d").c_str()) : root->Revert());
      STATSTG stat{};
      for (const auto& [name, stream] : {std::pair{"x", x.Get()}, std::pair{"s", s.Get()}}) {
        if (stream == nullptr) continue;
        const std::string what = prefix + name + " after: ";
        report.Call(what + "Write", stream->Write("y", 1, &done));
        report.Call(what + "Read", stream->Read(&byte, 1, &done));
        report.Call(what + "Stat", stream->Stat(&stat, STATFLAG_NONAME));
      }
      x = InterfaceRef<IStream>();
      s = InterfaceRef<IStream>();
      report.Call(prefix + "root: Commit", root->Commit(STGC_DEFAULT));
      root = InterfaceRef<IStorage>();
      report.Value(prefix + "file", "");
      report.FileTree(path.c_str());
    }
  }
}

// What was opened below a transacted root (in place and shared) once the root is released without
// Commit: a stream of the root and a stream of a direct storage in it.
void ReleaseTransactedRoot(Report& report, const Scratch& scratch) {
  for (const DWORD mode : {kChild | STGM_TRANSACTED, kShared}) {
    const std::string prefix = mode == kShared ? "shared: " : "in place: ";
    const OleString path = scratch.Path("a.stg");
    if (!MakeFile(report, path)) return;
    InterfaceRef<IStream> s;
    InterfaceRef<IStream> x;
    {
      InterfaceRef<IStorage> root;
      if (FAILED(report.Call(
              prefix + "StgOpenStorage",
              StgOpenStorage(path.c_str(), nullptr, mode, nullptr, 0, root.Address())))) {
        continue;
      }
      report.Call(prefix + "OpenStream s",
                  root->OpenStream(Wide("s").c_str(), nullptr, kChild, 0, s.Address()));
      InterfaceRef<IStorage> d;
      report.Call(prefix + "OpenStorage d",
                  root->OpenStorage(Wide("d").c_str(), nullptr, kChild, nullptr, 0, d.Address()));
      if (d.Get() != nullptr) {
        report.Call(prefix + "d: OpenStream x",
                    d->OpenStream(Wide("x").c_str(), nullptr, kChild, 0, x.Address()));
      }
    }
    ULONG done = 0;
    STATSTG stat{};
    for (const auto& [name, stream] : {std::pair{"s", s.Get()}, std::pair{"x", x.Get()}}) {
      if (stream == nullptr) continue;
      report.Call(prefix + name + " after the root's release: Write", stream->Write("y", 1, &done));
      report.Call(prefix + name + " after the root's release: Stat",
                  stream->Stat(&stat, STATFLAG_NONAME));
    }
    s = InterfaceRef<IStream>();
    x = InterfaceRef<IStream>();
    report.Value(prefix + "file", "");
    report.FileTree(path.c_str());
  }
}

// Two openers share the file transacted: each works on the file as of its open; the second's
// commit with STGC_ONLYIFCURRENT after the first's fails, a plain one overwrites.
void SharedRoot(Report& report, const Scratch& scratch) {
  const OleString path = scratch.Path("a.stg");
  if (!MakeFile(report, path)) return;
  InterfaceRef<IStorage> one;
  InterfaceRef<IStorage> two;
  if (FAILED(report.Call("StgOpenStorage one", StgOpenStorage(path.c_str(), nullptr, kShared,
                                                              nullptr, 0, one.Address()))) ||
      FAILED(report.Call("StgOpenStorage two", StgOpenStorage(path.c_str(), nullptr, kShared,
                                                              nullptr, 0, two.Address())))) {
    return;
  }
  InterfaceRef<IStorage> viewer;
  report.Call(
      "StgOpenStorage viewer",
      StgOpenStorage(path.c_str(), nullptr, STGM_TRANSACTED | STGM_SHARE_DENY_NONE | STGM_READ,
                     nullptr, 0, viewer.Address()));
  report.Call("one: Write a", WriteStream(one.Get(), "a", "one"));
  report.Call("two: Write b", WriteStream(two.Get(), "b", "two"));
  report.Value("two before one's commit", "");
  report.Tree(two.Get());
  report.Call("one: Commit", one->Commit(STGC_DEFAULT));
  report.Value("two after one's commit", "");
  report.Tree(two.Get());
  if (viewer.Get() != nullptr) {
    report.Value("viewer after one's commit", "");
    report.Tree(viewer.Get());
  }
  report.Call("two: Commit(ONLYIFCURRENT)", two->Commit(STGC_ONLYIFCURRENT));
  report.Call("one: Commit(ONLYIFCURRENT) again", one->Commit(STGC_ONLYIFCURRENT));
  report.Call("two: Commit", two->Commit(STGC_DEFAULT));
  report.Call("one: Write c", WriteStream(one.Get(), "c", "late"));
  report.Call("one: Commit(ONLYIFCURRENT) after two's", one->Commit(STGC_ONLYIFCURRENT));
  report.Call("one: Commit(OVERWRITE)", one->Commit(STGC_OVERWRITE));
  one = InterfaceRef<IStorage>();
  two = InterfaceRef<IStorage>();
  viewer = InterfaceRef<IStorage>();
  report.Value("file", "");
  report.FileTree(path.c_str());
}

// The shared root's modes: each access with the two sharing modes that let others write, and
// with NOSNAPSHOT; a new file made that way.
void SharedRootModes(Report& report, const Scratch& scratch) {
  int n = 0;
  for (const Flag& extra : {Flag{0, ""}, Flag{STGM_NOSNAPSHOT, "|NOSNAPSHOT"}}) {
    for (const Flag& access : kAccessModes) {
      for (const Flag& share :
           {Flag{STGM_SHARE_DENY_NONE, "DENY_NONE"}, Flag{STGM_SHARE_DENY_READ, "DENY_READ"}}) {
        const DWORD mode = STGM_TRANSACTED | access.value | share.value | extra.value;
        const std::string text =
            std::string(access.name) + "|" + share.name + "|TRANSACTED" + extra.name;
        const OleString path = scratch.Path("m" + std::to_string(n++) + ".stg");
        InterfaceRef<IStorage> made;
        report.Call("StgCreateDocfile " + text,
                    StgCreateDocfile(path.c_str(), mode | STGM_CREATE, 0, made.Address()));
        made = InterfaceRef<IStorage>();
        const OleString existing = scratch.Path("m" + std::to_string(n++) + ".stg");
        if (!MakeFile(report, existing)) continue;
        InterfaceRef<IStorage> opened;
        report.Call("StgOpenStorage " + text,
                    StgOpenStorage(existing.c_str(), nullptr, mode, nullptr, 0, opened.Address()));
      }
    }
  }
}

// A transacted root without a sharing mode: each access, opened and created, the sharing mode its
// Stat reports, and whether a second transacted opener that lets others write is let in.
void NoSharing(Report& report, const Scratch& scratch) {
  int n = 0;
  for (const Flag& access : kAccessModes) {
    for (const bool create : {false, true}) {
      const OleString path = scratch.Path("n" + std::to_string(n++) + ".stg");
      if (!MakeFile(report, path)) continue;
      const DWORD mode = STGM_TRANSACTED | access.value | (create ? STGM_CREATE : 0);
      const std::string text = std::string(create ? "StgCreateDocfile " : "StgOpenStorage ") +
                               access.name + "|NOSHARE|TRANSACTED";
      InterfaceRef<IStorage> root;
      const HRESULT hr =
          create ? StgCreateDocfile(path.c_str(), mode, 0, root.Address())
                 : StgOpenStorage(path.c_str(), nullptr, mode, nullptr, 0, root.Address());
      if (FAILED(report.Call(text, hr))) continue;
      STATSTG stat{};
      if (SUCCEEDED(report.Call("  Stat", root->Stat(&stat, STATFLAG_NONAME)))) {
        report.Value("  grfMode", std::to_string(stat.grfMode));
      }
      InterfaceRef<IStorage> second;
      report.Call("  second opener",
                  StgOpenStorage(path.c_str(), nullptr, kShared, nullptr, 0, second.Address()));
    }
  }
}

// A copy or move into the source itself or a storage below it, with transacted storages between
// them: root (direct) > a > c, "a" and "c" each direct or transacted, each level holding a stream.
// Every such copy is refused as it is when all are direct, and the tree committed afterwards is
// the one made before.
void CopyIntoItself(Report& report, const Scratch& scratch) {
  struct Case {
    const char* what;
    DWORD a;
    DWORD c;
  };
  constexpr Case kCases[] = {{"direct in transacted", kTransacted, kChild},
                             {"transacted in transacted", kTransacted, kTransacted},
                             {"transacted in direct", kChild, kTransacted}};
  int n = 0;
  for (const Case& c : kCases) {
    report.Value("chain", c.what);
    const OleString path = scratch.Path("c" + std::to_string(n++) + ".stg");
    InterfaceRef<IStorage> root;
    if (!CreateFile(report, path, &root)) continue;
    InterfaceRef<IStorage> a;
    InterfaceRef<IStorage> inner;
    if (FAILED(report.Call("CreateStorage a",
                           root->CreateStorage(Wide("a").c_str(), c.a, 0, 0, a.Address()))) ||
        FAILED(report.Call("CreateStorage a/c",
                           a->CreateStorage(Wide("c").c_str(), c.c, 0, 0, inner.Address())))) {
      continue;
    }
    report.Call("Write s", WriteStream(root.Get(), "s", "root"));
    report.Call("Write a/as", WriteStream(a.Get(), "as", "a"));
    report.Call("Write a/c/cs", WriteStream(inner.Get(), "cs", "c"));
    report.Call("c: Commit", inner->Commit(STGC_DEFAULT));
    report.Call("a: CopyTo(a/c)", a->CopyTo(0, nullptr, nullptr, inner.Get()));
    report.Call("root: CopyTo(a/c)", root->CopyTo(0, nullptr, nullptr, inner.Get()));
    report.Call("root: CopyTo(a)", root->CopyTo(0, nullptr, nullptr, a.Get()));
    // The stand-in has no MoveElementTo (E_NOTIMPL): the documented refusal holds.
    report.Documented(
        "a: MoveElementTo(c, a/c, x, MOVE)", "STG_E_ACCESSDENIED",
        ResultName(a->MoveElementTo(Wide("c").c_str(), inner.Get(), Wide("x").c_str(), kMoveMove)));
    report.Documented("root: MoveElementTo(a, a/c, x, COPY)", "STG_E_ACCESSDENIED",
                      ResultName(root->MoveElementTo(Wide("a").c_str(), inner.Get(),
                                                     Wide("x").c_str(), kMoveCopy)));
    report.Call("c: Commit", inner->Commit(STGC_DEFAULT));
    report.Call("a: Commit", a->Commit(STGC_DEFAULT));
    inner = InterfaceRef<IStorage>();
    a = InterfaceRef<IStorage>();
    root = InterfaceRef<IStorage>();
    report.FileTree(path.c_str());
  }
}

constexpr Probe kProbes[] = {
    {"modes", Modes},
    {"no-sharing", NoSharing},
    {"nested", Nested},
    {"revert", Revert},
    {"release-and-destroy", ReleaseAndDestroy},
    {"destroy-with-children", DestroyWithChildren},
    {"destroy-below-released", DestroyBelowReleased},
    {"release-transacted-root", ReleaseTransactedRoot},
    {"shared-root", SharedRoot},
    {"shared-root-modes", SharedRootModes},
    {"copy-into-itself", CopyIntoItself},
};

}  // namespace

std::span<const Probe> TransactedStorageProbes() { return kProbes; }

}  // namespace morvanite::conformance
