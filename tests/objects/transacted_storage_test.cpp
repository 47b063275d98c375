// Transacted storages below the root: each works on a scratch copy, its Commit publishes into its
// parent only, Revert and a release without Commit throw its changes away, and a commit that fails
// leaves the parent as it was.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "frame/interface_ref.h"
#include "platform/com.h"
#include "tests/objects/objects_fixture.h"
#include "tests/support/fault_fixture.h"

namespace morvanite::testing {
namespace {

constexpr DWORD kTransacted = kElementWrite | STGM_TRANSACTED;
constexpr DWORD kMoveMove = 0;  // STGMOVE_MOVE
constexpr DWORD kMoveCopy = 1;  // STGMOVE_COPY

// The names of a storage's elements, in the enumerator's order.
std::vector<std::u16string> Names(IStorage* storage) {
  std::vector<std::u16string> names;
  InterfaceRef<IEnumSTATSTG> elements;
  if (FAILED(storage->EnumElements(0, nullptr, 0, elements.Address()))) return names;
  STATSTG stat{};
  while (elements->Next(1, &stat, nullptr) == S_OK) {
    names.emplace_back(stat.pwcsName);
    CoTaskMemFree(stat.pwcsName);
  }
  return names;
}

HRESULT OpenTransacted(IStorage* parent, const OLECHAR* name, InterfaceRef<IStorage>* out) {
  return parent->OpenStorage(name, nullptr, kTransacted, nullptr, 0, out->Address());
}

class TransactedStorageTest : public StgTest {
 protected:
  // A file holding stream "s" ("root") and storage "d" with stream "x" ("inner"), open to write.
  void SetUp() override {
    ASSERT_EQ(Create("a.stg", &m_root), S_OK);
    ASSERT_EQ(PutStream(m_root.Get(), u"s", "root"), S_OK);
    InterfaceRef<IStorage> d;
    ASSERT_EQ(m_root->CreateStorage(u"d", kElementWrite, 0, 0, d.Address()), S_OK);
    ASSERT_EQ(PutStream(d.Get(), u"x", "inner"), S_OK);
  }

  // Stream "x" of the file's storage "d" as the file holds it after every object's release.
  std::optional<std::string> FileX() {
    m_root = InterfaceRef<IStorage>();
    InterfaceRef<IStorage> root;
    EXPECT_EQ(Open("a.stg", kReadMode, &root), S_OK);
    InterfaceRef<IStorage> d;
    if (FAILED(root->OpenStorage(u"d", nullptr, kElementRead, nullptr, 0, d.Address()))) {
      return std::nullopt;
    }
    return GetStream(d.Get(), u"x");
  }

  InterfaceRef<IStorage> m_root;
};

// What a storage sees of stream c/y below it (the storages are opened to read).
std::optional<std::string> SeenIn(IStorage* storage, const OLECHAR* path_to_c) {
  InterfaceRef<IStorage> at;
  if (FAILED(storage->OpenStorage(path_to_c, nullptr, kElementRead, nullptr, 0, at.Address()))) {
    return std::nullopt;
  }
  return GetStream(at.Get(), u"y");
}

// root (direct) > a > b > c, each transacted: a write in c is seen through c at once, reaches b by
// c's Commit and no further, a by b's, the file by a's. A storage's view of a child is to be had
// only once the child is released (an element is open once).
TEST_F(TransactedStorageTest, ACommitPublishesIntoItsParentOnly) {
  for (const bool commit_a : {false, true}) {
    SCOPED_TRACE(commit_a ? "a commits" : "a is released without Commit");
    InterfaceRef<IStorage> a;
    InterfaceRef<IStorage> b;
    InterfaceRef<IStorage> c;
    ASSERT_EQ(OpenTransacted(m_root.Get(), u"d", &a), S_OK);
    ASSERT_EQ(a->CreateStorage(u"b", kTransacted | STGM_CREATE, 0, 0, b.Address()), S_OK);
    ASSERT_EQ(b->CreateStorage(u"c", kTransacted, 0, 0, c.Address()), S_OK);
    {
      InterfaceRef<IStream> y;
      ASSERT_EQ(c->CreateStream(u"y", kElementWrite, 0, 0, y.Address()), S_OK);
      ASSERT_EQ(WriteAll(y.Get(), "deep"), S_OK);
      LARGE_INTEGER zero{};
      ASSERT_EQ(y->Seek(zero, STREAM_SEEK_SET, nullptr), S_OK);
      EXPECT_EQ(ReadRest(y.Get()), "deep");  // its own writes at once
    }
    ASSERT_EQ(c->Commit(STGC_DEFAULT), S_OK);
    c = InterfaceRef<IStorage>();
    EXPECT_EQ(SeenIn(b.Get(), u"c"), "deep");
    ASSERT_EQ(b->Commit(STGC_DEFAULT), S_OK);
    b = InterfaceRef<IStorage>();
    InterfaceRef<IStorage> b_in_a;
    ASSERT_EQ(a->OpenStorage(u"b", nullptr, kElementRead, nullptr, 0, b_in_a.Address()), S_OK);
    EXPECT_EQ(SeenIn(b_in_a.Get(), u"c"), "deep");
    b_in_a = InterfaceRef<IStorage>();
    if (commit_a) {
      ASSERT_EQ(a->Commit(STGC_DEFAULT), S_OK);
    }
    a = InterfaceRef<IStorage>();

    InterfaceRef<IStorage> d;
    ASSERT_EQ(m_root->OpenStorage(u"d", nullptr, kElementRead, nullptr, 0, d.Address()), S_OK);
    if (!commit_a) {
      EXPECT_EQ(Names(d.Get()), std::vector<std::u16string>{u"x"});
      continue;
    }
    EXPECT_EQ(Names(d.Get()), (std::vector<std::u16string>{u"b", u"x"}));
    InterfaceRef<IStorage> b_in_file;
    ASSERT_EQ(d->OpenStorage(u"b", nullptr, kElementRead, nullptr, 0, b_in_file.Address()), S_OK);
    EXPECT_EQ(SeenIn(b_in_file.Get(), u"c"), "deep");
  }
}

// The transacted storage's class and state bits are part of its transaction too.
TEST_F(TransactedStorageTest, ClassAndStateBitsWaitForTheCommit) {
  InterfaceRef<IStorage> t;
  ASSERT_EQ(OpenTransacted(m_root.Get(), u"d", &t), S_OK);
  constexpr CLSID kClass = {0x12345678, 0x9abc, 0xdef0, {1, 2, 3, 4, 5, 6, 7, 8}};
  ASSERT_EQ(t->SetClass(kClass), S_OK);
  ASSERT_EQ(t->SetStateBits(0x5, 0xF), S_OK);
  const auto stat_of_d = [&] {
    STATSTG stat{};
    InterfaceRef<IEnumSTATSTG> elements;
    EXPECT_EQ(m_root->EnumElements(0, nullptr, 0, elements.Address()), S_OK);
    while (elements->Next(1, &stat, nullptr) == S_OK) {
      const bool d = std::u16string(stat.pwcsName) == u"d";
      CoTaskMemFree(stat.pwcsName);
      if (d) break;
    }
    return stat;
  };
  EXPECT_EQ(stat_of_d().grfStateBits, 0u);
  ASSERT_EQ(t->Commit(STGC_DEFAULT), S_OK);
  EXPECT_EQ(stat_of_d().clsid, kClass);
  EXPECT_EQ(stat_of_d().grfStateBits, 0x5u);
}

// Revert goes back to the parent's content; what was open below answers STG_E_REVERTED; the
// storage goes on and commits what it does after.
TEST_F(TransactedStorageTest, RevertThrowsAwayAndRevertsWhatIsOpenBelow) {
  InterfaceRef<IStorage> t;
  ASSERT_EQ(OpenTransacted(m_root.Get(), u"d", &t), S_OK);
  InterfaceRef<IStream> x;
  ASSERT_EQ(t->OpenStream(u"x", nullptr, kElementWrite, 0, x.Address()), S_OK);
  ASSERT_EQ(WriteAll(x.Get(), "changed"), S_OK);
  InterfaceRef<IStorage> inner;
  ASSERT_EQ(t->CreateStorage(u"inner", kElementWrite, 0, 0, inner.Address()), S_OK);

  ASSERT_EQ(t->Revert(), S_OK);
  EXPECT_EQ(WriteAll(x.Get(), "again"), STG_E_REVERTED);
  InterfaceRef<IStream> z;
  EXPECT_EQ(inner->CreateStream(u"z", kElementWrite, 0, 0, z.Address()), STG_E_REVERTED);
  EXPECT_EQ(Names(t.Get()), std::vector<std::u16string>{u"x"});
  EXPECT_EQ(GetStream(t.Get(), u"x"), "inner");

  ASSERT_EQ(PutStream(t.Get(), u"w", "after"), S_OK);
  ASSERT_EQ(t->Commit(STGC_DEFAULT), S_OK);
  t = InterfaceRef<IStorage>();
  x = InterfaceRef<IStream>();
  inner = InterfaceRef<IStorage>();
  EXPECT_EQ(FileX(), "inner");
}

// A release without Commit discards; destroying the storage above reverts it and everything open
// below it.
TEST_F(TransactedStorageTest, ReleaseDiscardsAndDestroyingAboveReverts) {
  {
    InterfaceRef<IStorage> t;
    ASSERT_EQ(OpenTransacted(m_root.Get(), u"d", &t), S_OK);
    ASSERT_EQ(PutStream(t.Get(), u"x", "lost"), S_OK);
    ASSERT_EQ(PutStream(t.Get(), u"gone", "never"), S_OK);
  }
  InterfaceRef<IStorage> t;
  ASSERT_EQ(OpenTransacted(m_root.Get(), u"d", &t), S_OK);
  EXPECT_EQ(Names(t.Get()), std::vector<std::u16string>{u"x"});
  EXPECT_EQ(GetStream(t.Get(), u"x"), "inner");

  InterfaceRef<IStorage> twice;
  EXPECT_EQ(OpenTransacted(m_root.Get(), u"d", &twice), STG_E_ACCESSDENIED);
  // What is open below t goes with it, a transacted storage two levels down too.
  InterfaceRef<IStream> x;
  ASSERT_EQ(t->OpenStream(u"x", nullptr, kElementWrite, 0, x.Address()), S_OK);
  InterfaceRef<IStorage> below;
  ASSERT_EQ(t->CreateStorage(u"below", kElementWrite, 0, 0, below.Address()), S_OK);
  InterfaceRef<IStorage> deeper;
  ASSERT_EQ(below->CreateStorage(u"deeper", kTransacted, 0, 0, deeper.Address()), S_OK);
  InterfaceRef<IStream> deepest;
  ASSERT_EQ(deeper->CreateStream(u"z", kElementWrite, 0, 0, deepest.Address()), S_OK);

  ASSERT_EQ(m_root->DestroyElement(u"d"), S_OK);
  EXPECT_EQ(t->Commit(STGC_DEFAULT), STG_E_REVERTED);
  EXPECT_EQ(PutStream(t.Get(), u"late", "x"), STG_E_REVERTED);
  EXPECT_EQ(WriteAll(x.Get(), "x"), STG_E_REVERTED);
  EXPECT_EQ(PutStream(below.Get(), u"z", "z"), STG_E_REVERTED);
  EXPECT_EQ(deeper->Commit(STGC_DEFAULT), STG_E_REVERTED);
  EXPECT_EQ(WriteAll(deepest.Get(), "z"), STG_E_REVERTED);
  t = InterfaceRef<IStorage>();
  EXPECT_EQ(FileX(), std::nullopt);
}

// A transacted storage released without Commit takes along what is still open in it, in each
// root mode: nothing written there could reach the file any more. So do the transacted storages
// in it, whose streams then answer STG_E_REVERTED too, also once the element is destroyed above.
TEST_F(TransactedStorageTest, WhatIsOpenInAReleasedTransactedStorageIsReverted) {
  m_root = InterfaceRef<IStorage>();
  // Direct last: its destroy is for good.
  for (const DWORD mode : {STGM_TRANSACTED | kWriteMode,
                           STGM_TRANSACTED | STGM_SHARE_DENY_NONE | STGM_READWRITE, kWriteMode}) {
    SCOPED_TRACE("mode " + std::to_string(mode));
    ASSERT_EQ(Open("a.stg", mode, &m_root), S_OK);
    InterfaceRef<IStream> x;
    InterfaceRef<IStream> s;
    {
      InterfaceRef<IStorage> t;
      ASSERT_EQ(OpenTransacted(m_root.Get(), u"d", &t), S_OK);
      ASSERT_EQ(t->OpenStream(u"x", nullptr, kElementWrite, 0, x.Address()), S_OK);
      InterfaceRef<IStorage> e;
      ASSERT_EQ(t->CreateStorage(u"e", kTransacted, 0, 0, e.Address()), S_OK);
      ASSERT_EQ(e->CreateStream(u"s", kElementWrite, 0, 0, s.Address()), S_OK);
      ASSERT_EQ(WriteAll(s.Get(), "s"), S_OK);
    }
    for (IStream* stream : {x.Get(), s.Get()}) {
      EXPECT_EQ(WriteAll(stream, "late"), STG_E_REVERTED);
      STATSTG stat{};
      EXPECT_EQ(stream->Stat(&stat, STATFLAG_NONAME), STG_E_REVERTED);
    }
    ASSERT_EQ(m_root->DestroyElement(u"d"), S_OK);
    for (IStream* stream : {x.Get(), s.Get()}) EXPECT_EQ(WriteAll(stream, "late"), STG_E_REVERTED);
    x = InterfaceRef<IStream>();
    s = InterfaceRef<IStream>();
    m_root = InterfaceRef<IStorage>();
  }
  EXPECT_EQ(FileX(), std::nullopt);
}

// A commit into a direct parent whose disk fails while the copy is written: the commit reports
// the failure and the parent's storage holds what it held, with nothing of the copy left.
class TransactedCommitFaultTest : public FaultTest {};

TEST_F(TransactedCommitFaultTest, AFailedCommitLeavesTheParentAsItWas) {
  Start(std::nullopt, Fault{});
  InterfaceRef<IStorage> root;
  ASSERT_EQ(StgCreateDocfile(u"/disk", kCreateMode, 0, root.Address()), S_OK);
  InterfaceRef<IStorage> d;
  ASSERT_EQ(root->CreateStorage(u"d", kElementWrite, 0, 0, d.Address()), S_OK);
  ASSERT_EQ(PutStream(d.Get(), u"x", "inner"), S_OK);
  d = InterfaceRef<IStorage>();
  ASSERT_EQ(root->Commit(STGC_DEFAULT), S_OK);

  InterfaceRef<IStorage> t;
  ASSERT_EQ(OpenTransacted(root.Get(), u"d", &t), S_OK);
  ASSERT_EQ(PutStream(t.Get(), u"x", "changed"), S_OK);
  // Large enough to be written to the disk's sectors as it is copied in.
  ASSERT_EQ(PutStream(t.Get(), u"big", std::string(std::size_t{64} * 1024, 'b')), S_OK);
  Disk().Inject({FaultKind::kWrite, 1, true, STG_E_MEDIUMFULL});
  EXPECT_EQ(t->Commit(STGC_DEFAULT), STG_E_MEDIUMFULL);
  ASSERT_TRUE(Struck());

  EXPECT_EQ(Names(root.Get()), std::vector<std::u16string>{u"d"});
  t = InterfaceRef<IStorage>();
  ASSERT_EQ(root->OpenStorage(u"d", nullptr, kElementRead, nullptr, 0, d.Address()), S_OK);
  EXPECT_EQ(Names(d.Get()), std::vector<std::u16string>{u"x"});
  EXPECT_EQ(GetStream(d.Get(), u"x"), "inner");
}

constexpr DWORD kShared = STGM_TRANSACTED | STGM_SHARE_DENY_NONE | STGM_READWRITE;

// A copy or move into the source itself or a storage below it is refused however the storages
// between them are opened: a transacted storage works on a scratch of its own, and what is open
// in that scratch is still below the storages above it. A chain of storages l1 > l2 > ... below
// the root, each direct or transacted, and each level k holding stream sk.
TEST_F(TransactedStorageTest, ACopyIntoItselfIsRefusedThroughTransactedStorages) {
  constexpr DWORD kTransactedRoot = STGM_CREATE | STGM_TRANSACTED | kWriteMode;
  constexpr DWORD kSharedRoot =
      STGM_CREATE | STGM_TRANSACTED | STGM_SHARE_DENY_NONE | STGM_READWRITE;
  struct Case {
    const char* what;
    DWORD root;
    std::vector<bool> transacted;  // per level below the root
  };
  const Case kCases[] = {
      {"direct in transacted", kCreateMode, {true, false}},
      {"transacted in transacted", kCreateMode, {true, true}},
      {"transacted in direct", kCreateMode, {false, true}},
      {"deep", kCreateMode, {true, false, true}},
      {"transacted root", kTransactedRoot, {false, true}},
      {"transacted in a transacted root", kTransactedRoot, {true}},
      {"shared root", kSharedRoot, {true, false}},
  };
  const auto name = [](const char* prefix, std::size_t level) {
    return Utf16(prefix + std::to_string(level));
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    std::vector<InterfaceRef<IStorage>> chain(c.transacted.size() + 1);
    ASSERT_EQ(Create("chain.stg", &chain[0], c.root), S_OK);
    for (std::size_t k = 0; k < chain.size(); ++k) {
      ASSERT_EQ(PutStream(chain[k].Get(), name("s", k).c_str(), "level"), S_OK);
      if (k + 1 == chain.size()) break;
      const DWORD mode = c.transacted[k] ? kTransacted : kElementWrite;
      ASSERT_EQ(
          chain[k]->CreateStorage(name("l", k + 1).c_str(), mode, 0, 0, chain[k + 1].Address()),
          S_OK);
    }
    for (std::size_t from = 0; from < chain.size(); ++from) {
      for (std::size_t to = from; to < chain.size(); ++to) {
        SCOPED_TRACE(std::to_string(from) + " into " + std::to_string(to));
        EXPECT_EQ(chain[from]->CopyTo(0, nullptr, nullptr, chain[to].Get()), STG_E_ACCESSDENIED);
        if (to == from) continue;
        for (const DWORD flags : {kMoveMove, kMoveCopy}) {
          EXPECT_EQ(
              chain[from]->MoveElementTo(name("l", from + 1).c_str(), chain[to].Get(), u"x", flags),
              STG_E_ACCESSDENIED);
        }
      }
    }
    // What is not the storage's own output goes down the chain as ever.
    ASSERT_EQ(chain[0]->MoveElementTo(u"s0", chain.back().Get(), u"moved", kMoveCopy), S_OK);
    for (std::size_t k = chain.size(); k-- > 0;) ASSERT_EQ(chain[k]->Commit(STGC_DEFAULT), S_OK);
    chain.clear();

    InterfaceRef<IStorage> at;
    ASSERT_EQ(Open("chain.stg", kReadMode, &at), S_OK);
    for (std::size_t k = 0;; ++k) {
      EXPECT_EQ(GetStream(at.Get(), name("s", k).c_str()), "level");
      std::vector<std::u16string> expected = {name("s", k)};
      if (k == c.transacted.size()) {
        expected.emplace_back(u"moved");  // the enumerator's order: shorter names first
        EXPECT_EQ(Names(at.Get()), expected);
        break;
      }
      expected.insert(expected.begin(), name("l", k + 1));
      EXPECT_EQ(Names(at.Get()), expected);
      InterfaceRef<IStorage> below;
      ASSERT_EQ(at->OpenStorage(name("l", k + 1).c_str(), nullptr, kElementRead, nullptr, 0,
                                below.Address()),
                S_OK);
      at = below;
    }
  }
}

// Two sessions share the file transacted (and a viewer reads it so): each works on the file as of
// its open, a commit under STGC_ONLYIFCURRENT fails once the other committed in between, a plain
// one overwrites, and the file holds the last committed session's tree.
TEST_F(TransactedStorageTest, SharedSessionsWorkOnSnapshotsAndCommitOverEachOther) {
  m_root = InterfaceRef<IStorage>();
  InterfaceRef<IStorage> one;
  InterfaceRef<IStorage> two;
  InterfaceRef<IStorage> viewer;
  ASSERT_EQ(Open("a.stg", kShared, &one), S_OK);
  ASSERT_EQ(Open("a.stg", kShared, &two), S_OK);
  ASSERT_EQ(Open("a.stg", STGM_TRANSACTED | STGM_SHARE_DENY_NONE | STGM_READ, &viewer), S_OK);
  // Nobody else's direct open comes in beside them.
  InterfaceRef<IStorage> direct;
  EXPECT_EQ(Open("a.stg", kReadMode, &direct), STG_E_SHAREVIOLATION);

  ASSERT_EQ(PutStream(one.Get(), u"a", "one"), S_OK);
  ASSERT_EQ(PutStream(two.Get(), u"b", "two"), S_OK);
  EXPECT_EQ(PutStream(viewer.Get(), u"v", "no"), STG_E_ACCESSDENIED);
  ASSERT_EQ(one->Commit(STGC_DEFAULT), S_OK);
  EXPECT_EQ(Names(two.Get()), (std::vector<std::u16string>{u"b", u"d", u"s"}));
  EXPECT_EQ(Names(viewer.Get()), (std::vector<std::u16string>{u"d", u"s"}));

  EXPECT_EQ(two->Commit(STGC_ONLYIFCURRENT), STG_E_NOTCURRENT);
  EXPECT_EQ(one->Commit(STGC_ONLYIFCURRENT), S_OK);  // its own commit left it current
  ASSERT_EQ(two->Commit(STGC_DEFAULT), S_OK);
  ASSERT_EQ(PutStream(one.Get(), u"c", "late"), S_OK);
  EXPECT_EQ(one->Commit(STGC_ONLYIFCURRENT), STG_E_NOTCURRENT);
  // Revert takes the file as it is now: two's tree, and current again.
  ASSERT_EQ(one->Revert(), S_OK);
  EXPECT_EQ(Names(one.Get()), (std::vector<std::u16string>{u"b", u"d", u"s"}));
  ASSERT_EQ(PutStream(one.Get(), u"c", "late"), S_OK);
  ASSERT_EQ(one->Commit(STGC_ONLYIFCURRENT), S_OK);
  // A release without Commit changes nothing.
  ASSERT_EQ(PutStream(two.Get(), u"lost", "x"), S_OK);
  one = InterfaceRef<IStorage>();
  two = InterfaceRef<IStorage>();
  viewer = InterfaceRef<IStorage>();

  ASSERT_EQ(Open("a.stg", kReadMode, &m_root), S_OK);
  EXPECT_EQ(Names(m_root.Get()), (std::vector<std::u16string>{u"b", u"c", u"d", u"s"}));
  EXPECT_EQ(GetStream(m_root.Get(), u"c"), "late");
  EXPECT_EQ(FileX(), "inner");
}

// A write to the file that no open of this process made (here the file system's times moved, as
// another process's write moves them) makes a session not current either.
TEST_F(TransactedStorageTest, AChangeByAnotherProcessMakesASessionNotCurrent) {
  m_root = InterfaceRef<IStorage>();
  InterfaceRef<IStorage> session;
  ASSERT_EQ(Open("a.stg", kShared, &session), S_OK);
  ASSERT_EQ(PutStream(session.Get(), u"a", "mine"), S_OK);
  const auto path = std::filesystem::path(HostPathOf("a.stg"));
  std::filesystem::last_write_time(path,
                                   std::filesystem::last_write_time(path) - std::chrono::hours(1));
  EXPECT_EQ(session->Commit(STGC_ONLYIFCURRENT), STG_E_NOTCURRENT);
  EXPECT_EQ(session->Commit(STGC_OVERWRITE), S_OK);
}

// A new file made shared transacted holds nothing until its session commits.
TEST_F(TransactedStorageTest, ASharedNewFileHoldsWhatItsSessionCommits) {
  InterfaceRef<IStorage> made;
  ASSERT_EQ(Create("new.stg", &made, STGM_CREATE | kShared), S_OK);
  ASSERT_EQ(PutStream(made.Get(), u"n", "new"), S_OK);
  {
    InterfaceRef<IStorage> other;
    ASSERT_EQ(Open("new.stg", kShared, &other), S_OK);
    EXPECT_EQ(Names(other.Get()), std::vector<std::u16string>{});
  }
  ASSERT_EQ(made->Commit(STGC_DEFAULT), S_OK);
  made = InterfaceRef<IStorage>();
  ASSERT_EQ(Open("new.stg", kReadMode, &made), S_OK);
  EXPECT_EQ(GetStream(made.Get(), u"n"), "new");
}

// A shared session's commit whose writes fail leaves the file as it was.
TEST_F(TransactedCommitFaultTest, AFailedSharedCommitLeavesTheFileAsItWas) {
  Start(std::nullopt, Fault{});
  {
    InterfaceRef<IStorage> root;
    ASSERT_EQ(StgCreateDocfile(u"/disk", kCreateMode, 0, root.Address()), S_OK);
    ASSERT_EQ(PutStream(root.Get(), u"s", "before"), S_OK);
  }
  const std::optional<Contents> before = Now();
  ASSERT_TRUE(before.has_value());
  InterfaceRef<IStorage> session;
  ASSERT_EQ(StgOpenStorage(u"/disk", nullptr, kShared, nullptr, 0, session.Address()), S_OK);
  ASSERT_EQ(PutStream(session.Get(), u"s", std::string(std::size_t{64} * 1024, 'a')), S_OK);
  for (const FaultKind kind : {FaultKind::kWrite, FaultKind::kSync}) {
    SCOPED_TRACE(KindName(kind));
    Disk().Inject({kind, 1, false, STG_E_MEDIUMFULL});
    EXPECT_EQ(session->Commit(STGC_DEFAULT), STG_E_MEDIUMFULL);
    EXPECT_TRUE(Same(Now(), before));
  }
  // The session itself is whole: once the disk works again, its commit goes through.
  Disk().Inject(Fault{});
  ASSERT_EQ(session->Commit(STGC_DEFAULT), S_OK);
  session = InterfaceRef<IStorage>();
  const std::optional<Contents> after = Now();
  ASSERT_TRUE(after.has_value());
  EXPECT_EQ(after->at(u"s").size(), 64u * 1024);
}

}  // namespace
}  // namespace morvanite::testing
