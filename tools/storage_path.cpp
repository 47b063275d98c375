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
      if (SUCCEEDED(hr) && m_created_from == kNoneCreated) {
        m_created_from = m_opened.size();
        m_created_name = names[i];
      }
    }
    if (FAILED(hr)) {
      *failed_at = i;
      return hr;
    }
    m_opened.push_back(next);
  }
  return S_OK;
}

HRESULT StoragePath::DestroyCreated() {
  if (m_created_from == kNoneCreated) return S_OK;
  // Deepest first; an open storage cannot be destroyed.
  while (m_opened.size() > m_created_from) m_opened.pop_back();
  m_created_from = kNoneCreated;
  return Last()->DestroyElement(m_created_name.c_str());
}

}  // namespace morvanite::tools
