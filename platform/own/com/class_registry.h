// The class registrations of the prefix: the text file <prefix>/classes, one class a line,
//   {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX} <library path>
// Blank lines and lines starting with '#' say nothing; so does any line not of that shape, and
// any line longer than kMaxRegistrationLine.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/own/api/guid.h"

namespace morvanite::com {

// The longest line read, line feed not counted: a class identifier and a path as long as the
// loader takes (4096 bytes), with room for the blanks around them. A longer line is skipped, not
// kept and not the end of the reading: memory stays bounded whatever the file holds, and a long
// comment or stray bytes hide none of the registrations after them.
inline constexpr std::size_t kMaxRegistrationLine = 8192;

struct Registration {
  CLSID clsid;
  std::string library;  // as written: absolute, or relative to the prefix
};

// The registration a line holds, or nothing.
std::optional<Registration> ParseRegistrationLine(std::string_view line);

// The host path of the library registered for clsid, read afresh from the prefix on every call;
// nothing when no readable line names the class. The first line naming it counts.
std::optional<std::string> RegisteredLibrary(REFCLSID clsid);

}  // namespace morvanite::com
