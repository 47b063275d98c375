// Standard output that carries a stream's bytes exactly.
#pragma once

namespace morvanite::tools {

// Puts standard output in binary mode; false when that fails.
bool UseBinaryOutput();

}  // namespace morvanite::tools
