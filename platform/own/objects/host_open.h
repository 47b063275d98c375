// The file under a storage: its host path from the API's path, and the open that holds it with
// the storage's sharing mode.
#pragma once

#include <memory>
#include <string>

#include "platform/own/api/types.h"
#include "platform/own/os/file.h"

namespace morvanite::stg {

// Maps path to the host (drive paths under the prefix, relative names against the current
// directory: os::ResolvePath) and opens it with options through the engine's file system;
// full_name, when not null, gets the name the root's Stat reports. The file system's results:
// STG_E_FILENOTFOUND, STG_E_PATHNOTFOUND, STG_E_SHAREVIOLATION, ...
HRESULT OpenHostFile(const OLECHAR* path, const os::FileOpenOptions& options,
                     std::unique_ptr<os::File>* file, std::u16string* full_name = nullptr);

// Opens the file at path as StgOpenStorage opens it for a reader (STGM_READ |
// STGM_SHARE_DENY_WRITE): read-only, beside other readers, refusing writers while it lives. For
// whoever reads a compound file beside the API, so that it meets the same path mapping and
// sharing as the API's own readers.
HRESULT OpenHostFileForReading(const OLECHAR* path, std::unique_ptr<os::File>* file);

// Maps path likewise and makes a new file there through the engine's file system: one that
// appears at the path only once it is published (os::FileSystem::Create).
HRESULT CreateHostFile(const OLECHAR* path, const os::FileOpenOptions& options, bool replace,
                       std::unique_ptr<os::File>* file, std::u16string* full_name = nullptr);

}  // namespace morvanite::stg
