// Changing a compound file all or nothing, and building a new one: the ways into a file that
// every command which writes shares.
#pragma once

#include <functional>

#include "frame/interface_ref.h"
#include "platform/com.h"
#include "tools/commands.h"
#include "tools/file_beside.h"
#include "tools/ole_text.h"

namespace morvanite::tools {

// Makes one command's change in the open root and commits it once at the end. The root is
// transacted (or a new file that is thrown away unless the edit succeeds), so an edit that fails
// before its commit leaves the file as it was by construction: its release discards the change.
// Returns kExitOk, or the failure reported.
using Edit = std::function<int(IStorage* root)>;

// Opens the compound file for writing, transacted: nothing reaches the file before the root's
// Commit. A file that another process holds is waited for, a few
// seconds at most: commands racing into one file (and racing to create it) each hold it only for
// as long as one command takes, and all of them are to land.
HRESULT OpenForWriting(const OleString& file, InterfaceRef<IStorage>* root);

// Runs edit on the file. A missing file is created when create_missing says so: the edit is done
// in a new file beside the path, linked into place only once the edit succeeded, so the path
// holds either no file or the finished one; when another file appeared at the path meanwhile,
// the edit runs again, in that one.
int EditFile(const FileArgument& file, bool create_missing, const Edit& edit);

// A new file at the path, of the sector size (CreateBeside), built by build in a file beside it
// and linked into place only once built: refused when a file is there, or appears there
// meanwhile.
int BuildFile(const FileArgument& file, const Edit& build, ULONG sector_size);

}  // namespace morvanite::tools
