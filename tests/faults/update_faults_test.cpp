// An update of a file with other content (one stream replaced, one grown past the mini-stream
// cutoff, one destroyed, then a commit) with each of its calls of each kind (open, read, write,
// sync, size, truncate) failed in turn, once and from then on. The caller stops at the first
// failure and releases everything, as a careful program does. The call whose I/O failed never
// reports success, nothing stays open, and the file holds either its last committed state or the
// new one, every element the update did not touch byte-identical. Once on a small file, and once
// on one large enough that the FAT needs DIFAT sectors, where the update also rewrites the end of
// its largest stream, so that FAT sectors the DIFAT lists change. And once through a transacted
// root, where changes thrown away by Revert come before the update.
#include <gtest/gtest.h>

#include <string>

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

}  // namespace
}  // namespace morvanite::testing
