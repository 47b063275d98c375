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

// Options a command takes, anywhere among its arguments.
constexpr unsigned kJson = 1;  // --json
constexpr unsigned kSvg = 2;   // --svg OUT

struct Command {
  std::string_view name;
  std::size_t arguments;     // after the command's name
  std::size_t optional = 0;  // more it may take
  unsigned options = 0;
};

constexpr Command kCommands[] = {
    {"list", 1, 0, kJson}, {"cat", 2},          {"check", 1, 0, kJson}, {"put", 3},
    {"stat", 1, 1, kJson}, {"map", 1, 0, kSvg}, {"compact", 1}};

int Run(const std::vector<std::string_view>& all) {
  if (all.size() == 1 && (all[0] == "--help" || all[0] == "-h")) {
    std::fputs(kUsage, stdout);
    return morvanite::tools::kExitOk;
  }
  if (all.empty()) return Usage("");
  const Command* command = nullptr;
  for (const Command& known : kCommands) {
    if (known.name == all[0]) command = &known;
  }
  if (command == nullptr) return Usage("unknown command " + std::string(all[0]));
  std::vector<std::string_view> args{all[0]};
  bool json = false;
  std::optional<std::string_view> svg;
  for (std::size_t i = 1; i < all.size(); ++i) {
    if ((command->options & kJson) != 0 && all[i] == "--json") {
      json = true;
    } else if ((command->options & kSvg) != 0 && all[i] == "--svg") {
      if (++i == all.size() || all[i].empty()) return Usage("--svg takes an output file");
      svg = all[i];
    } else {
      args.push_back(all[i]);
    }
  }
  if (args.size() < command->arguments + 1 ||
      args.size() > command->arguments + command->optional + 1) {
    return Usage(std::string(command->name) + " takes " + std::to_string(command->arguments) +
                 (command->optional > 0 ? " or " + std::to_string(command->arguments + 1) : "") +
                 (command->arguments == 1 && command->optional == 0 ? " argument" : " arguments"));
  }

  const std::optional<OleString> api = morvanite::tools::ApiFilePath(args[1]);
  if (!api) return Usage("not a usable file path: " + std::string(args[1]));
  const FileArgument file{std::string(args[1]), *api};
  if (command->name == "list") return morvanite::tools::ListCommand(file, json);
  if (command->name == "check") return morvanite::tools::CheckCommand(file, json);
  if (command->name == "map") return morvanite::tools::MapCommand(file, svg);
  if (command->name == "compact") return morvanite::tools::CompactCommand(file);
  if (command->name == "stat" && args.size() == 2) {
    return morvanite::tools::StatCommand(file, {}, json);
  }

  std::string problem;
  const std::optional<std::vector<OleString>> path =
      morvanite::tools::ParseElementPath(args[2], &problem);
  if (!path) return Usage("not an element path: " + problem);
  if (command->name == "cat") return morvanite::tools::CatCommand(file, *path);
  if (command->name == "stat") return morvanite::tools::StatCommand(file, *path, json);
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
