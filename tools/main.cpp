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
    "                             a FILE another process has open is waited for, 3 s at most;\n"
    "                             HOSTFILE \"-\" is standard input\n"
    "  rm [-r] FILE PATH          remove the stream PATH; with -r also a storage and all in it\n"
    "  mkdir FILE PATH            make an empty storage PATH; FILE and the storages on the way\n"
    "                             are created when missing\n"
    "  mv FILE FROM TO            move the element FROM, with all in it, to the new path TO\n"
    "  extract FILE DIR           write the tree as files and directories in the new or empty\n"
    "                             DIR, with the metadata in DIR/%manifest\n"
    "  import DIR FILE            build the new FILE from such a tree\n"
    "  stat FILE [PATH]           an element's type, size, class id, state bits and times; for\n"
    "                             the root also the file's version, sectors by kind and the\n"
    "                             bytes compact would give back\n"
    "  map FILE [--svg OUT]       the runs of sectors and what holds each; --svg draws them\n"
    "  compact FILE               rewrite FILE with no free sectors and every chain contiguous\n"
    "list, check and stat take --json: one JSON object on standard output, of the shape\n"
    "docs/tool-json.schema.json describes.\n"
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
      if (++i == args.size() || args[i].empty()) return Usage("--svg takes an output file");
      in.svg = args[i];
    } else {
      operands.push_back(args[i]);
    }
  }
  const std::string_view kinds = command->operands;
  const std::size_t most = kinds.size();
  const std::size_t least = most - static_cast<std::size_t>(kinds.ends_with('p'));
  if (operands.size() < least || operands.size() > most) {
    return Usage(std::string(command->name) + " takes " + std::to_string(least) +
                 (least != most ? " or " + std::to_string(most) : "") +
                 (most == 1 ? " argument" : " arguments"));
  }
  for (std::size_t i = 0; i < operands.size(); ++i) {
    const std::string_view arg = operands[i];
    switch (kinds[i]) {
      case 'F': {
        const std::optional<OleString> api = morvanite::tools::ApiFilePath(arg);
        if (!api) return Usage("not a usable file path: " + std::string(arg));
        in.file = {std::string(arg), *api};
        break;
      }
      case 'P':
      case 'p': {
        std::string problem;
        std::optional<std::vector<OleString>> path =
            morvanite::tools::ParseElementPath(arg, &problem);
        if (!path) return Usage("not an element path: " + problem);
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
