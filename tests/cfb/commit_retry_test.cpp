// A failed commit of a transacted file leaves the transaction pending: the file stays as of the
// last commit, the session keeps its changes, and a later Commit tries again and can succeed.
// Direct mode commits nothing more after a failure.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "tests/support/engine_helpers.h"
#include "tests/support/file_contents.h"

namespace morvanite::testing {
namespace {

using cfb::kRootId;

// The session's elements as the engine in memory holds them.
Contents SessionContents(CompoundFile& file) {
  Contents out;
  file_contents_detail::Collect(file, kRootId, u"", &out);
  return out;
}

std::shared_ptr<MemoryDisk> Base() {
  auto disk = std::make_shared<MemoryDisk>();
  auto file = NewFile(disk);
  PutStream(*file, kRootId, u"doc", Pattern(30000, 1));
  PutStream(*file, kRootId, u"small", Pattern(200, 2));
  PutStream(*file, kRootId, u"gone", Pattern(5000, 3));
  std::uint32_t d = 0;
  EXPECT_EQ(file->CreateElement(kRootId, u"d", cfb::ElementType::kStorage, false, &d), S_OK);
  PutStream(*file, d, u"inner", Pattern(100, 4));
  EXPECT_EQ(file->Commit(), S_OK);
  return disk;
}

// Regular and small streams new, rewritten and destroyed, and a storage's child added, so the
// commit writes the mini stream's held sectors, the mini FAT, the directory and the FAT. (The
// destroyed stream frees sectors below the tables, but moving them down would give back no more
// than it rewrote, so the commit is one: the fault tests cover the second one that moves them.)
void Change(CompoundFile& file) {
  PutStream(file, kRootId, u"doc", Pattern(20000, 11));
  PutStream(file, kRootId, u"small", Pattern(300, 12));
  PutStream(file, kRootId, u"tiny", Pattern(70, 13));
  EXPECT_EQ(file.DestroyElement(kRootId, u"gone"), S_OK);
  std::uint32_t d = 0;
  EXPECT_EQ(file.Find(kRootId, u"d", &d), S_OK);
  PutStream(file, d, u"more", Pattern(900, 14));
}

// A session on a copy of base with the change made, and the elements it then holds.
struct Session {
  std::shared_ptr<MemoryDisk> disk;
  std::shared_ptr<CompoundFile> file;
  Contents contents;
};

Session StartSession(const std::shared_ptr<MemoryDisk>& base, bool transacted = true) {
  Session s{std::make_shared<MemoryDisk>(*base), nullptr, {}};
  s.file = Reopen(s.disk);
  if (transacted) s.file->SetTransacted();
  Change(*s.file);
  s.contents = SessionContents(*s.file);
  return s;
}

// After a failed Commit of a transacted session: the file as of the last commit, the session
// as it was.
void ExpectPending(const Session& s, HRESULT hr, HRESULT code, const Contents& before) {
  EXPECT_EQ(hr, code);
  EXPECT_TRUE(Same(ReadContents(s.disk), before)) << "the file is as of the last commit";
  EXPECT_TRUE(Same(SessionContents(*s.file), s.contents)) << "the session keeps its changes";
}

struct Counts {
  int writes = 0;
  int syncs = 0;
};

// The writes and syncs of the change's commit without faults.
Counts CommitCalls(const std::shared_ptr<MemoryDisk>& base) {
  const Session s = StartSession(base);
  s.disk->Arm(0, 0);
  EXPECT_EQ(s.file->Commit(), S_OK);
  EXPECT_EQ(s.disk->syncs, 2) << "one commit";
  return {s.disk->writes, s.disk->syncs};
}

struct Point {
  int write_at;
  int sync_at;
};

std::vector<Point> EveryPoint(Counts counts) {
  std::vector<Point> points;
  for (int k = 1; k <= counts.writes; ++k) points.push_back({k, 0});
  for (int k = 1; k <= counts.syncs; ++k) points.push_back({0, k});
  return points;
}

// After a Commit that reported success, the file and a reopening of it hold the session.
void ExpectPublished(const std::shared_ptr<MemoryDisk>& disk, CompoundFile& file) {
  const Contents session = SessionContents(file);
  EXPECT_TRUE(Same(ReadContents(disk), session)) << "the file holds the session's state";
  EXPECT_EQ(CheckBytes(disk), "");
  auto reopened = Reopen(disk, false);
  ASSERT_NE(reopened, nullptr);
  EXPECT_TRUE(Same(SessionContents(*reopened), session));
}

TEST(CommitRetryTest, AFailedTransactedCommitIsTriedAgainFromScratch) {
  const auto base = Base();
  const Contents before = ReadContents(base).value();
  for (const Point p : EveryPoint(CommitCalls(base))) {
    SCOPED_TRACE(::testing::Message() << "failed write " << p.write_at << " sync " << p.sync_at);
    Session s = StartSession(base);
    s.disk->Arm(p.write_at, p.sync_at, STG_E_MEDIUMFULL);
    const HRESULT first = s.file->Commit();
    ASSERT_EQ(s.disk->injected_failures, 1);
    if (SUCCEEDED(first)) {
      // A fault once the header is durable (in a second commit that moves the tables down,
      // should the change ever make one) leaves the first standing.
      ExpectPublished(s.disk, *s.file);
    } else {
      ExpectPending(s, first, STG_E_MEDIUMFULL, before);
    }
    s.disk->Arm(0, 0);
    ASSERT_EQ(s.file->Commit(), S_OK) << "the fault lifted, the commit succeeds";
    ExpectPublished(s.disk, *s.file);
    // The session goes on as any other: one more change commits too.
    PutStream(*s.file, kRootId, u"after", Pattern(3000, 15));
    ASSERT_EQ(s.file->Commit(), S_OK);
    ExpectPublished(s.disk, *s.file);
    s.file.reset();
    EXPECT_EQ(CheckBytes(s.disk), "");
  }
}

TEST(CommitRetryTest, ASecondAttemptThatFailsLaterIsTriedAgainToo) {
  const auto base = Base();
  const Contents before = ReadContents(base).value();
  for (const Point p : EveryPoint(CommitCalls(base))) {
    SCOPED_TRACE(::testing::Message() << "failed write " << p.write_at << " sync " << p.sync_at);
    const Session s = StartSession(base);
    s.disk->Arm(p.write_at, p.sync_at, STG_E_MEDIUMFULL);
    if (SUCCEEDED(s.file->Commit())) continue;  // the first commit stood: nothing to try again
    // The next attempt fails one call further on.
    s.disk->Arm(p.write_at == 0 ? 0 : p.write_at + 1, p.sync_at == 0 ? 0 : p.sync_at + 1,
                STG_E_WRITEFAULT);
    const HRESULT second = s.file->Commit();
    if (FAILED(second)) ExpectPending(s, second, STG_E_WRITEFAULT, before);
    s.disk->Arm(0, 0);
    ASSERT_EQ(s.file->Commit(), S_OK);
    ExpectPublished(s.disk, *s.file);
    EXPECT_TRUE(Same(SessionContents(*s.file), s.contents));
  }
}

// A disk whose every write and sync fails from a point on until lifted: the previous header
// cannot be put back after the new one's write.
TEST(CommitRetryTest, WhenTheHeaderCannotBePutBackTheSessionCommitsNothingMore) {
  const auto base = Base();
  const Contents before = ReadContents(base).value();
  Session s = StartSession(base);
  // The second sync is the header's; from there on every sync fails, the restore's too.
  s.disk->Inject({FaultKind::kSync, 2, true, STG_E_MEDIUMFULL});
  ASSERT_EQ(s.file->Commit(), STG_E_MEDIUMFULL);
  const auto now = ReadContents(s.disk);
  EXPECT_TRUE(Same(now, before) || Same(now, s.contents)) << "one of the two states, whole";
  s.disk->Arm(0, 0);
  EXPECT_EQ(s.file->Commit(), STG_E_MEDIUMFULL) << "which one is unknown: nothing more commits";
  s.file.reset();
  EXPECT_EQ(CheckBytes(s.disk), "");
}

TEST(CommitRetryTest, AFailedWriteOfStreamDataIsNotPublishedUntilRevert) {
  const auto base = Base();
  const Contents before = ReadContents(base).value();
  Session s = StartSession(base);
  CompoundFile& file = *s.file;
  s.disk->Arm(1, 0, STG_E_MEDIUMFULL);
  std::uint32_t id = 0;
  ASSERT_EQ(file.Find(kRootId, u"doc", &id), S_OK);
  std::shared_ptr<cfb::StreamState> state;
  ASSERT_EQ(file.OpenStream(id, &state), S_OK);
  EXPECT_EQ(file.WriteStream(*state, 20000, Pattern(100000, 16)), STG_E_MEDIUMFULL);
  file.CloseStream(id);
  state.reset();
  s.disk->Arm(0, 0);
  EXPECT_EQ(file.Commit(), STG_E_MEDIUMFULL) << "what the stream holds is not known";
  EXPECT_TRUE(Same(ReadContents(s.disk), before));
  ASSERT_EQ(file.Revert(), S_OK);
  Change(file);
  ASSERT_EQ(file.Commit(), S_OK);
  ExpectPublished(s.disk, file);
}

TEST(CommitRetryTest, DirectModeCommitsNothingAfterAFailedCommit) {
  const auto base = Base();
  const Contents before = ReadContents(base).value();
  for (const Point p : EveryPoint(CommitCalls(base))) {
    SCOPED_TRACE(::testing::Message() << "failed write " << p.write_at << " sync " << p.sync_at);
    Session s = StartSession(base, false);
    s.disk->Arm(p.write_at, p.sync_at, STG_E_MEDIUMFULL);
    if (SUCCEEDED(s.file->Commit())) continue;
    s.disk->Arm(0, 0);
    EXPECT_EQ(s.file->Commit(), STG_E_MEDIUMFULL);
    s.file.reset();
    EXPECT_TRUE(Same(ReadContents(s.disk), before)) << "the release commits nothing";
  }
}

}  // namespace
}  // namespace morvanite::testing
