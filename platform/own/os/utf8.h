// UTF-16 to UTF-8, for handing API strings to the host.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace morvanite::os {

// The UTF-8 form of text, or nothing when text holds an unpaired surrogate.
std::optional<std::string> Utf16ToUtf8(std::u16string_view text);

}  // namespace morvanite::os
