// The registered clipboard formats of this process. A stream names a registered format (one
// numbered from 0xC000) by its name, since the number is the session's and not the file's; this
// table gives a name read from a stream a number, so that writing the number back writes the
// name. Windows keeps one table for the whole session and lets programs register names
// themselves; here the table is the process's, and only names read from streams enter it.
#pragma once

#include <string>

#include "platform/own/api/types.h"

namespace morvanite::stg {

inline constexpr CLIPFORMAT kFirstRegisteredFormat = 0xC000;

// The number of the format of this name (names compare without regard to ASCII case), registered
// now if it is new; 0, as for no format, when the name is empty or the table is full.
CLIPFORMAT RegisterFormatName(const std::u16string& name);

// The name of a registered format; empty for any other number.
std::u16string RegisteredFormatName(CLIPFORMAT cf);

}  // namespace morvanite::stg
