// The engine's file over a caller's ILockBytes: the two are one kind of byte array to the engine.
// Every call goes to the lockbytes' own methods, and its results pass on as the engine passes a
// file's: ReadAt and WriteAt to theirs, Size to Stat, Truncate to SetSize, Sync to Flush.
#pragma once

#include <memory>

#include "platform/own/api/interfaces.h"
#include "platform/own/os/file.h"

namespace morvanite::stg {

// A file over bytes, holding a reference to it; without writable, WriteAt and Truncate are
// STG_E_ACCESSDENIED before the lockbytes is asked.
std::unique_ptr<os::File> LockBytesFile(ILockBytes* bytes, bool writable);

}  // namespace morvanite::stg
