/*
 * Turns bad arguments into a message and usage lines on standard error with kExitUsage, and a FILE
 * operand into a FileArgument. WrongCount only words its problem and leaves the output to
 * BadUsage.
 */
#include "tools/command_line.h"

#include <cstdio>

#include "tools/command_usage.h"
#include "tools/host_path.h"
#include "tools/report.h"

namespace morvanite::tools {

int BadUsage(std::string_view command, std::string_view problem) {
  // The problem may quote what the user typed, as WithFile does, hence Printable.
  std::string text = problem.empty() ? "" : "morvanite-stg: " + Printable(problem) + "\n";
  const CommandUsage* usage = FindCommandUsage(command);
  text += usage != nullptr ? CommandUsageLines(*usage) : OverviewText();
  std::fwrite(text.data(), 1, text.size(), stderr);
  return kExitUsage;
}

int WrongCount(std::string_view command, std::size_t expected) {
  return BadUsage(command, std::string(command) + " takes " + std::to_string(expected) +
                               (expected == 1 ? " argument" : " arguments"));
}

std::optional<FileArgument> FileOperand(std::string_view text) {
  const std::optional<OleString> api = ApiFilePath(text);
  if (!api) return std::nullopt;
  return FileArgument{std::string(text), *api};
}

}  // namespace morvanite::tools
