// The host file a put reads, checked before the compound file is touched.
#pragma once

#include <memory>
#include <string_view>

#include "tools/byte_source.h"
#include "tools/commands.h"

namespace morvanite::tools {

// Opens host_file for a put into file. Refused: what does not open; what is not a regular file
// (a directory fails only once read, a FIFO can wait for ever, and neither is a file's bytes);
// and the compound file itself, by any path or link (same file by device and inode: the put
// would read what it writes, without end). Returns kExitOk, or the failure reported.
int OpenHostFile(std::string_view host_file, const FileArgument& file,
                 std::unique_ptr<ByteSource>* source);

}  // namespace morvanite::tools
