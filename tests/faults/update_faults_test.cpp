// An update of a file with other content (one stream replaced, one grown past the mini-stream
// cutoff, one destroyed, then a commit) with each of its calls of each kind (open, read, write,
// sync, size, truncate) failed in turn, once and from then on. The caller stops at the first
// failure and releases everything, as a careful program does. The call whose I/O failed never
// reports success, nothing stays open, and the file holds either its last committed state or the
// new one, every element the update did not touch byte-identical. Once on a small file, and once
// on one large enough that the FAT needs DIFAT sectors, where the update also rewrites the end of
// its largest stream, so that FAT sectors the DIFAT lists change. And once through a transacted
// root, where changes thrown away by Revert come before the update. Then sessions of transacted
// storages, whose release discards what no commit took, with their calls failed the same way: one
// with a transacted storage two deep inside the transacted root (commits at each level, reverts),
// and one of two shared openers, the second committing in between (so that the first's commit
// only if current is refused, and its default commit overwrites). Each ends in exactly the state
// of its last commit that reported success.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "frame/interface_ref.h"
#include "platform/com.h"
#include "tests/support/engine_helpers.h"
#include "tests/support/fault_fixture.h"
#include "tests/support/storage_api.h"

namespace morvanite::testing {
namespace {

constexpr const OLECHAR* kPath = OLESTR("/faults/update.stg");

// Past the 109 FAT sectors the header lists (109 * 128 sectors of 512 bytes, about 6.8 MiB).
constexpr std::size_t kHugeSize = std::size_t{8} << 20;
constexpr std::size_t kHugeRewrite = kHugeSize - 5000;  // where the update rewrites it
constexpr std::size_t kHugeTail = 20000;                // how much it writes there

class UpdateFaultTest : public FaultTest {
 protected:
  // The file before the update, committed; a huge stream as well with m_large.
  void MakeBase() {
    Start(std::nullopt, {});
    InterfaceRef<IStorage> root;
    ASSERT_EQ(StgCreateDocfile(kPath, STGM_CREATE | kWriteMode, 0, root.Address()), S_OK);
    const auto put = [](IStorage* storage, const OLECHAR* name, std::size_t size, unsigned seed) {
      InterfaceRef<IStream> stream;
      ASSERT_EQ(storage->CreateStream(name, STGM_CREATE | kElementWrite, 0, 0, stream.Address()),
                S_OK);
      ASSERT_EQ(WriteAll(stream.Get(), Pattern(size, seed)), S_OK);
    };
    put(root.Get(), u"replaced", 2000, 1);
    put(root.Get(), u"grown", 1000, 2);
    put(root.Get(), u"destroyed", 6000, 3);
    put(root.Get(), u"small", 300, 4);
    put(root.Get(), u"large", 20000, 5);
    InterfaceRef<IStorage> folder;
    ASSERT_EQ(root->CreateStorage(u"folder", kElementWrite, 0, 0, folder.Address()), S_OK);
    put(folder.Get(), u"inner", 5000, 6);
    put(folder.Get(), u"tiny", 10, 7);
    folder.Reset();
    if (m_large) put(root.Get(), u"huge", kHugeSize, 8);
    ASSERT_EQ(root->Commit(STGC_DEFAULT), S_OK);
  }

  // The update, stopping at the first failure; true when every step succeeded.
  bool Update() {
    InterfaceRef<IStorage> root;
    const DWORD mode = m_transacted ? STGM_TRANSACTED | kWriteMode : kWriteMode;
    HRESULT hr = StgOpenStorage(kPath, nullptr, mode, nullptr, 0, root.Address());
    ExpectFailsIfStruck(SUCCEEDED(hr), "StgOpenStorage");
    if (FAILED(hr)) return false;
    const auto step = [&](HRESULT result, const char* what) {
      ExpectFailsIfStruck(SUCCEEDED(result), what);
      return SUCCEEDED(result);
    };
    if (m_transacted) {
      InterfaceRef<IStream> stream;
      if (!step(root->CreateStream(u"discarded", kElementWrite, 0, 0, stream.Address()),
                "CreateStream of the discarded stream") ||
          !step(WriteAll(stream.Get(), Pattern(30000, 14)), "Write of the discarded stream") ||
          !step(root->DestroyElement(u"large"), "DestroyElement of the discarded change") ||
          !step(root->Revert(), "Revert")) {
        return false;
      }
    }
    {
      InterfaceRef<IStream> stream;
      if (!step(
              root->CreateStream(u"replaced", STGM_CREATE | kElementWrite, 0, 0, stream.Address()),
              "CreateStream") ||
          !step(WriteAll(stream.Get(), Pattern(3000, 11)), "Write of the replacing stream")) {
        return false;
      }
    }
    {
      InterfaceRef<IStream> stream;
      if (!step(root->OpenStream(u"grown", nullptr, kElementWrite, 0, stream.Address()),
                "OpenStream") ||
          !step(stream->Seek(LARGE_INTEGER{0}, STREAM_SEEK_END, nullptr), "Seek") ||
          !step(WriteAll(stream.Get(), Pattern(6000, 12)), "Write past the cutoff")) {
        return false;
      }
    }
    if (!step(root->DestroyElement(u"destroyed"), "DestroyElement")) return false;
    if (m_large) {
      InterfaceRef<IStream> stream;
      LARGE_INTEGER at{};
      at.QuadPart = kHugeRewrite;
      if (!step(root->OpenStream(u"huge", nullptr, kElementWrite, 0, stream.Address()),
                "OpenStream") ||
          !step(stream->Seek(at, STREAM_SEEK_SET, nullptr), "Seek") ||
          !step(WriteAll(stream.Get(), Pattern(kHugeTail, 13)),
                "Write over the huge stream's end")) {
        return false;
      }
    }
    // A transacted update also compacts the file it commits.
    const HRESULT committed = root->Commit(m_transacted ? STGC_CONSOLIDATE : STGC_DEFAULT);
    if (StruckNow() && SUCCEEDED(committed)) {
      // Success after a failed call is right only where the new state is durable already and
      // the call was of the tidying after it.
      EXPECT_TRUE(Same(Now(), m_updated))
          << FaultName() << ": Commit reported success although its I/O failed";
      m_committed_despite_fault = true;
    }
    if (FAILED(committed)) {
      m_commit_failed = true;
      return false;
    }
    root.Reset();
    // Nothing is left to commit: the last release writes nothing. Only a tidying that failed is
    // tried again there, and a fault that lasts fails it again, leaving the new state as it is.
    const bool struck = StruckNow();
    EXPECT_FALSE(struck && !m_committed_despite_fault)
        << FaultName() << ": the release wrote after the commit";
    return true;
  }

  // Every fault point of the update: each ends in a failed call (or in a commit that had made the
  // new state durable before the fault) and in one of the two committed states.
  void TryEveryFault() {
    MakeBase();
    const std::vector<std::byte> base = Disk().bytes;
    const std::optional<Contents> before = Now();
    ASSERT_TRUE(before.has_value());

    Start(base, {});
    ASSERT_TRUE(Update());
    const std::optional<Contents> after = Now();
    m_updated = after;
    Contents expected = *before;
    expected[u"replaced"] = Pattern(3000, 11);
    std::vector<std::byte> grown = Pattern(1000, 2);
    const std::vector<std::byte> more = Pattern(6000, 12);
    grown.insert(grown.end(), more.begin(), more.end());
    expected[u"grown"] = grown;
    expected.erase(u"destroyed");
    if (m_large) {
      std::vector<std::byte>& huge = expected[u"huge"];
      const std::vector<std::byte> tail = Pattern(kHugeTail, 13);
      huge.resize(kHugeRewrite);
      huge.insert(huge.end(), tail.begin(), tail.end());
    }
    ASSERT_TRUE(Same(after, expected));
    ASSERT_GT(Disk().writes, 0);
    if (m_large) {
      ASSERT_GT(DifatSectorCount(base), 0U);
      ASSERT_NE(FirstDifatSector(Disk().bytes), FirstDifatSector(base)) << "the DIFAT is rewritten";
    }

    int tried = 0;
    for (const Fault& fault : EveryFault(Disk())) {
      Start(base, fault);
      m_committed_despite_fault = false;
      m_commit_failed = false;
      const bool done = Update();
      ASSERT_TRUE(Struck()) << Describe(fault) << ": the run never made that call";
      ASSERT_EQ(OpenFiles(), 0) << Describe(fault) << ": an open outlived its objects";
      EXPECT_TRUE(!done || m_committed_despite_fault)
          << Describe(fault) << ": every call succeeded although one of its I/O calls failed";
      const std::optional<Contents> now = Now();
      if (done) {
        EXPECT_TRUE(Same(now, after)) << Describe(fault) << ": every call succeeded";
      } else {
        EXPECT_TRUE(Same(now, before) || Same(now, after))
            << Describe(fault) << ": the file is neither as committed nor as updated";
      }
      // What Commit reported is what the file holds: after a failed commit nothing more is
      // committed in the session (the release does not try again), and a header that may have
      // landed is rolled back. This depends on that rule: an engine that retries a failed
      // commit at the release fails here.
      if (m_commit_failed) {
        EXPECT_TRUE(Same(now, before))
            << Describe(fault) << ": Commit failed, yet the file holds the update";
      }
      EXPECT_EQ(CheckBytes(Disk().bytes), "") << Describe(fault);
      ++tried;
      if (HasFailure()) return;
    }
    RecordProperty("fault_points", tried);
  }

  static HRESULT Put(IStorage* storage, const OLECHAR* name, std::size_t size, unsigned seed) {
    InterfaceRef<IStream> stream;
    const HRESULT hr =
        storage->CreateStream(name, STGM_CREATE | kElementWrite, 0, 0, stream.Address());
    return FAILED(hr) ? hr : WriteAll(stream.Get(), Pattern(size, seed));
  }

  // A call of a session: true when it succeeded.
  bool Step(HRESULT hr, const char* what) {
    ExpectFailsIfStruck(SUCCEEDED(hr), what);
    return SUCCEEDED(hr);
  }
  // A commit that reaches the file: the state it leaves is the session's next. One that reports
  // success although a call of it failed is judged by the state it left.
  bool Committed(HRESULT hr) {
    StruckNow();
    if (FAILED(hr)) return false;
    ++m_commits;
    if (m_recording) m_states.push_back(*Now());
    return true;
  }

  // A transacted storage two deep inside the transacted root: commits at each level, a revert at
  // each, and changes of the deepest left uncommitted at the release.
  bool NestedSession() {
    InterfaceRef<IStorage> root;
    InterfaceRef<IStorage> folder;
    InterfaceRef<IStorage> deep;
    constexpr DWORD kSub = STGM_TRANSACTED | kElementWrite;
    if (!Step(StgOpenStorage(kPath, nullptr, STGM_TRANSACTED | kWriteMode, nullptr, 0,
                             root.Address()),
              "StgOpenStorage") ||
        !Step(root->OpenStorage(u"folder", nullptr, kSub, nullptr, 0, folder.Address()),
              "OpenStorage one deep") ||
        !Step(folder->CreateStorage(u"deep", kSub, 0, 0, deep.Address()),
              "CreateStorage two deep") ||
        !Step(Put(deep.Get(), u"bottom", 7000, 21), "Write two deep") ||
        !Step(deep->Commit(STGC_DEFAULT), "Commit two deep") ||
        !Step(Put(deep.Get(), u"reverted", 9000, 22), "Write two deep, reverted") ||
        !Step(deep->Revert(), "Revert two deep") ||
        !Step(Put(folder.Get(), u"inner", 300, 23), "Write one deep") ||
        !Step(folder->Commit(STGC_DEFAULT), "Commit one deep") ||
        !Step(Put(deep.Get(), u"lost", 2000, 24), "Write two deep, never committed") ||
        !Step(root->DestroyElement(u"destroyed"), "DestroyElement") ||
        !Committed(root->Commit(STGC_DEFAULT))) {
      return false;
    }
    // The folder's revert takes the deep storage's commit along, and the deep storage itself.
    if (!Step(Put(deep.Get(), u"bottom", 500, 25), "Write two deep, reverted from above") ||
        !Step(deep->Commit(STGC_DEFAULT), "Commit two deep, reverted from above") ||
        !Step(folder->Revert(), "Revert one deep")) {
      return false;
    }
    deep.Reset();
    if (!Step(Put(folder.Get(), u"tiny", 40, 26), "Write one deep after its revert") ||
        !Step(folder->Commit(STGC_DEFAULT), "Commit one deep after its revert") ||
        !Step(Put(root.Get(), u"small", 4500, 27), "Write of the root") ||
        !Committed(root->Commit(STGC_CONSOLIDATE))) {
      return false;
    }
    return true;
  }

  // Two shared transacted openers: the second commits while the first has changes, so that the
  // first's commit only if current is refused; its default commit then overwrites.
  bool SharedSession() {
    constexpr DWORD kShared = STGM_TRANSACTED | STGM_READWRITE | STGM_SHARE_DENY_NONE;
    InterfaceRef<IStorage> first;
    InterfaceRef<IStorage> second;
    if (!Step(StgOpenStorage(kPath, nullptr, kShared, nullptr, 0, first.Address()),
              "StgOpenStorage of the first") ||
        !Step(Put(first.Get(), u"replaced", 3000, 11), "Write of the first") ||
        !Step(first->DestroyElement(u"destroyed"), "DestroyElement of the first") ||
        !Step(StgOpenStorage(kPath, nullptr, kShared, nullptr, 0, second.Address()),
              "StgOpenStorage of the second") ||
        !Step(Put(second.Get(), u"small", 900, 31), "Write of the second") ||
        !Committed(second->Commit(STGC_DEFAULT))) {
      return false;
    }
    second.Reset();
    const HRESULT refused = first->Commit(STGC_ONLYIFCURRENT);
    ExpectFailsIfStruck(SUCCEEDED(refused), "Commit only if current");
    EXPECT_TRUE(FAILED(refused)) << FaultName() << ": a commit only if current went through";
    if (refused != STG_E_NOTCURRENT) return false;
    return Committed(first->Commit(STGC_DEFAULT));
  }

  // Every fault point of a session: each ends in exactly the state of the last commit that
  // reported success. expected gives the states of its commits from the file before it.
  void TryEverySessionFault(const std::function<bool()>& session,
                            const std::function<std::vector<Contents>(const Contents&)>& expected) {
    MakeBase();
    const std::vector<std::byte> base = Disk().bytes;
    const std::optional<Contents> before = Now();
    ASSERT_TRUE(before.has_value());

    Start(base, {});
    m_states = {*before};
    m_recording = true;
    m_commits = 0;
    ASSERT_TRUE(session());
    m_recording = false;
    std::vector<Contents> states = expected(*before);
    states.insert(states.begin(), *before);
    ASSERT_EQ(m_states.size(), states.size());
    for (std::size_t i = 0; i < states.size(); ++i) {
      ASSERT_TRUE(Same(m_states[i], states[i])) << "commit " << i << " left another state";
    }
    ASSERT_TRUE(Same(Now(), states.back())) << "the release changed the file";

    int tried = 0;
    for (const Fault& fault : EveryFault(Disk())) {
      Start(base, fault);
      m_commits = 0;
      session();
      ASSERT_TRUE(Struck()) << Describe(fault) << ": the run never made that call";
      ASSERT_EQ(OpenFiles(), 0) << Describe(fault) << ": an open outlived its objects";
      EXPECT_TRUE(Same(Now(), states[m_commits]))
          << Describe(fault) << ": the file is not the state of its commit " << m_commits;
      EXPECT_EQ(CheckBytes(Disk().bytes), "") << Describe(fault);
      ++tried;
      if (HasFailure()) return;
    }
    RecordProperty("fault_points", tried);
  }

  int m_commits = 0;  // commits of the session that reported success
  bool m_recording = false;
  std::vector<Contents> m_states;  // the file before the session and after each of its commits
  bool m_large = false;
  bool m_transacted = false;
  bool m_committed_despite_fault = false;
  bool m_commit_failed = false;
  std::optional<Contents> m_updated;  // the file after an update without faults
};

TEST_F(UpdateFaultTest, EveryFaultLeavesTheLastCommitOrTheNewState) { TryEveryFault(); }

TEST_F(UpdateFaultTest, EveryFaultLeavesTheLastCommitOrTheNewStateOfAFileWithDifatSectors) {
  m_large = true;
  TryEveryFault();
}

TEST_F(UpdateFaultTest, EveryFaultOfATransactedUpdateLeavesTheLastCommitOrTheNewState) {
  m_transacted = true;
  TryEveryFault();
}

TEST_F(UpdateFaultTest, EveryFaultOfNestedTransactedStoragesLeavesTheStateOfTheirLastCommit) {
  TryEverySessionFault([this] { return NestedSession(); },
                       [](const Contents& before) {
                         Contents once = before;
                         once[u"folder/inner"] = Pattern(300, 23);
                         once[u"folder/deep/"];
                         once[u"folder/deep/bottom"] = Pattern(7000, 21);
                         once.erase(u"destroyed");
                         Contents twice = once;
                         twice[u"folder/tiny"] = Pattern(40, 26);
                         twice[u"small"] = Pattern(4500, 27);
                         return std::vector{once, twice};
                       });
}

TEST_F(UpdateFaultTest, EveryFaultOfSharedOpenersLeavesTheStateOfTheirLastCommit) {
  TryEverySessionFault([this] { return SharedSession(); },
                       [](const Contents& before) {
                         Contents second = before;
                         second[u"small"] = Pattern(900, 31);
                         Contents first = before;  // the second's commit overwritten
                         first[u"replaced"] = Pattern(3000, 11);
                         first.erase(u"destroyed");
                         return std::vector{second, first};
                       });
}

}  // namespace
}  // namespace morvanite::testing
