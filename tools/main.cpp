// morvanite-stg: inspects and edits compound files through the structured-storage API.
#include <cassert>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include <zlib.h>

#include "platform/com.h"
#include "tools/command_line.h"
#include "tools/command_usage.h"
#include "tools/commands.h"
#include "tools/report.h"

namespace {

using morvanite::tools::Arguments;
using morvanite::tools::BadUsage;
using morvanite::tools::FileArgument;
using morvanite::tools::WrongCount;

void Print(std::string_view text) { std::fwrite(text.data(), 1, text.size(), stdout); }

int RunList(Arguments args) {
  if (args.size() != 1) return WrongCount("list", 1);
  return morvanite::tools::WithFile("list", args[0], morvanite::tools::ListCommand);
}

int RunCheck(Arguments args) {
  if (args.size() != 1) return WrongCount("check", 1);
  return morvanite::tools::WithFile("check", args[0], morvanite::tools::CheckCommand);
}

int RunCat(Arguments args) {
  if (args.size() != 2) return WrongCount("cat", 2);
  return morvanite::tools::WithFileAndPath("cat", args[0], args[1], morvanite::tools::CatCommand);
}

int RunPut(Arguments args) {
  if (args.size() != 3) return WrongCount("put", 3);
  return morvanite::tools::WithFileAndPath(
      "put", args[0], args[1], [&](const FileArgument& file, const auto& path) {
        return morvanite::tools::PutCommand(file, path, args[2]);
      });
}

int RunHelp(Arguments args) {
  if (args.empty()) {
    Print(morvanite::tools::OverviewText());
    return morvanite::tools::kExitOk;
  }
  if (args.size() != 1) return BadUsage("help", "help takes at most 1 argument");
  const morvanite::tools::CommandUsage* usage = morvanite::tools::FindCommandUsage(args[0]);
  if (usage == nullptr) return BadUsage("help", "no command " + std::string(args[0]));
  Print(morvanite::tools::CommandHelpText(*usage));
  return morvanite::tools::kExitOk;
}

int RunVersion(Arguments args) {
  if (!args.empty()) return BadUsage("", "--version takes no arguments");
  Print("morvanite-stg " + std::string(morvanite::tools::ToolVersion()) + " (zlib " +
        zlibVersion() + ")\n");
  return morvanite::tools::kExitOk;
}

// One line a command: its name and the runner given the arguments after the name. Each command
// has an entry of the same name in the usage table (tools/command_usage.cpp); the options that
// stand for help and the version need none.
struct Command {
  std::string_view name;
  int (*run)(Arguments args);
};

// clang-format off
constexpr Command kCommands[] = {
    {"list", RunList},
    {"cat", RunCat},
    {"check", RunCheck},
    {"put", RunPut},
    {"help", RunHelp},
    {"--help", RunHelp},
    {"-h", RunHelp},
    {"--version", RunVersion},
};
// clang-format on

int Run(Arguments args) {
  if (args.empty()) return BadUsage("", "");
  for (const Command& command : kCommands) {
    if (command.name != args[0]) continue;
    assert(command.name.starts_with('-') ||
           morvanite::tools::FindCommandUsage(command.name) != nullptr);
    return command.run(args.subspan(1));
  }
  return BadUsage("", "unknown command " + std::string(args[0]));
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  OleInitialize(nullptr);
  const int status = Run(args);
  OleUninitialize();
  return status;
}
