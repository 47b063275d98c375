#include "platform/own/os/io_errors.h"

#include <cerrno>

#include "platform/own/api/errors.h"

namespace morvanite::os {

HRESULT OpenErrorResult(int error) {
  switch (error) {
    case ENOENT:
      return STG_E_FILENOTFOUND;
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
