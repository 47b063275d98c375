// Element paths inside a compound file as the command line writes them: names separated by "/",
// and the names as the tool prints them.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tools/ole_text.h"

namespace morvanite::tools {

// The most UTF-16 units a name of the format holds.
inline constexpr std::size_t kMaxNameUnits = 31;

// The names of "a/b/c" (a leading "/" is allowed), UTF-8 with "\uXXXX" standing for any one
// UTF-16 unit (so "\u0005SummaryInformation" names a system stream). Nothing when the path is
// empty, has a bad escape or bytes that are not UTF-8, or a name the format cannot store (see
// kMaxNameUnits; "/", "\", ":", "!" and U+0000 are refused wherever they stand); then *problem,
// when given, says why, naming the path and the name.
std::optional<std::vector<OleString>> ParseElementPath(std::string_view path,
                                                       std::string* problem = nullptr);

// A name as the tool prints it: UTF-8, with "\uXXXX" for control characters, marks that reorder
// text, "/", "\", unpaired surrogates, blanks (spaces and their kin) at the start or the end, and
// a space that follows a space. What is printed can be typed back as a path, and one printed
// name never reads as another: it starts with no indentation and holds no "  " separator.
std::string DisplayName(std::basic_string_view<OLECHAR> name);

// The names joined with "/", each as DisplayName prints it.
std::string DisplayPath(std::span<const OleString> names);

}  // namespace morvanite::tools
