// POSIX standard input and output carry bytes as they are: nothing to change.
#include "tools/binary_output.h"

namespace morvanite::tools {

bool UseBinaryOutput() { return true; }
bool UseBinaryInput() { return true; }

}  // namespace morvanite::tools
