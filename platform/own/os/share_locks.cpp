#include "platform/own/os/share_locks.h"

#include <fcntl.h>
#include <sys/file.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <thread>

#include "platform/own/api/errors.h"
#include "platform/own/os/retried.h"

namespace morvanite::os {

namespace {

// The byte-range marks live from 2^62 on: no compound file comes near, and off_t holds it
// everywhere. docs/design.md ("Sharing locks") describes the protocol for other programs.
constexpr off_t kLockBase = off_t{1} << 62;

struct Range {
  off_t start;
  off_t length;
};

// The writers' mark is exclusive, so that the shared probe of an open that denies writing finds
// our writers and not a foreign reader's shared lock. The marks of reading and of denying writing
// are shared and probed exclusively, so that a foreign shared lock counts as both: someone who
// reads and wants no writer. Reading against denying read is on flock(), below.
constexpr Range kReading{kLockBase + 0, 1};         // shared, held by every open
constexpr Range kDenyingWrite{kLockBase + 1, 1};    // shared
constexpr Range kWriterSlots{kLockBase + 2, 1024};  // exclusive, one free byte per writer
// Not a mark of an open: held only while a commit (exclusive) or a snapshot (shared) runs.
constexpr Range kCommitting{kLockBase + 1026, 1};
// Not a mark of an open either: the SWMR writer's write access (exclusive, across calls), and a
// SWMR reader taking its view (shared, within its open).
constexpr Range kWriteAccess{kLockBase + 1027, 1};

// The result of a lock call that returned result (0, or -1 with errno set).
HRESULT LockResult(int result) {
  if (result == 0) return S_OK;
  // Someone holds a conflicting lock, or the file system has no locks.
  return errno == EAGAIN || errno == EACCES || errno == EWOULDBLOCK ? STG_E_SHAREVIOLATION
                                                                    : STG_E_ACCESSDENIED;
}

// A lock request of type over range.
struct flock LockOf(short type, Range range) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = range.start;
  lock.l_len = range.length;
  return lock;
}

// Open-file-description locks: unlike classic POSIX locks they hold between two opens of one
// process, and closing some other descriptor of the same file does not drop them.
HRESULT SetLock(int fd, short type, Range range) {
  struct flock lock = LockOf(type, range);
  return LockResult(Retried([&] { return ::fcntl(fd, F_OFD_SETLK, &lock); }));
}

// The kind of a lock that another open (another description, of this process or another, or a
// classic lock) holds in range and that conflicts with a lock of this type; F_UNLCK for none.
bool Conflicting(int fd, short type, Range range, short* held) {
  struct flock lock = LockOf(type, range);
  const int result = Retried([&] { return ::fcntl(fd, F_OFD_GETLK, &lock); });
  *held = lock.l_type;
  return result == 0;
}

// Reading against denying read: an exclusive byte-range lock needs a descriptor open for
// writing, and an open that only reads may deny reading, so this pair meets on the whole-file
// lock of flock(), which any descriptor may take either way. It also belongs to the description
// and conflicts between opens of one process.
HRESULT TakeWholeFileLock(int fd, bool exclusive) {
  return LockResult(
      Retried([&] { return ::flock(fd, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB); }));
}

// A writer takes the first slot no other writer holds. A slot under a shared lock is under a
// foreign reader's lock that keeps writers out (ours take no shared locks there): refused at
// once, not after trying every slot.
HRESULT TakeWriterSlot(int fd) {
  for (off_t slot = 0; slot < kWriterSlots.length; ++slot) {
    const Range range{kWriterSlots.start + slot, 1};
    const HRESULT taken = SetLock(fd, F_WRLCK, range);
    if (taken != STG_E_SHAREVIOLATION) return taken;
    short held = F_UNLCK;
    if (!Conflicting(fd, F_WRLCK, range, &held)) return STG_E_ACCESSDENIED;
    if (held == F_RDLCK) return STG_E_SHAREVIOLATION;
  }
  return STG_E_TOOMANYOPENFILES;
}

HRESULT TakeMarks(int fd, const FileOpenOptions& options) {
  if (const HRESULT taken = TakeWholeFileLock(fd, options.deny_read); FAILED(taken)) return taken;
  if (const HRESULT taken = SetLock(fd, F_RDLCK, kReading); FAILED(taken)) return taken;
  if (options.write) {
    if (const HRESULT taken = TakeWriterSlot(fd); FAILED(taken)) return taken;
  }
  if (options.deny_write) return SetLock(fd, F_RDLCK, kDenyingWrite);
  return S_OK;
}

// LockCommits' patience, in milliseconds (SetCommitLockPatience).
std::atomic<std::chrono::milliseconds::rep> g_commit_lock_patience{kCommitLockPatience.count()};

// The same lock request, tried until it is granted or the patience is spent. Tried, not waited
// for with F_OFD_SETLKW, which has no limit. The pauses grow from short, for the usual holder
// whose commit ends soon, to a few milliseconds, so a long wait costs little.
HRESULT WaitForLock(int fd, short type, Range range) {
  using Clock = std::chrono::steady_clock;
  constexpr auto kLongestPause = std::chrono::milliseconds(8);
  const Clock::time_point deadline =
      Clock::now() + std::chrono::milliseconds(g_commit_lock_patience.load());
  auto pause = std::chrono::milliseconds(1);
  for (;;) {
    const HRESULT hr = SetLock(fd, type, range);
    if (SUCCEEDED(hr)) return S_OK;
    // Held by another open (or the host refuses locks, which waiting does not mend).
    if (hr != STG_E_SHAREVIOLATION) return STG_E_LOCKVIOLATION;
    const Clock::time_point now = Clock::now();
    if (now >= deadline) return STG_E_LOCKVIOLATION;
    std::this_thread::sleep_for(std::min<Clock::duration>(pause, deadline - now));
    pause = std::min(pause * 2, kLongestPause);
  }
}

}  // namespace

HRESULT LockCommits(int fd, CommitLockKind kind) {
  return WaitForLock(fd, kind == CommitLockKind::kExclusive ? F_WRLCK : F_RDLCK, kCommitting);
}

void UnlockCommits(int fd) {
  // Unlocking a byte this description holds cannot fail.
  SetLock(fd, F_UNLCK, kCommitting);
}

std::chrono::milliseconds SetCommitLockPatience(std::chrono::milliseconds patience) {
  return std::chrono::milliseconds(g_commit_lock_patience.exchange(patience.count()));
}

HRESULT TryLockWriteAccess(int fd, CommitLockKind kind) {
  const HRESULT hr =
      SetLock(fd, kind == CommitLockKind::kExclusive ? F_WRLCK : F_RDLCK, kWriteAccess);
  if (hr == STG_E_SHAREVIOLATION) return STG_E_INUSE;
  return hr == STG_E_ACCESSDENIED ? STG_E_LOCKVIOLATION : hr;
}

void UnlockWriteAccess(int fd) {
  // Unlocking a byte this description holds cannot fail.
  SetLock(fd, F_UNLCK, kWriteAccess);
}

HRESULT AcquireShareLocks(int fd, const FileOpenOptions& options) {
  // Locks first, then checks: of two conflicting opens, each takes its mark before it looks for
  // the other's, so the one that looks last finds the other's mark, and they never both succeed.
  // (Reading against denying read needs no look: the whole-file lock itself refuses.)
  if (const HRESULT taken = TakeMarks(fd, options); FAILED(taken)) return taken;
  struct Check {
    bool wanted;
    Range conflicting;
    short probe;  // the kind of lock the conflicting mark refuses
  };
  const Check checks[] = {
      {options.write, kDenyingWrite, F_WRLCK},
      {options.deny_read, kReading, F_WRLCK},  // a foreign reader
      {options.deny_write, kWriterSlots, F_RDLCK},
  };
  for (const Check& check : checks) {
    if (!check.wanted) continue;
    short held = F_UNLCK;
    if (!Conflicting(fd, check.probe, check.conflicting, &held)) return STG_E_ACCESSDENIED;
    if (held != F_UNLCK) return STG_E_SHAREVIOLATION;
  }
  return S_OK;
}

}  // namespace morvanite::os
