// StgIsStorageFile: whether a file starts with the compound file signature. Only the signature
// counts, as on Windows: a file too short for it, or holding other bytes there, is S_FALSE; one
// with the signature and a damaged header is S_OK (opening it says what is wrong).
#include <array>
#include <cstddef>
#include <memory>

#include "platform/own/api/errors.h"
#include "platform/own/api/functions.h"
#include "platform/own/cfb/header.h"
#include "platform/own/objects/guarded.h"
#include "platform/own/objects/host_open.h"

using namespace morvanite;

STDAPI StgIsStorageFile(const WCHAR* pwcsName) {
  return stg::Guarded([&] {
    if (pwcsName == nullptr) return STG_E_INVALIDNAME;
    // Read beside every other open that lets others read; a failed open is the file system's
    // result (STG_E_FILENOTFOUND, STG_E_PATHNOTFOUND, STG_E_ACCESSDENIED for a directory, ...).
    std::unique_ptr<os::File> file;
    if (const HRESULT hr = stg::OpenHostFile(pwcsName, os::FileOpenOptions{}, &file); FAILED(hr)) {
      return hr;
    }
    std::array<std::byte, cfb::kSignature.size()> head{};
    std::size_t read = 0;
    if (const HRESULT hr = file->ReadAt(0, head, &read); FAILED(hr)) return hr;
    return read == head.size() && cfb::HasSignature(head) ? S_OK : S_FALSE;
  });
}
