#include "platform/own/objects/modes.h"

#include "platform/own/api/constants.h"
#include "platform/own/api/errors.h"

namespace morvanite::stg {

namespace {

constexpr DWORD kAccessBits = 0x3;
constexpr DWORD kShareBits = 0x70;

HRESULT ParseAccess(DWORD mode, Access* access) {
  switch (mode & kAccessBits) {
    case STGM_READ:
      *access = {true, false};
      return S_OK;
    case STGM_WRITE:
      *access = {false, true};
      return S_OK;
    case STGM_READWRITE:
      *access = {true, true};
      return S_OK;
    default:
      return STG_E_INVALIDFLAG;
  }
}

}  // namespace

HRESULT ParseFileMode(DWORD mode, bool creating, Access* access, os::FileOpenOptions* options) {
  const DWORD known = kAccessBits | kShareBits | (creating ? STGM_CREATE : 0);
  // Transacted mode and the rest of the flags are not supported here.
  if ((mode & ~known) != 0) return STG_E_INVALIDFLAG;
  if (FAILED(ParseAccess(mode, access))) return STG_E_INVALIDFLAG;
  const DWORD share = mode & kShareBits;
  const bool known_share = share == STGM_SHARE_EXCLUSIVE || share == STGM_SHARE_DENY_WRITE ||
                           share == STGM_SHARE_DENY_READ || share == STGM_SHARE_DENY_NONE;
  if (!known_share) return STG_E_INVALIDFLAG;
  // In direct mode a writer changes the file in place: nobody else may have it open meanwhile.
  if (access->write && share != STGM_SHARE_EXCLUSIVE) return STG_E_INVALIDFLAG;
  if (creating && !access->write) return STG_E_INVALIDFLAG;
  *options = {};
  options->write = access->write;
  options->deny_read = share == STGM_SHARE_EXCLUSIVE || share == STGM_SHARE_DENY_READ;
  options->deny_write = share == STGM_SHARE_EXCLUSIVE || share == STGM_SHARE_DENY_WRITE;
  return S_OK;
}

HRESULT ParseElementMode(DWORD mode, bool allow_create, Access* access) {
  const DWORD known = kAccessBits | kShareBits | (allow_create ? STGM_CREATE : 0);
  if ((mode & ~known) != 0) return STG_E_INVALIDFLAG;
  if ((mode & kShareBits) != STGM_SHARE_EXCLUSIVE) return STG_E_INVALIDFLAG;
  return ParseAccess(mode, access);
}

HRESULT CheckCommitFlags(DWORD flags) {
  constexpr DWORD kKnown = STGC_OVERWRITE | STGC_ONLYIFCURRENT |
                           STGC_DANGEROUSLYCOMMITMERELYTODISKCACHE | STGC_CONSOLIDATE;
  return (flags & ~kKnown) == 0 ? S_OK : STG_E_INVALIDFLAG;
}

HRESULT CheckStatFlag(DWORD flag) {
  return flag == STATFLAG_DEFAULT || flag == STATFLAG_NONAME ? S_OK : STG_E_INVALIDFLAG;
}

}  // namespace morvanite::stg
