// morvanite-stg: inspects and edits compound files through the structured-storage API.
#include <cassert>
#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <zlib.h>

#include "platform/com.h"
#include "tools/command_usage.h"
#include "tools/commands.h"
#include "tools/element_path.h"
#include "tools/host_path.h"
#include "tools/report.h"

namespace {

using morvanite::tools::FileArgument;
using morvanite::tools::OleString;
// The arguments after the command's name.
using Arguments = std::span<const std::string_view>;

void Print(std::FILE* to, std::string_view text) { std::fwrite(text.data(), 1, text.size(), to); }

// Bad usage: the problem, then the command's usage (the overview when there is no such command)
// on standard error.
int BadUsage(std::string_view command, std::string_view problem) {
  if (!problem.empty()) Print(stderr, "morvanite-stg: " + std::string(problem) + "\n");
  const morvanite::tools::CommandUsage* usage = morvanite::tools::FindCommandUsage(command);
  Print(stderr, usage != nullptr ? morvanite::tools::CommandUsageLines(*usage)
                                 : morvanite::tools::OverviewText());
  return morvanite::tools::kExitUsage;
}

int WrongCount(std::string_view command, std::size_t expected) {
  return BadUsage(command, std::string(command) + " takes " + std::to_string(expected) +
                               (expected == 1 ? " argument" : " arguments"));
}

std::optional<FileArgument> ParseFile(std::string_view text) {
  const std::optional<OleString> api = morvanite::tools::ApiFilePath(text);
  if (!api) return std::nullopt;
  return FileArgument{std::string(text), *api};
}

// The runners of the commands FILE and FILE PATH ... : both operands checked, or bad usage.
template <typename Run>
int WithFile(std::string_view command, std::string_view text, Run run) {
  const std::optional<FileArgument> file = ParseFile(text);
  if (!file) return BadUsage(command, "not a usable file path: " + std::string(text));
  return run(*file);
}

template <typename Run>
int WithFileAndPath(std::string_view command, Arguments args, Run run) {
  return WithFile(command, args[0], [&](const FileArgument& file) {
    std::string problem;
    const std::optional<std::vector<OleString>> path =
        morvanite::tools::ParseElementPath(args[1], &problem);
    if (!path) return BadUsage(command, "not an element path: " + problem);
    return run(file, *path);
  });
}

int RunList(Arguments args) {
  if (args.size() != 1) return WrongCount("list", 1);
  return WithFile("list", args[0], morvanite::tools::ListCommand);
}

int RunCheck(Arguments args) {
  if (args.size() != 1) return WrongCount("check", 1);
  return WithFile("check", args[0], morvanite::tools::CheckCommand);
}

int RunCat(Arguments args) {
  if (args.size() != 2) return WrongCount("cat", 2);
  return WithFileAndPath("cat", args, morvanite::tools::CatCommand);
}

int RunPut(Arguments args) {
  if (args.size() != 3) return WrongCount("put", 3);
  return WithFileAndPath("put", args, [&](const FileArgument& file, const auto& path) {
    return morvanite::tools::PutCommand(file, path, args[2]);
  });
}

int RunHelp(Arguments args) {
  if (args.empty()) {
    Print(stdout, morvanite::tools::OverviewText());
    return morvanite::tools::kExitOk;
  }
  const morvanite::tools::CommandUsage* usage =
      args.size() == 1 ? morvanite::tools::FindCommandUsage(args[0]) : nullptr;
  if (usage == nullptr) {
    return BadUsage("help", args.size() == 1 ? "no command " + std::string(args[0])
                                             : std::string("help takes at most 1 argument"));
  }
  Print(stdout, morvanite::tools::CommandHelpText(*usage));
  return morvanite::tools::kExitOk;
}

int RunVersion(Arguments args) {
  if (!args.empty()) return BadUsage("", "--version takes no arguments");
  Print(stdout, "morvanite-stg " + std::string(morvanite::tools::ToolVersion()) + " (zlib " +
                    zlibVersion() + ")\n");
  return morvanite::tools::kExitOk;
}

// One line a command: its name and what runs it with the arguments after the name. Each has an
// entry of the same name in the usage table (tools/command_usage.cpp).
struct Command {
  std::string_view name;
  int (*run)(Arguments args);
};

constexpr Command kCommands[] = {
    {"list", RunList}, {"cat", RunCat},     {"check", RunCheck}, {"put", RunPut},
    {"help", RunHelp}, {"--help", RunHelp}, {"-h", RunHelp},     {"--version", RunVersion},
};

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
