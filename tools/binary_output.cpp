// POSIX standard output carries bytes as they are: nothing to change.
#include "tools/binary_output.h"

namespace morvanite::tools {

bool UseBinaryOutput() { return true; }

}  // namespace morvanite::tools
