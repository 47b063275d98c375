// Host paths given on the command line, as the structured-storage API takes them.
#pragma once

#include <optional>
#include <string_view>

#include "tools/ole_text.h"

namespace morvanite::tools {

// The absolute form of a host path (UTF-8, absolute or relative to the working directory) in
// UTF-16: the API maps only absolute paths. Nothing when the path is empty or not UTF-8.
std::optional<OleString> ApiFilePath(std::string_view host_path);

}  // namespace morvanite::tools
