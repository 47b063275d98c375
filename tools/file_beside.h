// New compound files built beside the one a command changes whole (a put into a new file,
// compact), under a temporary name: the target's name, a suffix of the command's and eight hex
// digits. The command holds its new file for as long as it has that name.
#pragma once

#include <filesystem>
#include <string_view>

#include "frame/interface_ref.h"
#include "platform/com.h"

namespace morvanite::tools {

// How many names CreateBeside (and a command making its own file) tries before giving up.
inline constexpr int kTemporaryNames = 100;

// A temporary name beside target, at random: target's name, suffix, eight hex digits.
std::filesystem::path TemporaryBeside(const std::filesystem::path& target, std::string_view suffix);

// A new empty compound file beside target (in its directory, so that it can be linked or
// renamed there), open for writing, under a temporary name no file has: created without
// replacing, and another name tried when one exists. Its sector size makes its version: 512
// version 3, 4096 version 4.
inline constexpr ULONG kVersion3SectorSize = 512;
inline constexpr ULONG kVersion4SectorSize = 4096;
HRESULT CreateBeside(const std::filesystem::path& target, std::string_view suffix,
                     std::filesystem::path* created, InterfaceRef<IStorage>* root,
                     ULONG sector_size);

// Removes what commands killed while building a new file beside target left there. A command
// holds its new file from the instant it has the temporary name until that name is gone, so a
// compound file of such a name that opens exclusively is a dead command's. It is removed while
// held, so that no other command's sweep is between this one's look and its removal.
void RemoveAbandonedTemporaries(const std::filesystem::path& target, std::string_view suffix);

}  // namespace morvanite::tools
