// StgCreateDocfileOnILockBytes, StgOpenStorageOnILockBytes and StgIsStorageILockBytes: compound
// files on a caller's byte array, made and opened by the same engine calls as files on disk. The
// lockbytes' region locks are not taken: sharing one array between openers is the caller's to
// arrange, as it is the caller's array.
#include <array>
#include <cstddef>
#include <memory>
#include <string>

#include "platform/own/api/constants.h"
#include "platform/own/api/errors.h"
#include "platform/own/api/functions.h"
#include "platform/own/cfb/compound_file.h"
#include "platform/own/cfb/header.h"
#include "platform/own/objects/guarded.h"
#include "platform/own/objects/lock_bytes_file.h"
#include "platform/own/objects/modes.h"
#include "platform/own/objects/storage_object.h"

using namespace morvanite;

namespace {

// Windows' modes for a storage on a lockbytes, created or opened alike: any access mode but 3
// with any sharing mode, and STGM_CREATE beside them, which changes nothing (a create always
// writes a new file over what the array holds). Sharing takes no locks: the array is the
// caller's, and so is keeping its openers apart.
HRESULT ParseLockBytesMode(DWORD mode, stg::Access* access) {
  constexpr DWORD kAccessBits = STGM_READ | STGM_WRITE | STGM_READWRITE;
  constexpr DWORD kShareBits = 0x70;
  if ((mode & ~(kAccessBits | kShareBits | STGM_CREATE)) != 0) return STG_E_INVALIDFLAG;
  const DWORD share = mode & kShareBits;
  const bool known_share = share == STGM_SHARE_EXCLUSIVE || share == STGM_SHARE_DENY_WRITE ||
                           share == STGM_SHARE_DENY_READ || share == STGM_SHARE_DENY_NONE;
  const DWORD rights = mode & kAccessBits;
  if (rights == kAccessBits || !known_share) return STG_E_INVALIDFLAG;
  *access = {rights != STGM_WRITE, rights != STGM_READ};
  return S_OK;
}

}  // namespace

// The reserved arguments are not looked at, as Windows does not.
STDAPI StgCreateDocfileOnILockBytes(ILockBytes* plkbyt, DWORD grfMode, DWORD /*reserved*/,
                                    IStorage** ppstgOpen) {
  if (ppstgOpen == nullptr) return STG_E_INVALIDPOINTER;
  *ppstgOpen = nullptr;
  if (plkbyt == nullptr) return STG_E_INVALIDPOINTER;
  return stg::Guarded([&] {
    stg::Access access;
    if (const HRESULT hr = ParseLockBytesMode(grfMode, &access); FAILED(hr)) return hr;
    std::shared_ptr<cfb::CompoundFile> compound;
    if (const HRESULT hr = cfb::CompoundFile::Create(stg::LockBytesFile(plkbyt, true), &compound);
        FAILED(hr)) {
      return hr;
    }
    return stg::CStorageObject::CreateRoot(std::move(compound), grfMode, access, u"", ppstgOpen);
  });
}

STDAPI StgOpenStorageOnILockBytes(ILockBytes* plkbyt, IStorage* pstgPriority, DWORD grfMode,
                                  SNB snbExclude, DWORD /*reserved*/, IStorage** ppstgOpen) {
  if (ppstgOpen == nullptr) return STG_E_INVALIDPOINTER;
  *ppstgOpen = nullptr;
  if (plkbyt == nullptr) return STG_E_INVALIDPOINTER;
  return stg::Guarded([&] {
    // Priority opens and exclusions belong to transacted mode, which is not offered here.
    if (pstgPriority != nullptr || snbExclude != nullptr) return STG_E_INVALIDPARAMETER;
    stg::Access access;
    if (const HRESULT hr = ParseLockBytesMode(grfMode, &access); FAILED(hr)) return hr;
    std::shared_ptr<cfb::CompoundFile> compound;
    const HRESULT hr =
        cfb::CompoundFile::Open(stg::LockBytesFile(plkbyt, access.write), access.write, &compound);
    // Bytes that are not a compound file have no header, as Windows reads them; a lockbytes
    // that gives fewer bytes than a header (Windows' own answers STG_E_READFAULT) says so itself.
    if (hr == STG_E_FILEALREADYEXISTS) return STG_E_INVALIDHEADER;
    if (FAILED(hr)) return hr;
    return stg::CStorageObject::CreateRoot(std::move(compound), grfMode, access, u"", ppstgOpen);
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
