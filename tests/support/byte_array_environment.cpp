// Linked into a test binary whose tests reach their files through the engine's file system: when
// the run asks for lockbytes (byte_array_route.h), the host's file system is replaced for the
// whole run by one whose files the engine reaches through a lockbytes. Tests that put their own
// file system in place still do, and get it routed the same way when it holds MemoryFiles.
#include <gtest/gtest.h>

#include "platform/own/os/file.h"
#include "tests/support/byte_array_route.h"

namespace morvanite::testing {
namespace {

class LockBytesEnvironment final : public ::testing::Environment {
 public:
  void SetUp() override {
    if (RouteThroughLockBytes()) m_replaced = os::SetFileSystem(&m_file_system);
  }
  void TearDown() override {
    if (RouteThroughLockBytes()) os::SetFileSystem(m_replaced);
  }

 private:
  LockBytesFileSystem m_file_system{os::HostFileSystem()};
  os::FileSystem* m_replaced = nullptr;
};

// gtest owns the environment from here on.
[[maybe_unused]] ::testing::Environment* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new LockBytesEnvironment);

}  // namespace
}  // namespace morvanite::testing
