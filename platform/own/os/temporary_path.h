// Names for new files that nobody else picks: random bits, and the host's place for temporary
// files.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/own/api/types.h"
#include "platform/own/os/file.h"

namespace morvanite::os {

// 64 bits from the kernel's random source (mixed from the process's identity where it fails).
std::uint64_t RandomBits();

// A path for a new temporary file: in the host's temporary directory ($TMPDIR when it is an
// absolute path, else /tmp), a random name ending in ".tmp". The path is only a name: the file is
// made by FileSystem::Create, which never replaces what is there and follows no link.
std::string TemporaryFilePath();

// A new temporary file, readable by its owner alone (options.owner_only is set), made by
// file_system's Create at a TemporaryFilePath; path gets that path. Unpublished, it is nobody
// else's to see and vanishes when the file is destroyed. Results: Create's (STG_E_MEDIUMFULL,
// STG_E_ACCESSDENIED, STG_E_PATHNOTFOUND where the temporary directory takes no new file).
HRESULT CreateTemporaryFile(FileSystem& file_system, FileOpenOptions options,
                            std::unique_ptr<File>* file, std::string* path);

}  // namespace morvanite::os
