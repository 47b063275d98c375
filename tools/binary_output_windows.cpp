// The Windows C runtime opens standard input and output in text mode, which turns every "\n"
// into "\r\n" and stops reading at the first Ctrl-Z.
#include <fcntl.h>
#include <io.h>

#include <cstdio>

#include "tools/binary_output.h"

namespace morvanite::tools {

bool UseBinaryOutput() { return _setmode(_fileno(stdout), _O_BINARY) != -1; }
bool UseBinaryInput() { return _setmode(_fileno(stdin), _O_BINARY) != -1; }

}  // namespace morvanite::tools
