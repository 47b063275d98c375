// Where transacted sessions keep their scratch: a shared root's snapshot on a private temporary
// file from its open, a transacted storage's in memory until it grows past a small limit and on
// such a file from then on; every such file gone with its session, also after a failed commit,
// and a temporary directory that takes no file failing the open (or the write) that needs one.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "frame/interface_ref.h"
#include "platform/com.h"
#include "tests/objects/objects_fixture.h"
#include "tests/support/fault_fixture.h"
#include "tests/support/temporary_directory_at.h"

namespace morvanite::testing {
namespace {

namespace fs = std::filesystem;

constexpr DWORD kShared = STGM_TRANSACTED | STGM_SHARE_DENY_NONE | STGM_READWRITE;
constexpr DWORD kTransacted = kElementWrite | STGM_TRANSACTED;
// Past the limit a transacted storage's scratch keeps in memory.
constexpr std::size_t kLarge = std::size_t{3} << 20;

// Bytes that a copy which loses, repeats or shifts a part of them does not give back.
std::string Numbered(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i / 4096 + i) % 251);
  return bytes;
}

// What this process holds open in directory: the files its descriptors name there (an unnamed
// file shows as "directory/#inode (deleted)"), as paths through /proc that stat follows.
std::vector<std::string> OpenFilesIn(const fs::path& directory) {
  std::vector<std::string> open;
  const std::string prefix = directory.string() + "/";
  for (const fs::directory_entry& fd : fs::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    const std::string target = fs::read_symlink(fd.path(), error).string();
    if (!error && target.starts_with(prefix)) open.push_back(fd.path().string());
  }
  return open;
}

std::size_t EntriesIn(const fs::path& directory) {
  return static_cast<std::size_t>(
      std::distance(fs::directory_iterator(directory), fs::directory_iterator()));
}

// The one scratch open in directory, which nobody but its owner may open: its size, or nothing
// when there is not exactly one such file.
std::optional<std::uint64_t> OwnerOnlyScratchSize(const fs::path& directory) {
  const std::vector<std::string> open = OpenFilesIn(directory);
  if (open.size() != 1) return std::nullopt;
  struct stat status {};
  if (::stat(open[0].c_str(), &status) != 0 || (status.st_mode & 07777) != 0600) {
    return std::nullopt;
  }
  return static_cast<std::uint64_t>(status.st_size);
}

class TransactedScratchTest : public StgTest {
 protected:
  // A committed file with a large stream "big" and a storage "d" holding stream "x".
  void MakeFile() {
    InterfaceRef<IStorage> root;
    ASSERT_EQ(Create("a.stg", &root), S_OK);
    ASSERT_EQ(PutStream(root.Get(), u"big", Numbered(kLarge)), S_OK);
    InterfaceRef<IStorage> d;
    ASSERT_EQ(root->CreateStorage(u"d", kElementWrite, 0, 0, d.Address()), S_OK);
    ASSERT_EQ(PutStream(d.Get(), u"x", "inner"), S_OK);
  }

  TempDirectory m_scratch_dir;
  TemporaryDirectoryAt m_tmpdir{m_scratch_dir.Path()};
};

TEST_F(TransactedScratchTest, ASharedSnapshotLivesOnAPrivateFileGoneWithTheSession) {
  MakeFile();
  {
    InterfaceRef<IStorage> session;
    ASSERT_EQ(Open("a.stg", kShared, &session), S_OK);
    // The snapshot is on the disk, whole, in a file of no name others could find.
    const std::optional<std::uint64_t> size = OwnerOnlyScratchSize(m_scratch_dir.Path());
    ASSERT_TRUE(size.has_value());
    EXPECT_GT(*size, kLarge);
    for (const fs::directory_entry& entry : fs::directory_iterator(m_scratch_dir.Path())) {
      EXPECT_EQ(entry.status().permissions() & fs::perms::all,
                fs::perms::owner_read | fs::perms::owner_write)
          << entry.path();
    }
    EXPECT_EQ(GetStream(session.Get(), u"big"), Numbered(kLarge));
    ASSERT_EQ(PutStream(session.Get(), u"s", "changed"), S_OK);
    ASSERT_EQ(session->Commit(STGC_DEFAULT), S_OK);
    ASSERT_EQ(session->Revert(), S_OK);
    EXPECT_EQ(OpenFilesIn(m_scratch_dir.Path()).size(), 1u);
  }
  EXPECT_EQ(OpenFilesIn(m_scratch_dir.Path()), std::vector<std::string>{});
  EXPECT_EQ(EntriesIn(m_scratch_dir.Path()), 0u);
  InterfaceRef<IStorage> root;
  ASSERT_EQ(Open("a.stg", kReadMode, &root), S_OK);
  EXPECT_EQ(GetStream(root.Get(), u"s"), "changed");
  EXPECT_EQ(GetStream(root.Get(), u"big"), Numbered(kLarge));
}

// A small transacted storage never touches the disk; once it grows past the limit its scratch
// moves to a file, keeping every byte, and the commit carries them into the parent.
TEST_F(TransactedScratchTest, AStorageScratchMovesToAFileOnlyWhenItGrowsLarge) {
  MakeFile();
  InterfaceRef<IStorage> root;
  ASSERT_EQ(Open("a.stg", kWriteMode, &root), S_OK);
  {
    InterfaceRef<IStorage> d;
    ASSERT_EQ(root->OpenStorage(u"d", nullptr, kTransacted, nullptr, 0, d.Address()), S_OK);
    ASSERT_EQ(PutStream(d.Get(), u"small", "s"), S_OK);
    EXPECT_EQ(OpenFilesIn(m_scratch_dir.Path()), std::vector<std::string>{});
    ASSERT_EQ(PutStream(d.Get(), u"large", Numbered(kLarge)), S_OK);
    EXPECT_TRUE(OwnerOnlyScratchSize(m_scratch_dir.Path()).has_value());
    EXPECT_EQ(GetStream(d.Get(), u"x"), "inner");
    EXPECT_EQ(GetStream(d.Get(), u"small"), "s");
    EXPECT_EQ(GetStream(d.Get(), u"large"), Numbered(kLarge));
    ASSERT_EQ(d->Commit(STGC_DEFAULT), S_OK);
  }
  EXPECT_EQ(OpenFilesIn(m_scratch_dir.Path()), std::vector<std::string>{});
  EXPECT_EQ(EntriesIn(m_scratch_dir.Path()), 0u);
  // A transacted storage opened on a large storage starts on a file.
  InterfaceRef<IStorage> d;
  ASSERT_EQ(root->OpenStorage(u"d", nullptr, kTransacted, nullptr, 0, d.Address()), S_OK);
  EXPECT_TRUE(OwnerOnlyScratchSize(m_scratch_dir.Path()).has_value());
  EXPECT_EQ(GetStream(d.Get(), u"large"), Numbered(kLarge));
  d = InterfaceRef<IStorage>();
  EXPECT_EQ(OpenFilesIn(m_scratch_dir.Path()), std::vector<std::string>{});
}

// A temporary directory that takes no new file: the shared open or create fails with what the host
// said and leaves nothing held nor replaced (a direct open of the file goes through at once, and
// finds what it held); a transacted storage that
// must move its scratch fails the write that needs it and stays usable for what it held.
struct Unusable {
  const char* label;
  bool for_unprivileged;  // the owner of every file writes any directory anyway
  HRESULT expected;
};

class UnusableTemporaryDirectoryTest : public StgTest,
                                       public ::testing::WithParamInterface<Unusable> {};

TEST_P(UnusableTemporaryDirectoryTest, FailsWhatNeedsAScratchFileCleanly) {
  if (GetParam().for_unprivileged && ::geteuid() == 0) GTEST_SKIP() << "root writes anywhere";
  {
    InterfaceRef<IStorage> root;
    ASSERT_EQ(Create("a.stg", &root), S_OK);
    ASSERT_EQ(PutStream(root.Get(), u"s", "before"), S_OK);
    InterfaceRef<IStorage> d;
    ASSERT_EQ(root->CreateStorage(u"d", kElementWrite, 0, 0, d.Address()), S_OK);
  }
  TempDirectory dir;
  const fs::path at = dir.Path() / "tmp";
  const std::string label = GetParam().label;
  if (label == "a regular file") WriteTextFile(at, "x");
  if (label == "unwritable") {
    fs::create_directory(at);
    fs::permissions(at, fs::perms::owner_read | fs::perms::owner_exec);
  }
  const TemporaryDirectoryAt tmpdir(at);

  IStorage* session = reinterpret_cast<IStorage*>(0x1);
  EXPECT_EQ(StgOpenStorage(PathOf("a.stg").c_str(), nullptr, kShared, nullptr, 0, &session),
            GetParam().expected);
  EXPECT_EQ(session, nullptr);
  // A shared create fails before its file takes the path: the file it was to replace stays, and
  // a new name stays free.
  for (const char* name : {"a.stg", "new.stg"}) {
    InterfaceRef<IStorage> made;
    EXPECT_EQ(Create(name, &made, STGM_CREATE | kShared), GetParam().expected) << name;
  }
  EXPECT_FALSE(fs::exists(HostPathOf("new.stg")));
  // So does a shared conversion: the file to convert stays as it was.
  WriteTextFile(HostPathOf("plain.txt"), "plain text");
  {
    InterfaceRef<IStorage> converted;
    EXPECT_EQ(Create("plain.txt", &converted, STGM_CONVERT | kShared), GetParam().expected);
  }
  EXPECT_EQ(ReadTextFile(HostPathOf("plain.txt")), "plain text");

  InterfaceRef<IStorage> root;
  ASSERT_EQ(Open("a.stg", kWriteMode, &root), S_OK);
  InterfaceRef<IStorage> d;
  ASSERT_EQ(root->OpenStorage(u"d", nullptr, kTransacted, nullptr, 0, d.Address()), S_OK);
  ASSERT_EQ(PutStream(d.Get(), u"small", "kept"), S_OK);
  EXPECT_EQ(PutStream(d.Get(), u"large", Numbered(kLarge)), GetParam().expected);
  EXPECT_EQ(GetStream(d.Get(), u"small"), "kept");
  // The large stream may hold any part of the failed write: d commits nothing until its Revert,
  // as a transacted root in place does after such a write.
  EXPECT_EQ(d->Commit(STGC_DEFAULT), GetParam().expected);
  EXPECT_EQ(d->Commit(STGC_DEFAULT), GetParam().expected);
  ASSERT_EQ(d->Revert(), S_OK);
  ASSERT_EQ(PutStream(d.Get(), u"after", "revert"), S_OK);
  EXPECT_EQ(d->Commit(STGC_DEFAULT), S_OK);
  d = InterfaceRef<IStorage>();
  EXPECT_EQ(GetStream(root.Get(), u"s"), "before");
  ASSERT_EQ(root->OpenStorage(u"d", nullptr, kElementRead, nullptr, 0, d.Address()), S_OK);
  EXPECT_EQ(GetStream(d.Get(), u"after"), "revert");
  EXPECT_EQ(GetStream(d.Get(), u"small"), std::nullopt);
  EXPECT_EQ(GetStream(d.Get(), u"large"), std::nullopt);
  if (label == "unwritable") fs::permissions(at, fs::perms::owner_all);
}

INSTANTIATE_TEST_SUITE_P(Cases, UnusableTemporaryDirectoryTest,
                         ::testing::Values(Unusable{"missing", false, STG_E_PATHNOTFOUND},
                                           Unusable{"a regular file", false, STG_E_PATHNOTFOUND},
                                           Unusable{"unwritable", true, STG_E_ACCESSDENIED}),
                         [](const auto& info) { return TestName(info.param.label); });

// A shared session whose commit fails on the disk still leaves no scratch behind.
class TransactedScratchFaultTest : public FaultTest {
 protected:
  TempDirectory m_scratch_dir;
  TemporaryDirectoryAt m_tmpdir{m_scratch_dir.Path()};
};

TEST_F(TransactedScratchFaultTest, AFailedCommitLeavesNoScratchAfterRelease) {
  Start(std::nullopt, Fault{});
  {
    InterfaceRef<IStorage> root;
    ASSERT_EQ(StgCreateDocfile(u"/disk", kCreateMode, 0, root.Address()), S_OK);
    ASSERT_EQ(PutStream(root.Get(), u"s", "before"), S_OK);
  }
  {
    InterfaceRef<IStorage> session;
    ASSERT_EQ(StgOpenStorage(u"/disk", nullptr, kShared, nullptr, 0, session.Address()), S_OK);
    ASSERT_EQ(PutStream(session.Get(), u"s", std::string(std::size_t{64} * 1024, 'a')), S_OK);
    Disk().Inject({FaultKind::kWrite, 1, true, STG_E_MEDIUMFULL});
    EXPECT_EQ(session->Commit(STGC_DEFAULT), STG_E_MEDIUMFULL);
    ASSERT_TRUE(Struck());
    EXPECT_EQ(OpenFilesIn(m_scratch_dir.Path()).size(), 1u);
  }
  EXPECT_EQ(OpenFilesIn(m_scratch_dir.Path()), std::vector<std::string>{});
  EXPECT_EQ(EntriesIn(m_scratch_dir.Path()), 0u);
}

// What a failed shared commit wrote before it failed is given back: the file does not stay grown
// by sectors nothing reaches (a full disk stays full otherwise).
TEST_F(TransactedScratchFaultTest, AFailedCommitGivesBackWhatItGrew) {
  Start(std::nullopt, Fault{});
  {
    InterfaceRef<IStorage> root;
    ASSERT_EQ(StgCreateDocfile(u"/disk", kCreateMode, 0, root.Address()), S_OK);
    ASSERT_EQ(PutStream(root.Get(), u"s", "before"), S_OK);
  }
  const std::size_t before = Disk().bytes.size();
  InterfaceRef<IStorage> session;
  ASSERT_EQ(StgOpenStorage(u"/disk", nullptr, kShared, nullptr, 0, session.Address()), S_OK);
  ASSERT_EQ(PutStream(session.Get(), u"s", std::string(std::size_t{256} * 1024, 'a')), S_OK);
  Disk().Inject({FaultKind::kSync, 1, false, STG_E_MEDIUMFULL});
  EXPECT_EQ(session->Commit(STGC_DEFAULT), STG_E_MEDIUMFULL);
  ASSERT_TRUE(Struck());
  EXPECT_EQ(Disk().bytes.size(), before);
  EXPECT_EQ(GetStream(session.Get(), u"s")->size(), std::size_t{256} * 1024) << "still pending";
}

}  // namespace
}  // namespace morvanite::testing
