// Whole-file sharing between opens of one process and of two, and beside other programs' locks.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <tuple>

#include "platform/own/api/errors.h"
#include "platform/own/os/file.h"
#include "platform/own/os/share_locks.h"
#include "tests/os/foreign_lock.h"
#include "tests/os/share_modes.h"
#include "tests/support/temp_directory.h"

namespace morvanite::testing {
namespace {

using namespace os;

HRESULT Open(const std::string& path, const char* mode, std::unique_ptr<File>* file) {
  return HostFileSystem().Open(path, ParseShareMode(mode), file);
}

// Opens path in another process, which ends (closing the file) before this returns.
HRESULT OpenInAnotherProcess(const TempDirectory& dir, const std::string& path, const char* mode) {
  const std::string out = dir / "probe.out";
  const std::string command =
      std::string("'") + MORVANITE_SHARE_PROBE + "' '" + path + "' " + mode + " > '" + out + "'";
  if (std::system(command.c_str()) != 0) return E_UNEXPECTED;
  return static_cast<HRESULT>(std::stoul(ReadTextFile(out), nullptr, 16));
}

struct ModePair {
  const char* held;
  const char* then;
  bool shares;
};

void PrintTo(const ModePair& pair, std::ostream* out) {
  *out << pair.held << " then " << pair.then;
}

// A file of four bytes in a fresh directory.
class OneFileTest : public ::testing::Test {
 protected:
  void SetUp() override { WriteTextFile(m_path, "data"); }

  TempDirectory m_dir;
  const std::string m_path = m_dir / "file";
};

class SharingTest : public OneFileTest, public ::testing::WithParamInterface<ModePair> {};

TEST_P(SharingTest, WithinOneProcess) {
  std::unique_ptr<File> held;
  ASSERT_EQ(Open(m_path, GetParam().held, &held), S_OK);
  std::unique_ptr<File> then;
  EXPECT_EQ(Open(m_path, GetParam().then, &then), GetParam().shares ? S_OK : STG_E_SHAREVIOLATION);
  EXPECT_EQ(then != nullptr, GetParam().shares);
}

TEST_P(SharingTest, AcrossProcesses) {
  std::unique_ptr<File> held;
  ASSERT_EQ(Open(m_path, GetParam().held, &held), S_OK);
  EXPECT_EQ(OpenInAnotherProcess(m_dir, m_path, GetParam().then),
            GetParam().shares ? S_OK : STG_E_SHAREVIOLATION);
}

INSTANTIATE_TEST_SUITE_P(
    ModePairs, SharingTest,
    ::testing::Values(ModePair{"r", "r", true}, ModePair{"r", "rw", true},
                      ModePair{"rw", "r", true}, ModePair{"rw", "rw", true},
                      ModePair{"r-dw", "r", true}, ModePair{"r-dw", "r-dw", true},
                      ModePair{"r-dw", "rw", false}, ModePair{"rw", "r-dw", false},
                      ModePair{"rw-dw", "r", true}, ModePair{"rw-dw", "rw", false},
                      ModePair{"rw-dw", "r-dw", false}, ModePair{"r", "r-dr", false},
                      ModePair{"r-dr", "r", false}, ModePair{"rw-x", "r", false},
                      ModePair{"r", "rw-x", false}, ModePair{"r-x", "r-x", false}));

class SharingRelease : public OneFileTest {};

TEST_F(SharingRelease, ARefusedOpenLeavesNoLocksBehind) {
  std::unique_ptr<File> writer;
  ASSERT_EQ(Open(m_path, "rw", &writer), S_OK);
  std::unique_ptr<File> refused;
  ASSERT_EQ(Open(m_path, "r-dw", &refused), STG_E_SHAREVIOLATION);
  // Had the refused open kept its deny-write lock, this writer would be refused.
  std::unique_ptr<File> second_writer;
  EXPECT_EQ(Open(m_path, "rw", &second_writer), S_OK);
  EXPECT_EQ(OpenInAnotherProcess(m_dir, m_path, "rw"), S_OK);
}

TEST_F(SharingRelease, ClosingAnOpenEndsItsLocksOnly) {
  std::unique_ptr<File> exclusive;
  ASSERT_EQ(Open(m_path, "rw-x", &exclusive), S_OK);
  exclusive.reset();
  std::unique_ptr<File> denying;
  ASSERT_EQ(Open(m_path, "r-dw", &denying), S_OK);
  // Another open of the same file coming and going must not take the first one's locks along.
  std::unique_ptr<File> reader;
  ASSERT_EQ(Open(m_path, "r", &reader), S_OK);
  reader.reset();
  std::unique_ptr<File> writer;
  EXPECT_EQ(Open(m_path, "rw", &writer), STG_E_SHAREVIOLATION);
  EXPECT_EQ(OpenInAnotherProcess(m_dir, m_path, "rw"), STG_E_SHAREVIOLATION);
}

// The commit lock as another program sees it (docs/design.md, "Sharing locks"): the kind of lock
// that a description of its own finds on byte B+1026, F_UNLCK for none.
int CommitLockSeen(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDWR);
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = (off_t{1} << 62) + 1026;
  lock.l_len = 1;
  const bool asked = fd >= 0 && ::fcntl(fd, F_OFD_GETLK, &lock) == 0;
  if (fd >= 0) ::close(fd);
  return asked ? lock.l_type : -1;
}

// Held only while a CommitLock lives: exclusive, or shared by several opens at once; a hold
// nested in another of the same open keeps the lock until the outermost ends.
TEST_F(SharingRelease, TheCommitLockIsHeldOnItsByteForAScope) {
  std::unique_ptr<File> writer;
  std::unique_ptr<File> reader;
  ASSERT_EQ(Open(m_path, "rw", &writer), S_OK);
  ASSERT_EQ(Open(m_path, "r", &reader), S_OK);
  EXPECT_EQ(CommitLockSeen(m_path), F_UNLCK) << "an open alone holds no commit lock";
  {
    const CommitLock outer(*writer, CommitLockKind::kExclusive);
    ASSERT_EQ(outer.Result(), S_OK);
    for (const CommitLockKind kind : {CommitLockKind::kExclusive, CommitLockKind::kShared}) {
      const CommitLock inner(*writer, kind);
      EXPECT_EQ(inner.Result(), S_OK);
    }
    EXPECT_EQ(CommitLockSeen(m_path), F_WRLCK) << "the inner holds' end keeps the outer's";
  }
  EXPECT_EQ(CommitLockSeen(m_path), F_UNLCK);
  {
    const CommitLock one(*reader, CommitLockKind::kShared);
    const CommitLock two(*writer, CommitLockKind::kShared);
    ASSERT_EQ(one.Result(), S_OK);
    ASSERT_EQ(two.Result(), S_OK);
    EXPECT_EQ(CommitLockSeen(m_path), F_RDLCK);
  }
  EXPECT_EQ(CommitLockSeen(m_path), F_UNLCK);
}

// Another program's lock on the commit lock's byte that is never let go, as one that reads
// beside our writers takes it (a shared one needs only a descriptor open for reading), or as
// our own viewer holds it when it is stopped while it takes its snapshot. Our opens wait for it
// only so long (os::SetCommitLockPatience, short here), then answer STG_E_LOCKVIOLATION and hold
// nothing; once it is gone the lock is theirs again.
class CommitLockHolder : public OneFileTest, public ::testing::WithParamInterface<ForeignKind> {
 protected:
  void SetUp() override {
    OneFileTest::SetUp();
    m_patience = SetCommitLockPatience(std::chrono::milliseconds(20));
  }
  void TearDown() override { SetCommitLockPatience(m_patience); }

 private:
  std::chrono::milliseconds m_patience{};
};

TEST_P(CommitLockHolder, OurOpensGiveUpWaitingForIt) {
  std::unique_ptr<File> writer;
  ASSERT_EQ(Open(m_path, "rw", &writer), S_OK);
  ForeignLock holder(m_path, GetParam(), kCommitByte);
  ASSERT_TRUE(holder.Granted());
  for (const CommitLockKind kind : {CommitLockKind::kExclusive, CommitLockKind::kShared}) {
    const bool meets = kind == CommitLockKind::kExclusive || !GetParam().shared;
    const HRESULT hr = BesideAHolderThatStays(holder, [&] {
      const CommitLock held(*writer, kind);
      return held.Result();
    });
    EXPECT_EQ(hr, meets ? STG_E_LOCKVIOLATION : S_OK) << (kind == CommitLockKind::kShared);
  }
  EXPECT_EQ(CommitLockSeen(m_path), GetParam().shared ? F_RDLCK : F_WRLCK)
      << "a lock given up on leaves the holder's alone";
  holder.End();
  EXPECT_EQ(CommitLockSeen(m_path), F_UNLCK) << "nor does it take it later";
  const CommitLock held(*writer, CommitLockKind::kExclusive);
  EXPECT_EQ(held.Result(), S_OK);
}

INSTANTIATE_TEST_SUITE_P(Kinds, CommitLockHolder,
                         ::testing::Values(ForeignKind{"posix_shared", true, Lock::kPosix},
                                           ForeignKind{"posix_exclusive", false, Lock::kPosix},
                                           ForeignKind{"ofd_shared", true, Lock::kDescription},
                                           ForeignKind{"ofd_exclusive", false, Lock::kDescription}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SharingRelease, ARefusedCreateLeavesTheFileAsItWas) {
  std::unique_ptr<File> exclusive;
  ASSERT_EQ(Open(m_path, "r-x", &exclusive), S_OK);
  std::unique_ptr<File> creator;
  EXPECT_EQ(HostFileSystem().Create(m_path, {.write = true}, true, &creator), STG_E_SHAREVIOLATION);
  EXPECT_EQ(ReadTextFile(m_path), "data");
}

// Another program's lock on the whole file, as a backup tool or another program's reader takes
// it, of each kind.
constexpr ForeignKind kForeignKinds[] = {
    {"posix_shared", true, Lock::kPosix},     {"posix_exclusive", false, Lock::kPosix},
    {"ofd_shared", true, Lock::kDescription}, {"ofd_exclusive", false, Lock::kDescription},
    {"flock_shared", true, Lock::kFlock},     {"flock_exclusive", false, Lock::kFlock}};

// Our open and another program's shared lock, taken before ours (beside) or after it (admits).
// A shared byte-range lock is a reader that wants no writer: it keeps our writers out and the
// opens that deny reading, and our readers beside it. Only flock() can refuse a foreign reader
// on behalf of an open that reads only, so a foreign byte-range reader coming after one of
// those is let in. A shared flock() is a reader that denies nothing. An exclusive lock of any
// kind and our open never coexist.
struct OurOpen {
  const char* mode;
  bool beside_range_reader;
  bool beside_flock_reader;
  bool admits_range_reader;
  bool admits_flock_reader;
};

constexpr OurOpen kOurOpens[] = {
    {"r", true, true, true, true},       {"r-dw", true, true, true, true},
    {"rw", false, true, false, true},    {"rw-dw", false, true, false, true},
    {"r-dr", false, false, true, false}, {"r-x", false, false, true, false},
    {"rw-x", false, false, false, false}};

class ForeignLockTest : public OneFileTest,
                        public ::testing::WithParamInterface<std::tuple<ForeignKind, OurOpen>> {
 protected:
  const ForeignKind& Kind() const { return std::get<0>(GetParam()); }
  const OurOpen& Ours() const { return std::get<1>(GetParam()); }
  bool Beside() const {
    return Kind().shared &&
           (Kind().lock == Lock::kFlock ? Ours().beside_flock_reader : Ours().beside_range_reader);
  }
  bool Admits() const {
    return Kind().shared &&
           (Kind().lock == Lock::kFlock ? Ours().admits_flock_reader : Ours().admits_range_reader);
  }
};

TEST_P(ForeignLockTest, OursOpensBesideOnlyWhatItsSharingAllows) {
  const ForeignLock foreign(m_path, Kind());
  ASSERT_TRUE(foreign.Granted());
  const HRESULT expected = Beside() ? S_OK : STG_E_SHAREVIOLATION;
  std::unique_ptr<File> ours;
  EXPECT_EQ(Open(m_path, Ours().mode, &ours), expected);
  ours.reset();
  EXPECT_EQ(OpenInAnotherProcess(m_dir, m_path, Ours().mode), expected);
}

// The other side of the protocol: a program that takes a shared lock on the whole file before
// it reads is refused while one of our opens writes (or denies reading, for flock()).
TEST_P(ForeignLockTest, TheForeignLockIsGrantedOnlyBesideOpensThatAllowIt) {
  std::unique_ptr<File> ours;
  ASSERT_EQ(Open(m_path, Ours().mode, &ours), S_OK);
  EXPECT_EQ(ForeignLock(m_path, Kind()).Granted(), Admits());
}

INSTANTIATE_TEST_SUITE_P(KindsAndModes, ForeignLockTest,
                         ::testing::Combine(::testing::ValuesIn(kForeignKinds),
                                            ::testing::ValuesIn(kOurOpens)),
                         [](const auto& info) {
                           std::string name = std::string(std::get<0>(info.param).name) + "_" +
                                              std::get<1>(info.param).mode;
                           for (char& c : name) c = c == '-' ? '_' : c;
                           return name;
                         });

// The inspection tool's readers, which open to read and deny writing, beside a backup tool's
// lock.
TEST(ForeignLockTool, ListAndCatReadBesideASharedLockOnly) {
  const TempDirectory dir;
  WriteTextFile(dir / "host", "content");
  // The tool's exit status, its output in dir/out and its errors in dir/err.
  const auto tool = [&dir](const std::string& arguments) {
    const std::string command = std::string("'") + MORVANITE_STG_TOOL + "' " + arguments + " > '" +
                                (dir / "out") + "' 2> '" + (dir / "err") + "'";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };
  const std::string file = "'" + (dir / "f.stg") + "'";
  ASSERT_EQ(tool("put " + file + " s '" + (dir / "host") + "'"), 0);
  for (const ForeignKind& kind : kForeignKinds) {
    SCOPED_TRACE(kind.name);
    const ForeignLock foreign(dir / "f.stg", kind);
    ASSERT_TRUE(foreign.Granted());
    if (kind.shared) {
      EXPECT_EQ(tool("list " + file), 0) << ReadTextFile(dir / "err");
      EXPECT_NE(ReadTextFile(dir / "out").find("s  stream 7"), std::string::npos);
      EXPECT_EQ(tool("cat " + file + " s"), 0) << ReadTextFile(dir / "err");
      EXPECT_EQ(ReadTextFile(dir / "out"), "content");
    } else {
      for (const std::string& command : {"list " + file, "cat " + file + " s"}) {
        EXPECT_EQ(tool(command), 1) << command;
        EXPECT_NE(ReadTextFile(dir / "err").find("STG_E_SHAREVIOLATION"), std::string::npos);
      }
    }
  }
}

}  // namespace
}  // namespace morvanite::testing
