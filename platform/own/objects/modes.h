// The STGM mode words the API takes, checked and taken apart. Only direct mode is offered:
// transacted mode and every other flag not listed below are refused with STG_E_INVALIDFLAG.
#pragma once

#include "platform/own/api/types.h"
#include "platform/own/os/file.h"

namespace morvanite::stg {

struct Access {
  bool read = false;
  bool write = false;
};

// The mode of StgOpenStorage (creating false) or StgCreateDocfile (creating true). A share mode
// is required; a writing open must be exclusive; a creation must write; STGM_CREATE only when
// creating. STG_E_INVALIDFLAG otherwise. options gets the file's access and sharing.
HRESULT ParseFileMode(DWORD mode, bool creating, Access* access, os::FileOpenOptions* options);

// The mode of an element opened or created inside a storage: STGM_SHARE_EXCLUSIVE, an access
// mode, and STGM_CREATE only where allow_create. STG_E_INVALIDFLAG otherwise.
HRESULT ParseElementMode(DWORD mode, bool allow_create, Access* access);

// STGC_* flags of Commit.
HRESULT CheckCommitFlags(DWORD flags);

// STATFLAG_DEFAULT or STATFLAG_NONAME.
HRESULT CheckStatFlag(DWORD flag);

}  // namespace morvanite::stg
