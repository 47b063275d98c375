/*
 * Asks fstat about descriptor 0 without reading from it, so a later reader still gets the input
 * from its first byte.
 */
#include "platform/own/os/standard_input.h"

#include <sys/stat.h>
#include <unistd.h>

namespace morvanite::os {

StandardInputKind LookAtStandardInput(const std::string& path) {
  struct stat input {};
  if (::fstat(STDIN_FILENO, &input) != 0) return StandardInputKind::kClosed;
  if (S_ISDIR(input.st_mode)) return StandardInputKind::kDirectory;
  struct stat file {};
  // Inode numbers are unique only within one device, so both fields must match. A path that stat
  // rejects falls through to kReadable.
  if (::stat(path.c_str(), &file) == 0 && file.st_dev == input.st_dev &&
      file.st_ino == input.st_ino) {
    return StandardInputKind::kSameFile;
  }
  return StandardInputKind::kReadable;
}

}  // namespace morvanite::os
