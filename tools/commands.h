// The tool's commands. Each takes its checked arguments, reports its own failures on standard
// error and returns the exit status.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/byte_source.h"
#include "tools/ole_text.h"

namespace morvanite::tools {

// A compound file named on the command line: as the user wrote it, for messages, and as the API
// takes it.
struct FileArgument {
  std::string shown;
  OleString api;
};

// The tree, one element a line: "NAME  stream SIZE" or "NAME  storage", with the class id of a
// storage that has one, indented two spaces a level down to 16 levels and led by the level's
// number ("17 NAME ...") below that; the root is "/". With json, one object listing every
// element in the same order (docs/tool-json.md).
int ListCommand(const FileArgument& file, bool json);

// The bytes of a stream to standard output.
int CatCommand(const FileArgument& file, const std::vector<OleString>& path);

// "ok" for a sound file; a one-line reason and a failure for a damaged one. With json, the
// verdict as one object as well.
int CheckCommand(const FileArgument& file, bool json);

// An element's facts, one "key: value" a line (or one object with json); the root's (empty
// path) with the file's own: version, sector size, sectors by kind, what compact gives back.
int StatCommand(const FileArgument& file, const std::vector<OleString>& path, bool json);

// The runs of sectors and what holds each, as a table; with svg, drawn into that host file too.
int MapCommand(const FileArgument& file, std::optional<std::string_view> svg);

// Rewrites the file with every element's bytes and metadata, no free sectors and every chain
// contiguous: built beside it, then renamed over it while it is held, so the path holds the old
// file or the new one at every instant. A file another process has open is refused.
int CompactCommand(const FileArgument& file);

// The host file a put reads its bytes from standard input for; a host file of that name is
// given as "./-".
inline constexpr std::string_view kStandardInput = "-";

// A host file's bytes (standard input's for kStandardInput) into the stream at path, in an existing
// or new compound file: storages on the way are created, the stream replaced, every other element
// kept. A failed put leaves the file as it was, and no file where there was none.
int PutCommand(const FileArgument& file, const std::vector<OleString>& path,
               std::string_view host_file);

// The put once its host file is open and checked: the bytes come from source.
int PutFromSource(const FileArgument& file, const std::vector<OleString>& path, ByteSource& source);

// Removes the stream at path, or with recursive also a storage and everything in it.
int RmCommand(const FileArgument& file, const std::vector<OleString>& path, bool recursive);

// A new empty storage at path. Storages on the way are created when missing, as a put creates
// them, and so is the file; an element already at path is refused.
int MkdirCommand(const FileArgument& file, const std::vector<OleString>& path);

// Moves the element at from, with everything in it, to the path to, which must not exist:
// renamed within one storage, copied with every element's bytes and metadata and the original
// destroyed across storages. Storages on the way to it are created when missing.
int MvCommand(const FileArgument& file, const std::vector<OleString>& from,
              const std::vector<OleString>& to);

// Writes the whole tree under the host directory: each storage a directory, each stream a file,
// named as host_name.h says, and the metadata in the manifest (manifest.h) in the directory.
// The directory is made when missing; one that holds anything, or is a link, is refused, and
// every file and directory below it is created new, so that nothing is written outside it. A
// failed extract takes away what it wrote, and the directory when it made it.
int ExtractCommand(const FileArgument& file, std::string_view directory);

// A new compound file from a host directory such as extract writes (a manifest is optional;
// elements it does not name get no class id, state bits or times), built beside the path and
// linked there only once whole, as a put builds a new file. Refused: a file at the path, links
// and other non-regular files in the tree, names HostName does not write, and a manifest that
// disagrees with the tree.
int ImportCommand(std::string_view directory, const FileArgument& file);

}  // namespace morvanite::tools
