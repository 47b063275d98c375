// UTF-16 to UTF-8 and back, for handing API strings to the host and host names to the API.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace morvanite::os {

// The UTF-8 form of text, or nothing when text holds an unpaired surrogate.
std::optional<std::string> Utf16ToUtf8(std::u16string_view text);

// The UTF-16 form of text, or nothing when text is not well-formed UTF-8 (overlong forms,
// surrogates and code points past U+10FFFF included).
std::optional<std::u16string> Utf8ToUtf16(std::string_view text);

}  // namespace morvanite::os
