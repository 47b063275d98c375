// Opening a put's host file never waits, whatever stands at the path by the time it is opened.
#include "tools/host_file_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>

#include "tests/support/temp_directory.h"

namespace morvanite::testing {
namespace {

namespace fs = std::filesystem;

class HostFileReaderTest : public ::testing::Test {
 protected:
  TempDirectory m_temp;
  const fs::path& m_dir = m_temp.Path();
};

TEST_F(HostFileReaderTest, WhatIsNoRegularFileIsRefusedWithoutWaiting) {
  const fs::path fifo = m_dir / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  fs::create_directory(m_dir / "dir");
  for (const fs::path& path : {fifo, m_dir / "dir", fs::path("/dev/zero"), m_dir / "missing"}) {
    auto opened = std::async(std::launch::async,
                             [&] { return tools::OpenRegularHostFile(path, path.string()); });
    if (opened.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
      // An open that waits for a writer: give it one, so that the test ends and fails.
      const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
      ADD_FAILURE() << path << ": the open waits";
      opened.wait();
      if (writer >= 0) ::close(writer);
      continue;
    }
    EXPECT_EQ(opened.get(), nullptr) << path;
  }
}

TEST_F(HostFileReaderTest, ARegularFileReadsWholeAndFromTheStartAgain) {
  const fs::path file = m_dir / "file";
  std::ofstream(file, std::ios::binary) << "0123456789";
  const auto source = tools::OpenRegularHostFile(file, "file");
  ASSERT_NE(source, nullptr);
  for (int pass = 0; pass < 2; ++pass) {
    std::string read;
    char buffer[4];
    std::size_t got = 0;
    while (source->Read(buffer, &got) && got > 0) read.append(buffer, got);
    EXPECT_EQ(read, "0123456789") << "pass " << pass;
    ASSERT_TRUE(source->Rewind());
  }
  EXPECT_EQ(source->Shown(), "file");
}

}  // namespace
}  // namespace morvanite::testing
