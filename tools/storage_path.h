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
  // How the storages are reached: for reading, for writing, or for writing with the missing ones
  // created.
  enum class Mode { kRead, kWrite, kCreate };

  explicit StoragePath(IStorage* root) : m_root(root) {}

  // Opens the storages that `names` lead to. On failure *failed_at is the index of the name that
  // could not be opened or created; what was created before it stays (the root's release discards
  // it, uncommitted).
  HRESULT Open(std::span<const OleString> names, Mode mode, std::size_t* failed_at);

  // The storage reached: the root when no names were opened.
  IStorage* Last() const { return m_opened.empty() ? m_root : m_opened.back().Get(); }

 private:
  IStorage* m_root;
  std::vector<InterfaceRef<IStorage>> m_opened;
};

}  // namespace morvanite::tools
