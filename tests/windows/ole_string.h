// UTF-16 strings in the platform's OLECHAR, and the escaped ASCII form the interchange tool prints.
#pragma once

#include <string>
#include <string_view>

#include "platform/com.h"

namespace morvanite::interchange {

using OleString = std::basic_string<OLECHAR>;

// Widens ASCII text; false when the text holds any other byte.
bool WidenAscii(std::string_view text, OleString* out);

// Printable ASCII except space and backslash stands as it is; every other unit is \uXXXX, so a
// name prints the same whatever the platform and always as one whitespace-free field.
std::string Escape(const OLECHAR* name);

}  // namespace morvanite::interchange
