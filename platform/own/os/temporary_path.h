// Names for new files that nobody else picks: random bits, and the host's place for temporary
// files.
#pragma once

#include <cstdint>
#include <string>

namespace morvanite::os {

// 64 bits from the kernel's random source (mixed from the process's identity where it fails).
std::uint64_t RandomBits();

// A path for a new temporary file: in the host's temporary directory ($TMPDIR when it is an
// absolute path, else /tmp), a random name ending in ".tmp". The path is only a name: the file is
// made by FileSystem::Create, which never replaces what is there and follows no link.
std::string TemporaryFilePath();

}  // namespace morvanite::os
