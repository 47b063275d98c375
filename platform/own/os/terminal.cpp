/*
 * Asks isatty about the error descriptor; a failed query counts as false.
 */
#include "platform/own/os/terminal.h"

#include <unistd.h>

namespace morvanite::os {

bool StandardErrorIsTerminal() { return isatty(STDERR_FILENO) == 1; }

}  // namespace morvanite::os
