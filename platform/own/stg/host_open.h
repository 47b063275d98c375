// The file under a storage: its host path from the API's path, and the open that holds it with
// the storage's sharing mode.
#pragma once

#include <memory>
#include <string>

#include "platform/own/api/types.h"
#include "platform/own/os/file.h"

namespace morvanite::stg {

// Maps path to the host (drive paths under the prefix) and opens it with options through the
// engine's file system. The file system's results: STG_E_FILENOTFOUND, STG_E_PATHNOTFOUND,
// STG_E_SHAREVIOLATION, ...
HRESULT OpenHostFile(const OLECHAR* path, const os::FileOpenOptions& options,
                     std::unique_ptr<os::File>* file);

// Whether something exists at path: S_OK when it does (held by another open included),
// STG_E_FILENOTFOUND when not, another error when that cannot be told.
HRESULT ProbeHostFile(const OLECHAR* path);

}  // namespace morvanite::stg
