// morvanite-stg: inspects and edits compound files through the structured-storage API.
#include <cassert>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <zlib.h>

#include "platform/com.h"
#include "tools/command_line.h"
#include "tools/command_usage.h"
#include "tools/commands.h"
#include "tools/element_path.h"
#include "tools/host_path.h"
#include "tools/report.h"

namespace {

using morvanite::tools::Arguments;
using morvanite::tools::BadUsage;
using morvanite::tools::FileArgument;
using morvanite::tools::OleString;

void Print(std::string_view text) { std::fwrite(text.data(), 1, text.size(), stdout); }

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

// The calls that are about the tool rather than a file: help (also as --help and -h) and the
// version.
struct Special {
  std::string_view name;
  int (*run)(Arguments args);
};

constexpr Special kSpecials[] = {
    {"help", RunHelp}, {"--help", RunHelp}, {"-h", RunHelp}, {"--version", RunVersion}};

// A command line once checked: its compound file, its element paths parsed, its host paths, and
// the options given.
struct Invocation {
  FileArgument file;
  std::vector<std::vector<OleString>> paths;
  std::vector<std::string_view> hosts;
  std::string options;
  bool json = false;
  std::optional<std::string_view> svg;
  bool Has(char option) const { return options.find(option) != std::string::npos; }
};

// The long options a command may take, anywhere among its arguments.
constexpr unsigned kJson = 1;  // --json
constexpr unsigned kSvg = 2;   // --svg OUT

// One line a command. Each has an entry of the same name in the usage table
// (tools/command_usage.cpp), whose text help, bad usage and the man page show.
struct Command {
  std::string_view name;
  // The operands after the name, in order: F the compound file, P an element path, H a host
  // path; a lower-case p is an element path that may be left out at the end.
  std::string_view operands;
  std::string_view options;  // the one-letter options it takes, each given as "-x" before them
  unsigned long_options;
  int (*run)(const Invocation&);
};

namespace tools = morvanite::tools;

const std::vector<OleString> kRoot;

constexpr Command kCommands[] = {
    {"list", "F", "", kJson,
     [](const Invocation& in) { return tools::ListCommand(in.file, in.json); }},
    {"cat", "FP", "", 0,
     [](const Invocation& in) { return tools::CatCommand(in.file, in.paths[0]); }},
    {"check", "F", "", kJson,
     [](const Invocation& in) { return tools::CheckCommand(in.file, in.json); }},
    {"put", "FPH", "", 0,
     [](const Invocation& in) { return tools::PutCommand(in.file, in.paths[0], in.hosts[0]); }},
    {"rm", "FP", "r", 0,
     [](const Invocation& in) { return tools::RmCommand(in.file, in.paths[0], in.Has('r')); }},
    {"mkdir", "FP", "", 0,
     [](const Invocation& in) { return tools::MkdirCommand(in.file, in.paths[0]); }},
    {"mv", "FPP", "", 0,
     [](const Invocation& in) { return tools::MvCommand(in.file, in.paths[0], in.paths[1]); }},
    {"extract", "FH", "", 0,
     [](const Invocation& in) { return tools::ExtractCommand(in.file, in.hosts[0]); }},
    {"import", "HF", "", 0,
     [](const Invocation& in) { return tools::ImportCommand(in.hosts[0], in.file); }},
    {"stat", "Fp", "", kJson,
     [](const Invocation& in) {
       return tools::StatCommand(in.file, in.paths.empty() ? kRoot : in.paths[0], in.json);
     }},
    {"map", "F", "", kSvg, [](const Invocation& in) { return tools::MapCommand(in.file, in.svg); }},
    {"compact", "F", "", 0, [](const Invocation& in) { return tools::CompactCommand(in.file); }},
};

int Run(std::vector<std::string_view> args) {
  if (args.empty()) return BadUsage("", "");
  for (const Special& special : kSpecials) {
    if (special.name == args[0]) return special.run(Arguments(args).subspan(1));
  }
  const Command* command = nullptr;
  for (const Command& known : kCommands) {
    if (known.name == args[0]) command = &known;
  }
  if (command == nullptr) return BadUsage("", "unknown command " + std::string(args[0]));
  assert(morvanite::tools::FindCommandUsage(command->name) != nullptr);
  const auto bad_usage = [command](const std::string& problem) {
    return BadUsage(command->name, problem);
  };
  args.erase(args.begin());
  Invocation in;
  while (!args.empty() && args[0].size() == 2 && args[0][0] == '-' &&
         command->options.find(args[0][1]) != std::string_view::npos) {
    in.options += args[0][1];
    args.erase(args.begin());
  }
  std::vector<std::string_view> operands;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if ((command->long_options & kJson) != 0 && args[i] == "--json") {
      in.json = true;
    } else if ((command->long_options & kSvg) != 0 && args[i] == "--svg") {
      if (++i == args.size() || args[i].empty()) return bad_usage("--svg takes an output file");
      in.svg = args[i];
    } else {
      operands.push_back(args[i]);
    }
  }
  const std::string_view kinds = command->operands;
  const std::size_t most = kinds.size();
  const std::size_t least = most - static_cast<std::size_t>(kinds.ends_with('p'));
  if (operands.size() < least || operands.size() > most) {
    return bad_usage(std::string(command->name) + " takes " + std::to_string(least) +
                     (least != most ? " or " + std::to_string(most) : "") +
                     (most == 1 ? " argument" : " arguments"));
  }
  for (std::size_t i = 0; i < operands.size(); ++i) {
    const std::string_view arg = operands[i];
    switch (kinds[i]) {
      case 'F': {
        const std::optional<OleString> api = morvanite::tools::ApiFilePath(arg);
        if (!api) return bad_usage("not a usable file path: " + std::string(arg));
        in.file = {std::string(arg), *api};
        break;
      }
      case 'P':
      case 'p': {
        std::string problem;
        std::optional<std::vector<OleString>> path =
            morvanite::tools::ParseElementPath(arg, &problem);
        if (!path) return bad_usage("not an element path: " + problem);
        in.paths.push_back(std::move(*path));
        break;
      }
      default:
        in.hosts.push_back(arg);
        break;
    }
  }
  return command->run(in);
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  OleInitialize(nullptr);
  const int status = Run(args);
  OleUninitialize();
  return status;
}
