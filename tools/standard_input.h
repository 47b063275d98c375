// Standard input as the bytes of a put ("put FILE PATH -").
#pragma once

#include <memory>

#include "tools/byte_source.h"
#include "tools/commands.h"

namespace morvanite::tools {

// What standard input is open on, as a put into a compound file sees it.
enum class StandardInputKind {
  kClosed,     // not open: the next file opened would take descriptor 0 and be read as input
  kDirectory,  // a directory, which has no bytes to read
  kSameFile,   // the compound file itself: the put would read what it writes, without end
  kReadable,   // anything else: a file, a pipe, a FIFO, a terminal
};

// Looked at before the put opens anything, so that a closed standard input is still seen so.
StandardInputKind LookAtStandardInput(const FileArgument& file);

// Opens standard input for a put into file, in binary mode. Refused: a closed standard input, a
// directory and the compound file itself (see StandardInputKind). What is read is kept in a
// temporary file as well, so that a put which has to start over can read it again from a pipe.
// Returns kExitOk, or the failure reported.
int OpenStandardInput(const FileArgument& file, std::unique_ptr<ByteSource>* source);

}  // namespace morvanite::tools
