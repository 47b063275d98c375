// ReadClassStg/WriteClassStg: the class id in a storage's own entry. ReadClassStm/WriteClassStm:
// a class id at a stream's position, 16 bytes that move the seek pointer on.
#include "platform/own/api/constants.h"
#include "platform/own/api/errors.h"
#include "platform/own/api/functions.h"
#include "platform/own/objects/class_id_bytes.h"

using namespace morvanite;

STDAPI ReadClassStg(IStorage* pStg, CLSID* pclsid) {
  if (pStg == nullptr || pclsid == nullptr) return E_INVALIDARG;
  STATSTG stat{};
  const HRESULT hr = pStg->Stat(&stat, STATFLAG_NONAME);
  if (SUCCEEDED(hr)) *pclsid = stat.clsid;
  return hr;
}

STDAPI WriteClassStg(IStorage* pStg, REFCLSID rclsid) {
  if (pStg == nullptr) return E_INVALIDARG;
  return pStg->SetClass(rclsid);
}

// What a short read brought is kept, the rest of the class id zero, as Windows leaves it; the
// seek pointer stays past the bytes read.
STDAPI ReadClassStm(IStream* pStm, CLSID* pclsid) {
  if (pStm == nullptr || pclsid == nullptr) return E_INVALIDARG;
  stg::ClassIdBytes bytes{};
  ULONG read = 0;
  const HRESULT hr = pStm->Read(bytes.data(), static_cast<ULONG>(bytes.size()), &read);
  *pclsid = stg::LoadClassId(bytes);
  if (FAILED(hr)) return hr;
  return read == stg::kClassIdSize ? S_OK : STG_E_READFAULT;
}

STDAPI WriteClassStm(IStream* pStm, REFCLSID rclsid) {
  if (pStm == nullptr) return E_INVALIDARG;
  const stg::ClassIdBytes bytes = stg::StoreClassId(rclsid);
  return pStm->Write(bytes.data(), static_cast<ULONG>(bytes.size()), nullptr);
}
