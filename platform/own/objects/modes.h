// The STGM mode words the API takes, checked and taken apart: direct mode, transacted mode (of the
// root, in place or shared, and of storages), the priority open and the modes of the entry
// points; every other flag the tables of modes.cpp do not take is refused with STG_E_INVALIDFLAG.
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
// known (STG_E_INVALIDFUNCTION for a storage's sharing mode other than exclusive, and for the
// flags kElementFlags in modes.cpp refuses late; Windows answers STG_E_FILEALREADYEXISTS first
// when CreateStorage meets an existing name it may not replace).
struct ParsedMode {
  Access access;
  HRESULT later = S_OK;
};

// The mode of a call on target (creating: CreateStream or CreateStorage, StgCreateDocfile), by
// the tables in modes.cpp: STG_E_INVALIDFLAG for a flag the target does not take, an access mode
// of 3, or an access and sharing pair the table refuses; STG_E_INVALIDFUNCTION for an element
// flag refused at once. The element flags the table takes and ignores leave no trace.
HRESULT ParseMode(DWORD mode, ModeTarget target, bool creating, ParsedMode* parsed);

// The mode of StgOpenStorage (creating false) or StgCreateDocfile (creating true), as ParseMode
// checks it; options gets the file's access and sharing.
HRESULT ParseFileMode(DWORD mode, bool creating, Access* access, os::FileOpenOptions* options);

// The mode of StgCreateDocfileOnILockBytes and StgOpenStorageOnILockBytes, alike for both, by
// their own table in modes.cpp: a lockbytes is the caller's, so a create may be read-only and the
// modes that concern a file (priority, deletion on release, conversion, STGM_CREATE) are taken and
// change nothing.
HRESULT ParseLockBytesMode(DWORD mode, Access* access);

// Whether an entry point's mode, one ParseFileMode took, asks for the shared transacted root
// (transacted_root.h): transacted, with a sharing mode that lets other openers write (none given
// is taken for deny-none).
bool IsSharedRoot(DWORD mode);

// Single-writer/multiple-reader direct mode (direct_writer_lock.h), for a mode ParseFileMode or
// ParseLockBytesMode took. A SWMR writer is a direct open with STGM_DIRECT_SWMR that writes: it is
// the only writer, so its open denies writing whatever its sharing mode says (two direct writers
// would each allocate over the other's commits).
bool IsSwmrWriter(DWORD mode);
// A SWMR reader reads beside a writer: direct, read-only, deny-none. It reads a snapshot of its
// own, never the file in place.
bool IsSwmrReader(DWORD mode);
// Only the writer of the documented pair (read-write, deny-write) hands out IDirectWriterLock, as
// Windows' does.
bool OffersWriterLock(DWORD mode);

// The mode a root StgCreateDocfile made with mode reports in Stat: a transacted mode without a
// sharing mode, taken for deny-none, says deny-none, as Windows' new files do (an opened file,
// and a root on a lockbytes, report their mode as given).
DWORD CreatedFileMode(DWORD mode);

// Whether a storage with access parent may hand out a child with access child, and if not, the
// refusal: creating a stream needs a writing parent (STG_E_ACCESSDENIED), before anything else is
// looked at; a child may not add reading to a write-only parent nor writing to a read-only one
// (STG_E_INVALIDFLAG from OpenStream, STG_E_ACCESSDENIED from the others). A storage created in
// a parent that cannot write is refused by CheckCreate, once its name is known.
HRESULT CheckChildAccess(Access parent, Access child, ModeTarget target, bool creating);

// The last checks of CreateStream and CreateStorage with a mode parsed and passed by
// CheckChildAccess, where an element of the name exists or not and replace is STGM_CREATE: an
// existing name is STG_E_FILEALREADYEXISTS unless STGM_CREATE replaces it in a parent that writes
// (so a read-only parent answers it for an existing storage's name, with STGM_CREATE too); a new
// storage in a parent that cannot write is STG_E_ACCESSDENIED; then the mode's late refusal.
HRESULT CheckCreate(Access parent, const ParsedMode& parsed, ModeTarget target, bool exists,
                    bool replace);

// STGC_* flags of Commit.
HRESULT CheckCommitFlags(DWORD flags);

// STATFLAG_DEFAULT or STATFLAG_NONAME.
HRESULT CheckStatFlag(DWORD flag);

}  // namespace morvanite::stg
