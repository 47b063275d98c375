#include "tools/storage_path.h"

namespace morvanite::tools {

HRESULT OpenStoragePath(IStorage* root, std::span<const OleString> names, bool write,
                        InterfaceRef<IStorage>* out, std::size_t* failed_at) {
  InterfaceRef<IStorage> current;
  current = root;
  for (std::size_t i = 0; i < names.size(); ++i) {
    InterfaceRef<IStorage> next;
    const OLECHAR* name = names[i].c_str();
    HRESULT hr = current->OpenStorage(name, nullptr, write ? kWriteElement : kReadElement, nullptr,
                                      0, next.Address());
    // Without STGM_CREATE an existing element of that name (a stream) is refused, never replaced.
    if (hr == STG_E_FILENOTFOUND && write) {
      hr = current->CreateStorage(name, kWriteElement, 0, 0, next.Address());
    }
    if (FAILED(hr)) {
      *failed_at = i;
      return hr;
    }
    current = next.Get();
  }
  *out = current;
  return S_OK;
}

}  // namespace morvanite::tools
