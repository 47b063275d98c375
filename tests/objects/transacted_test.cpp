// The transacted root where nobody else can write the file: its changes reach the file only by
// its Commit, Revert and a release without Commit go back to the last commit, and what was open
// below it is reverted; its direct children and streams are part of its transaction.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/objects/objects_fixture.h"
#include "tests/support/fault_fixture.h"

namespace morvanite::testing {
namespace {

namespace fs = std::filesystem;

constexpr DWORD kTransactedOpen =
    STGM_TRANSACTED | STGM_NOSCRATCH | STGM_SHARE_DENY_WRITE | STGM_READWRITE;
constexpr DWORD kTransactedCreate =
    STGM_TRANSACTED | STGM_CREATE | STGM_SHARE_DENY_WRITE | STGM_READWRITE;

class TransactedTest : public StgTest {
 protected:
  // A committed file with stream "s" ("old", and a large stream "big") and storage "d" holding
  // stream "t".
  void MakeFile() {
    InterfaceRef<IStorage> root;
    ASSERT_EQ(Create("file.stg", &root), S_OK);
    ASSERT_EQ(PutStream(root.Get(), OLESTR("s"), "old"), S_OK);
    ASSERT_EQ(PutStream(root.Get(), OLESTR("big"), std::string(20000, 'b')), S_OK);
    InterfaceRef<IStorage> d;
    ASSERT_EQ(root->CreateStorage(OLESTR("d"), kElementWrite, 0, 0, d.Address()), S_OK);
    ASSERT_EQ(PutStream(d.Get(), OLESTR("t"), "inner"), S_OK);
  }
  std::uintmax_t FileSize() const { return fs::file_size(HostPathOf("file.stg")); }
  // The file's streams as a reader finds them: s, big's length, d/t and the marker "n".
  std::string Contents() {
    InterfaceRef<IStorage> root;
    if (Open("file.stg", kReadMode, &root) != S_OK) return "unreadable";
    std::string out = GetStream(root.Get(), OLESTR("s")).value_or("-");
    out += " " + std::to_string(GetStream(root.Get(), OLESTR("big")).value_or("").size());
    InterfaceRef<IStorage> d;
    out += " " +
           (root->OpenStorage(OLESTR("d"), nullptr, kElementRead, nullptr, 0, d.Address()) == S_OK
                ? GetStream(d.Get(), OLESTR("t")).value_or("-")
                : std::string("no d"));
    out += " " + GetStream(root.Get(), OLESTR("n")).value_or("-");
    return out;
  }
};

TEST_F(TransactedTest, OnlyCommitsReachTheFile) {
  MakeFile();
  const std::string before = Contents();
  ASSERT_EQ(before, "old 20000 inner -");
  std::uintmax_t committed_size = 0;
  {
    InterfaceRef<IStorage> root;
    ASSERT_EQ(Open("file.stg", kTransactedOpen, &root), S_OK);
    ASSERT_EQ(PutStream(root.Get(), OLESTR("s"), "first"), S_OK);
    EXPECT_EQ(GetStream(root.Get(), OLESTR("s")), "first");  // its own writes, at once
    ASSERT_EQ(root->Commit(STGC_DEFAULT), S_OK);
    committed_size = FileSize();
    // Changes after the commit, some of them growing the file, are lost with the release.
    ASSERT_EQ(PutStream(root.Get(), OLESTR("s"), "second"), S_OK);
    ASSERT_EQ(PutStream(root.Get(), OLESTR("n"), std::string(300000, 'n')), S_OK);
    ASSERT_EQ(root->DestroyElement(OLESTR("big")), S_OK);
    ASSERT_EQ(root->DestroyElement(OLESTR("d")), S_OK);
    EXPECT_GT(FileSize(), committed_size);
  }
  EXPECT_EQ(Contents(), "first 20000 inner -");
  // What the lost changes wrote past the committed end is given back.
  EXPECT_EQ(FileSize(), committed_size);
}

TEST_F(TransactedTest, ANewFileKeepsOnlyWhatWasCommitted) {
  {
    InterfaceRef<IStorage> root;
    ASSERT_EQ(Create("file.stg", &root, kTransactedCreate), S_OK);
    ASSERT_EQ(PutStream(root.Get(), OLESTR("s"), "kept"), S_OK);
    ASSERT_EQ(root->Commit(STGC_DANGEROUSLYCOMMITMERELYTODISKCACHE), S_OK);
    ASSERT_EQ(PutStream(root.Get(), OLESTR("n"), "lost"), S_OK);
  }
  EXPECT_EQ(Contents(), "kept 0 no d -");
}

TEST_F(TransactedTest, RevertGoesBackAndRevertsWhatIsOpen) {
  MakeFile();
  InterfaceRef<IStorage> root;
  ASSERT_EQ(Open("file.stg", kTransactedOpen, &root), S_OK);
  InterfaceRef<IStream> s;
  ASSERT_EQ(root->OpenStream(OLESTR("s"), nullptr, kElementWrite, 0, s.Address()), S_OK);
  ASSERT_EQ(WriteAll(s.Get(), "changed"), S_OK);
  InterfaceRef<IStorage> d;
  ASSERT_EQ(root->OpenStorage(OLESTR("d"), nullptr, kElementWrite, nullptr, 0, d.Address()), S_OK);
  ASSERT_EQ(PutStream(d.Get(), OLESTR("t"), "changed too"), S_OK);
  ASSERT_EQ(PutStream(root.Get(), OLESTR("n"), std::string(100000, 'n')), S_OK);
  const std::uintmax_t grown = FileSize();

  ASSERT_EQ(root->Revert(), S_OK);
  STATSTG stat{};
  EXPECT_EQ(s->Stat(&stat, STATFLAG_NONAME), STG_E_REVERTED);
  EXPECT_EQ(WriteAll(s.Get(), "x"), STG_E_REVERTED);
  EXPECT_EQ(d->Stat(&stat, STATFLAG_NONAME), STG_E_REVERTED);
  EXPECT_LT(FileSize(), grown);
  // The root reads the committed state and goes on from it.
  EXPECT_EQ(GetStream(root.Get(), OLESTR("s")), "old");
  EXPECT_EQ(GetStream(root.Get(), OLESTR("n")), std::nullopt);
  InterfaceRef<IStorage> d2;
  ASSERT_EQ(root->OpenStorage(OLESTR("d"), nullptr, kElementWrite, nullptr, 0, d2.Address()), S_OK);
  EXPECT_EQ(GetStream(d2.Get(), OLESTR("t")), "inner");
  d2.Reset();
  ASSERT_EQ(PutStream(root.Get(), OLESTR("n"), "after"), S_OK);
  ASSERT_EQ(root->Commit(STGC_DEFAULT), S_OK);
  ASSERT_EQ(PutStream(root.Get(), OLESTR("s"), "lost"), S_OK);
  ASSERT_EQ(root->Revert(), S_OK);
  s.Reset();
  d.Reset();
  root.Reset();
  EXPECT_EQ(Contents(), "old 20000 inner after");
}

// Transacted storages open below the root are reverted with it, and so is everything open in
// them, however deep.
TEST_F(TransactedTest, RevertReachesBelowTransactedStorages) {
  MakeFile();
  InterfaceRef<IStorage> root;
  ASSERT_EQ(Open("file.stg", kTransactedOpen, &root), S_OK);
  constexpr DWORD kTransactedChild = STGM_TRANSACTED | kElementWrite;
  InterfaceRef<IStorage> d;
  ASSERT_EQ(root->OpenStorage(OLESTR("d"), nullptr, kTransactedChild, nullptr, 0, d.Address()),
            S_OK);
  InterfaceRef<IStorage> e;
  ASSERT_EQ(d->CreateStorage(OLESTR("e"), kTransactedChild, 0, 0, e.Address()), S_OK);
  InterfaceRef<IStream> s;
  ASSERT_EQ(e->CreateStream(OLESTR("s"), kElementWrite, 0, 0, s.Address()), S_OK);
  ASSERT_EQ(root->Revert(), S_OK);
  STATSTG stat{};
  EXPECT_EQ(d->Stat(&stat, STATFLAG_NONAME), STG_E_REVERTED);
  EXPECT_EQ(e->Stat(&stat, STATFLAG_NONAME), STG_E_REVERTED);
  EXPECT_EQ(WriteAll(s.Get(), "x"), STG_E_REVERTED);
  InterfaceRef<IStream> more;
  EXPECT_EQ(e->CreateStream(OLESTR("t"), kElementWrite, 0, 0, more.Address()), STG_E_REVERTED);
}

// Nobody is left to commit what stays open below a root released without Commit: it is reverted.
TEST_F(TransactedTest, AReleaseWithoutCommitRevertsWhatIsOpenBelow) {
  MakeFile();
  InterfaceRef<IStream> s;
  InterfaceRef<IStorage> d;
  InterfaceRef<IStream> t;
  {
    InterfaceRef<IStorage> root;
    ASSERT_EQ(Open("file.stg", kTransactedOpen, &root), S_OK);
    ASSERT_EQ(root->OpenStream(OLESTR("s"), nullptr, kElementWrite, 0, s.Address()), S_OK);
    ASSERT_EQ(root->OpenStorage(OLESTR("d"), nullptr, kElementWrite, nullptr, 0, d.Address()),
              S_OK);
    ASSERT_EQ(d->OpenStream(OLESTR("t"), nullptr, kElementWrite, 0, t.Address()), S_OK);
  }
  EXPECT_EQ(WriteAll(s.Get(), "x"), STG_E_REVERTED);
  EXPECT_EQ(WriteAll(t.Get(), "x"), STG_E_REVERTED);
  STATSTG stat{};
  EXPECT_EQ(d->Stat(&stat, STATFLAG_NONAME), STG_E_REVERTED);
  s = InterfaceRef<IStream>();
  t = InterfaceRef<IStream>();
  d = InterfaceRef<IStorage>();
  EXPECT_EQ(Contents(), "old 20000 inner -");
}

TEST_F(TransactedTest, ChildrenAndStreamsCommitIntoTheRootsTransaction) {
  MakeFile();
  {
    InterfaceRef<IStorage> root;
    ASSERT_EQ(Open("file.stg", kTransactedOpen, &root), S_OK);
    InterfaceRef<IStorage> d;
    ASSERT_EQ(root->OpenStorage(OLESTR("d"), nullptr, kElementWrite, nullptr, 0, d.Address()),
              S_OK);
    ASSERT_EQ(PutStream(d.Get(), OLESTR("t"), "child"), S_OK);
    EXPECT_EQ(d->Commit(STGC_DEFAULT), S_OK);
    EXPECT_EQ(d->Revert(), S_OK);  // direct: nothing of its own to undo
    EXPECT_EQ(GetStream(d.Get(), OLESTR("t")), "child");
    InterfaceRef<IStream> s;
    ASSERT_EQ(root->OpenStream(OLESTR("s"), nullptr, kElementWrite, 0, s.Address()), S_OK);
    ASSERT_EQ(WriteAll(s.Get(), "new"), S_OK);
    EXPECT_EQ(s->Commit(STGC_DEFAULT), S_OK);
  }
  EXPECT_EQ(Contents(), "old 20000 inner -");
}

TEST_F(TransactedTest, EveryCommitFlagCommits) {
  MakeFile();
  constexpr DWORD kFlags[] = {STGC_DEFAULT, STGC_OVERWRITE, STGC_ONLYIFCURRENT,
                              STGC_DANGEROUSLYCOMMITMERELYTODISKCACHE, STGC_CONSOLIDATE};
  for (const DWORD flags : kFlags) {
    {
      InterfaceRef<IStorage> root;
      ASSERT_EQ(Open("file.stg", kTransactedOpen, &root), S_OK);
      ASSERT_EQ(PutStream(root.Get(), OLESTR("n"), "flag " + std::to_string(flags)), S_OK);
      EXPECT_EQ(root->Commit(flags), S_OK);
      EXPECT_EQ(root->Commit(0x10), STG_E_INVALIDFLAG);
    }
    EXPECT_EQ(Contents(), "old 20000 inner flag " + std::to_string(flags)) << flags;
  }
}

TEST_F(TransactedTest, AConsolidatingCommitMovesTheDataDownAndCutsTheFile) {
  MakeFile();
  InterfaceRef<IStorage> root;
  ASSERT_EQ(Open("file.stg", kTransactedOpen, &root), S_OK);
  ASSERT_EQ(PutStream(root.Get(), OLESTR("gap"), std::string(200000, 'g')), S_OK);
  ASSERT_EQ(PutStream(root.Get(), OLESTR("n"), std::string(150000, 'n')), S_OK);
  ASSERT_EQ(root->Commit(STGC_DEFAULT), S_OK);
  const std::uintmax_t full = FileSize();
  // The gap's sectors become free below the data written after them: an ordinary commit cannot
  // give them back.
  ASSERT_EQ(root->DestroyElement(OLESTR("gap")), S_OK);
  ASSERT_EQ(root->Commit(STGC_DEFAULT), S_OK);
  EXPECT_GT(FileSize(), full - 100000);
  // An open stream above the gap moves too, and reads and writes on where its data went.
  InterfaceRef<IStream> open;
  ASSERT_EQ(root->OpenStream(OLESTR("n"), nullptr, kElementWrite, 0, open.Address()), S_OK);
  ASSERT_EQ(root->Commit(STGC_CONSOLIDATE), S_OK);
  EXPECT_LT(FileSize(), full - 190000);
  EXPECT_EQ(ReadRest(open.Get()), std::string(150000, 'n'));
  ASSERT_EQ(WriteAll(open.Get(), "more"), S_OK);
  open.Reset();
  ASSERT_EQ(root->Commit(STGC_DEFAULT), S_OK);
  root.Reset();
  EXPECT_EQ(Contents(), "old 20000 inner " + std::string(150000, 'n') + "more");
}

TEST_F(TransactedTest, AReaderHasNothingToCommit) {
  MakeFile();
  InterfaceRef<IStorage> root;
  ASSERT_EQ(Open("file.stg", STGM_TRANSACTED | kReadMode, &root), S_OK);
  InterfaceRef<IStream> s;
  EXPECT_EQ(root->CreateStream(OLESTR("n"), kElementWrite, 0, 0, s.Address()), STG_E_ACCESSDENIED);
  EXPECT_EQ(root->Commit(STGC_DEFAULT), STG_E_ACCESSDENIED);
  EXPECT_EQ(root->Revert(), S_OK);
  EXPECT_EQ(GetStream(root.Get(), OLESTR("s")), "old");
}

TEST_F(TransactedTest, APriorityStorageKeepsWritersOutAndHandsOverTheFile) {
  MakeFile();
  IStorage* priority = nullptr;
  ASSERT_EQ(StgOpenStorage(PathOf("file.stg").c_str(), nullptr,
                           STGM_PRIORITY | STGM_READ | STGM_SHARE_DENY_NONE, nullptr, 0, &priority),
            S_OK);
  EXPECT_EQ(GetStream(priority, OLESTR("s")), "old");
  {
    InterfaceRef<IStorage> writer;
    EXPECT_EQ(Open("file.stg", kTransactedOpen, &writer), STG_E_SHAREVIOLATION);
  }
  // The open takes the priority storage's reference and opens its file, without a name.
  InterfaceRef<IStorage> root;
  ASSERT_EQ(StgOpenStorage(nullptr, priority, kTransactedOpen, nullptr, 0, root.Address()), S_OK);
  ASSERT_EQ(PutStream(root.Get(), OLESTR("n"), "handed"), S_OK);
  ASSERT_EQ(root->Commit(STGC_DEFAULT), S_OK);
  root.Reset();
  EXPECT_EQ(Contents(), "old 20000 inner handed");

  // A priority storage that names no file (one on a lockbytes) hands over none: the name given
  // is opened, and without one there is nothing to open.
  for (const bool named : {true, false}) {
    InterfaceRef<ILockBytes> bytes;
    ASSERT_EQ(CreateILockBytesOnHGlobal(nullptr, TRUE, bytes.Address()), S_OK);
    IStorage* unnamed = nullptr;
    ASSERT_EQ(StgCreateDocfileOnILockBytes(
                  bytes.Get(), STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, &unnamed),
              S_OK);
    InterfaceRef<IStorage> opened;
    EXPECT_EQ(StgOpenStorage(named ? PathOf("file.stg").c_str() : nullptr, unnamed, kReadMode,
                             nullptr, 0, opened.Address()),
              named ? S_OK : STG_E_INVALIDNAME);
  }
}

TEST_F(TransactedTest, ExcludedElementsAreEmptiedInTheTransactionOnly) {
  MakeFile();
  std::u16string s = u"s";
  std::u16string d = u"d";
  std::u16string missing = u"missing";
  OLECHAR* names[] = {s.data(), d.data(), missing.data(), nullptr};
  const auto open = [&](DWORD mode, InterfaceRef<IStorage>* root) {
    return StgOpenStorage(PathOf("file.stg").c_str(), nullptr, mode, names, 0, root->Address());
  };
  {
    InterfaceRef<IStorage> root;
    ASSERT_EQ(open(kTransactedOpen, &root), S_OK);
    EXPECT_EQ(GetStream(root.Get(), OLESTR("s")), "");
    InterfaceRef<IStorage> child;
    ASSERT_EQ(root->OpenStorage(OLESTR("d"), nullptr, kElementRead, nullptr, 0, child.Address()),
              S_OK);
    EXPECT_EQ(GetStream(child.Get(), OLESTR("t")), std::nullopt);
    EXPECT_EQ(GetStream(root.Get(), OLESTR("big")), std::string(20000, 'b'));
  }
  // Released without a commit: the file never saw the exclusion.
  EXPECT_EQ(Contents(), "old 20000 inner -");
  // Where the emptied elements would have nowhere to wait for a commit, the list is refused.
  for (const DWORD mode : {kWriteMode, STGM_TRANSACTED | kReadMode}) {
    InterfaceRef<IStorage> root;
    EXPECT_EQ(open(mode, &root), STG_E_INVALIDPARAMETER) << mode;
    EXPECT_FALSE(root);
  }
  {
    InterfaceRef<IStorage> root;
    ASSERT_EQ(open(kTransactedOpen, &root), S_OK);
    ASSERT_EQ(root->Commit(STGC_DEFAULT), S_OK);
  }
  EXPECT_EQ(Contents(), " 20000 - -");  // s empty, d without t
}

// A failed commit of a transacted root leaves its transaction pending, as Windows does: the file
// stays as of the last commit, the session keeps what it changed, and once the disk has room
// again the next Commit saves it. The fault strikes each write and each sync of the commit.
class TransactedCommitRetryTest : public FaultTest {
 protected:
  // A committed file with stream "s" and storage "d" holding stream "t".
  std::vector<std::byte> Committed() {
    Start(std::nullopt, Fault{});
    {
      InterfaceRef<IStorage> root;
      EXPECT_EQ(StgCreateDocfile(u"/disk", kCreateMode, 0, root.Address()), S_OK);
      EXPECT_EQ(PutStream(root.Get(), u"s", "old"), S_OK);
      InterfaceRef<IStorage> d;
      EXPECT_EQ(root->CreateStorage(u"d", kElementWrite, 0, 0, d.Address()), S_OK);
      EXPECT_EQ(PutStream(d.Get(), u"t", "inner"), S_OK);
    }
    return Disk().bytes;
  }
  // The user's unsaved work: a large new stream, a small one below d, and s rewritten.
  static void Work(IStorage* root) {
    EXPECT_EQ(PutStream(root, u"doc", std::string(20000, 'd')), S_OK);
    EXPECT_EQ(PutStream(root, u"s", "new"), S_OK);
    InterfaceRef<IStorage> d;
    EXPECT_EQ(root->OpenStorage(u"d", nullptr, kElementWrite, nullptr, 0, d.Address()), S_OK);
    EXPECT_EQ(PutStream(d.Get(), u"u", "added"), S_OK);
  }
};

TEST_F(TransactedCommitRetryTest, AFailedCommitIsSavedByTheNextOne) {
  const std::vector<std::byte> base = Committed();
  for (const DWORD mode : {kTransactedOpen, STGM_TRANSACTED | kWriteMode}) {
    SCOPED_TRACE(::testing::Message() << "mode " << std::hex << mode);
    // The commit without faults: what the file then holds, and the calls it makes.
    Start(base, Fault{});
    const std::optional<Contents> before = Now();
    int writes = 0;
    int syncs = 0;
    {
      InterfaceRef<IStorage> root;
      ASSERT_EQ(StgOpenStorage(u"/disk", nullptr, mode, nullptr, 0, root.Address()), S_OK);
      Work(root.Get());
      Disk().Inject(Fault{});
      ASSERT_EQ(root->Commit(STGC_DEFAULT), S_OK);
      writes = Disk().Calls(FaultKind::kWrite);
      syncs = Disk().Calls(FaultKind::kSync);
    }
    const std::optional<Contents> saved = Now();
    ASSERT_FALSE(Same(before, saved));
    std::vector<Fault> faults;
    for (int k = 1; k <= writes; ++k)
      faults.push_back({FaultKind::kWrite, k, false, STG_E_MEDIUMFULL});
    for (int k = 1; k <= syncs; ++k)
      faults.push_back({FaultKind::kSync, k, false, STG_E_MEDIUMFULL});
    for (const Fault& fault : faults) {
      SCOPED_TRACE(Describe(fault));
      Start(base, Fault{});
      InterfaceRef<IStorage> root;
      ASSERT_EQ(StgOpenStorage(u"/disk", nullptr, mode, nullptr, 0, root.Address()), S_OK);
      Work(root.Get());
      Disk().Inject(fault);
      const HRESULT first = root->Commit(STGC_DEFAULT);
      ASSERT_TRUE(Struck());
      if (FAILED(first)) {
        EXPECT_EQ(first, STG_E_MEDIUMFULL);
        EXPECT_TRUE(Same(Now(), before)) << "the file is as of the last commit";
        EXPECT_EQ(GetStream(root.Get(), u"doc"), std::string(20000, 'd'))
            << "the session keeps its work";
      }
      Disk().Inject(Fault{});
      ASSERT_EQ(root->Commit(STGC_DEFAULT), S_OK) << "the disk has room again: the commit saves";
      EXPECT_TRUE(Same(Now(), saved));
      // The session goes on: a later change commits too, and the release keeps both.
      ASSERT_EQ(PutStream(root.Get(), u"later", "x"), S_OK);
      ASSERT_EQ(root->Commit(STGC_DEFAULT), S_OK);
      root = InterfaceRef<IStorage>();
      std::optional<Contents> last = saved;
      (*last)[u"later"] = {std::byte{'x'}};
      EXPECT_TRUE(Same(Now(), last));
      EXPECT_EQ(CheckBytes(Disk().bytes), "");
    }
  }
}

}  // namespace
}  // namespace morvanite::testing
