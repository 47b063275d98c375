// compact lays the file out anew with our own engine, which the Windows build, running on the
// system's own structured storage, does not have.
#include "tools/commands.h"
#include "tools/report.h"

namespace morvanite::tools {

int CompactCommand(const FileArgument& /*file*/) {
  return Fail(
      "compact is not available in this build: it needs the built-in compound-file "
      "engine");
}

}  // namespace morvanite::tools
