// StgCreateStorageEx and StgOpenStorageEx: the entry points that name the storage's format (and
// for a new file its sector size) and hand out the interface asked for. Only compound files are
// offered, as Windows offers them on a file system without property sets of its own: the formats
// STGFMT_STORAGE and STGFMT_DOCFILE, and STGFMT_ANY to open; every other is
// STG_E_INVALIDPARAMETER. The checks come in Windows' order: format, attributes, out pointer,
// sector size, then those of StgCreateDocfile or StgOpenStorage.
#include <cstdint>

#include "platform/own/api/constants.h"
#include "platform/own/api/errors.h"
#include "platform/own/api/functions.h"
#include "platform/own/cfb/header.h"
#include "platform/own/objects/create_docfile.h"

using namespace morvanite;

namespace {

// FILE_FLAG_NO_BUFFERING, the one attribute an open takes (and ignores: buffering is the host's).
constexpr DWORD kNoBuffering = 0x20000000;

// Hands out the interface riid of a storage just made or opened (IUnknown or IStorage; anything
// else is E_NOINTERFACE) and gives up the reference the call held. A new file stays either way.
HRESULT HandOut(IStorage* storage, REFIID riid, void** out) {
  const HRESULT hr = storage->QueryInterface(riid, out);
  storage->Release();
  return hr;
}

// The major version a new file gets from its options: 512-byte sectors (also without options)
// make version 3, 4096-byte sectors version 4, any other size is STG_E_INVALIDPARAMETER. The
// structure's version, reserved member and template file change nothing, as on Windows.
HRESULT MajorVersionOf(const STGOPTIONS* options, std::uint16_t* major_version) {
  const ULONG sector_size = options == nullptr ? cfb::kV3SectorSize : options->ulSectorSize;
  if (sector_size == cfb::kV3SectorSize) {
    *major_version = cfb::kMajorVersion3;
  } else if (sector_size == cfb::kV4SectorSize) {
    *major_version = cfb::kMajorVersion4;
  } else {
    return STG_E_INVALIDPARAMETER;
  }
  return S_OK;
}

}  // namespace

// The security descriptor is not applied: the new file gets the permissions StgCreateDocfile's
// files get.
STDAPI StgCreateStorageEx(const WCHAR* pwcsName, DWORD grfMode, DWORD stgfmt, DWORD grfAttrs,
                          STGOPTIONS* pStgOptions, PSECURITY_DESCRIPTOR /*pSecurityDescriptor*/,
                          REFIID riid, void** ppObjectOpen) {
  if (ppObjectOpen != nullptr) *ppObjectOpen = nullptr;
  if (stgfmt != STGFMT_STORAGE && stgfmt != STGFMT_DOCFILE) return STG_E_INVALIDPARAMETER;
  if (grfAttrs != 0) return STG_E_INVALIDPARAMETER;
  if (ppObjectOpen == nullptr) return STG_E_INVALIDPOINTER;
  std::uint16_t major_version = 0;
  if (const HRESULT hr = MajorVersionOf(pStgOptions, &major_version); FAILED(hr)) return hr;
  IStorage* storage = nullptr;
  const HRESULT made = stg::CreateDocfile(pwcsName, grfMode, 0, major_version, &storage);
  if (FAILED(made)) return made;
  // A conversion's STG_S_CONVERTED reaches the caller as StgCreateDocfile's does.
  const HRESULT handed = HandOut(storage, riid, ppObjectOpen);
  return FAILED(handed) ? handed : made;
}

// The options are not needed to open: the file's header says its version and sector size.
STDAPI StgOpenStorageEx(const WCHAR* pwcsName, DWORD grfMode, DWORD stgfmt, DWORD grfAttrs,
                        STGOPTIONS* /*pStgOptions*/, PSECURITY_DESCRIPTOR /*pSecurityDescriptor*/,
                        REFIID riid, void** ppObjectOpen) {
  if (ppObjectOpen != nullptr) *ppObjectOpen = nullptr;
  if (stgfmt != STGFMT_STORAGE && stgfmt != STGFMT_DOCFILE && stgfmt != STGFMT_ANY) {
    return STG_E_INVALIDPARAMETER;
  }
  if (grfAttrs != 0 && grfAttrs != kNoBuffering) return STG_E_INVALIDPARAMETER;
  if (ppObjectOpen == nullptr) return STG_E_INVALIDPOINTER;
  IStorage* storage = nullptr;
  if (const HRESULT hr = StgOpenStorage(pwcsName, nullptr, grfMode, nullptr, 0, &storage);
      FAILED(hr)) {
    return hr;
  }
  return HandOut(storage, riid, ppObjectOpen);
}
