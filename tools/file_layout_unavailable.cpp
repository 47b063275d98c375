// The layout reads the format's structures with our own engine's loader, which the Windows
// build, running on the system's own structured storage, does not have.
#include "tools/file_layout.h"
#include "tools/report.h"

namespace morvanite::tools {

int ReadFileLayout(const FileArgument& /*file*/, FileLayout* /*layout*/) {
  return Fail(
      "the sector layout is not available in this build: it needs the built-in "
      "compound-file engine");
}

}  // namespace morvanite::tools
