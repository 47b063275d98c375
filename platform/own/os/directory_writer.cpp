/*
 * Makes, lists and removes files and directories through POSIX calls that take a directory's
 * descriptor and a name. Open turns a path into the first HostDirectory, MakeDirectory and
 * OpenDirectory lead from one directory to the next, and CreateFile hands out a NewFileWriter to
 * be written and then closed. Failures come back as the errno of the call that failed.
 */
#include "platform/own/os/directory_writer.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "platform/own/os/retried.h"

namespace morvanite::os {
namespace {

// Reads errno as it stands, so it has to come before any other call that may set it.
std::error_code LastError() { return {errno, std::generic_category()}; }

constexpr int kDirectoryFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

struct CloseDir {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

}  // namespace

std::error_code NewFileWriter::Write(std::span<const char> bytes) const {
  // One write may take only part of the bytes: if 4 of 10 are taken, the next round offers the
  // remaining 6.
  while (!bytes.empty()) {
    const ssize_t written =
        Retried([&] { return ::write(m_fd.Get(), bytes.data(), bytes.size()); });
    if (written < 0) return LastError();
    bytes = bytes.subspan(static_cast<std::size_t>(written));
  }
  return {};
}

std::error_code NewFileWriter::Close() {
  // The descriptor is gone whatever close says, so it is not closed again on EINTR.
  return ::close(m_fd.Release()) == 0 ? std::error_code() : LastError();
}

std::error_code HostDirectory::Open(const std::string& path, HostDirectory* directory) {
  const int fd = Retried([&] { return ::open(path.c_str(), kDirectoryFlags); });
  if (fd < 0) return LastError();
  *directory = HostDirectory(Descriptor(fd));
  return {};
}

std::error_code HostDirectory::MakeDirectory(const std::string& name, HostDirectory* made) const {
  if (Retried([&] { return ::mkdirat(m_fd.Get(), name.c_str(), 0777); }) != 0) return LastError();
  // Someone may have swapped the new directory for a link since: the open refuses that.
  const int fd = Retried([&] { return ::openat(m_fd.Get(), name.c_str(), kDirectoryFlags); });
  if (fd < 0) return LastError();
  *made = HostDirectory(Descriptor(fd));
  return {};
}

std::error_code HostDirectory::CreateFile(const std::string& name, NewFileWriter* file) const {
  // The process's umask cuts the mode: with 022, 0666 becomes 0644.
  const int fd = Retried([&] {
    return ::openat(m_fd.Get(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                    0666);
  });
  if (fd < 0) return LastError();
  *file = NewFileWriter(Descriptor(fd));
  return {};
}

std::error_code HostDirectory::OpenDirectory(const std::string& name, HostDirectory* opened) const {
  const int fd = Retried([&] { return ::openat(m_fd.Get(), name.c_str(), kDirectoryFlags); });
  if (fd < 0) return LastError();
  *opened = HostDirectory(Descriptor(fd));
  return {};
}

// Opening "." gives the listing its own read position; a duplicated descriptor would share one,
// and a second listing could start at the end.
std::error_code HostDirectory::Entries(std::vector<HostEntry>* entries) const {
  // The listing takes a descriptor of its own, so that this one stays as it is.
  const int fd = Retried([&] { return ::openat(m_fd.Get(), ".", kDirectoryFlags); });
  if (fd < 0) return LastError();
  const std::unique_ptr<DIR, CloseDir> dir(::fdopendir(fd));
  if (dir == nullptr) {
    // A failed fdopendir leaves fd with the caller, so it is closed by hand, after the error is
    // saved because close may change errno. On success closedir closes it.
    const std::error_code error = LastError();
    ::close(fd);
    return error;
  }
  for (;;) {
    // readdir returns null both at the end and on failure; only an errno cleared beforehand tells
    // them apart.
    errno = 0;
    const dirent* entry = ::readdir(dir.get());
    if (entry == nullptr) return errno != 0 ? LastError() : std::error_code();
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    bool directory = entry->d_type == DT_DIR;
    // Some file systems give no type with the name, so the entry itself is asked, without
    // following a link.
    if (entry->d_type == DT_UNKNOWN) {
      struct stat status {};
      if (::fstatat(m_fd.Get(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
        return LastError();
      }
      directory = S_ISDIR(status.st_mode);
    }
    // Entries are added to what the vector already holds, and those found before a failure stay in
    // it.
    entries->push_back({name, directory});
  }
}

std::error_code HostDirectory::Remove(const std::string& name, bool directory) const {
  if (::unlinkat(m_fd.Get(), name.c_str(), directory ? AT_REMOVEDIR : 0) != 0) return LastError();
  return {};
}

}  // namespace morvanite::os
