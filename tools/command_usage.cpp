#include "tools/command_usage.h"

#include <algorithm>

namespace morvanite::tools {

namespace {

constexpr CommandUsage kUsages[] = {
    {"list", "list FILE", "print the tree of FILE, one element a line",
     "Prints the tree of FILE, one element a line: \"NAME  stream SIZE\" or\n"
     "\"NAME  storage\", followed by the class id of a storage that has one. The root\n"
     "is \"/\". Each level down is indented two spaces; below 16 levels a line starts\n"
     "with its depth instead (\"17 NAME  storage\"), so the listing stays proportional\n"
     "to the number of elements.\n"
     "Control characters and a leading space in a name are shown as \\uXXXX.\n"},
    {"cat", "cat FILE PATH", "copy the stream PATH to standard output",
     "Copies the bytes of the stream PATH of FILE to standard output, exactly.\n"},
    {"check", "check FILE", "check the consistency of FILE",
     "Checks the consistency of FILE and prints \"ok\" for a sound file. A refused file\n"
     "gets one line naming the structure, the place and the rule broken, and status 1.\n"
     "A file whose header and tables disagree where the data stays unambiguous gets\n"
     "one \"warning: ...\" line per kind of disagreement, and status 0.\n"},
    {"put", "put FILE PATH HOSTFILE", "store the bytes of HOSTFILE as the stream PATH",
     "Stores the bytes of the host file HOSTFILE as the stream PATH of FILE, replacing\n"
     "the stream if it exists and keeping every other element. FILE and the storages\n"
     "on the way are created when missing. HOSTFILE must be a regular file, not FILE.\n"
     "\n"
     "The new stream is written beside the old one and swapped in by one commit; a new\n"
     "FILE is built beside its path (as FILE.put-XXXXXXXX) and linked there whole.\n"
     "A FILE another process has open is waited for, 3 seconds at most.\n"},
    {"help", "help [COMMAND]", "the usage of every command, or COMMAND's in full",
     "Without COMMAND, prints the overview of every command; with it, that command's\n"
     "full usage.\n"},
};

constexpr std::string_view kCommonRules =
    "FILE and HOSTFILE are paths on this machine. PATH names an element inside FILE:\n"
    "names separated by \"/\", with \\uXXXX for any UTF-16 unit. A name the format\n"
    "cannot store (empty, over 31 UTF-16 units, holding / \\ : ! or \\u0000) is bad\n"
    "usage.\n"
    "\n"
    "Exit status: 0 done, 1 failed (the file and the result code on standard error),\n"
    "2 bad usage. A command that fails leaves FILE as it was, and makes none where\n"
    "there was none.\n";

// The overview's column where summaries start.
constexpr std::size_t kSummaryColumn = 29;

std::string Indented(std::string_view text, std::string_view indent) {
  std::string indented;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = std::min(text.find('\n', start), text.size());
    const std::string_view line = text.substr(start, end - start);
    if (!line.empty()) indented.append(indent).append(line);
    indented += '\n';
    start = end + 1;
  }
  return indented;
}

}  // namespace

std::span<const CommandUsage> CommandUsages() { return kUsages; }

const CommandUsage* FindCommandUsage(std::string_view name) {
  for (const CommandUsage& usage : kUsages) {
    if (usage.name == name) return &usage;
  }
  return nullptr;
}

std::string_view CommonRules() { return kCommonRules; }

std::string_view ToolVersion() { return MORVANITE_VERSION; }

std::string OverviewText() {
  std::string text = "usage: morvanite-stg COMMAND ARGUMENTS  (morvanite-stg --version)\n";
  for (const CommandUsage& usage : kUsages) {
    // Each form of the synopsis on a line of its own, the summary beside the last.
    std::string forms = Indented(usage.synopsis, "  ");
    forms.pop_back();
    const std::size_t last_line = forms.rfind('\n') + 1;
    const std::size_t width = forms.size() - last_line;
    forms += width < kSummaryColumn - 1 ? std::string(kSummaryColumn - width, ' ')
                                        : "\n" + std::string(kSummaryColumn, ' ');
    text += forms;
    text.append(usage.summary) += '\n';
  }
  return text.append("\n").append(kCommonRules);
}

std::string CommandHelpText(const CommandUsage& usage) {
  std::string text = Indented(usage.synopsis, "usage: morvanite-stg ");
  text += '\n';
  text.append(usage.details) += '\n';
  return text.append(kCommonRules);
}

std::string CommandUsageLines(const CommandUsage& usage) {
  return Indented(usage.synopsis, "usage: morvanite-stg ") + "(morvanite-stg help " +
         std::string(usage.name) + " shows its full usage)\n";
}

}  // namespace morvanite::tools
