#include "platform/own/os/paths.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "platform/own/api/errors.h"
#include "tests/support/scoped_prefix.h"
#include "tests/support/temp_directory.h"

namespace morvanite::testing {
namespace {

using namespace os;

TEST(Prefix, IsReadFromTheEnvironmentAtEveryCall) {
  ScopedPrefix prefix("/first");
  EXPECT_EQ(Prefix(), "/first");
  ScopedPrefix::Set("/second//");
  EXPECT_EQ(Prefix(), "/second");
  ScopedPrefix::Set("");
  EXPECT_EQ(Prefix(), MORVANITE_TEST_DEFAULT_PREFIX);
  ScopedPrefix::Set(nullptr);
  EXPECT_EQ(Prefix(), MORVANITE_TEST_DEFAULT_PREFIX);
}

// An installed tree: the prefix beside the program's directory counts only when it is a directory,
// and only for a program found by an absolute path (a build tree's program has none beside it).
TEST(InstalledPrefix, IsTheDirectoryAtTheInstallsPathFromTheProgramsDirectory) {
  TempDirectory tree;
  std::filesystem::create_directories(tree.Path() / "var/lib/morvanite");
  std::filesystem::create_directories(tree.Path() / "libexec/deep");
  WriteTextFile(tree.Path() / "state", "a file, not a prefix");
  const std::string installed = tree / "var/lib/morvanite";
  struct Case {
    std::string executable;
    std::string_view from_bindir;
    std::optional<std::string> prefix;
  };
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

struct Mapping {
  const char16_t* path;
  HRESULT result;
  const char* host_path;  // when result is S_OK
};

// The path in characters a test name can hold, every other unit as %XXXX.
void PrintTo(const Mapping& mapping, std::ostream* out) {
  if (mapping.path == nullptr) {
    *out << "null";
    return;
  }
  if (*mapping.path == 0) *out << "empty";
  for (const char16_t* unit = mapping.path; *unit != 0; ++unit) {
    const bool plain = (*unit >= u'a' && *unit <= u'z') || (*unit >= u'A' && *unit <= u'Z') ||
                       (*unit >= u'0' && *unit <= u'9') ||
                       std::u16string_view(u".:-_/").find(*unit) != std::u16string_view::npos;
    if (plain) {
      *out << static_cast<char>(*unit);
    } else {
      *out << '%' << std::hex << std::uppercase << static_cast<unsigned>(*unit) << std::dec;
    }
  }
}

class ResolvePathTest : public ::testing::TestWithParam<Mapping> {};

TEST_P(ResolvePathTest, MapsOrRefuses) {
  ScopedPrefix prefix("/pfx");
  const Mapping& mapping = GetParam();
  std::string host_path = "stale";
  EXPECT_EQ(ResolvePath(mapping.path, &host_path), mapping.result);
  EXPECT_EQ(host_path, mapping.result == S_OK ? mapping.host_path : "");
}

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
        Mapping{u"/tmp/x/../y", S_OK, "/tmp/x/../y"}, Mapping{u"/", S_OK, "/"}));

INSTANTIATE_TEST_SUITE_P(
    Bad, ResolvePathTest,
    ::testing::Values(Mapping{nullptr, STG_E_INVALIDNAME, nullptr},
                      Mapping{u"", STG_E_PATHNOTFOUND, nullptr},
                      Mapping{u"relative\\file", STG_E_PATHNOTFOUND, nullptr},
                      Mapping{u"\\\\server\\share\\file", STG_E_PATHNOTFOUND, nullptr},
                      Mapping{u"C:", STG_E_PATHNOTFOUND, nullptr},
                      Mapping{u"C:\\", STG_E_PATHNOTFOUND, nullptr},
                      Mapping{u"C:file", STG_E_PATHNOTFOUND, nullptr},
                      Mapping{u"1:\\file", STG_E_PATHNOTFOUND, nullptr},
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
                      Mapping{u"C:\\a\\b.", STG_E_PATHNOTFOUND, nullptr},
                      Mapping{u"C:\\a \\b", STG_E_PATHNOTFOUND, nullptr},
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

TEST(ResolvePath, StaysBelowTheDriveWhateverThePrefix) {
  ScopedPrefix prefix("/machine/");
  std::string host_path;
  ASSERT_EQ(ResolvePath(u"E:\\x", &host_path), S_OK);
  EXPECT_EQ(host_path, "/machine/drive_e/x");
}

}  // namespace
}  // namespace morvanite::testing
