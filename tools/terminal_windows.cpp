// Asked of the Windows C runtime.
#include <io.h>

#include <cstdio>

#include "tools/terminal.h"

namespace morvanite::tools {

bool StandardErrorIsTerminal() { return _isatty(_fileno(stderr)) != 0; }

}  // namespace morvanite::tools
