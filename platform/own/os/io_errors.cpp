#include "platform/own/os/io_errors.h"

#include <sys/stat.h>

#include <cerrno>

#include "platform/own/api/errors.h"

namespace morvanite::os {

namespace {

// The host says ENOENT for a missing file and a missing directory alike; the parent tells them
// apart.
bool ParentDirectoryExists(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  std::string parent;
  if (slash == std::string::npos) {
    parent = ".";
  } else if (slash == 0) {
    parent = "/";
  } else {
    parent = path.substr(0, slash);
  }
  struct stat status {};
  return ::stat(parent.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

}  // namespace

HRESULT OpenErrorResult(int error, const std::string& path, bool create) {
  switch (error) {
    case ENOENT:
      return !create && ParentDirectoryExists(path) ? STG_E_FILENOTFOUND : STG_E_PATHNOTFOUND;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return STG_E_PATHNOTFOUND;
    case EMFILE:
    case ENFILE:
      return STG_E_TOOMANYOPENFILES;
    case ENOMEM:
      return E_OUTOFMEMORY;
    case ENOSPC:
    case EDQUOT:
      return STG_E_MEDIUMFULL;
    default:  // EACCES, EROFS, EISDIR, EPERM, ETXTBSY and whatever else refuses the open
      return STG_E_ACCESSDENIED;
  }
}

HRESULT WriteErrorResult(int error) {
  return error == ENOSPC || error == EDQUOT ? STG_E_MEDIUMFULL : STG_E_WRITEFAULT;
}

}  // namespace morvanite::os
