#include "platform/own/os/temporary_path.h"

#include <sys/random.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace morvanite::os {

std::uint64_t RandomBits() {
  std::uint64_t bits = 0;
  if (::getrandom(&bits, sizeof bits, 0) != static_cast<ssize_t>(sizeof bits)) {
    bits ^= static_cast<std::uint64_t>(::getpid()) << 32 ^ reinterpret_cast<std::uintptr_t>(&bits);
  }
  return bits;
}

std::string TemporaryFilePath() {
  const char* directory = std::getenv("TMPDIR");
  std::string path = directory != nullptr && directory[0] == '/' ? directory : "/tmp";
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  char name[40];
  std::snprintf(name, sizeof name, "/morvanite-%016llx.tmp",
                static_cast<unsigned long long>(RandomBits()));
  return path + name;
}

}  // namespace morvanite::os
