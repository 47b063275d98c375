// StgCreateDocfileOnILockBytes, StgOpenStorageOnILockBytes and StgIsStorageILockBytes: compound
// files on a caller's byte array, made and opened in every mode through the same root as files on
// disk (root_open.h). The lockbytes' region locks are not taken: sharing one array between
// openers is the caller's to arrange, as it is the caller's array; openers that share it
// transacted see each other's commits through its stamp (lock_bytes_file.cpp).
#include <array>
#include <cstddef>
#include <memory>
#include <string>
#include <utility>

#include "platform/own/api/constants.h"
#include "platform/own/api/errors.h"
#include "platform/own/api/functions.h"
#include "platform/own/cfb/compound_file.h"
#include "platform/own/cfb/header.h"
#include "platform/own/objects/guarded.h"
#include "platform/own/objects/lock_bytes_file.h"
#include "platform/own/objects/modes.h"
#include "platform/own/objects/root_open.h"

using namespace morvanite;

// The reserved arguments are not looked at, as Windows does not.
STDAPI StgCreateDocfileOnILockBytes(ILockBytes* plkbyt, DWORD grfMode, DWORD /*reserved*/,
                                    IStorage** ppstgOpen) {
  if (ppstgOpen == nullptr) return STG_E_INVALIDPOINTER;
  *ppstgOpen = nullptr;
  if (plkbyt == nullptr) return STG_E_INVALIDPOINTER;
  return stg::Guarded([&] {
    stg::Access access;
    if (const HRESULT hr = stg::ParseLockBytesMode(grfMode, &access); FAILED(hr)) return hr;
    // A create always writes a new file over what the array holds, so it writes whatever its
    // access mode says.
    stg::RootRequest request;
    request.mode = grfMode;
    request.access = access;
    request.create = true;
    return stg::OpenRoot(stg::LockBytesFile(plkbyt, true), std::move(request), ppstgOpen);
  });
}

STDAPI StgOpenStorageOnILockBytes(ILockBytes* plkbyt, IStorage* pstgPriority, DWORD grfMode,
                                  SNB snbExclude, DWORD /*reserved*/, IStorage** ppstgOpen) {
  if (ppstgOpen == nullptr) return STG_E_INVALIDPOINTER;
  *ppstgOpen = nullptr;
  if (plkbyt == nullptr) return STG_E_INVALIDPOINTER;
  return stg::Guarded([&] {
    // A priority storage hands over the array: the open takes its reference and lets it go, so
    // that the array opens as if it had not been there.
    if (pstgPriority != nullptr) pstgPriority->Release();
    stg::Access access;
    if (const HRESULT hr = stg::ParseLockBytesMode(grfMode, &access); FAILED(hr)) return hr;
    if (const HRESULT hr = stg::CheckExclusions(grfMode, access, snbExclude); FAILED(hr)) return hr;
    stg::RootRequest request;
    request.mode = grfMode;
    request.access = access;
    request.exclude = snbExclude;
    const HRESULT hr =
        stg::OpenRoot(stg::LockBytesFile(plkbyt, access.write), std::move(request), ppstgOpen);
    // Bytes that are not a compound file have no header, as Windows reads them; a lockbytes
    // that gives fewer bytes than a header (Windows' own answers STG_E_READFAULT) says so itself.
    return hr == STG_E_FILEALREADYEXISTS ? STG_E_INVALIDHEADER : hr;
  });
}

STDAPI StgIsStorageILockBytes(ILockBytes* plkbyt) {
  if (plkbyt == nullptr) return STG_E_INVALIDPOINTER;
  return stg::Guarded([&] {
    // Only the signature counts, as for StgIsStorageFile; bytes that cannot be read are no
    // signature, as Windows answers.
    std::array<std::byte, cfb::kSignature.size()> head{};
    std::size_t read = 0;
    const HRESULT hr = stg::LockBytesFile(plkbyt, false)->ReadAt(0, head, &read);
    return SUCCEEDED(hr) && read == head.size() && cfb::HasSignature(head) ? S_OK : S_FALSE;
  });
}
