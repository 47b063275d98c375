#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <new>
#include <utility>

#include "platform/own/api/errors.h"
#include "platform/own/os/file.h"
#include "platform/own/os/host_file.h"
#include "platform/own/os/io_errors.h"
#include "platform/own/os/share_locks.h"

namespace morvanite::os {

namespace {

// Closes the descriptor unless it is handed on.
class DescriptorGuard {
 public:
  explicit DescriptorGuard(int fd) : m_fd(fd) {}
  ~DescriptorGuard() {
    if (m_fd >= 0) ::close(m_fd);
  }
  DescriptorGuard(const DescriptorGuard&) = delete;
  DescriptorGuard& operator=(const DescriptorGuard&) = delete;
  int Get() const { return m_fd; }
  int Release() { return std::exchange(m_fd, -1); }

 private:
  int m_fd;
};

class HostFileSystemImpl final : public FileSystem {
 public:
  HRESULT Open(const std::string& path, const FileOpenOptions& options,
               std::unique_ptr<File>* file) override {
    if (file == nullptr) return E_POINTER;
    file->reset();
    // Never O_TRUNC: a file someone else holds must survive a refused open. O_NONBLOCK keeps a
    // FIFO at the path from blocking the open; it is dropped once the file proves regular.
    int flags = (options.write ? O_RDWR : O_RDONLY) | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    if (options.create) flags |= O_CREAT;
    int fd = -1;
    do {
      fd = ::open(path.c_str(), flags, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return OpenErrorResult(errno, path, options.create);
    DescriptorGuard guard(fd);

    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) return STG_E_ACCESSDENIED;
    const int status_flags = ::fcntl(fd, F_GETFL);
    if (status_flags < 0 || ::fcntl(fd, F_SETFL, status_flags & ~O_NONBLOCK) != 0) {
      return STG_E_ACCESSDENIED;
    }
    if (const HRESULT locked = AcquireShareLocks(fd, options); FAILED(locked)) return locked;

    auto* opened = new (std::nothrow) HostFile(guard.Get(), options.write);
    if (opened == nullptr) return E_OUTOFMEMORY;
    guard.Release();
    file->reset(opened);
    return S_OK;
  }
};

}  // namespace

FileSystem& HostFileSystem() {
  static HostFileSystemImpl host;
  return host;
}

}  // namespace morvanite::os
