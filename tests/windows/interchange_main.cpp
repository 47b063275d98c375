// interchange: writes and reads compound files through the structured-storage API alone, so that
// files can be checked to mean the same to the system's own implementation and to ours.
//   interchange dump FILE              prints the tree (see FormatTree)
//   interchange write SCENARIO FILE    creates FILE with a scenario's tree
//   interchange modify FILE            changes FILE and prints the paths it touched
// Paths are ASCII. Exit code 0 on success, 1 on a failure (described on standard error), 2 on a
// usage error.
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "frame/interface_ref.h"
#include "platform/com.h"
#include "tests/windows/ole_string.h"
#include "tests/windows/scenarios.h"
#include "tests/windows/tree.h"

namespace {

using morvanite::interchange::OleString;

int Fail(const char* what, HRESULT hr) {
  std::fprintf(stderr, "interchange: %s failed: 0x%08" PRIX32 "\n", what,
               static_cast<std::uint32_t>(hr));
  return 1;
}

int Usage() {
  std::fputs("usage: interchange dump FILE | write SCENARIO FILE | modify FILE\nscenarios:",
             stderr);
  for (const std::string_view name : morvanite::interchange::ScenarioNames()) {
    std::fprintf(stderr, " %.*s", static_cast<int>(name.size()), name.data());
  }
  std::fputs("\n", stderr);
  return 2;
}

int Dump(const OLECHAR* path) {
  InterfaceRef<IStorage> root;
  const HRESULT hr =
      StgOpenStorage(path, nullptr, STGM_READ | STGM_SHARE_DENY_WRITE, nullptr, 0, root.Address());
  if (FAILED(hr)) return Fail("StgOpenStorage", hr);
  std::vector<morvanite::interchange::Element> tree;
  const HRESULT read = morvanite::interchange::ReadTree(root.Get(), &tree);
  std::fputs(morvanite::interchange::FormatTree(tree).c_str(), stdout);
  return FAILED(read) ? Fail("reading the tree", read) : 0;
}

int Run(const std::vector<std::string_view>& args) {
  OleString path;
  if (args.empty() || !morvanite::interchange::WidenAscii(args.back(), &path)) return Usage();
  if (args[0] == "dump" && args.size() == 2) return Dump(path.c_str());
  if (args[0] == "write" && args.size() == 3) {
    const HRESULT hr = morvanite::interchange::WriteScenario(args[1], path.c_str());
    if (hr == E_INVALIDARG) return Usage();
    return FAILED(hr) ? Fail("writing the scenario", hr) : 0;
  }
  if (args[0] == "modify" && args.size() == 2) {
    std::vector<std::string> touched;
    const HRESULT hr = morvanite::interchange::ModifyFile(path.c_str(), &touched);
    for (const std::string& line : touched) std::printf("%s\n", line.c_str());
    return FAILED(hr) ? Fail("modifying the file", hr) : 0;
  }
  return Usage();
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  OleInitialize(nullptr);
  const int status = Run(args);
  OleUninitialize();
  return status;
}
