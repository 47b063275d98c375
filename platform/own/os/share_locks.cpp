#include "platform/own/os/share_locks.h"

#include <fcntl.h>

#include <cerrno>
#include <cstdint>

#include "platform/own/api/errors.h"

namespace morvanite::os {

namespace {

// One byte each, at 2^62: no compound file comes near, and off_t holds it everywhere.
constexpr off_t kLockBase = off_t{1} << 62;
enum class LockByte : off_t { kHasRead = 0, kHasWrite = 1, kDeniesRead = 2, kDeniesWrite = 3 };

struct flock LockOf(LockByte byte, short type) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = kLockBase + static_cast<off_t>(byte);
  lock.l_len = 1;
  return lock;
}

// Open-file-description locks: unlike classic POSIX locks they hold between two opens of one
// process, and closing some other descriptor of the same file does not drop them.
bool TakeShared(int fd, LockByte byte) {
  struct flock lock = LockOf(byte, F_RDLCK);
  int result = 0;
  do {
    result = ::fcntl(fd, F_OFD_SETLK, &lock);
  } while (result != 0 && errno == EINTR);
  return result == 0;
}

// Whether an open other than fd's holds the byte: every sharing lock is shared, so an exclusive
// probe meets exactly the other holders.
bool HeldByAnother(int fd, LockByte byte, bool* held) {
  struct flock lock = LockOf(byte, F_WRLCK);
  int result = 0;
  do {
    result = ::fcntl(fd, F_OFD_GETLK, &lock);
  } while (result != 0 && errno == EINTR);
  *held = lock.l_type != F_UNLCK;
  return result == 0;
}

}  // namespace

HRESULT AcquireShareLocks(int fd, const FileOpenOptions& options) {
  // Every open reads. Locks first, then checks: of two conflicting opens, the one that checks
  // last sees the other's lock, so they never both succeed.
  struct Mark {
    bool wanted;
    LockByte byte;
    LockByte conflicting;
  };
  const Mark marks[] = {
      {true, LockByte::kHasRead, LockByte::kDeniesRead},
      {options.write, LockByte::kHasWrite, LockByte::kDeniesWrite},
      {options.deny_read, LockByte::kDeniesRead, LockByte::kHasRead},
      {options.deny_write, LockByte::kDeniesWrite, LockByte::kHasWrite},
  };
  for (const Mark& mark : marks) {
    if (mark.wanted && !TakeShared(fd, mark.byte)) {
      // Someone outside this scheme holds an exclusive lock there, or the file system has none.
      return errno == EAGAIN || errno == EACCES ? STG_E_SHAREVIOLATION : STG_E_ACCESSDENIED;
    }
  }
  for (const Mark& mark : marks) {
    if (!mark.wanted) continue;
    bool held = false;
    if (!HeldByAnother(fd, mark.conflicting, &held)) return STG_E_ACCESSDENIED;
    if (held) return STG_E_SHAREVIOLATION;
  }
  return S_OK;
}

}  // namespace morvanite::os
