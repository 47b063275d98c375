#include "platform/own/os/host_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <limits>
#include <map>
#include <mutex>
#include <utility>

#include "platform/own/api/errors.h"
#include "platform/own/os/io_errors.h"
#include "platform/own/os/share_locks.h"

namespace morvanite::os {

namespace {

constexpr std::uint64_t kMaxOffset = std::numeric_limits<off_t>::max();
// The host moves at most about 2 GiB a call; asking for less keeps every count in ssize_t.
constexpr std::size_t kMaxTransfer = std::size_t{1} << 30;

// The writes this process made to each file (by device and inode) through any of its opens.
class WriteCounts {
 public:
  static WriteCounts& Instance() {
    static WriteCounts counts;
    return counts;
  }
  void Count(std::uint64_t device, std::uint64_t inode) {
    const std::lock_guard lock(m_mutex);
    ++m_counts[{device, inode}];
  }
  std::uint64_t Of(std::uint64_t device, std::uint64_t inode) {
    const std::lock_guard lock(m_mutex);
    const auto found = m_counts.find({device, inode});
    return found == m_counts.end() ? 0 : found->second;
  }

 private:
  std::mutex m_mutex;
  std::map<std::pair<std::uint64_t, std::uint64_t>, std::uint64_t> m_counts;
};

std::uint64_t Nanoseconds(const struct timespec& time) {
  return static_cast<std::uint64_t>(time.tv_sec) * 1000000000u +
         static_cast<std::uint64_t>(time.tv_nsec);
}

}  // namespace

HostFile::~HostFile() {
  // The descriptor is gone whatever close says; its sharing locks go with it.
  ::close(m_fd);
}

HRESULT HostFile::ReadAt(std::uint64_t offset, std::span<std::byte> out, std::size_t* read) {
  std::size_t done = 0;
  // Beyond the largest possible file there is nothing to read.
  while (done < out.size() && offset <= kMaxOffset - done) {
    const std::size_t want = std::min(out.size() - done, kMaxTransfer);
    const ssize_t got = ::pread(m_fd, out.data() + done, want, static_cast<off_t>(offset + done));
    if (got < 0) {
      if (errno == EINTR) continue;
      if (read != nullptr) *read = done;
      return STG_E_READFAULT;
    }
    if (got == 0) break;  // end of file
    done += static_cast<std::size_t>(got);
  }
  if (read != nullptr) *read = done;
  return S_OK;
}

HRESULT HostFile::WriteAt(std::uint64_t offset, std::span<const std::byte> data) {
  if (!m_writable) return STG_E_ACCESSDENIED;
  if (offset > kMaxOffset || data.size() > kMaxOffset - offset) return STG_E_WRITEFAULT;
  std::size_t done = 0;
  while (done < data.size()) {
    const std::size_t want = std::min(data.size() - done, kMaxTransfer);
    const ssize_t put = ::pwrite(m_fd, data.data() + done, want, static_cast<off_t>(offset + done));
    if (put < 0) {
      if (errno == EINTR) continue;
      return WriteErrorResult(errno);
    }
    // A write that moves nothing and says nothing would do the same again.
    if (put == 0) return STG_E_WRITEFAULT;
    done += static_cast<std::size_t>(put);
  }
  CountWrite();
  return S_OK;
}

HRESULT HostFile::Sync() {
  int result = 0;
  do {
    result = ::fsync(m_fd);
  } while (result != 0 && errno == EINTR);
  return result == 0 ? S_OK : WriteErrorResult(errno);
}

HRESULT HostFile::Size(std::uint64_t* size) {
  struct stat status {};
  if (::fstat(m_fd, &status) != 0) return STG_E_READFAULT;
  *size = static_cast<std::uint64_t>(status.st_size);
  return S_OK;
}

HRESULT HostFile::Truncate(std::uint64_t size) {
  if (!m_writable) return STG_E_ACCESSDENIED;
  if (size > kMaxOffset) return STG_E_WRITEFAULT;
  int result = 0;
  do {
    result = ::ftruncate(m_fd, static_cast<off_t>(size));
  } while (result != 0 && errno == EINTR);
  if (result != 0) return WriteErrorResult(errno);
  CountWrite();
  return S_OK;
}

void HostFile::CountWrite() {
  if (!m_identified) {
    struct stat status {};
    if (::fstat(m_fd, &status) != 0) return;
    m_device = static_cast<std::uint64_t>(status.st_dev);
    m_inode = static_cast<std::uint64_t>(status.st_ino);
    m_identified = true;
  }
  WriteCounts::Instance().Count(m_device, m_inode);
}

HRESULT HostFile::Stamp(FileStamp* stamp) {
  struct stat status {};
  if (::fstat(m_fd, &status) != 0) return STG_E_READFAULT;
  stamp->writes = WriteCounts::Instance().Of(status.st_dev, status.st_ino);
  stamp->changed_ns = Nanoseconds(status.st_ctim);
  stamp->modified_ns = Nanoseconds(status.st_mtim);
  stamp->size = static_cast<std::uint64_t>(status.st_size);
  stamp->device = static_cast<std::uint64_t>(status.st_dev);
  stamp->inode = static_cast<std::uint64_t>(status.st_ino);
  return S_OK;
}

HRESULT HostFile::LockCommits(CommitLockKind kind) {
  if (m_commit_holds > 0) {
    // Raising a shared hold to exclusive would wait for every other reader, which may be waiting
    // for the same raise: two such opens would never finish. No caller asks for it.
    const bool raise =
        kind == CommitLockKind::kExclusive && m_commit_kind == CommitLockKind::kShared;
    assert(!raise && "a shared hold of the commit lock is never raised to exclusive");
    if (raise) return E_UNEXPECTED;
    ++m_commit_holds;
    return S_OK;
  }
  if (const HRESULT hr = os::LockCommits(m_fd, kind); FAILED(hr)) return hr;
  m_commit_holds = 1;
  m_commit_kind = kind;
  return S_OK;
}

void HostFile::UnlockCommits() {
  assert(m_commit_holds > 0 && "every unlock ends a hold");
  if (--m_commit_holds == 0) os::UnlockCommits(m_fd);
}

HRESULT HostFile::TryLockWriteAccess(CommitLockKind kind) {
  return os::TryLockWriteAccess(m_fd, kind);
}

void HostFile::UnlockWriteAccess() { os::UnlockWriteAccess(m_fd); }

HRESULT OpenLocatedFile(const FileLocation& location, const FileOpenOptions& options,
                        Descriptor* file) {
  // Never O_TRUNC: a file someone else holds must survive a refused open. O_NONBLOCK keeps a
  // FIFO at the path from blocking the open; it is dropped once the file proves regular.
  const int flags = (options.write ? O_RDWR : O_RDONLY) | O_NOCTTY | O_NONBLOCK;
  Descriptor opened;
  if (const HRESULT hr = OpenAt(location, flags, 0, &opened); FAILED(hr)) return hr;
  struct stat status {};
  if (::fstat(opened.Get(), &status) != 0 || !S_ISREG(status.st_mode)) return STG_E_ACCESSDENIED;
  const int status_flags = ::fcntl(opened.Get(), F_GETFL);
  if (status_flags < 0 || ::fcntl(opened.Get(), F_SETFL, status_flags & ~O_NONBLOCK) != 0) {
    return STG_E_ACCESSDENIED;
  }
  if (const HRESULT locked = AcquireShareLocks(opened.Get(), options); FAILED(locked)) {
    return locked;
  }
  *file = std::move(opened);
  return S_OK;
}

}  // namespace morvanite::os
