// The inspection tool run as a user runs it, in a directory of its own: the fixture the tool's
// command tests share.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include <sys/wait.h>

namespace morvanite::tools_test {

namespace fs = std::filesystem;

struct Result {
  int status;
  std::string out;
  std::string err;
};

inline std::string Slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void Spit(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string Quote(const std::string& text) {
  std::string quoted = "'";
  for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

inline std::string Bytes(std::uint32_t seed, std::size_t size) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (char& byte : bytes) byte = static_cast<char>(random());
  return bytes;
}

class ToolTest : public ::testing::Test {
 protected:
  ToolTest()
      : m_dir(fs::temp_directory_path() /
              ("morvanite-tool-" + std::to_string(std::random_device{}()))) {
    fs::create_directories(m_dir / "prefix");
  }
  ~ToolTest() override { fs::remove_all(m_dir); }

  // Runs the tool in m_dir, so relative paths are relative to it.
  Result Run(const std::vector<std::string>& args) const {
    std::string command = "cd " + Quote(m_dir.string()) +
                          " && MORVANITE_PREFIX=" + Quote((m_dir / "prefix").string()) + " " +
                          Quote(MORVANITE_TOOL);
    for (const std::string& arg : args) command += " " + Quote(arg);
    command += " > " + Quote((m_dir / "out").string()) + " 2> " + Quote((m_dir / "err").string());
    const int status = std::system(command.c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, Slurp(m_dir / "out"),
            Slurp(m_dir / "err")};
  }

  // Puts bytes into the stream at path of the compound file (relative to m_dir).
  void Put(const std::string& file, const std::string& path, const std::string& bytes) const {
    Spit(m_dir / "host", bytes);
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

  fs::path m_dir;
};

inline std::u16string ApiPath(const fs::path& path) {
  const std::string host = path.string();
  return {host.begin(), host.end()};
}

}  // namespace morvanite::tools_test
