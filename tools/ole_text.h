// Text between the command line (UTF-8) and the structured-storage API (UTF-16 in OLECHAR).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/com.h"

namespace morvanite::tools {

using OleString = std::basic_string<OLECHAR>;

// The UTF-16 form of UTF-8 text, or nothing when the text is not well-formed UTF-8 (overlong
// forms, surrogates and values past U+10FFFF included).
std::optional<OleString> Utf8ToUtf16(std::string_view text);

// The UTF-8 form of UTF-16 text, or nothing when it holds an unpaired surrogate.
std::optional<std::string> Utf16ToUtf8(std::basic_string_view<OLECHAR> text);

}  // namespace morvanite::tools
