// share_probe PATH MODE: opens PATH in MODE (see share_modes.h) and prints the result as eight
// hexadecimal digits.
#include <cstdio>
#include <memory>

#include "platform/own/os/file.h"
#include "tests/os/share_modes.h"

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  std::unique_ptr<morvanite::os::File> file;
  const HRESULT result = morvanite::os::HostFileSystem().Open(
      argv[1], morvanite::testing::ParseShareMode(argv[2]), &file);
  std::printf("%08X\n", static_cast<unsigned>(result));
  return 0;
}
