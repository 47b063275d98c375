// The options of a new file beside its sharing: a file only its owner may open, and one that
// leaves its path when it is closed, with either temporary standing in before it is published.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "platform/own/api/errors.h"
#include "platform/own/os/file.h"
#include "platform/own/os/new_host_file.h"
#include "tests/support/temp_directory.h"

namespace morvanite::testing {
namespace {

using namespace os;

class NewFileOptionsTest : public ::testing::TestWithParam<Temporary> {
 protected:
  std::unique_ptr<File> Published(const FileOpenOptions& options) {
    std::unique_ptr<File> file;
    EXPECT_EQ(CreateHostFile(m_path, options, false, GetParam(), &file), S_OK);
    if (file != nullptr) {
      EXPECT_EQ(file->Publish(), S_OK);
    }
    return file;
  }

  TempDirectory m_dir;
  const std::string m_path = m_dir / "new";
};

TEST_P(NewFileOptionsTest, AnOwnerOnlyFileIsReadableAndWritableByItsOwnerAlone) {
  // No mask, so that the bits the file is made with show whole.
  struct NoMask {
    mode_t old = ::umask(0);
    ~NoMask() { ::umask(old); }
  } const no_mask;
  for (const bool owner_only : {true, false}) {
    SCOPED_TRACE(owner_only);
    std::unique_ptr<File> file = Published({.write = true, .owner_only = owner_only});
    struct stat status {};
    ASSERT_EQ(::stat(m_path.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, owner_only ? 0600u : 0666u);
    file.reset();
    std::filesystem::remove(m_path);
  }
}

TEST_P(NewFileOptionsTest, ADeletedOnCloseFileLeavesItsPathWhenDestroyed) {
  std::unique_ptr<File> file = Published({.write = true, .delete_on_close = true});
  EXPECT_TRUE(std::filesystem::exists(m_path));
  file.reset();
  EXPECT_TRUE(std::filesystem::is_empty(m_dir.Path()));
  // Unpublished, it leaves nothing either.
  ASSERT_EQ(
      CreateHostFile(m_path, {.write = true, .delete_on_close = true}, false, GetParam(), &file),
      S_OK);
  file.reset();
  EXPECT_TRUE(std::filesystem::is_empty(m_dir.Path()));
}

TEST_P(NewFileOptionsTest, ADeletedOnCloseFileSparesWhatTookItsPath) {
  std::unique_ptr<File> file = Published({.write = true, .delete_on_close = true});
  const std::string moved = m_dir / "moved";
  std::filesystem::rename(m_path, moved);
  std::ofstream(m_path) << "another file";
  file.reset();
  EXPECT_TRUE(std::filesystem::exists(m_path));
  EXPECT_TRUE(std::filesystem::exists(moved));
}

INSTANTIATE_TEST_SUITE_P(EitherTemporary, NewFileOptionsTest,
                         ::testing::Values(Temporary::kUnnamedWherePossible, Temporary::kNamed),
                         [](const ::testing::TestParamInfo<Temporary>& info) {
                           return info.param == Temporary::kNamed ? "Named" : "Unnamed";
                         });

}  // namespace
}  // namespace morvanite::testing
