#include "platform/own/os/shared_library.h"

#include <dlfcn.h>

#include <new>

namespace morvanite::os {

std::unique_ptr<SharedLibrary> SharedLibrary::Load(const std::string& path) {
  // Without a slash the loader would search the system's directories.
  const std::string exact = path.find('/') == std::string::npos ? "./" + path : path;
  void* handle = ::dlopen(exact.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) return nullptr;
  std::unique_ptr<SharedLibrary> library(new (std::nothrow) SharedLibrary(handle));
  if (!library) ::dlclose(handle);
  return library;
}

SharedLibrary::~SharedLibrary() { ::dlclose(m_handle); }

void* SharedLibrary::Symbol(const char* name) const { return ::dlsym(m_handle, name); }

}  // namespace morvanite::os
