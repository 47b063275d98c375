// Another program's lock on a file, held by a child process: a backup tool's or another
// program's reader on the whole file, or a lock on one of the bytes of our protocol
// (docs/design.md, "Sharing locks").
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <future>
#include <ostream>
#include <string>

#include "platform/own/api/errors.h"

namespace morvanite::testing {

// Shared or exclusive; a classic POSIX lock or an open-file-description one, or a flock() lock.
enum class Lock { kPosix, kDescription, kFlock };

struct ForeignKind {
  const char* name;
  bool shared;
  Lock lock;
};

inline void PrintTo(const ForeignKind& kind, std::ostream* out) { *out << kind.name; }

// The bytes a byte-range lock covers: the whole file by default (l_start 0, l_len 0).
struct ByteRange {
  off_t start = 0;
  off_t length = 0;
};

// The commit lock's byte, B+1026.
inline constexpr ByteRange kCommitByte{(off_t{1} << 62) + 1026, 1};

inline bool TakeForeignLock(int fd, const ForeignKind& kind, ByteRange range) {
  if (kind.lock == Lock::kFlock) {
    return ::flock(fd, (kind.shared ? LOCK_SH : LOCK_EX) | LOCK_NB) == 0;
  }
  struct flock lock {};
  lock.l_type = kind.shared ? F_RDLCK : F_WRLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = range.start;
  lock.l_len = range.length;
  return ::fcntl(fd, kind.lock == Lock::kPosix ? F_SETLK : F_OFD_SETLK, &lock) == 0;
}

// A child process that opens the file (only to read, for a shared lock) and tries to take the
// lock and, when it got it, holds it until End or this object's end.
class ForeignLock {
 public:
  ForeignLock(const std::string& path, const ForeignKind& kind, ByteRange range = {}) {
    int ready[2];
    if (::pipe(ready) != 0 || ::pipe(m_release) != 0) return;
    m_child = ::fork();
    if (m_child == 0) {
      ::close(ready[0]);
      ::close(m_release[1]);
      const int fd = ::open(path.c_str(), kind.shared ? O_RDONLY : O_RDWR);
      const char granted = fd >= 0 && TakeForeignLock(fd, kind, range) ? 'y' : 'n';
      char ignored = 0;
      if (::write(ready[1], &granted, 1) == 1) {
        while (::read(m_release[0], &ignored, 1) > 0) {
        }
      }
      ::_exit(0);
    }
    ::close(ready[1]);
    ::close(m_release[0]);
    char granted = 'n';
    m_granted = m_child > 0 && ::read(ready[0], &granted, 1) == 1 && granted == 'y';
    ::close(ready[0]);
  }
  ~ForeignLock() { End(); }
  ForeignLock(const ForeignLock&) = delete;
  ForeignLock& operator=(const ForeignLock&) = delete;

  bool Granted() const { return m_granted; }

  // Ends the child, and with it the lock.
  void End() {
    if (m_release[1] >= 0) ::close(m_release[1]);
    m_release[1] = -1;
    if (m_child > 0) ::waitpid(m_child, nullptr, 0);
    m_child = -1;
  }

 private:
  int m_release[2] = {-1, -1};
  pid_t m_child = -1;
  bool m_granted = false;
};

// Runs call beside holder, whose lock is never let go while call runs: call must give up by
// itself. One still waiting after a minute would wait forever: the holder is ended to let it
// go, and the test fails.
inline HRESULT BesideAHolderThatStays(ForeignLock& holder, const std::function<HRESULT()>& call) {
  std::future<HRESULT> result = std::async(std::launch::async, call);
  if (result.wait_for(std::chrono::minutes(1)) == std::future_status::timeout) {
    ADD_FAILURE() << "still waiting for the holder's lock";
    holder.End();
  }
  return result.get();
}

}  // namespace morvanite::testing
