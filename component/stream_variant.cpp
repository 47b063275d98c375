#include "component/stream_variant.h"

namespace morvanite::component {

HRESULT StreamFromVariant(const VARIANT& variant, InterfaceRef<IStream>* stream) {
  if (V_VT(&variant) != VT_UNKNOWN) return E_INVALIDARG;
  IUnknown* unknown = V_UNKNOWN(&variant);
  if (unknown == nullptr) return E_POINTER;
  // Asked rather than cast: the object may be an IStream behind another interface.
  IStream* queried = nullptr;
  if (FAILED(unknown->QueryInterface(IID_IStream, reinterpret_cast<void**>(&queried))) ||
      queried == nullptr) {
    return E_NOINTERFACE;
  }
  *stream = queried;
  queried->Release();
  return S_OK;
}

}  // namespace morvanite::component
