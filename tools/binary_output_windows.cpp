// The Windows C runtime opens standard output in text mode, which turns every "\n" into "\r\n".
#include <fcntl.h>
#include <io.h>

#include <cstdio>

#include "tools/binary_output.h"

namespace morvanite::tools {

bool UseBinaryOutput() { return _setmode(_fileno(stdout), _O_BINARY) != -1; }

}  // namespace morvanite::tools
