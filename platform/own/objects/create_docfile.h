// The creation of a compound file behind StgCreateDocfile, which StgCreateStorageEx shares: the
// same checks and results, of either version of the format.
#pragma once

#include <cstdint>

#include "platform/own/api/interfaces.h"
#include "platform/own/api/types.h"

namespace morvanite::stg {

// StgCreateDocfile's work, making a file of major version 3 or 4.
HRESULT CreateDocfile(const WCHAR* name, DWORD mode, DWORD reserved, std::uint16_t major_version,
                      IStorage** out);

}  // namespace morvanite::stg
