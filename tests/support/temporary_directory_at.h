// Points the host's temporary directory ($TMPDIR) at a test's own for a scope.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

namespace morvanite::testing {

class TemporaryDirectoryAt {
 public:
  explicit TemporaryDirectoryAt(const std::filesystem::path& directory) {
    if (const char* old = std::getenv("TMPDIR")) m_old = old;
    ::setenv("TMPDIR", directory.c_str(), 1);
  }
  ~TemporaryDirectoryAt() {
    if (m_old.empty()) {
      ::unsetenv("TMPDIR");
    } else {
      ::setenv("TMPDIR", m_old.c_str(), 1);
    }
  }
  TemporaryDirectoryAt(const TemporaryDirectoryAt&) = delete;
  TemporaryDirectoryAt& operator=(const TemporaryDirectoryAt&) = delete;

 private:
  std::string m_old;
};

}  // namespace morvanite::testing
