// The consistency check of the inspection tool.
#pragma once

#include <memory>
#include <string>

#include "platform/own/api/types.h"
#include "platform/own/os/file.h"

namespace morvanite::cfb {

// Loads the whole file read-only, walking every chain and every directory tree. S_OK for a sound
// file; otherwise the error an open gives and, in reason, one line saying what is wrong.
HRESULT CheckCompoundFile(std::unique_ptr<os::File> file, std::string* reason);

}  // namespace morvanite::cfb
