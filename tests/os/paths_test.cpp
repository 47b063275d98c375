/*
 * Checks how UTF-16 names with drive letters or slashes are mapped to host paths below a prefix
 * taken from the environment, and which names are refused. Absolute names run from tables of
 * Mapping values through one parameterised test; names that depend on the current directory run
 * from tables local to their tests, against real directory trees. The prefix and the current
 * directory are both state of the whole process, so each test sets them through a scoped object
 * that has to be alive before ResolvePath is called. Output strings often start as "stale", so a
 * result that was not written shows up as a failure.
 */
#include "platform/own/os/paths.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>

#include "platform/own/api/errors.h"
#include "tests/support/scoped_prefix.h"
#include "tests/support/temp_directory.h"

namespace morvanite::testing {
namespace {

using namespace os;

TEST(Prefix, IsReadFromTheEnvironmentAtEveryCall) {
  ScopedPrefix prefix("/first");
  EXPECT_EQ(Prefix(), "/first");
  // Trailing slashes are dropped, both of them here, so that a drive directory can be appended
  // with a single slash.
  ScopedPrefix::Set("/second//");
  EXPECT_EQ(Prefix(), "/second");
  // An empty value counts as no value: it has to give the same default as the null below, not an
  // empty prefix that would put the drives at the host's root.
  ScopedPrefix::Set("");
  EXPECT_EQ(Prefix(), MORVANITE_TEST_DEFAULT_PREFIX);
  ScopedPrefix::Set(nullptr);
  EXPECT_EQ(Prefix(), MORVANITE_TEST_DEFAULT_PREFIX);
}

// An installed tree: the prefix beside the program's directory counts only when it is a directory,
// and only for a program found by an absolute path (a build tree's program has none beside it).
TEST(InstalledPrefix, IsTheDirectoryAtTheInstallsPathFromTheProgramsDirectory) {
  TempDirectory tree;
  // The tree gets no bin directory, yet the first case expects a result, so the ".." cannot be
  // left for the host to walk: looking up bin/../var would fail. The expected string holds no ".."
  // either.
  std::filesystem::create_directories(tree.Path() / "var/lib/morvanite");
  std::filesystem::create_directories(tree.Path() / "libexec/deep");
  // Something that exists at the path but is no directory, for the "../state" case;
  // "../var/lib/other" is the case where nothing exists.
  WriteTextFile(tree.Path() / "state", "a file, not a prefix");
  const std::string installed = tree / "var/lib/morvanite";
  struct Case {
    std::string executable;
    std::string_view from_bindir;
    std::optional<std::string> prefix;
  };
  // For libexec/deep the two ".." take off deep and libexec, which leaves the tree's top, and
  // var/lib/morvanite is added to that. The last case differs from the first just in its
  // executable being relative, so that alone must make the result empty.
  for (const Case& c : {
           Case{tree / "bin/morvanite", "../var/lib/morvanite", installed},
           Case{tree / "libexec/deep/morvanite", "../../var/lib/morvanite", installed},
           Case{tree / "bin/morvanite", "../var/lib/other", std::nullopt},
           Case{tree / "bin/morvanite", "../state", std::nullopt},
           Case{"bin/morvanite", "../var/lib/morvanite", std::nullopt},
       }) {
    EXPECT_EQ(InstalledPrefix(c.executable, c.from_bindir), c.prefix)
        << c.executable << " with " << c.from_bindir;
  }
}

// One row of the tables below. The path is a pointer rather than a string so that a row can hold
// null, and refused rows leave host_path null.
struct Mapping {
  const char16_t* path;
  HRESULT result;
  const char* host_path;  // when result is S_OK
};

// The path in characters a test name can hold, every other unit as %XXXX.
void PrintTo(const Mapping& mapping, std::ostream* out) {
  // GoogleTest finds this function by the argument's type when it prints a parameter. Null has to
  // leave before the loop, which reads through the pointer.
  if (mapping.path == nullptr) {
    *out << "null";
    return;
  }
  // Without this word an empty path would print as nothing, since the loop below ends at once.
  if (*mapping.path == 0) *out << "empty";
  for (const char16_t* unit = mapping.path; *unit != 0; ++unit) {
    // The backslash is not among the plain characters, so C:\a prints as C:%5Ca. A character
    // outside the BMP prints as its two surrogates, one after the other.
    const bool plain = (*unit >= u'a' && *unit <= u'z') || (*unit >= u'A' && *unit <= u'Z') ||
                       (*unit >= u'0' && *unit <= u'9') ||
                       std::u16string_view(u".:-_/").find(*unit) != std::u16string_view::npos;
    // Plain units are all ASCII, so the cast to char loses nothing. The cast to unsigned makes the
    // stream write a number, and std::dec sets the base back for whatever the stream prints next.
    if (plain) {
      *out << static_cast<char>(*unit);
    } else {
      *out << '%' << std::hex << std::uppercase << static_cast<unsigned>(*unit) << std::dec;
    }
  }
}

// Needs a suite name of its own: GoogleTest does not let plain TESTs, such as the ResolvePath ones
// below, share a suite with tests that use a fixture class.
class ResolvePathTest : public ::testing::TestWithParam<Mapping> {};

TEST_P(ResolvePathTest, MapsOrRefuses) {
  ScopedPrefix prefix("/pfx");
  const Mapping& mapping = GetParam();
  // A refusal must clear the output, not just leave it alone, which an initially empty string
  // could not show.
  std::string host_path = "stale";
  EXPECT_EQ(ResolvePath(mapping.path, &host_path), mapping.result);
  // The condition also keeps the null host_path of refused rows out of the comparison, as a
  // std::string cannot be compared with a null pointer.
  EXPECT_EQ(host_path, mapping.result == S_OK ? mapping.host_path : "");
}

// The drive letter is lowered into drive_c while the rest keeps its case, and both kinds of slash
// separate segments. A name that starts with "/" is a host path already and passes unchanged, even
// with ".." in it. For the trailing characters, take C:\a.\b. .  .. : "a." on the way loses its
// one dot, and the last segment loses everything after b, which gives a/b.
INSTANTIATE_TEST_SUITE_P(
    Good, ResolvePathTest,
    ::testing::Values(
        Mapping{u"C:\\work\\source\\quelvarn\\test.stg", S_OK,
                "/pfx/drive_c/work/source/quelvarn/test.stg"},
        Mapping{u"c:/a/b", S_OK, "/pfx/drive_c/a/b"},
        Mapping{u"D:\\Mixed/Case\\File.TXT", S_OK, "/pfx/drive_d/Mixed/Case/File.TXT"},
        Mapping{u"Z:\\.hidden\\a..b\\with space", S_OK, "/pfx/drive_z/.hidden/a..b/with space"},
        Mapping{u"C:\\caf\u00e9\\\u65e5\u672c", S_OK,
                "/pfx/drive_c/caf\xC3\xA9/\xE6\x97\xA5\xE6\x9C\xAC"},
        Mapping{u"C:\\\U0001F600", S_OK, "/pfx/drive_c/\xF0\x9F\x98\x80"},
        Mapping{u"/tmp/x/../y", S_OK, "/tmp/x/../y"}, Mapping{u"/", S_OK, "/"},
        // Trailing dots and spaces: all of them off the last segment, one dot off a segment on
        // the way.
        Mapping{u"C:\\a\\b.", S_OK, "/pfx/drive_c/a/b"},
        Mapping{u"C:\\a.\\b. .  ..", S_OK, "/pfx/drive_c/a/b"},
        Mapping{u"C:\\a..b\\c d . ", S_OK, "/pfx/drive_c/a..b/c d"},
        // Drive-relative, with a current directory in no drive of the prefix: from the root.
        Mapping{u"C:file", S_OK, "/pfx/drive_c/file"},
        Mapping{u"d:a\\.\\b.", S_OK, "/pfx/drive_d/a/b"}));

// Null alone has a result of its own. An absolute drive path may hold no "." or ".." segment at
// all, even where it would stay inside the drive, as in C:/a/../b; a drive-relative one may, until
// it climbs over the root: in C:a\..\..\file the first ".." cancels a and the second has nothing
// left to cancel. On the way just one dot comes off, so "a.." still ends in a dot and is refused.
// Lone or swapped surrogates have no UTF-8 form, so they fail in host paths too.
INSTANTIATE_TEST_SUITE_P(
    Bad, ResolvePathTest,
    ::testing::Values(Mapping{nullptr, STG_E_INVALIDNAME, nullptr},
                      Mapping{u"", STG_E_PATHNOTFOUND, nullptr},
                      Mapping{u"\\\\server\\share\\file", STG_E_PATHNOTFOUND, nullptr},
                      Mapping{u"C:", STG_E_PATHNOTFOUND, nullptr},
                      Mapping{u"C:\\", STG_E_PATHNOTFOUND, nullptr},
                      Mapping{u"C:..\\file", STG_E_PATHNOTFOUND, nullptr},
                      Mapping{u"C:a\\..\\..\\file", STG_E_PATHNOTFOUND, nullptr},
                      Mapping{u"C:...\\file", STG_E_PATHNOTFOUND, nullptr},
                      Mapping{u"C:. ", STG_E_PATHNOTFOUND, nullptr},
                      Mapping{u"\\/file", STG_E_PATHNOTFOUND, nullptr},
                      Mapping{u"1:\\file", STG_E_PATHNOTFOUND, nullptr},
                      Mapping{u"1:file", STG_E_PATHNOTFOUND, nullptr},
                      Mapping{u"\u00c4:file", STG_E_PATHNOTFOUND, nullptr},
                      Mapping{u"\u00c4:\\file", STG_E_PATHNOTFOUND, nullptr},
                      Mapping{u"CD:\\file", STG_E_PATHNOTFOUND, nullptr},
                      Mapping{u"C:\\..", STG_E_PATHNOTFOUND, nullptr},
                      Mapping{u"C:\\..\\drive_d\\file", STG_E_PATHNOTFOUND, nullptr},
                      Mapping{u"C:\\a\\..\\..\\file", STG_E_PATHNOTFOUND, nullptr},
                      Mapping{u"C:/a/../b", STG_E_PATHNOTFOUND, nullptr},
                      Mapping{u"C:\\a\\.\\b", STG_E_PATHNOTFOUND, nullptr},
                      Mapping{u"C:\\a\\\\b", STG_E_PATHNOTFOUND, nullptr},
                      Mapping{u"C:\\\\a", STG_E_PATHNOTFOUND, nullptr},
                      Mapping{u"C:\\a\\", STG_E_PATHNOTFOUND, nullptr},
                      Mapping{u"C:\\a \\b", STG_E_PATHNOTFOUND, nullptr},
                      Mapping{u"C:\\a..\\b", STG_E_PATHNOTFOUND, nullptr},
                      Mapping{u"C:\\a. \\b", STG_E_PATHNOTFOUND, nullptr},
                      Mapping{u"C:\\...", STG_E_PATHNOTFOUND, nullptr},
                      Mapping{u"C:\\a\\. ", STG_E_PATHNOTFOUND, nullptr},
                      Mapping{u"C:\\...\\file", STG_E_PATHNOTFOUND, nullptr},
                      Mapping{u"C:\\.. \\file", STG_E_PATHNOTFOUND, nullptr},
                      Mapping{u"C:\\a:b", STG_E_PATHNOTFOUND, nullptr},
                      Mapping{u"C:\\a*", STG_E_PATHNOTFOUND, nullptr},
                      Mapping{u"C:\\a?", STG_E_PATHNOTFOUND, nullptr},
                      Mapping{u"C:\\a|b", STG_E_PATHNOTFOUND, nullptr},
                      Mapping{u"C:\\a<b>", STG_E_PATHNOTFOUND, nullptr},
                      Mapping{u"C:\\a\"b", STG_E_PATHNOTFOUND, nullptr},
                      Mapping{u"C:\\a\x01"
                              u"b",
                              STG_E_PATHNOTFOUND, nullptr},
                      Mapping{u"C:\\a\x1f", STG_E_PATHNOTFOUND, nullptr},
                      Mapping{u"C:\\a\xD800", STG_E_PATHNOTFOUND, nullptr},
                      Mapping{u"C:\\\xDC00z", STG_E_PATHNOTFOUND, nullptr},
                      Mapping{u"C:\\\xDE00\xD83D", STG_E_PATHNOTFOUND, nullptr},
                      Mapping{u"/tmp/\xD800", STG_E_PATHNOTFOUND, nullptr}));

// The full name keeps the drive letter's case, unlike the host path. In a path that starts with
// "/" a backslash is an ordinary character of a name, so it stays.
TEST(ResolvePath, GivesTheFullNameOfAnAbsolutePathWithBackslashesInADrivePath) {
  ScopedPrefix prefix("/pfx");
  for (const auto& [path, full] : {
           std::pair<std::u16string, std::u16string>{u"C:\\a\\b", u"C:\\a\\b"},
           {u"c:/a\\b", u"c:\\a\\b"},
           {u"/tmp/a\\b/../c", u"/tmp/a\\b/../c"},
       }) {
    std::string host_path;
    std::u16string full_name = u"stale";
    EXPECT_EQ(ResolvePath(path.c_str(), &host_path, &full_name), S_OK);
    EXPECT_EQ(full_name, full);
  }
}

// The process's current directory for one test, then the one before.
class ScopedCurrentDirectory {
 public:
  // The old directory is read in the initialiser, before the body changes it. The new one has to
  // exist, since current_path throws otherwise; nothing has changed then, so nothing needs
  // undoing.
  explicit ScopedCurrentDirectory(const std::filesystem::path& directory)
      : m_previous(std::filesystem::current_path()) {
    std::filesystem::current_path(directory);
  }
  // Runs at the end of each turn of a loop and also when a failed ASSERT returns early, so one row
  // cannot pass its directory on to the next test.
  ~ScopedCurrentDirectory() { std::filesystem::current_path(m_previous); }
  // A copy would set the directory back a second time, at a moment of its own.
  ScopedCurrentDirectory(const ScopedCurrentDirectory&) = delete;
  ScopedCurrentDirectory& operator=(const ScopedCurrentDirectory&) = delete;

 private:
  std::filesystem::path m_previous;
};

// One name resolved from one current directory. full_name has the drive form when the name lands
// in a drive by way of the current directory or a drive letter, and is a host path otherwise.
struct RelativeCase {
  std::string cwd;  // below the test's directory
  std::u16string path;
  HRESULT result;
  std::string host_path;     // below the test's directory (or absolute), when result is S_OK
  std::u16string full_name;  // "~" stands for the test's directory (a host path)
};

// Names that are not absolute against a current directory outside the prefix ("out/here") and in
// its drives ("pfx/drive_c/...", "pfx/drive_d"), with the prefix written as it is and through a
// link to it: relative names, drive-relative ones ("C:x") and root-relative ones ("\x").
TEST(ResolvePath, ResolvesARelativeNameAgainstTheCurrentDirectory) {
  TempDirectory directory;
  // The system reports the current directory with links resolved, so the expected paths must start
  // from the resolved form too, in case the temporary directory is itself reached through a link.
  const std::filesystem::path top = std::filesystem::canonical(directory.Path());
  for (const char* made : {"out/here", "pfx/drive_c/work/deep", "pfx/drive_d"}) {
    std::filesystem::create_directories(top / made);
  }
  // With the prefix written as top/link, the current directory still reads as top/pfx/..., so a
  // plain comparison of the two texts would not find it inside the prefix.
  std::filesystem::create_directory_symlink(top / "pfx", top / "link");
  const std::string top_text = top.string();
  // Copies each byte into one unit, which equals a conversion to UTF-16 for ASCII alone, so the
  // temporary directory's path has to be ASCII.
  const std::u16string t(top_text.begin(), top_text.end());
  // The test's directory as a root-relative name ("\tmp\...").
  std::u16string root_t = t;
  for (char16_t& unit : root_t) {
    if (unit == u'/') unit = u'\\';
  }
  // From C:\work\deep, ..\..\x reaches C:\x and one more ".." is refused, whereas outside the
  // prefix \..\x stops at the host's root and gives /x. Segments are judged before ".." can cancel
  // them: ..\...\..\x fails although its "..." would be taken off again. The letter comes out as a
  // capital when the current directory supplies the path, and as written otherwise: c:x gives c:\x
  // from out/here but C:\work\deep\x from inside drive C. The prefix directory itself lies in no
  // drive, so a name relative to it keeps a host path as its full name.
  const RelativeCase cases[] = {
      {"out/here", u"rel.stg", S_OK, "out/here/rel.stg", t + u"/out/here/rel.stg"},
      {"out/here", u".\\a\\.\\b", S_OK, "out/here/a/b", t + u"/out/here/a/b"},
      {"out/here", u"a/b\\c", S_OK, "out/here/a/b/c", t + u"/out/here/a/b/c"},
      {"out/here", u"a\\..\\..\\x", S_OK, "out/x", t + u"/out/x"},
      {"out/here", u"..\\..\\pfx\\drive_c\\x", S_OK, "pfx/drive_c/x", t + u"/pfx/drive_c/x"},
      {"out/here", u"a\\\\b", STG_E_PATHNOTFOUND, "", u""},
      {"out/here", u"a\\", STG_E_PATHNOTFOUND, "", u""},
      {"out/here", u"a.", S_OK, "out/here/a", t + u"/out/here/a"},
      {"out/here", u"a.\\b. .", S_OK, "out/here/a/b", t + u"/out/here/a/b"},
      {"out/here", u"a..\\b", STG_E_PATHNOTFOUND, "", u""},
      {"out/here", u"a \\b", STG_E_PATHNOTFOUND, "", u""},
      {"out/here", u". ", STG_E_PATHNOTFOUND, "", u""},
      {"out/here", u"...", STG_E_PATHNOTFOUND, "", u""},
      {"out/here", u"...\\x", STG_E_PATHNOTFOUND, "", u""},
      {"out/here", u"a*b", STG_E_PATHNOTFOUND, "", u""},
      {"out/here", u"ab:c", STG_E_PATHNOTFOUND, "", u""},
      {"out/here", u"a:b", S_OK, "pfx/drive_a/b", u"a:\\b"},
      {"out/here", u"\\x", S_OK, "/x", u"/x"},
      {"out/here", u"\\..\\x", S_OK, "/x", u"/x"},
      {"out/here", root_t + u"\\out\\y", S_OK, "out/y", t + u"/out/y"},
      {"out/here", root_t + u"\\pfx\\drive_c\\x", S_OK, "pfx/drive_c/x", t + u"/pfx/drive_c/x"},
      {"out/here", u"\\\\server\\x", STG_E_PATHNOTFOUND, "", u""},
      {"out/here", u"\\", STG_E_PATHNOTFOUND, "", u""},
      {"out/here", u"c:x", S_OK, "pfx/drive_c/x", u"c:\\x"},
      {"out/here", u"C:..\\x", STG_E_PATHNOTFOUND, "", u""},
      {"out/here", u"", STG_E_PATHNOTFOUND, "", u""},
      {"pfx/drive_c/work/deep", u"rel.stg", S_OK, "pfx/drive_c/work/deep/rel.stg",
       u"C:\\work\\deep\\rel.stg"},
      {"pfx/drive_c/work/deep", u"..\\..\\x", S_OK, "pfx/drive_c/x", u"C:\\x"},
      {"pfx/drive_c/work/deep", u"..\\..\\..\\x", STG_E_PATHNOTFOUND, "", u""},
      {"pfx/drive_c/work/deep", u"..\\..\\..\\drive_d\\x", STG_E_PATHNOTFOUND, "", u""},
      {"pfx/drive_c/work/deep", u"..\\...\\..\\x", STG_E_PATHNOTFOUND, "", u""},
      {"pfx/drive_c/work/deep", u"x.stg. ", S_OK, "pfx/drive_c/work/deep/x.stg",
       u"C:\\work\\deep\\x.stg"},
      {"pfx/drive_c/work/deep", u"\\x", S_OK, "pfx/drive_c/x", u"C:\\x"},
      {"pfx/drive_c/work/deep", u"\\work.\\x", S_OK, "pfx/drive_c/work/x", u"C:\\work\\x"},
      {"pfx/drive_c/work/deep", u"\\..\\x", STG_E_PATHNOTFOUND, "", u""},
      {"pfx/drive_c/work/deep", u"c:x", S_OK, "pfx/drive_c/work/deep/x", u"C:\\work\\deep\\x"},
      {"pfx/drive_c/work/deep", u"C:..\\..\\x", S_OK, "pfx/drive_c/x", u"C:\\x"},
      {"pfx/drive_c/work/deep", u"C:..\\..\\..\\x", STG_E_PATHNOTFOUND, "", u""},
      {"pfx/drive_c/work/deep", u"d:x", S_OK, "pfx/drive_d/x", u"d:\\x"},
      {"pfx/drive_c/work/deep", u"D:..\\drive_c\\x", STG_E_PATHNOTFOUND, "", u""},
      {"pfx/drive_d", u"x\\y", S_OK, "pfx/drive_d/x/y", u"D:\\x\\y"},
      {"pfx/drive_d", u"..\\x", STG_E_PATHNOTFOUND, "", u""},
      {"pfx/drive_d", u"\\x", S_OK, "pfx/drive_d/x", u"D:\\x"},
      {"pfx/drive_d", u"C:x", S_OK, "pfx/drive_c/x", u"C:\\x"},
      {"pfx", u"drive_c\\x", S_OK, "pfx/drive_c/x", t + u"/pfx/drive_c/x"},
  };
  for (const char* written_prefix : {"pfx", "link"}) {
    const ScopedPrefix prefix((top / written_prefix).c_str());
    for (const RelativeCase& c : cases) {
      SCOPED_TRACE(std::string(written_prefix) + ": " + c.cwd + " " +
                   std::string(c.path.begin(), c.path.end()));
      // Must be in place before the call, and is given as an absolute path so that no row depends
      // on where another one stood.
      const ScopedCurrentDirectory cwd(top / c.cwd);
      std::string host_path = "stale";
      std::u16string full_name = u"stale";
      ASSERT_EQ(ResolvePath(c.path.c_str(), &host_path, &full_name), c.result);
      // Refused rows have an empty host_path, and substr below would throw for a text without a
      // slash. A new row with S_OK therefore needs a slash in its host_path.
      if (c.result != S_OK) {
        EXPECT_EQ(host_path, "");
        continue;
      }
      // A path into the prefix maps below the prefix as it is written, so that the rule on links
      // below it holds; other host paths stay as resolved.
      const std::string below = c.host_path.substr(c.host_path.find('/'));
      // For "pfx/drive_c/x" the part kept is "/drive_c/x", so the link run expects
      // top/link/drive_c/x. An absolute "/x" survives the other branch because joining an absolute
      // path to top replaces top.
      EXPECT_EQ(host_path, c.host_path.starts_with("pfx/") ? (top / written_prefix).string() + below
                                                           : (top / c.host_path).string());
      // The same text is expected in both runs: the full name does not depend on how the prefix is
      // written.
      EXPECT_EQ(full_name, c.full_name);
    }
  }
}

// The current directory's name reaches the full name in UTF-16; a name the host holds in bytes that
// are no UTF-8 has no full name.
TEST(ResolvePath, GivesTheFullNameOfACurrentDirectoryInUtf16OrRefusesIt) {
  TempDirectory directory;
  const std::filesystem::path top = std::filesystem::canonical(directory.Path());
  const ScopedPrefix prefix((top / "pfx").c_str());
  struct Case {
    std::string cwd;
    HRESULT result;
    std::u16string full_name;
  };
  // The good names hold a two-byte and a four-byte character, the latter becoming a surrogate
  // pair. The refused ones are a lead byte without its continuation byte, an overlong form of "/",
  // and a surrogate encoded as three bytes.
  for (const Case& c : {
           Case{"pfx/drive_c/caf\xC3\xA9/\xF0\x9F\x98\x80", S_OK, u"C:\\caf\u00e9\\\U0001F600\\x"},
           Case{"caf\xC3\xA9", S_OK, u"/caf\u00e9/x"},
           Case{"bad\xC3(", STG_E_PATHNOTFOUND, u""},
           Case{"over\xC0\xAFlong", STG_E_PATHNOTFOUND, u""},
           Case{"surrogate\xED\xA0\x80", STG_E_PATHNOTFOUND, u""},
       }) {
    SCOPED_TRACE(c.cwd);
    // The bytes go to the file system as they are, so the test needs a host that accepts names
    // that are not UTF-8.
    std::filesystem::create_directories(top / c.cwd);
    const ScopedCurrentDirectory cwd(top / c.cwd);
    std::string host_path;
    std::u16string full_name = u"stale";
    ASSERT_EQ(ResolvePath(u"x", &host_path, &full_name), c.result);
    // Has to come before the index below, because a refused row's full_name is empty and has no
    // second character.
    if (c.result != S_OK) continue;
    // Tells the two forms apart by their second character: "C:\..." has the colon there, while
    // "/caf..." is a tail to be put after the test's directory.
    const bool drive = c.full_name[1] == u':';
    if (!drive) {
      const std::string top_text = top.string();
      EXPECT_EQ(full_name, std::u16string(top_text.begin(), top_text.end()) + c.full_name);
    } else {
      EXPECT_EQ(full_name, c.full_name);
    }
    // The host path keeps the directory's own bytes; the conversion to UTF-16 touches just the
    // full name.
    EXPECT_EQ(host_path, (top / c.cwd / "x").string());
  }
}

// The slash at the end of the prefix must not be doubled in the result, and the drive directory
// has to follow the prefix directly.
TEST(ResolvePath, StaysBelowTheDriveWhateverThePrefix) {
  ScopedPrefix prefix("/machine/");
  std::string host_path;
  ASSERT_EQ(ResolvePath(u"E:\\x", &host_path), S_OK);
  EXPECT_EQ(host_path, "/machine/drive_e/x");
}

}  // namespace
}  // namespace morvanite::testing
