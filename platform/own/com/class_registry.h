// The class registrations of the prefix: the text file <prefix>/classes, one class a line,
//   {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX} <library path>
// Blank lines and lines starting with '#' say nothing; so does any line not of that shape.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/own/api/guid.h"

namespace morvanite::com {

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
