// Storing a put's bytes in an open compound file, all or nothing.
#pragma once

#include <vector>

#include "platform/com.h"
#include "tools/byte_source.h"
#include "tools/commands.h"
#include "tools/ole_text.h"

namespace morvanite::tools {

// Stores the bytes of source as the stream at path in root, the storages on the way created
// when missing, and commits. The new bytes go into a new stream under a temporary name beside
// the old one; only once all of them are written is the old stream destroyed and the new one
// renamed in its place, and one commit makes that the file's state. Whatever fails before takes
// out again what the put added, so that what the root's release commits is the state the file
// had. A failed commit is the last one tried: the engine commits nothing more in that session.
// Returns kExitOk, or the failure reported.
int ReplaceStream(IStorage* root, const FileArgument& file, const std::vector<OleString>& path,
                  ByteSource& source);

}  // namespace morvanite::tools
