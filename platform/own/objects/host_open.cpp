/*
 * Opens or creates the host file under a storage: the API's path is resolved first, and the
 * current file system then gets the host path with the sharing options.
 */
#include "platform/own/objects/host_open.h"

#include <cassert>

#include "platform/own/api/constants.h"
#include "platform/own/api/errors.h"
#include "platform/own/objects/modes.h"
#include "platform/own/os/paths.h"

namespace morvanite::stg {

HRESULT OpenHostFile(const OLECHAR* path, const os::FileOpenOptions& options,
                     std::unique_ptr<os::File>* file, std::u16string* full_name) {
  std::string host_path;
  // A path that does not resolve ends the call before the file system is asked.
  if (const HRESULT hr = os::ResolvePath(path, &host_path, full_name); FAILED(hr)) return hr;
  return os::CurrentFileSystem().Open(host_path, options, file);
}

HRESULT OpenHostFileForReading(const OLECHAR* path, std::unique_ptr<os::File>* file) {
  Access access;
  os::FileOpenOptions options;
  const HRESULT hr = ParseFileMode(STGM_READ | STGM_SHARE_DENY_WRITE, false, &access, &options);
  // A fixed mode that parses: a failure here is a fault of ParseFileMode.
  assert(SUCCEEDED(hr));
  // Where NDEBUG removes the assert, this still keeps a file from being opened with options that
  // were not properly filled in.
  if (FAILED(hr)) return hr;
  return OpenHostFile(path, options, file);
}

HRESULT CreateHostFile(const OLECHAR* path, const os::FileOpenOptions& options, bool replace,
                       std::unique_ptr<os::File>* file, std::u16string* full_name) {
  std::string host_path;
  if (const HRESULT hr = os::ResolvePath(path, &host_path, full_name); FAILED(hr)) return hr;
  return os::CurrentFileSystem().Create(host_path, options, replace, file);
}

}  // namespace morvanite::stg
