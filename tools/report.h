// How the tool's commands end: the exit statuses and the one-line messages on standard error.
#pragma once

#include <string_view>

#include "platform/com.h"

namespace morvanite::tools {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;

// "morvanite-stg: WHAT: 0x80030002 STG_E_FILENOTFOUND"; returns kExitFailure.
int Fail(std::string_view what, HRESULT hr);
// "morvanite-stg: WHAT"; returns kExitFailure.
int Fail(std::string_view what);

}  // namespace morvanite::tools
