// StgCreateDocfile: a new empty compound file, or one that replaces the file at the path.
#include <memory>
#include <string>

#include "platform/own/api/constants.h"
#include "platform/own/api/errors.h"
#include "platform/own/api/functions.h"
#include "platform/own/cfb/compound_file.h"
#include "platform/own/objects/create_docfile.h"
#include "platform/own/objects/guarded.h"
#include "platform/own/objects/host_open.h"
#include "platform/own/objects/modes.h"
#include "platform/own/objects/storage_object.h"
#include "platform/own/objects/transacted_root.h"

using namespace morvanite;

HRESULT stg::CreateDocfile(const WCHAR* pwcsName, DWORD grfMode, DWORD reserved,
                           std::uint16_t major_version, IStorage** ppstgOpen) {
  if (ppstgOpen == nullptr) return STG_E_INVALIDPOINTER;
  *ppstgOpen = nullptr;
  return stg::Guarded([&] {
    // Windows' order: the reserved argument, the mode, then the name.
    if (reserved != 0) return STG_E_INVALIDPARAMETER;
    stg::Access access;
    os::FileOpenOptions options;
    if (const HRESULT hr = stg::ParseFileMode(grfMode, true, &access, &options); FAILED(hr)) {
      return hr;
    }
    // A null name would ask for a temporary file, which this implementation does not make.
    if (pwcsName == nullptr) return STG_E_INVALIDNAME;
    // The new file appears at the path only once it is a whole compound file. A file it replaces
    // is held exclusively meanwhile and never truncated, so a refused create leaves it whole.
    std::unique_ptr<os::File> file;
    std::u16string full_name;
    if (const HRESULT hr =
            stg::CreateHostFile(pwcsName, options, (grfMode & STGM_CREATE) != 0, &file, &full_name);
        FAILED(hr)) {
      return hr;
    }
    if (stg::IsSharedRoot(grfMode)) {
      return stg::OpenSharedRoot(std::move(file), true, major_version, grfMode, access,
                                 std::move(full_name), ppstgOpen);
    }
    std::shared_ptr<cfb::CompoundFile> compound;
    if (const HRESULT hr = cfb::CompoundFile::Create(std::move(file), &compound, major_version);
        FAILED(hr)) {
      return hr;
    }
    return stg::CStorageObject::CreateRoot(std::move(compound), grfMode, access,
                                           std::move(full_name), ppstgOpen);
  });
}

STDAPI StgCreateDocfile(const WCHAR* pwcsName, DWORD grfMode, DWORD reserved,
                        IStorage** ppstgOpen) {
  return stg::CreateDocfile(pwcsName, grfMode, reserved, cfb::kMajorVersion3, ppstgOpen);
}
