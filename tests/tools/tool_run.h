// The inspection tool run as a user runs it, in a directory of its own: the fixture the tool's
// command tests share.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <sys/wait.h>

#include "tests/support/temp_directory.h"

namespace morvanite::testing {

struct Result {
  int status;
  std::string out;
  std::string err;
};

inline std::string Quote(const std::string& text) {
  std::string quoted = "'";
  for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

class ToolTest : public ::testing::Test {
 protected:
  ToolTest() { std::filesystem::create_directories(m_dir / "prefix"); }

  // Runs the tool in m_dir, so relative paths are relative to it.
  Result Run(const std::vector<std::string>& args) const {
    std::string command = "cd " + Quote(m_dir.string()) +
                          " && MORVANITE_PREFIX=" + Quote((m_dir / "prefix").string()) + " " +
                          Quote(MORVANITE_TOOL);
    for (const std::string& arg : args) command += " " + Quote(arg);
    command += " > " + Quote((m_dir / "out").string()) + " 2> " + Quote((m_dir / "err").string());
    const int status = std::system(command.c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadTextFile(m_dir / "out"),
            ReadTextFile(m_dir / "err")};
  }

  // Puts bytes into the stream at path of the compound file (relative to m_dir).
  void Put(const std::string& file, const std::string& path, const std::string& bytes) const {
    WriteTextFile(m_dir / "host", bytes);
    const Result put = Run({"put", file, path, "host"});
    ASSERT_EQ(put.status, 0) << path << ": " << put.err;
    EXPECT_EQ(put.out, "");
  }

  void ExpectStream(const std::string& file, const std::string& path,
                    const std::string& bytes) const {
    const Result cat = Run({"cat", file, path});
    EXPECT_EQ(cat.status, 0) << path << ": " << cat.err;
    EXPECT_EQ(cat.out.size(), bytes.size()) << path;
    EXPECT_TRUE(cat.out == bytes) << path;
  }

  TempDirectory m_temp;
  const std::filesystem::path m_dir = m_temp.Path();
};

}  // namespace morvanite::testing
