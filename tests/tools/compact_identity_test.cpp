// compact changes a file's layout and nothing else about it: its mode and owner stay, a link
// stays a link to the file compacted, a file of several names is refused, and a file the caller
// may not write is refused although its directory would let a rename through.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "frame/interface_ref.h"
#include "platform/com.h"
#include "tests/support/pattern.h"
#include "tests/support/storage_api.h"
#include "tests/support/temp_directory.h"
#include "tests/tools/tool_fixture.h"

namespace morvanite::testing {
namespace {

namespace fs = std::filesystem;

constexpr uid_t kNobody = 65534;

class CompactIdentityTest : public ToolTest {
 protected:
  // A compound file with a stream destroyed before the one that stays.
  void MakeLooseFile(const std::string& name) const {
    InterfaceRef<IStorage> root;
    ASSERT_EQ(StgCreateDocfile(ApiPath(m_dir / name).c_str(), kCreateMode, 0, root.Address()),
              S_OK);
    ASSERT_EQ(PutStream(root.Get(), u"gone", Pattern<std::string>(10000, 1)), S_OK);
    ASSERT_EQ(PutStream(root.Get(), u"s", Pattern<std::string>(5000, 2)), S_OK);
    ASSERT_EQ(root->DestroyElement(u"gone"), S_OK);
  }

  struct stat Status(const std::string& name) const {
    struct stat status {};
    EXPECT_EQ(::lstat((m_dir / name).c_str(), &status), 0) << name;
    return status;
  }
};

TEST_F(CompactIdentityTest, TheCompactedFileKeepsItsModeAndOwner) {
  struct Case {
    mode_t mode;
    uid_t owner;
  };
  for (const Case& c : {Case{0600, 0}, Case{0444, 0}, Case{0640, kNobody}, Case{0604, kNobody}}) {
    SCOPED_TRACE(::testing::Message() << std::oct << c.mode << std::dec << " owner " << c.owner);
    MakeLooseFile("f.stg");
    ASSERT_EQ(::chmod((m_dir / "f.stg").c_str(), c.mode), 0);
    const bool owned = ::chown((m_dir / "f.stg").c_str(), c.owner, c.owner) == 0;
    const Result compact = Run({"compact", "f.stg"});
    ASSERT_EQ(compact.status, 0) << compact.err;
    const struct stat after = Status("f.stg");
    EXPECT_EQ(after.st_mode & 07777, c.mode);
    if (owned) {
      EXPECT_EQ(after.st_uid, c.owner);
      EXPECT_EQ(after.st_gid, c.owner);
    }
    ExpectStream("f.stg", "s", Pattern<std::string>(5000, 2));
    fs::remove(m_dir / "f.stg");
  }
}

TEST_F(CompactIdentityTest, ALinkCompactsItsTargetAndAFileOfSeveralNamesIsRefused) {
  MakeLooseFile("real.stg");
  fs::create_symlink("real.stg", m_dir / "link.stg");
  const ino_t loose = Status("real.stg").st_ino;
  const Result linked = Run({"compact", "link.stg"});
  ASSERT_EQ(linked.status, 0) << linked.err;
  EXPECT_TRUE(fs::is_symlink(m_dir / "link.stg"));
  EXPECT_EQ(fs::read_symlink(m_dir / "link.stg"), "real.stg");
  EXPECT_NE(Status("real.stg").st_ino, loose);  // the new file took the target's name
  ExpectStream("real.stg", "s", Pattern<std::string>(5000, 2));

  MakeLooseFile("h1.stg");
  fs::create_hard_link(m_dir / "h1.stg", m_dir / "h2.stg");
  const std::string before = ReadTextFile(m_dir / "h1.stg");
  const Result hard = Run({"compact", "h1.stg"});
  EXPECT_EQ(hard.status, 1);
  EXPECT_EQ(hard.err,
            "morvanite-stg: cannot compact h1.stg: it has more than one name, and the new file "
            "would take only this one: 0x80030005 STG_E_ACCESSDENIED\n");
  EXPECT_TRUE(fs::equivalent(m_dir / "h1.stg", m_dir / "h2.stg"));
  EXPECT_TRUE(ReadTextFile(m_dir / "h1.stg") == before);
}

// A root-owned file that others may read, in a directory anyone may write: put is refused to
// them, and so is compact.
TEST_F(CompactIdentityTest, AFileTheCallerMayNotWriteIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to run the tool as another user";
  MakeLooseFile("ro.stg");
  ASSERT_EQ(::chmod((m_dir / "ro.stg").c_str(), 0644), 0);
  ASSERT_EQ(::chmod(m_dir.c_str(), 0777), 0);
  const std::string before = ReadTextFile(m_dir / "ro.stg");
  WriteTextFile(m_dir / "data", "bytes");
  // Each command's status and message, as nobody sees them.
  const std::string script = "cd " + Quote(m_dir.string()) + "; for c in put compact; do " +
                             Quote(MORVANITE_TOOL) +
                             " $c ro.stg $([ $c = put ] && echo s data) 2> $c.err;"
                             " echo $? >> $c.err; done";
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (::setgid(kNobody) == 0 && ::setuid(kNobody) == 0) {
      ::execl("/bin/sh", "sh", "-c", script.c_str(), nullptr);
    }
    ::_exit(127);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(ReadTextFile(m_dir / "put.err"),
            "morvanite-stg: cannot open ro.stg for writing: 0x80030005 STG_E_ACCESSDENIED\n1\n");
  EXPECT_EQ(ReadTextFile(m_dir / "compact.err"),
            "morvanite-stg: cannot open ro.stg for compacting: 0x80030005 STG_E_ACCESSDENIED\n1\n");
  EXPECT_EQ(Status("ro.stg").st_uid, 0U);
  EXPECT_TRUE(ReadTextFile(m_dir / "ro.stg") == before);
}

}  // namespace
}  // namespace morvanite::testing
