/*
 * Opens nested storages one name at a time, each from the one before it, and stops at the first
 * that fails; in create mode a missing one is made.
 */
#include "tools/storage_path.h"

namespace morvanite::tools {

HRESULT StoragePath::Open(std::span<const OleString> names, Mode mode, std::size_t* failed_at) {
  const bool write = mode != Mode::kRead;
  m_opened.reserve(m_opened.size() + names.size());
  for (std::size_t i = 0; i < names.size(); ++i) {
    InterfaceRef<IStorage> next;
    const OLECHAR* name = names[i].c_str();
    HRESULT hr = Last()->OpenStorage(name, nullptr, write ? kWriteElement : kReadElement, nullptr,
                                     0, next.Address());
    // Without STGM_CREATE an existing element of that name (a stream) is refused, never replaced.
    if (hr == STG_E_FILENOTFOUND && mode == Mode::kCreate) {
      hr = Last()->CreateStorage(name, kWriteElement, 0, 0, next.Address());
    }
    if (FAILED(hr)) {
      *failed_at = i;
      return hr;
    }
    // From here Last() gives this storage, so the next name is looked up inside it.
    m_opened.push_back(next);
  }
  return S_OK;
}

}  // namespace morvanite::tools
