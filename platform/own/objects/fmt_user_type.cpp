// WriteFmtUserTypeStg and ReadFmtUserTypeStg: an object's clipboard format and user type, kept in
// its storage's "\1CompObj" stream (compobj_stream.h) beside the storage's class.
#include <cstring>

#include "platform/own/api/constants.h"
#include "platform/own/api/errors.h"
#include "platform/own/api/functions.h"
#include "platform/own/objects/clipboard_formats.h"
#include "platform/own/objects/compobj_stream.h"
#include "platform/own/objects/guarded.h"
#include "platform/own/objects/held_stream.h"

using namespace morvanite;

namespace {

constexpr DWORD kWriteMode = STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE;
constexpr DWORD kReadMode = STGM_READ | STGM_SHARE_EXCLUSIVE;

}  // namespace

STDAPI WriteFmtUserTypeStg(IStorage* pstg, CLIPFORMAT cf, LPOLESTR lpszUserType) {
  if (pstg == nullptr) return E_INVALIDARG;
  return stg::Guarded([&] {
    // A registered format is stored by its name; a number this process has no name for cannot be.
    stg::StoredFormat format;
    if (cf >= stg::kFirstRegisteredFormat) {
      format.name = stg::RegisteredFormatName(cf);
      if (format.name.empty()) return E_INVALIDARG;
    } else {
      format.number = cf;
    }
    CLSID clsid;
    if (const HRESULT hr = ReadClassStg(pstg, &clsid); FAILED(hr)) return hr;
    stg::HeldStream stream;
    if (const HRESULT hr =
            pstg->CreateStream(stg::kCompObjStreamName, kWriteMode, 0, 0, stream.Address());
        FAILED(hr)) {
      return hr;
    }
    return stg::WriteCompObj(stream.Get(), clsid, lpszUserType, format);
  });
}

// Either output may be null. After a failure the user type is null and the format as it was.
STDAPI ReadFmtUserTypeStg(IStorage* pstg, CLIPFORMAT* pcf, LPOLESTR* lplpszUserType) {
  if (lplpszUserType != nullptr) *lplpszUserType = nullptr;
  if (pstg == nullptr) return E_INVALIDARG;
  return stg::Guarded([&] {
    stg::HeldStream stream;
    if (const HRESULT hr =
            pstg->OpenStream(stg::kCompObjStreamName, nullptr, kReadMode, 0, stream.Address());
        FAILED(hr)) {
      return hr;
    }
    stg::CompObj contents;
    if (const HRESULT hr = stg::ReadCompObj(stream.Get(), &contents); FAILED(hr)) return hr;
    // The format first: registering a name may fail, and then no string is handed out.
    const CLIPFORMAT cf = contents.format.name.empty()
                              ? static_cast<CLIPFORMAT>(contents.format.number)
                              : stg::RegisterFormatName(contents.format.name);
    if (lplpszUserType != nullptr) {
      const std::size_t size = (contents.user_type.size() + 1) * sizeof(OLECHAR);
      auto* text = static_cast<OLECHAR*>(CoTaskMemAlloc(size));
      if (text == nullptr) return E_OUTOFMEMORY;
      std::memcpy(text, contents.user_type.c_str(), size);
      *lplpszUserType = text;
    }
    if (pcf != nullptr) *pcf = cf;
    return S_OK;
  });
}
