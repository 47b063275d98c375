// Host files that extract writes: each one new.
#pragma once

#include <cstdio>
#include <filesystem>
#include <memory>

namespace morvanite::tools {

struct CloseHostFile {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using HostFileHandle = std::unique_ptr<std::FILE, CloseHostFile>;

// A new host file for writing, created exclusively: never one that is there, nor through a link
// put there. nullptr when that fails.
HostFileHandle CreateNewHostFile(const std::filesystem::path& path);

}  // namespace morvanite::tools
