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

// What a mode word is given to: StgOpenStorage, StgCreateDocfile, CreateStream/OpenStream or
// CreateStorage/OpenStorage.
enum class ModeTarget { kOpenFile, kCreateFile, kStream, kStorage };

// A mode taken apart: its access, and the refusal that waits until the element's existence is
// known (a storage's sharing mode other than exclusive is STG_E_INVALIDFUNCTION, and Windows
// answers STG_E_FILEALREADYEXISTS first when CreateStorage without STGM_CREATE meets an existing
// name).
struct ParsedMode {
  Access access;
  HRESULT later = S_OK;
};

// The mode of a call on target, by the table in modes.cpp: STG_E_INVALIDFLAG for a flag the
// target does not take, an access mode of 3, or an access and sharing pair the table refuses.
HRESULT ParseMode(DWORD mode, ModeTarget target, ParsedMode* parsed);

// The mode of StgOpenStorage (creating false) or StgCreateDocfile (creating true), as ParseMode
// checks it; options gets the file's access and sharing.
HRESULT ParseFileMode(DWORD mode, bool creating, Access* access, os::FileOpenOptions* options);

// Whether a storage with access parent may hand out a child with access child, and if not, the
// refusal: creating needs a writing parent (STG_E_ACCESSDENIED); a child may not add reading to a
// write-only parent nor writing to a read-only one (STG_E_INVALIDFLAG from OpenStream,
// STG_E_ACCESSDENIED from the others).
HRESULT CheckChildAccess(Access parent, Access child, ModeTarget target, bool creating);

// STGC_* flags of Commit.
HRESULT CheckCommitFlags(DWORD flags);

// STATFLAG_DEFAULT or STATFLAG_NONAME.
HRESULT CheckStatFlag(DWORD flag);

}  // namespace morvanite::stg
