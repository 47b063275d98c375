// The C runtime's exclusive create, by the path's UTF-16 form (the narrow one would go through
// the code page and lose what it does not hold).
#include "tools/new_host_file.h"

namespace morvanite::tools {

HostFileHandle CreateNewHostFile(const std::filesystem::path& path) {
  return HostFileHandle(_wfopen(path.c_str(), L"wbx"));
}

}  // namespace morvanite::tools
