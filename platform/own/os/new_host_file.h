// The host's new files (FileSystem::Create): made where nobody sees them, and linked into place
// by Publish.
#pragma once

#include <memory>
#include <string>

#include "platform/own/api/types.h"
#include "platform/own/os/file.h"

namespace morvanite::os {

// Where the new file lives until it is published. An unnamed file (O_TMPFILE) is the better:
// it vanishes with the process whatever ends it (only a replacing Publish names it, for the
// instant between its link and its rename; a process killed there leaves a hidden file that the
// next replacement of the same file removes). Where the file system has no unnamed files, a file
// of a random hidden name in the same directory stands in, removed when the file is destroyed
// unpublished, but left behind by a process killed meanwhile.
enum class Temporary { kUnnamedWherePossible, kNamed };

// FileSystem::Create on the host, with the temporary it names.
HRESULT CreateHostFile(const std::string& path, const FileOpenOptions& options, bool replace,
                       Temporary temporary, std::unique_ptr<File>* file);

// FileSystem::OpenReplaced on the host, for a file CreateHostFile made: the held file, read
// through a descriptor of the same open (its locks are the hold's, not a second open's).
// E_NOTIMPL for a file that CreateHostFile did not make.
HRESULT OpenReplacedHostFile(File& created, std::unique_ptr<File>* replaced);

}  // namespace morvanite::os
