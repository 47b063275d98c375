// The result codes of host I/O failures, from the errno values the host reports.
#pragma once

#include "platform/own/api/types.h"

namespace morvanite::os {

// A failed open, creation or link of a file in a directory that is there (so a missing name
// is the file's own: STG_E_FILENOTFOUND).
HRESULT OpenErrorResult(int error);
// A failed write, sync or truncate. (Every failed read is STG_E_READFAULT.)
HRESULT WriteErrorResult(int error);

}  // namespace morvanite::os
