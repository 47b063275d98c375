// GUIDs written as text: "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}".
#pragma once

#include <optional>
#include <string_view>

#include "platform/own/api/guid.h"

namespace morvanite::com {

// The GUID that text spells in braces, hexadecimal digits in either case; nothing otherwise.
std::optional<GUID> ParseBracedGuid(std::string_view text);

}  // namespace morvanite::com
