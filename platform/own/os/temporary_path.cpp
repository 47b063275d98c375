#include "platform/own/os/temporary_path.h"

#include <sys/random.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace morvanite::os {

namespace {

// How many generated names a temporary file tries before it gives up: each is 64 random bits, so
// a second is needed only when someone made files of our names on purpose.
constexpr int kTemporaryAttempts = 8;

}  // namespace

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

HRESULT CreateTemporaryFile(FileSystem& file_system, FileOpenOptions options,
                            std::unique_ptr<File>* file, std::string* path) {
  options.owner_only = true;
  HRESULT hr = STG_E_FILEALREADYEXISTS;
  for (int attempt = 0; attempt < kTemporaryAttempts && hr == STG_E_FILEALREADYEXISTS; ++attempt) {
    *path = TemporaryFilePath();
    hr = file_system.Create(*path, options, false, file);
  }
  return hr;
}

}  // namespace morvanite::os
