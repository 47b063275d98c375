// Where a host path's file lives: its directory, held open, and its name there. Every open and
// every creation of a host file finds its place here, so the prefix's rule below holds for all.
#pragma once

#include <sys/types.h>

#include <string>

#include "platform/own/api/types.h"
#include "platform/own/os/descriptor.h"

namespace morvanite::os {

struct FileLocation {
  Descriptor directory;   // the file's directory (O_PATH: only for the *at calls)
  std::string name;       // the file's name in it
  bool confined = false;  // below the prefix, where a link is refused
};

// The prefix's rule: a path below the prefix directory is walked one component at a time from
// the prefix, and no component below it (the file's own name included) may be a symbolic link,
// so however the tree under the prefix is made, nothing outside it is reached through a drive
// path. The prefix directory itself may be a link: where it points is configuration. A path
// outside the prefix is the host's to resolve, links and all.
// Results: S_OK; STG_E_PATHNOTFOUND when a directory on the way is missing or not a directory,
// or a path below the prefix names "." or ".."; STG_E_ACCESSDENIED for a link below the prefix
// or a directory that may not be searched; STG_E_TOOMANYOPENFILES, E_OUTOFMEMORY.
HRESULT LocateFile(const std::string& path, FileLocation* location);

// Opens the file at location (openat with flags and mode; never through a link below the prefix).
// Results: S_OK; STG_E_FILENOTFOUND; STG_E_ACCESSDENIED for a link below the prefix; and
// OpenErrorResult's others.
HRESULT OpenAt(const FileLocation& location, int flags, mode_t mode, Descriptor* file);

}  // namespace morvanite::os
