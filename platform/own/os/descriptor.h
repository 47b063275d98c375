// A host file descriptor owned by one object, closed when that object ends.
#pragma once

#include <unistd.h>

#include <utility>

namespace morvanite::os {

class Descriptor {
 public:
  Descriptor() = default;
  explicit Descriptor(int fd) : m_fd(fd) {}
  ~Descriptor() { Reset(); }
  Descriptor(Descriptor&& other) noexcept : m_fd(other.Release()) {}
  Descriptor& operator=(Descriptor&& other) noexcept {
    if (this != &other) {
      Reset();
      m_fd = other.Release();
    }
    return *this;
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;

  bool Valid() const { return m_fd >= 0; }
  int Get() const { return m_fd; }
  // Hands the descriptor on; this object no longer closes it.
  int Release() { return std::exchange(m_fd, -1); }
  void Reset() {
    // The descriptor is gone whatever close says.
    if (m_fd >= 0) ::close(std::exchange(m_fd, -1));
  }

 private:
  int m_fd = -1;
};

}  // namespace morvanite::os
