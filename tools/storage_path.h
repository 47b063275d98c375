// Walking down the storages named by an element path.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "frame/interface_ref.h"
#include "platform/com.h"
#include "tools/ole_text.h"

namespace morvanite::tools {

inline constexpr DWORD kReadElement = STGM_READ | STGM_SHARE_EXCLUSIVE;
inline constexpr DWORD kWriteElement = STGM_READWRITE | STGM_SHARE_EXCLUSIVE;

// The open storages from below the root down to the one a path leads to. Every one stays open
// while the last is used: the system's own implementation reverts the elements of a storage
// once the storage is released.
class StoragePath {
 public:
  explicit StoragePath(IStorage* root) : root_(root) {}

  // Opens the storages that `names` lead to, for reading, or for writing with the missing ones
  // created. On failure *failed_at is the index of the name that could not be opened or created.
  HRESULT Open(std::span<const OleString> names, bool write, std::size_t* failed_at);

  // The storage reached: the root when no names were opened.
  IStorage* Last() const { return opened_.empty() ? root_ : opened_.back().Get(); }

 private:
  IStorage* root_;
  std::vector<InterfaceRef<IStorage>> opened_;
};

}  // namespace morvanite::tools
