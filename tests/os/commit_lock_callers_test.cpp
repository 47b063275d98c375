// The commit lock's limited wait as the storage API meets it: another program holds the lock's
// byte and never lets go (docs/design.md, "Sharing locks"). Every call that needs the lock gives
// up after the patience (short here) with STG_E_LOCKVIOLATION: a commit leaves the file as of
// its last commit and can be tried again once the holder is gone, a snapshot's open fails, and
// a release goes without its cut.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>

#include "frame/interface_ref.h"
#include "platform/com.h"
#include "platform/own/os/share_locks.h"
#include "tests/os/foreign_lock.h"
#include "tests/support/storage_api.h"
#include "tests/support/temp_directory.h"

namespace morvanite::testing {
namespace {

namespace fs = std::filesystem;

constexpr ForeignKind kReader{"reader", true, Lock::kPosix};
constexpr ForeignKind kWriter{"writer", false, Lock::kDescription};

constexpr DWORD kTransactedMode =
    STGM_TRANSACTED | STGM_NOSCRATCH | STGM_SHARE_DENY_WRITE | STGM_READWRITE;
constexpr DWORD kSharedMode = STGM_TRANSACTED | STGM_SHARE_DENY_NONE | STGM_READWRITE;
constexpr DWORD kViewerMode = STGM_TRANSACTED | STGM_SHARE_DENY_NONE | STGM_READ;

class HeldCommitLock : public ::testing::Test {
 protected:
  // A committed file whose stream s holds "old".
  void SetUp() override {
    m_patience = os::SetCommitLockPatience(std::chrono::milliseconds(20));
    InterfaceRef<IStorage> root;
    ASSERT_EQ(StgCreateDocfile(ApiPath(m_path).c_str(), kCreateMode, 0, root.Address()), S_OK);
    ASSERT_EQ(PutStream(root.Get(), OLESTR("s"), "old"), S_OK);
  }
  void TearDown() override { os::SetCommitLockPatience(m_patience); }

  HRESULT Open(DWORD mode, InterfaceRef<IStorage>* root) const {
    return StgOpenStorage(ApiPath(m_path).c_str(), nullptr, mode, nullptr, 0, root->Address());
  }
  // Stream s as a reader of the file's bytes now finds it: a copy of the file is opened, so
  // that the opens of the test keep it as they have it.
  std::string CommittedNow() const {
    const std::string copy = m_dir / "copy.stg";
    fs::copy_file(m_path, copy, fs::copy_options::overwrite_existing);
    InterfaceRef<IStorage> root;
    if (StgOpenStorage(ApiPath(copy).c_str(), nullptr, kReadMode, nullptr, 0, root.Address()) !=
        S_OK) {
      return "unreadable";
    }
    return GetStream(root.Get(), OLESTR("s")).value_or("-");
  }

  TempDirectory m_dir;
  const std::string m_path = m_dir / "f.stg";

 private:
  std::chrono::milliseconds m_patience{};
};

struct Writer {
  const char* name;
  DWORD mode;
};

void PrintTo(const Writer& writer, std::ostream* out) { *out << writer.name; }

class HeldCommit : public HeldCommitLock, public ::testing::WithParamInterface<Writer> {};

// A reader's shared lock is enough to keep every commit out, whatever the writer's mode.
TEST_P(HeldCommit, FailsLeavingTheLastCommitAndSucceedsOnceTheHolderIsGone) {
  InterfaceRef<IStorage> root;
  ASSERT_EQ(Open(GetParam().mode, &root), S_OK);
  ForeignLock holder(m_path, kReader, kCommitByte);
  ASSERT_TRUE(holder.Granted());
  ASSERT_EQ(PutStream(root.Get(), OLESTR("s"), "new"), S_OK);
  EXPECT_EQ(BesideAHolderThatStays(holder, [&] { return root->Commit(STGC_DEFAULT); }),
            STG_E_LOCKVIOLATION);
  EXPECT_EQ(CommittedNow(), "old");
  EXPECT_EQ(GetStream(root.Get(), OLESTR("s")), "new") << "the change is still to commit";
  holder.End();
  EXPECT_EQ(root->Commit(STGC_DEFAULT), S_OK);
  EXPECT_EQ(CommittedNow(), "new");
}

INSTANTIATE_TEST_SUITE_P(Modes, HeldCommit,
                         ::testing::Values(Writer{"direct", kWriteMode},
                                           Writer{"transacted", kTransactedMode},
                                           Writer{"shared", kSharedMode}),
                         [](const auto& info) { return std::string(info.param.name); });

// A writer's exclusive lock keeps out the shared root's snapshots: its open and its Revert,
// which leaves the snapshot it had.
TEST_F(HeldCommitLock, ASnapshotFailsBesideAHeldCommit) {
  InterfaceRef<IStorage> viewer;
  ASSERT_EQ(Open(kViewerMode, &viewer), S_OK);
  ForeignLock holder(m_path, kWriter, kCommitByte);
  ASSERT_TRUE(holder.Granted());
  for (const DWORD mode : {kViewerMode, kSharedMode}) {
    InterfaceRef<IStorage> other;
    EXPECT_EQ(BesideAHolderThatStays(holder, [&] { return Open(mode, &other); }),
              STG_E_LOCKVIOLATION);
    EXPECT_EQ(other.Get(), nullptr);
  }
  EXPECT_EQ(BesideAHolderThatStays(holder, [&] { return viewer->Revert(); }), STG_E_LOCKVIOLATION);
  EXPECT_EQ(GetStream(viewer.Get(), OLESTR("s")), "old");
  holder.End();
  InterfaceRef<IStorage> other;
  EXPECT_EQ(Open(kViewerMode, &other), S_OK);
}

// The transacted root's uncommitted sectors lie past the committed end; its Revert and its
// release cut them off under the commit lock. Without it both leave them, unreachable, for the
// next commit's cut, and the Revert succeeds.
TEST_F(HeldCommitLock, ACutWaitsForTheLockOnlySoLong) {
  const std::uintmax_t committed_size = fs::file_size(m_path);
  InterfaceRef<IStorage> root;
  ASSERT_EQ(Open(kTransactedMode, &root), S_OK);
  ASSERT_EQ(PutStream(root.Get(), OLESTR("big"), std::string(100000, 'b')), S_OK);
  ForeignLock holder(m_path, kReader, kCommitByte);
  ASSERT_TRUE(holder.Granted());
  EXPECT_EQ(BesideAHolderThatStays(holder, [&] { return root->Revert(); }), S_OK);
  EXPECT_EQ(GetStream(root.Get(), OLESTR("big")), std::nullopt);
  ASSERT_EQ(PutStream(root.Get(), OLESTR("big"), std::string(100000, 'c')), S_OK);
  BesideAHolderThatStays(holder, [&] {
    root.Reset();
    return S_OK;
  });
  const std::uintmax_t left_size = fs::file_size(m_path);
  EXPECT_GT(left_size, committed_size) << "cut without the commit lock";
  EXPECT_EQ(CommittedNow(), "old");
  holder.End();
  ASSERT_EQ(Open(kTransactedMode, &root), S_OK);
  ASSERT_EQ(PutStream(root.Get(), OLESTR("s"), "later"), S_OK);
  ASSERT_EQ(root->Commit(STGC_DEFAULT), S_OK);
  root.Reset();
  EXPECT_LT(fs::file_size(m_path), left_size);
  EXPECT_EQ(CommittedNow(), "later");
}

}  // namespace
}  // namespace morvanite::testing
