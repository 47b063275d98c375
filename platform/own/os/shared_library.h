// Loading a shared library by path and finding what it exports; the library is unloaded when
// the object ends.
#pragma once

#include <bit>
#include <memory>
#include <string>

namespace morvanite::os {

class SharedLibrary {
 public:
  // Loads the library at path with all its references bound. The path is never searched for: a
  // name without a slash means a file in the current directory. Null when it names no regular
  // file (a FIFO, a directory, a device) or the file cannot be loaded.
  static std::unique_ptr<SharedLibrary> Load(const std::string& path);

  ~SharedLibrary();
  SharedLibrary(const SharedLibrary&) = delete;
  SharedLibrary& operator=(const SharedLibrary&) = delete;

  // The exported function of that name as the type the caller declares, or null.
  template <typename Function>
  Function* Find(const char* name) const {
    return std::bit_cast<Function*>(Symbol(name));
  }

 private:
  explicit SharedLibrary(void* handle) : m_handle(handle) {}
  void* Symbol(const char* name) const;

  void* m_handle;
};

}  // namespace morvanite::os
