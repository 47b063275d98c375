// The manifest that extract writes beside the tree it makes and import reads: what the host
// files and directories do not hold of each element. A text file, UTF-8, one line an element,
// the root first and each storage before the elements in it:
//
//   morvanite-stg manifest 1
//   storage {CLSID} STATEBITS CREATED MODIFIED PATH
//   stream CREATED MODIFIED PATH
//
// CLSID as {01234567-89AB-CDEF-0123-456789ABCDEF}; STATEBITS eight hex digits; CREATED and
// MODIFIED the element's FILETIME as sixteen hex digits (its 64-bit count of 100 ns since 1601,
// exact, 0000000000000000 for none); PATH "/" for the root, else "/" and the element path as the
// tool writes it (names separated by "/", \uXXXX escapes), to the end of the line. Fields are
// separated by one space. A stream's class id and state bits are not kept: the API sets neither.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/ole_text.h"
#include "tools/tree_walk.h"

namespace morvanite::tools {

// The manifest's name in the directory of the tree: HostName never writes a name with a "%"
// that four hex digits do not follow, so no element has it.
inline constexpr std::string_view kManifestName = "%manifest";
inline constexpr std::string_view kManifestHeader = "morvanite-stg manifest 1";

struct ManifestEntry {
  bool storage = false;
  std::vector<OleString> path;  // empty for the root
  Metadata metadata;
};

// The entry's line, with its "\n".
std::string ManifestLine(const ManifestEntry& entry);

// The entry a line (without its "\n") gives, or nothing with *problem saying why.
std::optional<ManifestEntry> ParseManifestLine(std::string_view line, std::string* problem);

}  // namespace morvanite::tools
