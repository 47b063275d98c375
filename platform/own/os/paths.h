// Where the machine this platform stands in for keeps its files: the prefix, and the mapping of
// drive paths ("C:\a\b") to host paths below it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/own/api/types.h"

namespace morvanite::os {

// The prefix directory: $MORVANITE_PREFIX when set; else, for an installed program, the installed
// prefix beside its directory (InstalledPrefix); else the build tree's, fixed at build time.
std::string Prefix();

// The installed prefix of a program at the absolute path executable: its directory followed by
// from_bindir (the path from the install's bindir to the installed prefix), when that is a
// directory; nullopt otherwise, as for a program of the build tree.
std::optional<std::string> InstalledPrefix(std::string_view executable,
                                           std::string_view from_bindir);

// Maps a UTF-16 path to a host path. "X:\a\b" becomes "<prefix>/drive_x/a/b"; an absolute POSIX
// path ("/...") stands as it is. A null path gives STG_E_INVALIDNAME; a path that would leave its
// drive, has empty or invalid segments, is not valid UTF-16 or is neither form gives
// STG_E_PATHNOTFOUND. Nothing outside the prefix is reachable through a drive path: the mapping
// never leaves it by name, and the host file system follows no link below it (file_location.h).
HRESULT ResolvePath(const OLECHAR* path, std::string* host_path);

}  // namespace morvanite::os
