// objects_probe open|create PATH MODE [STREAM]: opens (StgOpenStorage) or creates
// (StgCreateDocfile) the compound file at PATH in MODE (hexadecimal) and prints the result as eight
// hexadecimal digits; with STREAM, and when the file opened, then prints that stream's bytes.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "frame/interface_ref.h"
#include "platform/com.h"

int main(int argc, char** argv) {
  if (argc != 4 && argc != 5) return 2;
  const std::string_view call = argv[1];
  const std::string_view host = argv[2];
  const std::u16string path(host.begin(), host.end());
  const auto mode = static_cast<DWORD>(std::strtoul(argv[3], nullptr, 16));
  InterfaceRef<IStorage> root;
  const HRESULT hr = call == "create"
                         ? StgCreateDocfile(path.c_str(), mode, 0, root.Address())
                         : StgOpenStorage(path.c_str(), nullptr, mode, nullptr, 0, root.Address());
  std::printf("%08X\n", static_cast<unsigned>(hr));
  if (argc == 5 && root) {
    const std::string_view name = argv[4];
    const std::u16string stream_name(name.begin(), name.end());
    InterfaceRef<IStream> stream;
    if (SUCCEEDED(root->OpenStream(stream_name.c_str(), nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE,
                                   0, stream.Address()))) {
      char buffer[4096];
      ULONG read = 0;
      while (SUCCEEDED(stream->Read(buffer, sizeof buffer, &read)) && read > 0) {
        std::fwrite(buffer, 1, read, stdout);
      }
    }
  }
  return 0;
}
