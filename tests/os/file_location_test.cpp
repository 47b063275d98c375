// The prefix's rule on host paths: below the prefix no link is followed, whatever it points
// at; outside it, paths stand as the host resolves them.
#include "platform/own/os/file_location.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "platform/own/api/errors.h"
#include "platform/own/os/file.h"
#include "tests/support/scoped_prefix.h"
#include "tests/support/temp_directory.h"

namespace morvanite::testing {
namespace {

using namespace os;

namespace fs = std::filesystem;

// Below the prefix stand one plain file and four links: two lead out of the prefix and two stay
// inside it. The inner pair shows that a link is refused for being a link, not for where it
// points.
class FileLocationTest : public ::testing::Test {
 protected:
  FileLocationTest() {
    fs::create_directories(m_inside);
    fs::create_directories(m_dir.Path() / "outside");
    WriteTextFile(m_inside / "file", "inside");
    WriteTextFile(m_dir / "outside/file", "outside");
    fs::create_symlink(m_dir / "outside/file", m_inside / "leaf_out");
    fs::create_directory_symlink(m_dir / "outside", m_inside / "dir_out");
    fs::create_symlink(m_inside / "file", m_inside / "leaf_in");
    fs::create_directory_symlink(m_inside, m_inside / "dir_in");
  }

  // Order matters here: each path is built from the member before it, and m_scoped, declared last,
  // is destroyed first, before m_dir.
  TempDirectory m_dir;
  const std::string m_prefix = m_dir / "prefix";
  const fs::path m_inside = fs::path(m_prefix) / "drive_c";
  const ScopedPrefix m_scoped{m_prefix.c_str()};
};

TEST_F(FileLocationTest, BelowThePrefixNoLinkIsFollowed) {
  struct Case {
    const char* below_prefix;
    HRESULT open;
    HRESULT create;   // without replace
    HRESULT replace;  // with
  };
  // A link as the last name is already taken for a plain create, but opening or replacing it is
  // denied. A link in the middle of the path denies all three calls, even when it leads back
  // inside as dir_in does. The names . and .. give path not found, although the host could resolve
  // both.
  const Case cases[] = {
      {"drive_c/file", S_OK, STG_E_FILEALREADYEXISTS, S_OK},
      {"drive_c/leaf_out", STG_E_ACCESSDENIED, STG_E_FILEALREADYEXISTS, STG_E_ACCESSDENIED},
      {"drive_c/dir_out/file", STG_E_ACCESSDENIED, STG_E_ACCESSDENIED, STG_E_ACCESSDENIED},
      {"drive_c/dir_out/new", STG_E_ACCESSDENIED, STG_E_ACCESSDENIED, STG_E_ACCESSDENIED},
      {"drive_c/leaf_in", STG_E_ACCESSDENIED, STG_E_FILEALREADYEXISTS, STG_E_ACCESSDENIED},
      {"drive_c/dir_in/file", STG_E_ACCESSDENIED, STG_E_ACCESSDENIED, STG_E_ACCESSDENIED},
      {"drive_c/../../outside/file", STG_E_PATHNOTFOUND, STG_E_PATHNOTFOUND, STG_E_PATHNOTFOUND},
      {"drive_c/./file", STG_E_PATHNOTFOUND, STG_E_PATHNOTFOUND, STG_E_PATHNOTFOUND},
      {"drive_c/missing", STG_E_FILENOTFOUND, S_OK, S_OK},
      {"drive_c/missing/file", STG_E_PATHNOTFOUND, STG_E_PATHNOTFOUND, STG_E_PATHNOTFOUND},
      {"drive_c/file/below", STG_E_PATHNOTFOUND, STG_E_PATHNOTFOUND, STG_E_PATHNOTFOUND},
  };
  for (const Case& c : cases) {
    const std::string path = m_prefix + "/" + c.below_prefix;
    SCOPED_TRACE(path);
    std::unique_ptr<File> file;
    EXPECT_EQ(HostFileSystem().Open(path, {.write = true}, &file), c.open);
    // The opened file is closed first, so the creates below don't meet this test's own open.
    file.reset();
    // The plain create runs first. For drive_c/missing it makes the file, which is removed again
    // so that the replacing create also starts with nothing there.
    for (const bool replace : {false, true}) {
      HRESULT result = HostFileSystem().Create(path, {.write = true}, replace, &file);
      if (SUCCEEDED(result)) result = file->Publish();
      EXPECT_EQ(result, replace ? c.replace : c.create) << (replace ? "replacing" : "new");
      file.reset();
      fs::remove(m_inside / "missing");
    }
    // Checked after every case: a write or create that slipped through dir_out or leaf_out would
    // show here.
    EXPECT_EQ(ReadTextFile(m_dir / "outside/file"), "outside");
    EXPECT_FALSE(fs::exists(m_dir / "outside/new"));
  }
}

// Only what lies below the prefix is held to the rule: the prefix's own link resolves, while
// leaf_out under it is still denied.
TEST_F(FileLocationTest, ThePrefixItselfMayBeALink) {
  const std::string link = m_dir / "prefix_link";
  fs::create_directory_symlink(m_prefix, link);
  const ScopedPrefix prefix(link.c_str());
  std::unique_ptr<File> file;
  EXPECT_EQ(HostFileSystem().Open(link + "/drive_c/file", {}, &file), S_OK);
  EXPECT_EQ(HostFileSystem().Open(link + "/drive_c/leaf_out", {}, &file), STG_E_ACCESSDENIED);
}

TEST_F(FileLocationTest, OutsideThePrefixLinksAreTheHostsToFollow) {
  // The same links, seen through a path that does not start with the prefix.
  const std::string elsewhere = m_dir / "elsewhere";
  fs::create_directory_symlink(m_inside, elsewhere);
  std::unique_ptr<File> file;
  EXPECT_EQ(HostFileSystem().Open(elsewhere + "/leaf_out", {}, &file), S_OK);
  EXPECT_EQ(HostFileSystem().Open(elsewhere + "/dir_out/file", {}, &file), S_OK);
  // This path ends inside the prefix but doesn't begin with its text, so its .. is left to the
  // host.
  EXPECT_EQ(HostFileSystem().Open(m_dir / "outside/../prefix/drive_c/file", {}, &file), S_OK);
}

}  // namespace
}  // namespace morvanite::testing
