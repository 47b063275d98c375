// Deterministic stream content: the byte at each offset follows from a seed alone, so both
// platforms write the same bytes and a later write at any offset is reproducible.
#pragma once

#include <cstdint>

#include "platform/com.h"
#include "tests/windows/ole_string.h"

namespace morvanite::interchange {

// A seed from a name, with a salt for each kind of write made to it.
std::uint64_t SeedOf(const OleString& name, std::uint64_t salt);

// Writes the bytes [begin, end) of the seed's content at offset begin of the stream.
HRESULT WriteContent(IStream* stream, std::uint64_t seed, std::uint64_t begin, std::uint64_t end);

}  // namespace morvanite::interchange
