// StgOpenStorage: an existing compound file, opened in direct or transacted mode, or from a
// priority storage that hands it over; a transacted open may exclude elements.
#include <memory>
#include <string>

#include "platform/own/api/constants.h"
#include "platform/own/api/errors.h"
#include "platform/own/api/functions.h"
#include "platform/own/objects/guarded.h"
#include "platform/own/objects/host_open.h"
#include "platform/own/objects/modes.h"
#include "platform/own/objects/root_open.h"

using namespace morvanite;

STDAPI StgOpenStorage(const WCHAR* pwcsName, IStorage* pstgPriority, DWORD grfMode, SNB snbExclude,
                      DWORD reserved, IStorage** ppstgOpen) {
  if (ppstgOpen == nullptr) return STG_E_INVALIDPOINTER;
  *ppstgOpen = nullptr;
  return stg::Guarded([&] {
    // A priority storage hands over its file: the open takes its reference and releases it
    // before it opens, so that the file opens as if the priority storage had not been there;
    // the file is its when no name is given. One that names no file (a storage on a lockbytes)
    // gives none.
    std::u16string priority_name;
    if (pstgPriority != nullptr) {
      STATSTG stat{};
      const HRESULT hr = pstgPriority->Stat(&stat, STATFLAG_DEFAULT);
      pstgPriority->Release();
      if (FAILED(hr)) return hr;
      const bool named = stat.pwcsName != nullptr;
      if (named) priority_name = stat.pwcsName;
      CoTaskMemFree(stat.pwcsName);
      if (pwcsName == nullptr && named) pwcsName = priority_name.c_str();
    }
    // Windows' order: the name, the reserved argument, the mode, then the file.
    if (pwcsName == nullptr) return STG_E_INVALIDNAME;
    if (reserved != 0) return STG_E_INVALIDPARAMETER;
    stg::Access access;
    os::FileOpenOptions options;
    if (const HRESULT hr = stg::ParseFileMode(grfMode, false, &access, &options); FAILED(hr)) {
      return hr;
    }
    if (const HRESULT hr = stg::CheckExclusions(grfMode, access, snbExclude); FAILED(hr)) return hr;
    std::unique_ptr<os::File> file;
    std::u16string full_name;
    if (const HRESULT hr = stg::OpenHostFile(pwcsName, options, &file, &full_name); FAILED(hr)) {
      return hr;
    }
    return stg::OpenRoot(std::move(file),
                         {.mode = grfMode,
                          .access = access,
                          .exclude = snbExclude,
                          .name = std::move(full_name),
                          .publish = {}},
                         ppstgOpen);
  });
}
