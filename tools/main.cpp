// morvanite-stg: inspects and edits compound files through the structured-storage API.
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/com.h"
#include "tools/commands.h"
#include "tools/element_path.h"
#include "tools/host_path.h"
#include "tools/report.h"

namespace {

using morvanite::tools::FileArgument;
using morvanite::tools::OleString;

constexpr const char kUsage[] =
    "usage: morvanite-stg COMMAND FILE [ARGUMENTS]\n"
    "  list FILE                  print the tree of FILE, one element a line, indented by depth,\n"
    "                             with the size of each stream and the class id of storages;\n"
    "                             below 16 levels a line starts with its depth: \"17 NAME ...\"\n"
    "  cat FILE PATH              copy the bytes of the stream PATH to standard output\n"
    "  check FILE                 check the consistency of FILE: \"ok\", or why it is damaged\n"
    "  put FILE PATH HOSTFILE     store the bytes of HOSTFILE as the stream PATH, replacing it;\n"
    "                             FILE and the storages on the way are created when missing;\n"
    "                             a FILE another process has open is waited for, 3 s at most\n"
    "FILE and HOSTFILE are paths on this machine. PATH names an element inside FILE: names\n"
    "separated by \"/\", with \\uXXXX for any UTF-16 unit (as list prints control characters).\n"
    "Exit status: 0 done, 1 failed (the reason on standard error), 2 bad usage. A command\n"
    "that fails leaves FILE as it was, and makes none where there was none.\n";

int Usage(std::string_view problem) {
  if (!problem.empty()) {
    std::fprintf(stderr, "morvanite-stg: %.*s\n", static_cast<int>(problem.size()), problem.data());
  }
  std::fputs(kUsage, stderr);
  return morvanite::tools::kExitUsage;
}

struct Command {
  std::string_view name;
  std::size_t arguments;  // after the command's name
};

constexpr Command kCommands[] = {{"list", 1}, {"cat", 2}, {"check", 1}, {"put", 3}};

int Run(const std::vector<std::string_view>& args) {
  if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
    std::fputs(kUsage, stdout);
    return morvanite::tools::kExitOk;
  }
  if (args.empty()) return Usage("");
  const Command* command = nullptr;
  for (const Command& known : kCommands) {
    if (known.name == args[0]) command = &known;
  }
  if (command == nullptr) return Usage("unknown command " + std::string(args[0]));
  if (args.size() != command->arguments + 1) {
    return Usage(std::string(command->name) + " takes " + std::to_string(command->arguments) +
                 (command->arguments == 1 ? " argument" : " arguments"));
  }

  const std::optional<OleString> api = morvanite::tools::ApiFilePath(args[1]);
  if (!api) return Usage("not a usable file path: " + std::string(args[1]));
  const FileArgument file{std::string(args[1]), *api};
  if (command->name == "list") return morvanite::tools::ListCommand(file);
  if (command->name == "check") return morvanite::tools::CheckCommand(file);

  std::string problem;
  const std::optional<std::vector<OleString>> path =
      morvanite::tools::ParseElementPath(args[2], &problem);
  if (!path) return Usage("not an element path: " + problem);
  if (command->name == "cat") return morvanite::tools::CatCommand(file, *path);
  return morvanite::tools::PutCommand(file, *path, args[3]);
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  OleInitialize(nullptr);
  const int status = Run(args);
  OleUninitialize();
  return status;
}
