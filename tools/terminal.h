// Whether standard error is a terminal, the one question the tool asks of the host's console.
#pragma once

namespace morvanite::tools {

bool StandardErrorIsTerminal();

}  // namespace morvanite::tools
