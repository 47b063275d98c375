// Standard input as the bytes of a put ("put FILE PATH -").
#pragma once

#include <memory>

#include "tools/byte_source.h"

namespace morvanite::tools {

// The bytes of standard input, read in binary mode. What is read is kept in a temporary file as
// well, so that a put which has to start over can read it again from a pipe; nullptr when the
// temporary file cannot be made or standard input cannot be put in binary mode.
std::unique_ptr<ByteSource> OpenStandardInput();

}  // namespace morvanite::tools
