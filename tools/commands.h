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

// A host file's bytes into the stream at path, in an existing or new compound file: storages on
// the way are created, the stream replaced, every other element kept. A failed put leaves the
// file as it was, and no file where there was none.
int PutCommand(const FileArgument& file, const std::vector<OleString>& path,
               std::string_view host_file);

// The put once its host file is open and checked: the bytes come from source.
int PutFromSource(const FileArgument& file, const std::vector<OleString>& path, ByteSource& source);

}  // namespace morvanite::tools
