// Asked of the platform's own host layer, which compares descriptor 0 with the file by device
// and inode.
#include <filesystem>

#include "platform/own/os/standard_input.h"
#include "tools/standard_input.h"

namespace morvanite::tools {

StandardInputKind LookAtStandardInput(const FileArgument& file) {
  switch (os::LookAtStandardInput(std::filesystem::path(file.api).string())) {
    case os::StandardInputKind::kClosed:
      return StandardInputKind::kClosed;
    case os::StandardInputKind::kDirectory:
      return StandardInputKind::kDirectory;
    case os::StandardInputKind::kSameFile:
      return StandardInputKind::kSameFile;
    case os::StandardInputKind::kReadable:
      break;
  }
  return StandardInputKind::kReadable;
}

}  // namespace morvanite::tools
