// The version of the file import builds, from what the tree needs.
#pragma once

#include <cstdint>

#include "platform/com.h"

namespace morvanite::tools {

// What the tree needs counts each stream's bytes and 128 bytes an element, the root's included
// (its directory entry). Up to 1 GiB, half the 2 GiB a version 3 file holds, the file is of
// version 3, as StgCreateDocfile makes it and every reader reads; past that, of version 4, whose
// streams may pass 4 GiB. The half that is left is room for what the count leaves out (each
// stream's last sector or mini sector filled up, the allocation tables), which is less.
// Returns the sector size that makes the version: 512 or 4096.
ULONG ImportSectorSize(std::uint64_t stream_bytes, std::uint64_t elements);

}  // namespace morvanite::tools
