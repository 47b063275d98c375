// StgCreateDocfile: a new empty compound file, or one that replaces the file at the path.
#include <memory>
#include <string>

#include "platform/own/api/constants.h"
#include "platform/own/api/errors.h"
#include "platform/own/api/functions.h"
#include "platform/own/cfb/compound_file.h"
#include "platform/own/stg/guarded.h"
#include "platform/own/stg/host_open.h"
#include "platform/own/stg/modes.h"
#include "platform/own/stg/storage_object.h"

using namespace morvanite;

STDAPI StgCreateDocfile(const WCHAR* pwcsName, DWORD grfMode, DWORD reserved,
                        IStorage** ppstgOpen) {
  if (ppstgOpen == nullptr) return STG_E_INVALIDPOINTER;
  *ppstgOpen = nullptr;
  return stg::Guarded([&] {
    // A null name would ask for a temporary file, which this implementation does not make.
    if (pwcsName == nullptr) return STG_E_INVALIDNAME;
    stg::Access access;
    os::FileOpenOptions options;
    if (const HRESULT hr = stg::ParseFileMode(grfMode, true, &access, &options); FAILED(hr)) {
      return hr;
    }
    if (reserved != 0) return STG_E_INVALIDPARAMETER;
    const bool replace = (grfMode & STGM_CREATE) != 0;
    if (!replace) {
      const HRESULT probe = stg::ProbeHostFile(pwcsName);
      if (probe == S_OK) return STG_E_FILEALREADYEXISTS;
      if (probe != STG_E_FILENOTFOUND) return probe;
    }
    // The open never truncates: the file is emptied only once this open holds it exclusively.
    std::unique_ptr<os::File> file;
    if (const HRESULT hr = stg::OpenHostFile(pwcsName, options, &file); FAILED(hr)) return hr;
    if (!replace) {
      // Made by someone else since the probe: not ours to replace.
      std::uint64_t size = 0;
      if (const HRESULT hr = file->Size(&size); FAILED(hr)) return hr;
      if (size != 0) return STG_E_FILEALREADYEXISTS;
    }
    std::shared_ptr<cfb::CompoundFile> compound;
    if (const HRESULT hr = cfb::CompoundFile::Create(std::move(file), &compound); FAILED(hr)) {
      return hr;
    }
    return stg::CStorageObject::CreateRoot(std::move(compound), grfMode, access, pwcsName,
                                           ppstgOpen);
  });
}
