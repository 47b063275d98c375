// Result codes as the tool reports them.
#pragma once

#include <string>

#include "platform/com.h"

namespace morvanite::tools {

// "0x80030002 STG_E_FILENOTFOUND"; just the hex value for a code without a known name.
std::string HresultText(HRESULT hr);

}  // namespace morvanite::tools
