// A fresh directory for one test, removed with everything in it when the test ends.
#pragma once

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <string_view>

namespace morvanite::testing {

// Ties a randomly named directory under the system's temporary path to an object's lifetime, and
// writes and reads whole files byte for byte; paths taken from the object outlive the directory
// they name.
class TempDirectory {
 public:
  TempDirectory() {
    std::random_device random;
    m_path = std::filesystem::temp_directory_path() /
             ("morvanite-test-" + std::to_string(random()) + std::to_string(random()));
    std::filesystem::create_directories(m_path);
  }
  ~TempDirectory() {
    std::error_code ignored;
    // Failure goes into the error code instead of being thrown, since an exception leaving a
    // destructor would end the test process.
    std::filesystem::remove_all(m_path, ignored);
  }
  // A copy's destructor would delete the directory while the original still uses it.
  TempDirectory(const TempDirectory&) = delete;
  TempDirectory& operator=(const TempDirectory&) = delete;

  const std::filesystem::path& Path() const { return m_path; }
  std::string operator/(std::string_view name) const { return (m_path / name).string(); }

 private:
  std::filesystem::path m_path;
};

inline void WriteTextFile(const std::filesystem::path& path, std::string_view text) {
  std::ofstream(path, std::ios::binary) << text;
}

// A file that cannot be opened reads as an empty string.
inline std::string ReadTextFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace morvanite::testing
