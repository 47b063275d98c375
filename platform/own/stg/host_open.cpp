#include "platform/own/stg/host_open.h"

#include "platform/own/api/errors.h"
#include "platform/own/os/paths.h"

namespace morvanite::stg {

HRESULT OpenHostFile(const OLECHAR* path, const os::FileOpenOptions& options,
                     std::unique_ptr<os::File>* file) {
  std::string host_path;
  if (const HRESULT hr = os::ResolvePath(path, &host_path); FAILED(hr)) return hr;
  return os::CurrentFileSystem().Open(host_path, options, file);
}

HRESULT ProbeHostFile(const OLECHAR* path) {
  // A plain reading open: it conflicts only with an open that denies reading, which proves the
  // file is there as well.
  std::unique_ptr<os::File> file;
  const HRESULT hr = OpenHostFile(path, os::FileOpenOptions{}, &file);
  if (hr == STG_E_SHAREVIOLATION || hr == STG_E_ACCESSDENIED) return S_OK;
  return hr;
}

}  // namespace morvanite::stg
