// Asked of the platform's own host layer.
#include "tools/terminal.h"

#include "platform/own/os/terminal.h"

namespace morvanite::tools {

bool StandardErrorIsTerminal() { return os::StandardErrorIsTerminal(); }

}  // namespace morvanite::tools
