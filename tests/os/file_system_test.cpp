/*
 * Checks that SetFileSystem changes what CurrentFileSystem returns, hands back the one it
 * displaced, and restores the host's when given null.
 */
#include <gtest/gtest.h>

#include "platform/own/api/errors.h"
#include "platform/own/os/file.h"

namespace morvanite::testing {
namespace {

using namespace os;

// Only its address counts in the test, which calls neither method.
class NoFiles final : public FileSystem {
 public:
  HRESULT Open(const std::string& /*path*/, const FileOpenOptions& /*options*/,
               std::unique_ptr<File>* /*file*/) override {
    return STG_E_FILENOTFOUND;
  }
  HRESULT Create(const std::string& /*path*/, const FileOpenOptions& /*options*/, bool /*replace*/,
                 std::unique_ptr<File>* /*file*/) override {
    return STG_E_ACCESSDENIED;
  }
};

TEST(FileSystem, ATestsFileSystemStandsInUntilRemoved) {
  NoFiles no_files;
  EXPECT_EQ(&CurrentFileSystem(), &HostFileSystem());
  EXPECT_EQ(SetFileSystem(&no_files), &HostFileSystem());
  EXPECT_EQ(&CurrentFileSystem(), &no_files);
  // Null also leaves the host's file system in place for tests that run afterwards.
  EXPECT_EQ(SetFileSystem(nullptr), &no_files);
  EXPECT_EQ(&CurrentFileSystem(), &HostFileSystem());
}

}  // namespace
}  // namespace morvanite::testing
