// The bytes of a host file, read in order. Opening never waits: a path that names no regular
// file by the time it is opened (a FIFO swapped in after the put looked at it would hold an
// ordinary open for ever) is refused by the open itself.
#pragma once

#include <memory>
#include <string>

#include "tools/byte_source.h"

namespace morvanite::tools {

// The source of path's bytes, or nullptr when path does not open as a regular file for reading.
// shown is how messages name it.
std::unique_ptr<ByteSource> OpenRegularHostFile(const std::string& path, std::string shown);

}  // namespace morvanite::tools
