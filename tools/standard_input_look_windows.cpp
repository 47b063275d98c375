// Asked of the Windows C runtime. Its descriptors carry no file identity to compare with the
// compound file's, so only a closed standard input and a directory are told apart.
#include <sys/stat.h>
#include <sys/types.h>

#include "tools/standard_input.h"

namespace morvanite::tools {

StandardInputKind LookAtStandardInput(const FileArgument& /*file*/) {
  struct _stat64 input {};
  if (_fstat64(0, &input) != 0) return StandardInputKind::kClosed;
  if ((input.st_mode & _S_IFMT) == _S_IFDIR) return StandardInputKind::kDirectory;
  return StandardInputKind::kReadable;
}

}  // namespace morvanite::tools
