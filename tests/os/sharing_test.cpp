// Whole-file sharing between opens of one process and of two.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "platform/own/api/errors.h"
#include "platform/own/os/file.h"
#include "tests/os/share_modes.h"
#include "tests/os/temp_directory.h"

namespace morvanite::os {
namespace {

using testing::ParseShareMode;
using testing::ReadTextFile;
using testing::TempDirectory;
using testing::WriteTextFile;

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

TEST_F(SharingRelease, ARefusedCreateLeavesTheFileAsItWas) {
  std::unique_ptr<File> exclusive;
  ASSERT_EQ(Open(m_path, "r-x", &exclusive), S_OK);
  std::unique_ptr<File> creator;
  EXPECT_EQ(HostFileSystem().Create(m_path, {.write = true}, true, &creator), STG_E_SHAREVIOLATION);
  EXPECT_EQ(ReadTextFile(m_path), "data");
}

}  // namespace
}  // namespace morvanite::os
