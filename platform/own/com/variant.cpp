// VARIANT initialisation and clearing. A variant owns an interface reference (VT_UNKNOWN,
// VT_DISPATCH) and nothing else this platform knows; types that own what it lacks (BSTR,
// SAFEARRAY) or are not types at all are refused.
#include <algorithm>
#include <array>

#include "platform/own/api/constants.h"
#include "platform/own/api/errors.h"
#include "platform/own/api/functions.h"

namespace {

constexpr VARTYPE kDispatch = 9;

// VT_EMPTY, VT_NULL, VT_I2, VT_I4, VT_R4, VT_R8, VT_CY, VT_DATE, VT_ERROR, VT_BOOL, VT_DECIMAL,
// VT_I1, VT_UI1, VT_UI2, VT_UI4, VT_I8, VT_UI8, VT_INT, VT_UINT: values that own nothing.
constexpr std::array<VARTYPE, 19> kPlainTypes = {
    VT_EMPTY, VT_NULL, 2, VT_I4, 4, 5, 6, 7, 10, 11, 14, 16, 17, 18, 19, 20, 21, 22, 23};

bool IsPlainType(VARTYPE type) {
  return std::find(kPlainTypes.begin(), kPlainTypes.end(), type) != kPlainTypes.end();
}

}  // namespace

extern "C" void VariantInit(VARIANT* pvarg) { pvarg->vt = VT_EMPTY; }

STDAPI VariantClear(VARIANT* pvarg) {
  if (pvarg == nullptr) return E_INVALIDARG;
  const VARTYPE type = pvarg->vt;
  const bool holds_reference = type == VT_UNKNOWN || type == kDispatch;
  if (!holds_reference && !IsPlainType(type)) return DISP_E_BADVARTYPE;  // left as it was
  IUnknown* const reference = holds_reference ? pvarg->punkVal : nullptr;
  // Emptied before the release, so a Release that looks back at the variant finds it empty.
  pvarg->vt = VT_EMPTY;
  if (reference != nullptr) reference->Release();
  return S_OK;
}
