// Writes the tool's man page (roff, section 1) from its usage table to the file named by its
// argument, so the page says what `morvanite-stg help` says.
#include <fstream>
#include <iostream>
#include <string>
#include <string_view>

#include "tools/command_usage.h"

namespace {

using morvanite::tools::CommandUsage;

// A line of text as roff shows it: backslashes and minus signs kept, and a leading "." or "'"
// not read as a request.
std::string RoffLine(std::string_view line) {
  std::string roff = line.starts_with('.') || line.starts_with('\'') ? "\\&" : "";
  for (const char c : line) {
    if (c == '\\') {
      roff += "\\e";
    } else if (c == '-') {
      roff += "\\-";
    } else {
      roff += c;
    }
  }
  return roff;
}

// Text whose lines are filled by roff, with a paragraph break for each empty line.
void WriteParagraphs(std::ostream& out, std::string_view text) {
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(start, end - start);
    out << (line.empty() ? ".PP" : RoffLine(line)) << '\n';
    start = end + 1;
  }
}

// Each form of a synopsis in bold, a line each.
void WriteForms(std::ostream& out, std::string_view synopsis) {
  std::size_t start = 0;
  while (start < synopsis.size()) {
    std::size_t end = synopsis.find('\n', start);
    if (end == std::string_view::npos) end = synopsis.size();
    out << ".B morvanite\\-stg " << RoffLine(synopsis.substr(start, end - start)) << "\n.br\n";
    start = end + 1;
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: morvanite-stg-man-page OUTPUT\n";
    return 2;
  }
  std::ofstream out(argv[1], std::ios::trunc);
  out << ".TH MORVANITE\\-STG 1 \"\" \"morvanite " << morvanite::tools::ToolVersion()
      << "\" \"User Commands\"\n"
      << ".SH NAME\nmorvanite\\-stg \\- inspect and edit compound files\n"
      << ".SH SYNOPSIS\n";
  for (const CommandUsage& usage : morvanite::tools::CommandUsages()) {
    WriteForms(out, usage.synopsis);
  }
  out << ".B morvanite\\-stg \\-\\-version\n"
      << ".SH DESCRIPTION\n"
      << "morvanite\\-stg lists, reads and edits compound files (structured storage) through\n"
      << "the structured\\-storage API. \\-\\-version prints its version and the zlib version\n"
      << "it runs with.\n"
      << ".SH COMMANDS\n";
  for (const CommandUsage& usage : morvanite::tools::CommandUsages()) {
    out << ".SS " << RoffLine(usage.name) << '\n';
    WriteForms(out, usage.synopsis);
    WriteParagraphs(out, usage.details);
  }
  out << ".SH \"OPERANDS AND EXIT STATUS\"\n";
  WriteParagraphs(out, morvanite::tools::CommonRules());
  out.close();
  if (!out) {
    std::cerr << "morvanite-stg-man-page: cannot write " << argv[1] << '\n';
    return 1;
  }
  return 0;
}
