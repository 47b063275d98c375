// Standard input and output that carry a stream's bytes exactly.
#pragma once

namespace morvanite::tools {

// Puts standard output in binary mode; false when that fails.
bool UseBinaryOutput();
// Puts standard input in binary mode; false when that fails.
bool UseBinaryInput();

}  // namespace morvanite::tools
