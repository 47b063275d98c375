#include "tools/storage_path.h"

namespace morvanite::tools {

HRESULT StoragePath::Open(std::span<const OleString> names, bool write, std::size_t* failed_at) {
  opened_.reserve(opened_.size() + names.size());
  for (std::size_t i = 0; i < names.size(); ++i) {
    InterfaceRef<IStorage> next;
    const OLECHAR* name = names[i].c_str();
    HRESULT hr = Last()->OpenStorage(name, nullptr, write ? kWriteElement : kReadElement, nullptr,
                                     0, next.Address());
    // Without STGM_CREATE an existing element of that name (a stream) is refused, never replaced.
    if (hr == STG_E_FILENOTFOUND && write) {
      hr = Last()->CreateStorage(name, kWriteElement, 0, 0, next.Address());
      if (SUCCEEDED(hr) && created_from_ == kNoneCreated) {
        created_from_ = opened_.size();
        created_name_ = names[i];
      }
    }
    if (FAILED(hr)) {
      *failed_at = i;
      return hr;
    }
    opened_.push_back(next);
  }
  return S_OK;
}

HRESULT StoragePath::DestroyCreated() {
  if (created_from_ == kNoneCreated) return S_OK;
  // Deepest first; an open storage cannot be destroyed.
  while (opened_.size() > created_from_) opened_.pop_back();
  created_from_ = kNoneCreated;
  return Last()->DestroyElement(created_name_.c_str());
}

}  // namespace morvanite::tools
