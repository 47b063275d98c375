#include "platform/own/objects/host_open.h"

#include "platform/own/api/errors.h"
#include "platform/own/os/paths.h"

namespace morvanite::stg {

HRESULT OpenHostFile(const OLECHAR* path, const os::FileOpenOptions& options,
                     std::unique_ptr<os::File>* file) {
  std::string host_path;
  if (const HRESULT hr = os::ResolvePath(path, &host_path); FAILED(hr)) return hr;
  return os::CurrentFileSystem().Open(host_path, options, file);
}

HRESULT CreateHostFile(const OLECHAR* path, const os::FileOpenOptions& options, bool replace,
                       std::unique_ptr<os::File>* file) {
  std::string host_path;
  if (const HRESULT hr = os::ResolvePath(path, &host_path); FAILED(hr)) return hr;
  return os::CurrentFileSystem().Create(host_path, options, replace, file);
}

}  // namespace morvanite::stg
