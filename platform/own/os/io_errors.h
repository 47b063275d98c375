// The result codes of host I/O failures, from the errno values the host reports.
#pragma once

#include <string>

#include "platform/own/api/types.h"

namespace morvanite::os {

// A failed open of path; create tells whether it was asked to create the file.
HRESULT OpenErrorResult(int error, const std::string& path, bool create);
// A failed write, sync or truncate. (Every failed read is STG_E_READFAULT.)
HRESULT WriteErrorResult(int error);

}  // namespace morvanite::os
