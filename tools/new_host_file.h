// Host files and directories that the tool writes: each one new.
#pragma once

#include <cstdio>
#include <filesystem>
#include <memory>
#include <span>
#include <system_error>
#include <vector>

namespace morvanite::tools {

struct CloseHostFile {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using HostFileHandle = std::unique_ptr<std::FILE, CloseHostFile>;

// A new host file for writing, created exclusively: never one that is there, nor through a link
// put there. nullptr when that fails, with errno saying why.
HostFileHandle CreateNewHostFile(const std::filesystem::path& path);

// A new host file made in a NewHostDirectory, open for writing.
class NewHostFile {
 public:
  virtual ~NewHostFile() = default;
  // All of bytes, after what was written before.
  virtual std::error_code Write(std::span<const char> bytes) = 0;
  // Closes the file, with what the close reports.
  virtual std::error_code Close() = 0;
};

// A host directory that extract writes into, held open where the host allows it (not on
// Windows, where a path stands for it): what is made in it lands in it, and never through a
// symbolic link, even once someone has renamed it or swapped a link in at its path.
class NewHostDirectory {
 public:
  virtual ~NewHostDirectory() = default;
  // A new directory name in this one, refusing whatever is there already.
  virtual std::error_code MakeDirectory(const std::filesystem::path& name,
                                        std::unique_ptr<NewHostDirectory>* made) = 0;
  // A new file name in this directory, refusing whatever is there already.
  virtual std::error_code CreateFile(const std::filesystem::path& name,
                                     std::unique_ptr<NewHostFile>* file) = 0;
  // The directory name in this one, open again, and never through a symbolic link.
  virtual std::error_code OpenDirectory(const std::filesystem::path& name,
                                        std::unique_ptr<NewHostDirectory>* opened) = 0;
  // What is in this directory: each name, and whether it is a directory (a link is not).
  struct Entry {
    std::filesystem::path name;
    bool directory = false;
  };
  virtual std::error_code Entries(std::vector<Entry>* entries) = 0;
  // Removes name in this directory: a file or link, or with directory an empty directory.
  virtual std::error_code Remove(const std::filesystem::path& name, bool directory) = 0;
};

// The directory at path, which must be a directory and not a symbolic link to one.
std::error_code OpenNewHostDirectory(const std::filesystem::path& path,
                                     std::unique_ptr<NewHostDirectory>* directory);

}  // namespace morvanite::tools
