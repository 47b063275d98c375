// What descriptor 0, standard input, is open on, looked at before a command reads it.
#pragma once

#include <string>

namespace morvanite::os {

enum class StandardInputKind {
  kClosed,     // not open: the next file opened would take descriptor 0 and be read as input
  kDirectory,  // open on a directory, which has no bytes to read
  kSameFile,   // open on the file at the path given (same device and inode)
  kReadable,   // anything else: a file, a pipe, a FIFO, a terminal
};

// Standard input's kind, compared with the file at path (UTF-8), which need not exist.
StandardInputKind LookAtStandardInput(const std::string& path);

}  // namespace morvanite::os
