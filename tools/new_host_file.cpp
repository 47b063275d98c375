// The C library's exclusive create, by the path's bytes.
#include "tools/new_host_file.h"

namespace morvanite::tools {

HostFileHandle CreateNewHostFile(const std::filesystem::path& path) {
  return HostFileHandle(std::fopen(path.c_str(), "wbx"));
}

}  // namespace morvanite::tools
