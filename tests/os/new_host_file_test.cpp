// New files on the host: nobody sees one at its path until it is published, whichever temporary
// stands in for it meanwhile, and a file that is never published leaves nothing behind.
#include "platform/own/os/new_host_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <string_view>

#include "platform/own/api/errors.h"
#include "platform/own/os/file.h"
#include "tests/support/temp_directory.h"

namespace morvanite::testing {
namespace {

using namespace os;

constexpr FileOpenOptions kWrite{.write = true};

std::span<const std::byte> Bytes(std::string_view text) {
  return std::as_bytes(std::span(text.data(), text.size()));
}

// Every name in a directory, hidden ones included.
std::set<std::string> Names(const std::filesystem::path& directory) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

// The file is closed again before the return, so a probe holds nothing that could disturb the next
// step.
HRESULT OpenFile(const std::string& path, FileOpenOptions options = {}) {
  std::unique_ptr<File> file;
  return HostFileSystem().Open(path, options, &file);
}

// Each test runs once with either temporary. Create calls CreateHostFile directly because that is
// where the kind of temporary can be chosen.
class NewHostFileTest : public ::testing::TestWithParam<Temporary> {
 protected:
  HRESULT Create(const std::string& path, bool replace, std::unique_ptr<File>* file,
                 const FileOpenOptions& options = kWrite) {
    const HRESULT result = CreateHostFile(path, options, replace, GetParam(), file);
    EXPECT_EQ(*file != nullptr, SUCCEEDED(result)) << path;
    return result;
  }

  TempDirectory m_dir;
  const std::string m_path = m_dir / "new";
};

TEST_P(NewHostFileTest, AppearsAtItsPathOnlyWhenPublished) {
  std::unique_ptr<File> file;
  ASSERT_EQ(Create(m_path, false, &file), S_OK);
  ASSERT_EQ(file->WriteAt(0, Bytes("whole")), S_OK);
  ASSERT_EQ(file->Sync(), S_OK);
  EXPECT_EQ(OpenFile(m_path), STG_E_FILENOTFOUND);
  // A named temporary may be in the directory under some other name, so for both kinds only the
  // final name must be absent. The unnamed kind must leave the directory empty.
  EXPECT_FALSE(Names(m_dir.Path()).contains("new"));
  if (GetParam() == Temporary::kUnnamedWherePossible) {
    EXPECT_EQ(Names(m_dir.Path()), std::set<std::string>{}) << "the temporary has a name";
  }

  EXPECT_EQ(file->Publish(), S_OK);
  // Publishing again succeeds and changes nothing, even though the path is now taken and the file
  // was created without replace.
  EXPECT_EQ(file->Publish(), S_OK);
  EXPECT_EQ(ReadTextFile(m_path), "whole");
  EXPECT_EQ(Names(m_dir.Path()), std::set<std::string>{"new"});
  // Still the same file: what is written now is at the path too.
  ASSERT_EQ(file->WriteAt(5, Bytes("!")), S_OK);
  file.reset();
  EXPECT_EQ(ReadTextFile(m_path), "whole!");
  EXPECT_EQ(Names(m_dir.Path()), std::set<std::string>{"new"});
}

TEST_P(NewHostFileTest, AFileNeverPublishedLeavesNothing) {
  WriteTextFile(m_dir / "old", "old");
  // The first case makes a file at a free path, the second one that would replace old. Dropped
  // without a publish, both must leave old as the only name, with its contents untouched.
  for (const auto& [path, replace] : {std::pair{m_path, false}, {m_dir / "old", true}}) {
    std::unique_ptr<File> file;
    ASSERT_EQ(Create(path, replace, &file), S_OK);
    ASSERT_EQ(file->WriteAt(0, Bytes("lost")), S_OK);
    file.reset();
    EXPECT_EQ(Names(m_dir.Path()), std::set<std::string>{"old"}) << path;
    EXPECT_EQ(ReadTextFile(m_dir / "old"), "old");
  }
}

TEST_P(NewHostFileTest, NeverReplacesAFileThatAppearedMeanwhile) {
  std::unique_ptr<File> file;
  ASSERT_EQ(Create(m_path, false, &file), S_OK);
  ASSERT_EQ(file->WriteAt(0, Bytes("mine")), S_OK);
  WriteTextFile(m_path, "theirs");
  // The path was free at Create, so the check has to be made again by Publish. After that failure,
  // closing the file must remove its own temporary and not the file that took the path.
  EXPECT_EQ(file->Publish(), STG_E_FILEALREADYEXISTS);
  file.reset();
  EXPECT_EQ(ReadTextFile(m_path), "theirs");
  EXPECT_EQ(Names(m_dir.Path()), std::set<std::string>{"new"});
}

TEST_P(NewHostFileTest, ReplacingHoldsTheOldFileUntilTheNewOneTakesItsPlace) {
  WriteTextFile(m_path, "old file");
  std::unique_ptr<File> file;
  ASSERT_EQ(Create(m_path, true, &file), S_OK);
  // Held exclusively from the start, and never emptied.
  EXPECT_EQ(OpenFile(m_path), STG_E_SHAREVIOLATION);
  // ReadTextFile gets the contents although OpenFile was just refused, so it can look at the path
  // while the hold lasts.
  EXPECT_EQ(ReadTextFile(m_path), "old file");
  std::uint64_t size = 1;
  ASSERT_EQ(file->Size(&size), S_OK);
  // The new file starts empty instead of with the 8 bytes of the file it will replace.
  EXPECT_EQ(size, 0U);
  ASSERT_EQ(file->WriteAt(0, Bytes("new")), S_OK);
  EXPECT_EQ(ReadTextFile(m_path), "old file");

  EXPECT_EQ(file->Publish(), S_OK);
  EXPECT_EQ(ReadTextFile(m_path), "new");
  EXPECT_EQ(Names(m_dir.Path()), std::set<std::string>{"new"});
  file.reset();
  // The hold lasts until the new file is closed, not just until it is published.
  EXPECT_EQ(OpenFile(m_path), S_OK);
}

// What stands in for a file keeps who may read it and whose it is: a replacing Create takes
// the replaced file's mode and owner, and TakeIdentityOf gives a new file an open one's.
TEST_P(NewHostFileTest, TakesTheModeAndOwnerOfTheFileItStandsFor) {
  for (const bool replace : {true, false}) {
    SCOPED_TRACE(replace ? "replacing" : "taken");
    const std::string original = m_dir / "original";
    WriteTextFile(original, "old");
    ASSERT_EQ(::chmod(original.c_str(), 0640), 0);
    // Giving a file away normally needs privileges. Where that fails, the owner checks below are
    // left out and only the mode is compared.
    const bool owned = ::chown(original.c_str(), 65534, 65534) == 0;
    std::unique_ptr<File> file;
    ASSERT_EQ(Create(replace ? original : m_path, replace, &file), S_OK);
    // A replacing create has the original to copy from, but a file at a free path must be given
    // one. This comes before the publish, so the file has its final mode and owner when it first
    // appears at its path.
    if (!replace) {
      std::unique_ptr<File> held;
      ASSERT_EQ(HostFileSystem().Open(original, {}, &held), S_OK);
      ASSERT_EQ(file->TakeIdentityOf(*held), S_OK);
    }
    ASSERT_EQ(file->Publish(), S_OK);
    struct stat made {};
    ASSERT_EQ(::stat((replace ? original : m_path).c_str(), &made), 0);
    EXPECT_EQ(made.st_mode & 07777, 0640U);
    if (owned) {
      EXPECT_EQ(made.st_uid, 65534U);
      EXPECT_EQ(made.st_gid, 65534U);
    }
    // The second round needs a newly made original and a free m_path. Removing a name that isn't
    // there is no error, as with m_path in the first round.
    std::filesystem::remove(original);
    std::filesystem::remove(m_path);
  }
}

// Unprivileged, the maker keeps the new file, and the group's bits go with the group that could
// not be kept: another's file that anyone may write is rewritten as the maker's, group shut out.
TEST_P(NewHostFileTest, WhereTheGroupCannotBeKeptItsBitsGo) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to make another's file and become nobody";
  const std::string original = m_dir / "original";
  WriteTextFile(original, "old");
  ASSERT_EQ(::chmod(original.c_str(), 0666), 0);
  // The child is no longer root when it makes its temporary and replaces the original, so the
  // directory must be writable by others.
  ASSERT_EQ(::chmod(m_dir.Path().c_str(), 0777), 0);
  // Giving up root can't be undone, so it happens in a child and the test process keeps its
  // rights.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The child reports by exit code: 100 if it could not change user, 101 if the create or the
  // publish failed. It leaves through _exit, which skips destructors, so its copy of the fixture
  // doesn't remove the directory the parent still needs.
  if (child == 0) {
    // The group goes first, because after setuid the process would no longer have the right to
    // change it.
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(100);
    std::unique_ptr<File> file;
    const HRESULT created = CreateHostFile(original, kWrite, true, GetParam(), &file);
    ::_exit(created == S_OK && file->Publish() == S_OK ? 0 : 101);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);
  struct stat made {};
  ASSERT_EQ(::stat(original.c_str(), &made), 0);
  // The original's 0666 without the group's 0060 leaves 0606; the bits for others stay.
  EXPECT_EQ(made.st_mode & 07777, 0606U);
  EXPECT_EQ(made.st_uid, 65534U);
}

TEST_P(NewHostFileTest, HoldsItsSharingLocksAtItsPath) {
  std::unique_ptr<File> file;
  ASSERT_EQ(Create(m_path, false, &file, {.write = true, .deny_read = true, .deny_write = true}),
            S_OK);
  // The locks are asked for at Create, before the file has its path, and must still hold once it
  // is there.
  ASSERT_EQ(file->Publish(), S_OK);
  EXPECT_EQ(OpenFile(m_path), STG_E_SHAREVIOLATION);
  file.reset();
  EXPECT_EQ(OpenFile(m_path), S_OK);
}

TEST_P(NewHostFileTest, WhatIsThereAlreadyIsRefusedAtOnceWithoutReplace) {
  WriteTextFile(m_path, "kept");
  // Nothing is at the link's far end, so a check that follows links would call the path free. The
  // name itself is taken, and Create must already say so, not leave it to Publish.
  std::filesystem::create_symlink(m_dir / "nowhere", m_dir / "dangling");
  for (const std::string& path : {m_path, m_dir / "dangling"}) {
    std::unique_ptr<File> file;
    EXPECT_EQ(Create(path, false, &file), STG_E_FILEALREADYEXISTS) << path;
  }
  EXPECT_EQ(ReadTextFile(m_path), "kept");
}

TEST_P(NewHostFileTest, ADirectoryThatCannotBeWrittenGetsNoFile) {
  const std::string locked = m_dir / "locked";
  std::filesystem::create_directory(locked);
  // Immutable where the file system allows it (a privileged test ignores permissions).
  const bool immutable = std::system(("chattr +i '" + locked + "' 2>/dev/null").c_str()) == 0;
  // Without write permission no name can be added, while read and execute still let Names list the
  // directory.
  if (!immutable)
    std::filesystem::permissions(
        locked, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  std::unique_ptr<File> file;
  const HRESULT result = Create(locked + "/new", false, &file);
  // The names are collected and the directory made writable again before any check can end the
  // test, since a locked directory would get in the way of the cleanup.
  const std::set<std::string> left = Names(locked);
  if (immutable) {
    ASSERT_EQ(std::system(("chattr -i '" + locked + "'").c_str()), 0);
  } else {
    std::filesystem::permissions(locked, std::filesystem::perms::owner_all);
  }
  // Success is excused only where permissions were the lock, because a privileged user passes
  // them. An immutable directory must refuse everyone.
  if (result == S_OK && !immutable) GTEST_SKIP() << "privileged: permissions not enforced";
  EXPECT_EQ(result, STG_E_ACCESSDENIED);
  EXPECT_EQ(left, std::set<std::string>{});
}

// The file a replacing create holds reads as it was, through the hold: no other open gets it
// meanwhile, nor after the publish while the reader lives; without a file there, none.
TEST_P(NewHostFileTest, TheReplacedFileReadsUnderTheCreatesHold) {
  WriteTextFile(m_path, "old bytes");
  std::unique_ptr<File> file;
  ASSERT_EQ(Create(m_path, true, &file), S_OK);
  std::unique_ptr<File> replaced;
  ASSERT_EQ(OpenReplacedHostFile(*file, &replaced), S_OK);
  ASSERT_NE(replaced, nullptr);
  // The buffer is longer than the 9 bytes of the old file, so the count read shows where that file
  // ends.
  std::string bytes(16, '\0');
  std::size_t read = 0;
  ASSERT_EQ(replaced->ReadAt(0, std::as_writable_bytes(std::span(bytes)), &read), S_OK);
  EXPECT_EQ(bytes.substr(0, read), "old bytes");
  EXPECT_EQ(replaced->WriteAt(0, Bytes("x")), STG_E_ACCESSDENIED);
  EXPECT_EQ(OpenFile(m_path), STG_E_SHAREVIOLATION);
  ASSERT_EQ(file->WriteAt(0, Bytes("new")), S_OK);
  ASSERT_EQ(file->Publish(), S_OK);
  EXPECT_EQ(ReadTextFile(m_path), "new");
  // The old file has lost its path to the new one, but the open reader still gets its bytes.
  ASSERT_EQ(replaced->ReadAt(0, std::as_writable_bytes(std::span(bytes)), &read), S_OK);
  EXPECT_EQ(bytes.substr(0, read), "old bytes");
  // Both are closed before the path is opened again, as either could still keep others out.
  replaced.reset();
  file.reset();
  EXPECT_EQ(OpenFile(m_path), S_OK);

  std::unique_ptr<File> fresh;
  // Replace is allowed here but nothing is at the path, so asking for the replaced file succeeds
  // and gives null.
  ASSERT_EQ(Create(m_dir / "fresh", true, &fresh), S_OK);
  ASSERT_EQ(OpenReplacedHostFile(*fresh, &replaced), S_OK);
  EXPECT_EQ(replaced, nullptr);
  std::unique_ptr<File> opened;
  ASSERT_EQ(HostFileSystem().Open(m_path, {}, &opened), S_OK);
  // A file that came from Open instead of a create has no replaced file to offer, and the call
  // says it isn't supported.
  EXPECT_EQ(OpenReplacedHostFile(*opened, &replaced), E_NOTIMPL);
}

INSTANTIATE_TEST_SUITE_P(Temporaries, NewHostFileTest,
                         ::testing::Values(Temporary::kUnnamedWherePossible, Temporary::kNamed),
                         [](const auto& info) {
                           // The name becomes the suffix of each test's name, so a failure shows
                           // which temporary was in use.
                           return info.param == Temporary::kNamed ? "Named" : "Unnamed";
                         });

}  // namespace
}  // namespace morvanite::testing
