#include "platform/own/os/new_host_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <utility>

#include "platform/own/api/errors.h"
#include "platform/own/os/host_file.h"
#include "platform/own/os/io_errors.h"
#include "platform/own/os/retried.h"
#include "platform/own/os/share_locks.h"
#include "platform/own/os/temporary_path.h"

namespace morvanite::os {

namespace {

// A hidden name nobody else picks: 64 random bits.
std::string TemporaryName() {
  char name[40];
  std::snprintf(name, sizeof name, ".morvanite-%016llx.tmp",
                static_cast<unsigned long long>(RandomBits()));
  return name;
}

// The identity rule (File::TakeIdentityOf): made gets original's owner and group where the
// process may set them, then original's permission bits, less the group's where the group is
// not original's. The owner goes first: a change of owner may clear the set-id bits.
HRESULT TakeIdentity(int original, int made) {
  struct stat from {};
  if (::fstat(original, &from) != 0) return STG_E_ACCESSDENIED;
  mode_t mode = from.st_mode & 07777;
  if (::fchown(made, from.st_uid, from.st_gid) != 0) {
    if (errno != EPERM) return STG_E_ACCESSDENIED;
    // Unprivileged: the file stays its maker's, who may write original anyway; its group is
    // original's only where the maker belongs to that group.
    if (::fchown(made, static_cast<uid_t>(-1), from.st_gid) != 0) {
      if (errno != EPERM) return STG_E_ACCESSDENIED;
      mode &= ~static_cast<mode_t>(S_IRWXG | S_ISGID);
    }
  }
  return ::fchmod(made, mode) == 0 ? S_OK : STG_E_ACCESSDENIED;
}

HRESULT LinkErrorResult(int error) {
  return error == EEXIST ? STG_E_FILEALREADYEXISTS : OpenErrorResult(error);
}

class NewHostFile final : public HostFile {
 public:
  NewHostFile(int fd, FileLocation location, Descriptor replaced, std::string temporary,
              bool delete_on_close)
      : HostFile(fd, true),
        m_location(std::move(location)),
        m_replaced(std::move(replaced)),
        m_temporary(std::move(temporary)),
        m_delete_on_close(delete_on_close) {}
  ~NewHostFile() override {
    if (!m_published && !m_temporary.empty()) {
      ::unlinkat(m_location.directory.Get(), m_temporary.c_str(), 0);
    }
    if (m_published && m_delete_on_close) RemoveOwnName();
  }
  NewHostFile(const NewHostFile&) = delete;
  NewHostFile& operator=(const NewHostFile&) = delete;

  HRESULT Publish() override {
    if (m_published) return S_OK;
    if (const HRESULT hr = m_temporary.empty() ? LinkUnnamed() : MoveNamed(); FAILED(hr)) {
      return hr;
    }
    m_published = true;
    m_replaced.Reset();
    return SyncDirectory();
  }

  const Descriptor& Replaced() const { return m_replaced; }

  HRESULT TakeIdentityOf(File& original) override {
    auto* host = dynamic_cast<HostFile*>(&original);
    return host == nullptr ? E_NOTIMPL : TakeIdentity(host->Fd(), Fd());
  }

 private:
  int Directory() const { return m_location.directory.Get(); }

  // Gives the unnamed file the name target, never replacing anything.
  int LinkUnnamedAs(const char* target) const {
    const int linked =
        Retried([&] { return ::linkat(Fd(), "", Directory(), target, AT_EMPTY_PATH); });
    // Linking a descriptor directly needs a privilege; its entry in /proc does not.
    if (linked == 0 || errno != ENOENT) return linked;
    const std::string self = "/proc/self/fd/" + std::to_string(Fd());
    return Retried(
        [&] { return ::linkat(AT_FDCWD, self.c_str(), Directory(), target, AT_SYMLINK_FOLLOW); });
  }

  HRESULT LinkUnnamed() {
    if (!m_replaced.Valid()) {
      return LinkUnnamedAs(m_location.name.c_str()) == 0 ? S_OK : LinkErrorResult(errno);
    }
    // A rename is the one step that swaps two files, and it needs a name to move from. The name
    // comes from the replaced file, which only this open holds: one found there already was
    // left by a holder killed between the link and the rename, and goes.
    struct stat replaced {};
    if (::fstat(m_replaced.Get(), &replaced) != 0) return STG_E_ACCESSDENIED;
    char named[40];
    std::snprintf(named, sizeof named, ".morvanite-%016llx.new",
                  static_cast<unsigned long long>(replaced.st_ino));
    if (LinkUnnamedAs(named) != 0) {
      if (errno != EEXIST) return LinkErrorResult(errno);
      ::unlinkat(Directory(), named, 0);
      if (LinkUnnamedAs(named) != 0) return LinkErrorResult(errno);
    }
    if (::renameat(Directory(), named, Directory(), m_location.name.c_str()) != 0) {
      const HRESULT hr = LinkErrorResult(errno);
      ::unlinkat(Directory(), named, 0);
      return hr;
    }
    return S_OK;
  }

  HRESULT MoveNamed() {
    const char* from = m_temporary.c_str();
    const char* to = m_location.name.c_str();
    if (m_replaced.Valid()) {
      return ::renameat(Directory(), from, Directory(), to) == 0 ? S_OK : LinkErrorResult(errno);
    }
    if (::renameat2(Directory(), from, Directory(), to, RENAME_NOREPLACE) == 0) return S_OK;
    // Where the file system cannot rename without replacing, a link never replaces either.
    if (errno != EINVAL) return LinkErrorResult(errno);
    if (::linkat(Directory(), from, Directory(), to, 0) != 0) return LinkErrorResult(errno);
    ::unlinkat(Directory(), from, 0);
    return S_OK;
  }

  // Removes the file's name, unless someone put another file there meanwhile.
  void RemoveOwnName() const {
    struct stat own {};
    struct stat named {};
    if (::fstat(Fd(), &own) != 0) return;
    if (::fstatat(Directory(), m_location.name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0) return;
    if (own.st_dev != named.st_dev || own.st_ino != named.st_ino) return;
    ::unlinkat(Directory(), m_location.name.c_str(), 0);
  }

  // The new name is durable only once its directory is.
  HRESULT SyncDirectory() const {
    const int fd =
        Retried([&] { return ::openat(Directory(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
    if (fd < 0) return OpenErrorResult(errno);
    const Descriptor directory(fd);
    return Retried([&] { return ::fsync(fd); }) == 0 ? S_OK : WriteErrorResult(errno);
  }

  FileLocation m_location;
  Descriptor m_replaced;
  std::string m_temporary;  // the named temporary's name; empty for an unnamed file
  bool m_delete_on_close;
  bool m_published = false;
};

// Makes the new file in location's directory. replaced, when valid, is the file at location,
// held exclusively: Publish renames the new file over it; otherwise Publish links the new file
// at location only if nothing is there.
HRESULT CreateNewFile(FileLocation location, const FileOpenOptions& options, Descriptor replaced,
                      Temporary temporary, std::unique_ptr<File>* file) {
  const int directory = location.directory.Get();
  const mode_t mode = options.owner_only ? 0600 : 0666;
  int fd = -1;
  if (temporary == Temporary::kUnnamedWherePossible) {
    fd = Retried([&] { return ::openat(directory, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, mode); });
    // Kernels and file systems without unnamed files say so in one of these ways.
    if (fd < 0 && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
      return OpenErrorResult(errno);
    }
  }
  std::string named;
  while (fd < 0) {
    named = TemporaryName();
    fd = Retried([&] {
      return ::openat(directory, named.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                      mode);
    });
    if (fd < 0 && errno != EEXIST) return OpenErrorResult(errno);
  }
  const std::string removed_if_unmade = named;
  auto* created = new (std::nothrow) NewHostFile(fd, std::move(location), std::move(replaced),
                                                 std::move(named), options.delete_on_close);
  if (created == nullptr) {
    if (!removed_if_unmade.empty()) ::unlinkat(directory, removed_if_unmade.c_str(), 0);
    ::close(fd);
    return E_OUTOFMEMORY;
  }
  std::unique_ptr<File> owned(created);
  // What replaces a file takes its identity, as TakeIdentityOf states.
  if (const Descriptor& held = created->Replaced(); held.Valid()) {
    if (const HRESULT hr = TakeIdentity(held.Get(), fd); FAILED(hr)) return hr;
  }
  // The file is nobody else's yet: its locks keep others off it from now on.
  if (const HRESULT hr = AcquireShareLocks(fd, options); FAILED(hr)) return hr;
  *file = std::move(owned);
  return S_OK;
}

// Where a replacing create puts its file: at path, or where the symbolic link at path leads (only
// outside the prefix, where links are followed at all), so that the link stays and the file an
// open through it finds is the one replaced. A dangling link leads nowhere and stays where it
// is; a create never replaces it.
HRESULT LocateReplaced(const std::string& path, FileLocation* location) {
  if (const HRESULT hr = LocateFile(path, location); FAILED(hr)) return hr;
  struct stat status {};
  if (location->confined ||
      ::fstatat(location->directory.Get(), location->name.c_str(), &status, AT_SYMLINK_NOFOLLOW) !=
          0 ||
      !S_ISLNK(status.st_mode)) {
    return S_OK;
  }
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (resolved == nullptr) return errno == ENOENT ? S_OK : OpenErrorResult(errno);
  const std::string target(resolved);
  std::free(resolved);
  return LocateFile(target, location);
}

}  // namespace

HRESULT OpenReplacedHostFile(File& created, std::unique_ptr<File>* replaced) {
  replaced->reset();
  auto* made = dynamic_cast<NewHostFile*>(&created);
  if (made == nullptr) return E_NOTIMPL;
  if (!made->Replaced().Valid()) return S_OK;
  const int fd = Retried([&] { return ::fcntl(made->Replaced().Get(), F_DUPFD_CLOEXEC, 0); });
  if (fd < 0) return OpenErrorResult(errno);
  auto* held = new (std::nothrow) HostFile(fd, false);
  if (held == nullptr) {
    ::close(fd);
    return E_OUTOFMEMORY;
  }
  replaced->reset(held);
  return S_OK;
}

HRESULT CreateHostFile(const std::string& path, const FileOpenOptions& options, bool replace,
                       Temporary temporary, std::unique_ptr<File>* file) {
  if (file == nullptr) return E_POINTER;
  file->reset();
  FileLocation location;
  if (const HRESULT hr = replace ? LocateReplaced(path, &location) : LocateFile(path, &location);
      FAILED(hr)) {
    return hr;
  }
  Descriptor replaced;
  if (replace) {
    // Held exclusively until the new file takes its place, and never written.
    const FileOpenOptions exclusive{.write = true, .deny_read = true, .deny_write = true};
    const HRESULT held = OpenLocatedFile(location, exclusive, &replaced);
    if (FAILED(held) && held != STG_E_FILENOTFOUND) return held;
  } else {
    struct stat status {};
    if (::fstatat(location.directory.Get(), location.name.c_str(), &status, AT_SYMLINK_NOFOLLOW) ==
        0) {
      return STG_E_FILEALREADYEXISTS;
    }
  }
  return CreateNewFile(std::move(location), options, std::move(replaced), temporary, file);
}

}  // namespace morvanite::os
