#include "platform/own/os/shared_library.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <new>

namespace morvanite::os {

std::unique_ptr<SharedLibrary> SharedLibrary::Load(const std::string& path) {
  // Without a slash the loader would search the system's directories.
  const std::string exact = path.find('/') == std::string::npos ? "./" + path : path;
  // The loader opens whatever it is given: it would wait forever on a FIFO for a writer, and read
  // on from a device. Only a regular file, reached through symlinks as installed libraries often
  // are, goes to it. A file swapped in between this check and the load is not caught: whoever
  // can swap it can as well put any library there. (Loading through the checked descriptor, as
  // /proc/self/fd/N, would close that gap but names the library by a number that the loader
  // matches later loads against, once another library gets the same descriptor.)
  struct stat status {};
  if (::stat(exact.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return nullptr;
  void* handle = ::dlopen(exact.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) return nullptr;
  std::unique_ptr<SharedLibrary> library(new (std::nothrow) SharedLibrary(handle));
  if (!library) ::dlclose(handle);
  return library;
}

SharedLibrary::~SharedLibrary() { ::dlclose(m_handle); }

void* SharedLibrary::Symbol(const char* name) const { return ::dlsym(m_handle, name); }

}  // namespace morvanite::os
