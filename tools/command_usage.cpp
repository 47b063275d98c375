/*
 * Holds the tool's usage texts in one constant table and builds from it what a user reads after
 * asking for help or calling a command wrongly. FindCommandUsage picks an entry by name,
 * CommandHelpText and CommandUsageLines format the entry they are given, and OverviewText walks
 * the whole table in order. These three pass the synopsis through Indented, so that a synopsis of
 * several forms gets its prefix on each line. The functions keep no state and print nothing: they
 * return new strings, or views and pointers into constants.
 */
#include "tools/command_usage.h"

#include <algorithm>

namespace morvanite::tools {

namespace {

constexpr CommandUsage kUsages[] = {
    {"list", "list FILE [--json]", "print the tree of FILE, one element a line",
     "Prints the tree of FILE, one element a line: \"NAME  stream SIZE\" or\n"
     "\"NAME  storage\", followed by the class id of a storage that has one. The root\n"
     "is \"/\". Each level down is indented two spaces; below 16 levels a line starts\n"
     "with its depth instead (\"17 NAME  storage\"), so the listing stays proportional\n"
     "to the number of elements.\n"
     "\n"
     "Names are shown so that none reads as structure: \\uXXXX stands for control\n"
     "characters, line separators, marks that reorder text, / and \\, unpaired\n"
     "surrogates, a blank at a name's start or end, and a space after a space.\n"
     "\n"
     "With --json, one JSON object instead: {\"elements\": [...]}, each with its path\n"
     "as an array of the exact names; below 16 levels with its depth and name, its\n"
     "parent being the element before it one level up (docs/tool-json.schema.json).\n"},
    {"cat", "cat FILE PATH", "copy the stream PATH to standard output",
     "Copies the bytes of the stream PATH of FILE to standard output, exactly.\n"},
    {"check", "check FILE [--json]", "check the consistency of FILE",
     "Checks the consistency of FILE and prints \"ok\" for a sound file. A refused file\n"
     "gets one line naming the structure, the place and the rule broken, and status 1.\n"
     "A file whose header and tables disagree where the data stays unambiguous gets\n"
     "one \"warning: ...\" line per kind of disagreement, and status 0.\n"
     "\n"
     "With --json, one JSON object instead: {\"sound\", \"reason\", \"code\",\n"
     "\"warnings\"}, printed for a damaged file too (with status 1).\n"},
    {"stat", "stat FILE [PATH] [--json]", "an element's type, size, class id and times",
     "Prints an element's type, size (streams), class id, state bits and created and\n"
     "modified times (ISO 8601 UTC, \"none\" when never set), as \"key: value\" lines.\n"
     "Without PATH, of the root, with the file's version, sector size, file size,\n"
     "sectors by kind (data, FAT, DIFAT, mini FAT, directory, free), mini sectors,\n"
     "and the bytes compact would give back.\n"
     "\n"
     "With --json, one JSON object instead (docs/tool-json.schema.json).\n"},
    {"map", "map FILE [--svg OUT]", "the runs of sectors and what holds each",
     "Prints one line per run of sectors of FILE: its first and last sector, its\n"
     "length, and what holds it (a table, the directory, the mini stream, a stream by\n"
     "its path, or free). With --svg OUT, also draws the sectors as a grid into the\n"
     "new or replaced file OUT: streams by colour, tables hatched, free space striped,\n"
     "with a legend.\n"},
    {"put", "put FILE PATH HOSTFILE", "store the bytes of HOSTFILE as the stream PATH",
     "Stores the bytes of the host file HOSTFILE as the stream PATH of FILE, replacing\n"
     "the stream if it exists and keeping every other element. FILE and the storages\n"
     "on the way are created when missing. HOSTFILE must be a regular file, not FILE;\n"
     "\"-\" is standard input (a host file named - is ./-).\n"
     "\n"
     "FILE is opened transacted and changed by one commit at the end; a new FILE is\n"
     "built beside its path (as FILE.put-XXXXXXXX) and linked there whole.\n"
     "A FILE another process has open is waited for, 3 seconds at most. More than\n"
     "1 MiB shows its progress on standard error when that is a terminal.\n"},
    {"rm", "rm [-r] FILE PATH", "remove the stream PATH, or with -r a storage",
     "Removes the stream PATH of FILE. A storage is removed, with all in it, only\n"
     "with -r. The change is committed once, at the end.\n"},
    {"mkdir", "mkdir FILE PATH", "make the empty storage PATH",
     "Makes the empty storage PATH in FILE. FILE and the storages on the way are\n"
     "created when missing; an element already at PATH is refused.\n"},
    {"mv", "mv FILE FROM TO", "move the element FROM, with all in it, to TO",
     "Moves the element FROM of FILE, with all in it, to the new path TO: a rename\n"
     "within one storage, otherwise a copy (bytes, class ids, state bits and times)\n"
     "and the destruction of FROM, committed once. The storages on the way to TO are\n"
     "created when missing; an element at TO is refused.\n"},
    {"extract", "extract FILE DIR", "write the tree of FILE as files in DIR",
     "Writes each storage of FILE as a directory and each stream as a file into DIR,\n"
     "which is made, or must be an empty directory and not a symbolic link. Nothing is\n"
     "written outside DIR; a failed extract takes away what it wrote. In host names a\n"
     "UTF-16 unit is %XXXX when it is %, a control character, one of / \\ : * ? \" < >\n"
     "|, an unpaired surrogate, or a name's last . or space. Class ids, state bits and\n"
     "times go into DIR/%manifest, one line an element.\n"},
    {"import", "import DIR FILE", "build the new FILE from a tree extract wrote",
     "Builds the new FILE from the directories and files in DIR, named and described\n"
     "as extract writes them (the manifest is optional). FILE is built beside its path\n"
     "and linked there whole; a FILE that exists, links and other non-regular files in\n"
     "the tree, and a manifest that disagrees with it are refused. FILE is of version\n"
     "3 (512-byte sectors) unless the tree needs more than 1 GiB (each stream's bytes\n"
     "and 128 bytes an element); then it is of version 4 (4096-byte sectors), whose\n"
     "streams may pass 4 GiB.\n"},
    {"compact", "compact FILE", "rewrite FILE with no free sectors",
     "Rewrites FILE with no free sectors and every chain in one piece, keeping its\n"
     "version (of any size), sector size and every element's bytes and metadata (in\n"
     "version 4 the sector at offset 0x7FFFFF00 stays empty): the copy is built\n"
     "beside it (as FILE.compact-XXXXXXXX), synced, and renamed over FILE, which is\n"
     "held exclusively for writing throughout; a FILE another process has open, or\n"
     "that the caller may not write, is refused. The new file keeps FILE's mode and,\n"
     "where the process may (root), its owner and group. A symbolic link compacts its\n"
     "target and stays a link; a FILE with more than one hard link is refused. Prints\n"
     "the sizes before and after.\n"},
    {"help", "help [COMMAND]", "the usage of every command, or COMMAND's in full",
     "Without COMMAND, prints the overview of every command; with it, that command's\n"
     "full usage.\n"},
};

// Appended last by both OverviewText and CommandHelpText, so its final newline is the one that
// ends their output.
constexpr std::string_view kCommonRules =
    "FILE and HOSTFILE are paths on this machine. PATH names an element inside FILE:\n"
    "names separated by \"/\", with \\uXXXX for any UTF-16 unit. A name the format\n"
    "cannot store (empty, over 31 UTF-16 units, holding / \\ : ! or \\u0000) is bad\n"
    "usage.\n"
    "\n"
    "Exit status: 0 done, 1 failed (the file and the result code on standard error),\n"
    "2 bad usage. A command that fails leaves FILE as it was (it is opened\n"
    "transacted), and makes no file where there was none.\n";

// The overview's column where summaries start.
constexpr std::size_t kSummaryColumn = 29;

// Puts indent before each non-empty line of text and ends every line with a newline, also a last
// line that came without one: "a\n\nb" with two spaces gives "  a\n\n  b\n". An empty text gives
// an empty string, without a newline.
std::string Indented(std::string_view text, std::string_view indent) {
  std::string indented;
  std::size_t start = 0;
  while (start < text.size()) {
    // find returns npos when no newline is left; min turns that into the text's end. Without it,
    // end + 1 below would wrap to 0 and the loop would start over for ever.
    const std::size_t end = std::min(text.find('\n', start), text.size());
    const std::string_view line = text.substr(start, end - start);
    // An empty line keeps its newline but gets no indent, so no trailing blanks appear.
    if (!line.empty()) indented.append(indent).append(line);
    indented += '\n';
    // After a last line without a newline, start is one past the size; after a final newline it
    // equals the size. Both end the loop, so a closing newline adds no extra empty line.
    start = end + 1;
  }
  return indented;
}

}  // namespace

// The span views the constant table itself, so it stays valid for the whole run.
std::span<const CommandUsage> CommandUsages() { return kUsages; }

// The match is exact and case-sensitive. The pointer leads into the constant table, so callers may
// keep it; null is what makes BadUsage fall back to the overview.
const CommandUsage* FindCommandUsage(std::string_view name) {
  for (const CommandUsage& usage : kUsages) {
    if (usage.name == name) return &usage;
  }
  return nullptr;
}

std::string_view CommonRules() { return kCommonRules; }

// MORVANITE_VERSION has to be defined when this is compiled, as something a string_view can be
// made from.
std::string_view ToolVersion() { return MORVANITE_VERSION; }

std::string OverviewText() {
  std::string text = "usage: morvanite-stg COMMAND ARGUMENTS  (morvanite-stg --version)\n";
  for (const CommandUsage& usage : kUsages) {
    // Each form of the synopsis on a line of its own, the summary beside the last.
    std::string forms = Indented(usage.synopsis, "  ");
    // Drops the newline Indented put after the last form, so that the summary can follow on that
    // line. This needs a non-empty synopsis, as pop_back on an empty string is undefined.
    forms.pop_back();
    // With a single form there is no newline left: rfind gives npos, and adding 1 wraps it to 0,
    // the start of the string.
    const std::size_t last_line = forms.rfind('\n') + 1;
    const std::size_t width = forms.size() - last_line;
    // Pads to the summary column with at least two spaces between. "  cat FILE PATH" is 15 wide
    // and gets 14 spaces; the stat line, at 27, gets just 2. From a width of 28 on, the summary
    // goes to the next line instead, at the same column.
    forms += width < kSummaryColumn - 1 ? std::string(kSummaryColumn - width, ' ')
                                        : "\n" + std::string(kSummaryColumn, ' ');
    text += forms;
    // append returns text itself, so the newline lands after the summary in the same string.
    text.append(usage.summary) += '\n';
  }
  return text.append("\n").append(kCommonRules);
}

// Three blocks with an empty line between them: the usage lines, the details and the common rules.
// Each block already ends in a newline, so the one added after it makes the empty line.
std::string CommandHelpText(const CommandUsage& usage) {
  std::string text = Indented(usage.synopsis, "usage: morvanite-stg ");
  text += '\n';
  text.append(usage.details) += '\n';
  return text.append(kCommonRules);
}

// For cat this gives "usage: morvanite-stg cat FILE PATH" and then "(morvanite-stg help cat shows
// its full usage)". The name is copied into a std::string because operator+ does not join a string
// and a string_view before C++26.
std::string CommandUsageLines(const CommandUsage& usage) {
  return Indented(usage.synopsis, "usage: morvanite-stg ") + "(morvanite-stg help " +
         std::string(usage.name) + " shows its full usage)\n";
}

}  // namespace morvanite::tools
