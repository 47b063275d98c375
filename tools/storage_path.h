// Walking down the storages named by an element path.
#pragma once

#include <cstddef>
#include <span>

#include "frame/interface_ref.h"
#include "platform/com.h"
#include "tools/ole_text.h"

namespace morvanite::tools {

inline constexpr DWORD kReadElement = STGM_READ | STGM_SHARE_EXCLUSIVE;
inline constexpr DWORD kWriteElement = STGM_READWRITE | STGM_SHARE_EXCLUSIVE;

// Opens the storage that `names` lead to from `root` (root itself for no names), for reading, or
// for writing with the missing storages created. On failure *failed_at is the index of the name
// that could not be opened or created.
HRESULT OpenStoragePath(IStorage* root, std::span<const OleString> names, bool write,
                        InterfaceRef<IStorage>* out, std::size_t* failed_at);

}  // namespace morvanite::tools
