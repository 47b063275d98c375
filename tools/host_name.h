// Element names as the names of host files and directories, for extract and import. A unit is
// written as "%XXXX" (four hex digits, upper case) when it is "%" itself; a control character
// (U+0000 to U+001F, U+007F); one of / \ : * ? " < > | (which POSIX or Windows file systems do
// not hold in a name); a surrogate without its pair (UTF-8 has no form for it); or the name's
// last unit when that is "." or " " (which Windows drops, and which makes "." and ".." names of
// their own). Every other unit is written as UTF-8. The names written are thus all distinct,
// never "." or "..", and read back to the element names exactly.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "tools/ole_text.h"

namespace morvanite::tools {

// The host name (UTF-8) of an element name.
std::string HostName(std::basic_string_view<OLECHAR> name);

// The element name a host name stands for: UTF-8 with "%XXXX" read as one unit. Nothing when
// the name is not UTF-8 or holds a "%" without four hex digits after it (as no name HostName
// writes does: so a file of such a name is never taken for an element).
std::optional<OleString> ElementName(std::string_view host);

}  // namespace morvanite::tools
