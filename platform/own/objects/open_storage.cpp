// StgOpenStorage: an existing compound file, opened in direct mode.
#include <memory>
#include <string>

#include "platform/own/api/errors.h"
#include "platform/own/api/functions.h"
#include "platform/own/cfb/compound_file.h"
#include "platform/own/objects/guarded.h"
#include "platform/own/objects/host_open.h"
#include "platform/own/objects/modes.h"
#include "platform/own/objects/storage_object.h"
#include "platform/own/objects/transacted_root.h"

using namespace morvanite;

STDAPI StgOpenStorage(const WCHAR* pwcsName, IStorage* pstgPriority, DWORD grfMode, SNB snbExclude,
                      DWORD reserved, IStorage** ppstgOpen) {
  if (ppstgOpen == nullptr) return STG_E_INVALIDPOINTER;
  *ppstgOpen = nullptr;
  return stg::Guarded([&] {
    // Windows' order: the name, the reserved argument, the mode, then the file.
    if (pwcsName == nullptr) return STG_E_INVALIDNAME;
    // Priority opens and exclusions belong to transacted mode, which is not offered here.
    if (pstgPriority != nullptr || snbExclude != nullptr || reserved != 0) {
      return STG_E_INVALIDPARAMETER;
    }
    stg::Access access;
    os::FileOpenOptions options;
    if (const HRESULT hr = stg::ParseFileMode(grfMode, false, &access, &options); FAILED(hr)) {
      return hr;
    }
    std::unique_ptr<os::File> file;
    std::u16string full_name;
    if (const HRESULT hr = stg::OpenHostFile(pwcsName, options, &file, &full_name); FAILED(hr)) {
      return hr;
    }
    if (stg::IsSharedRoot(grfMode)) {
      return stg::OpenSharedRoot(std::move(file), false, 0, grfMode, access, std::move(full_name),
                                 ppstgOpen);
    }
    std::shared_ptr<cfb::CompoundFile> compound;
    if (const HRESULT hr = cfb::CompoundFile::Open(std::move(file), access.write, &compound);
        FAILED(hr)) {
      return hr;
    }
    return stg::CStorageObject::CreateRoot(std::move(compound), grfMode, access,
                                           std::move(full_name), ppstgOpen);
  });
}
