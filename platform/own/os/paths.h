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

// Maps a UTF-16 path to a host path, and gives the full name a root storage's Stat reports for it
// (full_name, when not null). "X:\a\b" becomes "<prefix>/drive_x/a/b", its full name the path with
// "\" for every "/"; an absolute POSIX path ("/...") stands as it is, its own full name. A name
// that is not absolute resolves as on Windows: a relative one (no drive letter, no leading
// separator; "\" or "/" between segments, "." and ".." among them) against the process's current
// directory, "X:rel" against drive X's current directory (the process's when it lies in drive X,
// else X:'s root), "\rel" against the root of the current directory's drive (the host's root "/"
// when it lies in no drive). In a drive of the prefix the result is a drive path, with the drive
// path's rules (it never leaves the drive); elsewhere the absolute host path, ".." stopping at
// "/". In drive paths and names that are not absolute, the last segment loses its trailing dots
// and spaces and a segment on the way one trailing dot, as Windows strips them. A null path gives
// STG_E_INVALIDNAME; a path that would leave its drive, has empty or invalid segments, is not
// valid UTF-16, names a share ("\\server") or is none of these forms, or a current directory
// that cannot be read, gives STG_E_PATHNOTFOUND. Nothing outside the prefix is reachable through
// a drive path: the mapping never leaves it by name, and the host file system follows no link
// below it (file_location.h).
HRESULT ResolvePath(const OLECHAR* path, std::string* host_path,
                    std::u16string* full_name = nullptr);

}  // namespace morvanite::os
