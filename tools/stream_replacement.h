// Storing a put's bytes in an open compound file, all or nothing.
#pragma once

#include <vector>

#include "platform/com.h"
#include "tools/byte_source.h"
#include "tools/commands.h"
#include "tools/ole_text.h"

namespace morvanite::tools {

// Stores the bytes of source as the stream at path in root, the storages on the way created
// when missing, and commits once all of them are written. root is transacted (EditFile), so a
// failure before the commit leaves the file as it was. Returns kExitOk, or the failure reported.
int ReplaceStream(IStorage* root, const FileArgument& file, const std::vector<OleString>& path,
                  ByteSource& source);

}  // namespace morvanite::tools
