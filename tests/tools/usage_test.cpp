// The tool's usage texts as a user meets them: `help`, the usage a bad call gets, `--version`, and
// the man page made from the same table.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include <zlib.h>

#include "tests/tools/tool_fixture.h"
#include "tools/command_usage.h"

namespace morvanite::testing {
namespace {

using morvanite::tools::CommandUsage;

// The tool run as a user runs it (tool_fixture.h), for what help and bad usage print.
class ToolUsageTest : public ToolTest {};

// Splits at newlines without copying: the views point into the caller's text, which must outlive
// them. A final newline adds no empty line, but an empty line inside is kept, so "a\n\nb\n" gives
// "a", "" and "b".
std::vector<std::string_view> Lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    // Without a newline end is npos, and substr then takes all that is left.
    lines.push_back(text.substr(0, end));
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
  }
  return lines;
}

TEST_F(ToolUsageTest, EveryCommandHasItsFullUsageUnderHelpAndItsSynopsisOnBadUsage) {
  for (const CommandUsage& usage : morvanite::tools::CommandUsages()) {
    SCOPED_TRACE(std::string(usage.name));
    const Result help = Run({"help", std::string(usage.name)});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.err, "");
    // Under help every synopsis line carries the full prefix; on bad usage, below, the synopsis is
    // sought in one piece after a single prefix.
    for (const std::string_view line : Lines(usage.synopsis)) {
      EXPECT_NE(help.out.find("usage: morvanite-stg " + std::string(line) + "\n"),
                std::string::npos)
          << help.out;
    }
    EXPECT_NE(help.out.find(usage.details), std::string::npos) << help.out;
    EXPECT_NE(help.out.find(morvanite::tools::CommonRules()), std::string::npos);

    // The overview names each command; the command called wrongly shows its own synopsis.
    EXPECT_NE(Run({"help"}).out.find("\n  " + std::string(Lines(usage.synopsis)[0])),
              std::string::npos);
    // help has its own wrong calls in HelpRefusesWhatIsNoCommand.
    if (usage.name == "help") continue;
    // Five plain arguments have to be a wrong call for every other command. One that accepted them
    // would need a different call here.
    const Result bad = Run({std::string(usage.name), "a", "b", "c", "d", "e"});
    EXPECT_EQ(bad.status, 2);
    EXPECT_EQ(bad.out, "");
    EXPECT_NE(bad.err.find("usage: morvanite-stg " + std::string(usage.synopsis)),
              std::string::npos)
        << bad.err;
    EXPECT_NE(bad.err.find("morvanite-stg help " + std::string(usage.name)), std::string::npos);
  }
}

TEST_F(ToolUsageTest, TextsFitEightyColumnsAndEachCommandIsDocumentedOnce) {
  std::vector<std::string_view> names;
  for (const CommandUsage& usage : morvanite::tools::CommandUsages()) {
    SCOPED_TRACE(std::string(usage.name));
    // The space after the name keeps a longer word that merely begins with it from passing.
    EXPECT_TRUE(std::string_view(usage.synopsis).starts_with(std::string(usage.name) + " "));
    for (const std::string_view text : {usage.synopsis, usage.details}) {
      for (const std::string_view line : Lines(text)) EXPECT_LE(line.size(), 80U) << line;
    }
    // Counted before the name is added, so a second entry of the same name finds 1 and fails.
    EXPECT_EQ(std::count(names.begin(), names.end(), usage.name), 0);
    names.push_back(usage.name);
  }
  for (const std::string_view line : Lines(Run({"help"}).out)) {
    EXPECT_LE(line.size(), 80U) << line;
  }
}

TEST_F(ToolUsageTest, HelpRefusesWhatIsNoCommand) {
  // An unknown name, two names at once, and an option in place of a name.
  const std::vector<std::string> cases[] = {
      {"help", "frobnicate"}, {"help", "list", "cat"}, {"help", "--version"}};
  for (const std::vector<std::string>& args : cases) {
    const Result run = Run(args);
    EXPECT_EQ(run.status, 2) << args[1];
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find("usage: morvanite-stg help [COMMAND]"), std::string::npos) << run.err;
  }
}

TEST_F(ToolUsageTest, VersionGivesTheProjectsAndTheZlibInUse) {
  const Result version = Run({"--version"});
  EXPECT_EQ(version.status, 0);
  // zlibVersion() reports the library loaded at run time, not the header compiled against, so the
  // tool and this test must run with the same zlib.
  EXPECT_EQ(version.out,
            "morvanite-stg " MORVANITE_VERSION " (zlib " + std::string(zlibVersion()) + ")\n");
  EXPECT_EQ(version.err, "");
  const Result extra = Run({"--version", "x"});
  EXPECT_EQ(extra.status, 2);
  EXPECT_EQ(extra.out, "");
}

// The page in roff: each command a section with its synopsis and text, a minus sign and a
// backslash kept as such (\- and \e), no text line read as a request.
TEST_F(ToolUsageTest, TheManPageHoldsEveryCommandsUsage) {
  const std::string page = ReadTextFile(MORVANITE_STG_MAN_PAGE);
  ASSERT_TRUE(page.starts_with(".TH MORVANITE\\-STG 1 "));
  EXPECT_NE(page.find("\"morvanite " MORVANITE_VERSION "\""), std::string::npos);
  // Goes through the text once, character by character, so the backslashes it adds are not escaped
  // again: a-b\c becomes a\-b\ec.
  const auto roff = [](std::string_view text) {
    std::string escaped;
    for (const char c : text) {
      escaped += c == '-' ? std::string("\\-") : c == '\\' ? std::string("\\e") : std::string(1, c);
    }
    return escaped;
  };
  for (const CommandUsage& usage : morvanite::tools::CommandUsages()) {
    SCOPED_TRACE(std::string(usage.name));
    // The searches below start at this heading, so text from earlier sections cannot satisfy them.
    const std::size_t section = page.find(".SS " + std::string(usage.name) + "\n");
    ASSERT_NE(section, std::string::npos);
    EXPECT_NE(page.find(".B morvanite\\-stg " + roff(Lines(usage.synopsis)[0]) + "\n", section),
              std::string::npos);
    for (const std::string_view line : Lines(usage.details)) {
      // A blank line in the details appears in the page as the paragraph request .PP.
      EXPECT_NE(page.find(line.empty() ? ".PP" : roff(line), section), std::string::npos) << line;
    }
  }
  // The requests the page may use. Roff reads any line that begins with a dot as a request, so a
  // text line starting with one would be lost from the page; it matches none of these and fails.
  const std::string_view requests[] = {".TH ", ".SH ", ".SS ", ".B ", ".br", ".PP"};
  for (const std::string_view line : Lines(page)) {
    if (!line.starts_with('.')) continue;
    EXPECT_TRUE(std::any_of(std::begin(requests), std::end(requests),
                            [&](std::string_view request) { return line.starts_with(request); }))
        << line;
  }
}

}  // namespace
}  // namespace morvanite::testing
