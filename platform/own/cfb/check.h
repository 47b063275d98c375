// The consistency check of the inspection tool.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/own/api/types.h"
#include "platform/own/os/file.h"

namespace morvanite::cfb {

// Loads the whole file read-only, walking every chain and every directory tree and comparing
// every table's chain with the header's counts and the FAT's marks. S_OK for a file that opens;
// otherwise the error an open gives and, in reason, one line saying which structure is damaged,
// where and why. warnings: one line for each disagreement the open tolerates because the data
// stays unambiguous (empty for a clean file).
HRESULT CheckCompoundFile(std::unique_ptr<os::File> file, std::string* reason,
                          std::vector<std::string>* warnings = nullptr);

}  // namespace morvanite::cfb
