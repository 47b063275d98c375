#include "platform/own/os/file_location.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <string_view>

#include "platform/own/api/errors.h"
#include "platform/own/os/io_errors.h"
#include "platform/own/os/paths.h"
#include "platform/own/os/retried.h"

namespace morvanite::os {

namespace {

// Whether name in directory is a symbolic link itself: what a refused no-follow open hit.
bool IsLink(int directory, const std::string& name) {
  struct stat status {};
  return ::fstatat(directory, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
         S_ISLNK(status.st_mode);
}

HRESULT DirectoryErrorResult(int error) {
  return error == ENOENT ? STG_E_PATHNOTFOUND : OpenErrorResult(error);
}

HRESULT OpenDirectory(int at, const std::string& path, int flags, Descriptor* directory) {
  const int fd =
      Retried([&] { return ::openat(at, path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC | flags); });
  if (fd < 0) return DirectoryErrorResult(errno);
  *directory = Descriptor(fd);
  return S_OK;
}

// The walk below the prefix: every directory opened from its parent, none through a link.
HRESULT LocateBelowPrefix(const std::string& prefix, std::string_view rest,
                          FileLocation* location) {
  Descriptor directory;
  if (const HRESULT hr = OpenDirectory(AT_FDCWD, prefix, 0, &directory); FAILED(hr)) return hr;
  std::string name;
  while (true) {
    const std::size_t slash = rest.find('/');
    const std::string_view component = rest.substr(0, slash);
    if (component == "." || component == "..") return STG_E_PATHNOTFOUND;
    if (slash == std::string_view::npos) {
      name = component;
      break;
    }
    rest.remove_prefix(slash + 1);
    if (component.empty()) continue;
    const std::string directory_name(component);
    Descriptor next;
    if (const HRESULT hr = OpenDirectory(directory.Get(), directory_name, O_NOFOLLOW, &next);
        FAILED(hr)) {
      return IsLink(directory.Get(), directory_name) ? STG_E_ACCESSDENIED : hr;
    }
    directory = std::move(next);
  }
  if (name.empty()) return STG_E_PATHNOTFOUND;
  location->directory = std::move(directory);
  location->name = std::move(name);
  location->confined = true;
  return S_OK;
}

}  // namespace

HRESULT LocateFile(const std::string& path, FileLocation* location) {
  *location = FileLocation{};
  const std::string prefix = Prefix();
  if (path.size() > prefix.size() + 1 && path.starts_with(prefix) && path[prefix.size()] == '/') {
    return LocateBelowPrefix(prefix, std::string_view(path).substr(prefix.size() + 1), location);
  }
  const std::size_t slash = path.find_last_of('/');
  std::string directory_path;
  if (slash == std::string::npos) {
    directory_path = ".";
  } else if (slash == 0) {
    directory_path = "/";
  } else {
    directory_path = path.substr(0, slash);
  }
  if (const HRESULT hr = OpenDirectory(AT_FDCWD, directory_path, 0, &location->directory);
      FAILED(hr)) {
    return hr;
  }
  location->name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (location->name.empty()) return STG_E_PATHNOTFOUND;
  return S_OK;
}

HRESULT OpenAt(const FileLocation& location, int flags, mode_t mode, Descriptor* file) {
  const int no_follow = location.confined ? O_NOFOLLOW : 0;
  const int fd = Retried([&] {
    return ::openat(location.directory.Get(), location.name.c_str(), flags | no_follow | O_CLOEXEC,
                    mode);
  });
  if (fd < 0) {
    const int error = errno;
    if (location.confined && error == ELOOP && IsLink(location.directory.Get(), location.name)) {
      return STG_E_ACCESSDENIED;
    }
    return OpenErrorResult(error);
  }
  *file = Descriptor(fd);
  return S_OK;
}

}  // namespace morvanite::os
