// Host directories and new files made below a directory held open, each step relative to the
// descriptor of the directory it is made in and none of them following a symbolic link: a
// directory renamed or swapped for a link after it was opened leaves later writes where they
// began, so that nothing lands outside the top directory.
#pragma once

#include <span>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/own/os/descriptor.h"

namespace morvanite::os {

// A file made by HostDirectory::CreateFile, open for writing.
class NewFileWriter {
 public:
  NewFileWriter() = default;
  explicit NewFileWriter(Descriptor fd) : m_fd(std::move(fd)) {}

  // All of bytes, after what was written before.
  std::error_code Write(std::span<const char> bytes) const;
  // Closes the file, with what the close reports (some file systems report a failed write only
  // there).
  std::error_code Close();

 private:
  Descriptor m_fd;
};

// A name in a host directory, and whether it is a directory itself (a link to one is not).
struct HostEntry {
  std::string name;
  bool directory = false;
};

class HostDirectory {
 public:
  HostDirectory() = default;
  explicit HostDirectory(Descriptor fd) : m_fd(std::move(fd)) {}

  // Opens the directory at path, refused (ELOOP) when its last component is a symbolic link.
  static std::error_code Open(const std::string& path, HostDirectory* directory);
  // A new directory name here, opened as made, refusing whatever is there already.
  std::error_code MakeDirectory(const std::string& name, HostDirectory* made) const;
  // A new file name here, refusing whatever is there already, a dangling link included.
  std::error_code CreateFile(const std::string& name, NewFileWriter* file) const;
  // The directory name here, refused (ELOOP) when it is a symbolic link.
  std::error_code OpenDirectory(const std::string& name, HostDirectory* opened) const;
  // Every name here but . and ..
  std::error_code Entries(std::vector<HostEntry>* entries) const;
  // Removes name here: a file or link, or with directory an empty directory.
  std::error_code Remove(const std::string& name, bool directory) const;

 private:
  Descriptor m_fd;
};

}  // namespace morvanite::os
