// Whole-file sharing between opens, in this process and others: each open marks what it does
// and what it denies with shared locks on bytes far beyond any data, then checks that no other
// open holds a byte that conflicts.
#pragma once

#include "platform/own/api/types.h"
#include "platform/own/os/file.h"

namespace morvanite::os {

// Takes the sharing locks for an open of fd (opened for reading, and for writing when
// options.write). S_OK, or STG_E_SHAREVIOLATION when another open conflicts. The locks belong to
// fd's open file description and end when it is closed, which is also how a failed attempt gives
// back what it took.
HRESULT AcquireShareLocks(int fd, const FileOpenOptions& options);

}  // namespace morvanite::os
