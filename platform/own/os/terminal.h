// Whether a standard stream is a terminal a person watches, for output meant only for one.
#pragma once

namespace morvanite::os {

bool StandardErrorIsTerminal();

}  // namespace morvanite::os
