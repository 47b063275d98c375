/*
 * Turns an element's metadata into the STATSTG a caller receives, with the name, when asked for,
 * in a CoTaskMemAlloc block left to the caller.
 */
#include "platform/own/objects/element_stat.h"

#include <algorithm>

#include "platform/own/api/constants.h"
#include "platform/own/api/errors.h"
#include "platform/own/api/functions.h"

namespace morvanite::stg {

HRESULT CopyName(std::u16string_view name, LPOLESTR* out) {
  *out = static_cast<LPOLESTR>(CoTaskMemAlloc((name.size() + 1) * sizeof(OLECHAR)));
  if (*out == nullptr) return STG_E_INSUFFICIENTMEMORY;
  std::copy(name.begin(), name.end(), *out);
  (*out)[name.size()] = 0;
  return S_OK;
}

HRESULT FillStat(const cfb::Element& element, std::u16string_view name, DWORD mode, DWORD flag,
                 STATSTG* stat) {
  *stat = {};
  if (flag != STATFLAG_NONAME) {
    // The name is the one step that can fail, so it comes before the other fields: a failed
    // allocation leaves the record as zeroed above.
    if (const HRESULT hr = CopyName(name, &stat->pwcsName); FAILED(hr)) return hr;
  }
  stat->type = element.IsStream() ? STGTY_STREAM : STGTY_STORAGE;
  stat->cbSize.QuadPart = element.size;
  stat->mtime = element.modified;
  stat->ctime = element.created;
  stat->grfMode = mode;
  stat->clsid = element.clsid;
  stat->grfStateBits = element.state_bits;
  return S_OK;
}

}  // namespace morvanite::stg
