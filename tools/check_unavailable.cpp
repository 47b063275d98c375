// The check reads the format's structures with our own engine's loader, which the Windows build,
// running on the system's own structured storage, does not have.
#include "tools/commands.h"
#include "tools/report.h"

namespace morvanite::tools {

int CheckCommand(const FileArgument& /*file*/, bool /*json*/) {
  return Fail("check is not available in this build: it needs the built-in compound-file engine");
}

}  // namespace morvanite::tools
