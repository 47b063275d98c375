#include <new>
#include <utility>

#include "platform/own/api/errors.h"
#include "platform/own/os/file.h"
#include "platform/own/os/file_location.h"
#include "platform/own/os/host_file.h"
#include "platform/own/os/new_host_file.h"

namespace morvanite::os {

namespace {

class HostFileSystemImpl final : public FileSystem {
 public:
  HRESULT Open(const std::string& path, const FileOpenOptions& options,
               std::unique_ptr<File>* file) override {
    if (file == nullptr) return E_POINTER;
    file->reset();
    FileLocation location;
    if (const HRESULT hr = LocateFile(path, &location); FAILED(hr)) return hr;
    Descriptor opened;
    if (const HRESULT hr = OpenLocatedFile(location, options, &opened); FAILED(hr)) return hr;
    auto* host_file = new (std::nothrow) HostFile(opened.Get(), options.write);
    if (host_file == nullptr) return E_OUTOFMEMORY;
    opened.Release();
    file->reset(host_file);
    return S_OK;
  }

  HRESULT Create(const std::string& path, const FileOpenOptions& options, bool replace,
                 std::unique_ptr<File>* file) override {
    if (file == nullptr) return E_POINTER;
    file->reset();
    return CreateHostFile(path, options, replace, Temporary::kUnnamedWherePossible, file);
  }

  HRESULT OpenReplaced(File& file, std::unique_ptr<File>* replaced) override {
    if (replaced == nullptr) return E_POINTER;
    return OpenReplacedHostFile(file, replaced);
  }
};

}  // namespace

FileSystem& HostFileSystem() {
  static HostFileSystemImpl host;
  return host;
}

}  // namespace morvanite::os
