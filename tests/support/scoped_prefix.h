// Points MORVANITE_PREFIX somewhere (or unsets it, for null) for one test and restores it after.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>

namespace morvanite::testing {

class ScopedPrefix {
 public:
  explicit ScopedPrefix(const char* value) {
    if (const char* old = std::getenv("MORVANITE_PREFIX")) m_old = old;
    Set(value);
  }
  ~ScopedPrefix() { Set(m_old ? m_old->c_str() : nullptr); }
  ScopedPrefix(const ScopedPrefix&) = delete;
  ScopedPrefix& operator=(const ScopedPrefix&) = delete;

  static void Set(const char* value) {
    if (value != nullptr) {
      setenv("MORVANITE_PREFIX", value, 1);
    } else {
      unsetenv("MORVANITE_PREFIX");
    }
  }

 private:
  std::optional<std::string> m_old;
};

}  // namespace morvanite::testing
