// The tool's usage texts, one entry a command: the overview and the bad-usage lines main.cpp
// prints, `help COMMAND`, and the man page generated from them at build time. A new command adds
// its entry to the table in command_usage.cpp.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace morvanite::tools {

struct CommandUsage {
  std::string_view name;
  // How it is called, one form a line, without the program's name: "put FILE PATH HOSTFILE".
  std::string_view synopsis;
  // One line for the overview.
  std::string_view summary;
  // The full description: lines of at most 80 columns, paragraphs split by an empty line.
  std::string_view details;
};

// Every command, in the order the overview and the man page show them.
std::span<const CommandUsage> CommandUsages();

// The entry of the command called name, or null.
const CommandUsage* FindCommandUsage(std::string_view name);

// What holds for every command: the operands' forms and the exit status, lines as in details.
std::string_view CommonRules();

// The project's version, "1.0.0".
std::string_view ToolVersion();

// The overview: the usage line, each command's synopsis and summary, and the common rules.
std::string OverviewText();

// One command's full usage, as `help COMMAND` prints it.
std::string CommandHelpText(const CommandUsage& usage);

// The lines that say how a command is called, for bad usage: "usage: morvanite-stg SYNOPSIS" a
// form, and where its full usage is.
std::string CommandUsageLines(const CommandUsage& usage);

}  // namespace morvanite::tools
