// The commands that change a tree, run as a user runs them: what each makes of a small file, and
// what it refuses, leaving the file as it was.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "frame/interface_ref.h"
#include "platform/com.h"
#include "tests/tools/tool_fixture.h"

namespace morvanite::testing {
namespace {

namespace fs = std::filesystem;

// No STGM_TRANSACTED here, so storages opened with it are in direct mode and the tests call no
// Commit. The same mode serves the root and the storages below it, since OpenStorage takes an
// element only with exclusive sharing.
constexpr DWORD kWrite = STGM_READWRITE | STGM_SHARE_EXCLUSIVE;
// The listing shows it as {01234567-89AB-CDEF-0123-456789ABCDEF}: the first two bytes of the last
// field form the fourth group, the other six the fifth. A swapped byte would change that text.
constexpr CLSID kClass = {
    0x01234567, 0x89AB, 0xCDEF, {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}};

// The constructor runs before each test body, so every test here starts from a base.stg that has
// just been filled.
class TreeCommandTest : public ToolTest {
 protected:
  // "top" a small stream, "dir" with a large stream and a storage with a class id in it.
  TreeCommandTest() {
    Put("base.stg", "top", "top");
    // The 5000 bytes exceed the 4096 at which a compound file moves a stream out of the mini
    // stream, so inner lies in ordinary sectors while top and leaf, of 3 and 4 bytes, are small
    // ones. Nothing here creates dir or sub by itself: Put has to make them on the way, or the
    // OpenStorage calls below fail.
    Put("base.stg", "dir/inner", Pattern<std::string>(5000, 1));
    Put("base.stg", "dir/sub/leaf", "leaf");
    // EXPECT, not ASSERT, as a fatal assertion returns and a constructor does not allow that. The
    // references go in reverse order of declaration, sub, dir, then root, when the constructor
    // ends; until then the file is held exclusively and no command could open it.
    InterfaceRef<IStorage> root;
    EXPECT_EQ(StgOpenStorage(ApiPath(m_dir / "base.stg").c_str(), nullptr, kWrite, nullptr, 0,
                             root.Address()),
              S_OK);
    InterfaceRef<IStorage> dir;
    InterfaceRef<IStorage> sub;
    EXPECT_EQ(root->OpenStorage(u"dir", nullptr, kWrite, nullptr, 0, dir.Address()), S_OK);
    EXPECT_EQ(dir->OpenStorage(u"sub", nullptr, kWrite, nullptr, 0, sub.Address()), S_OK);
    // Only sub gets a class id, so a listing shows both forms: sub with the id after its type, dir
    // without one.
    EXPECT_EQ(sub->SetClass(kClass), S_OK);
  }

  static constexpr const char* kBase =
      "/  storage\n"
      "  dir  storage\n"
      "    sub  storage  {01234567-89AB-CDEF-0123-456789ABCDEF}\n"
      "      leaf  stream 4\n"
      "    inner  stream 5000\n"
      "  top  stream 3\n";
};

// One run of the tool and what must come of it. The loop reads args[0] to args[2] for its
// messages, so a case needs at least three arguments.
struct Case {
  std::vector<std::string> args;  // after the command's name; FILE is f.stg, a copy of the base
  int status;
  // With status 0 this must equal the whole listing. Otherwise it is only looked for in the
  // message, so it may stop early: "cannot open the storage top in f.stg: " leaves the code that
  // follows open.
  std::string expected;  // the listing after, or what the error says
};

// Names match without regard to case: mkdir TOP collides with the stream top, and moving dir to
// DIR/sub/x is a move into itself, yet dir/sub to dir/SUB goes through as a rename. mkdir and mv
// make the storages missing on the way, as in made/on/way, but a stream on the way, as in top/x,
// is an error.
TEST_F(TreeCommandTest, EachCommandChangesOnlyWhatItNamesOrRefusesAndChangesNothing) {
  // Siblings are listed in the order a compound file sorts them: the shorter name first, names of
  // equal length by their upper-case letters. So new stands between dir and top, while made, with
  // four letters, comes after top. A moved element takes the place its new name gives it, and the
  // expected text of a new case has to be worked out that way.
  const Case cases[] = {
      {{"rm", "f.stg", "top"},
       0,
       "/  storage\n  dir  storage\n    sub  storage  {01234567-89AB-CDEF-0123-456789ABCDEF}\n"
       "      leaf  stream 4\n    inner  stream 5000\n"},
      {{"rm", "-r", "f.stg", "dir"}, 0, "/  storage\n  top  stream 3\n"},
      {{"rm", "-r", "f.stg", "dir/sub/leaf"},
       0,
       "/  storage\n  dir  storage\n    sub  storage  {01234567-89AB-CDEF-0123-456789ABCDEF}\n"
       "    inner  stream 5000\n  top  stream 3\n"},
      {{"rm", "f.stg", "dir"}, 1, "cannot remove dir in f.stg: it is a storage (rm -r removes it"},
      {{"rm", "f.stg", "nothing"},
       1,
       "cannot remove nothing in f.stg: 0x80030002 STG_E_FILENOTFOUND"},
      {{"rm", "f.stg", "nothing/x"},
       1,
       "cannot open the storage nothing in f.stg: 0x80030002 STG_E_FILENOTFOUND"},
      {{"rm", "f.stg", "top/x"}, 1, "cannot open the storage top in f.stg: "},
      {{"rm", "missing.stg", "x"}, 1, "cannot open missing.stg for writing: 0x80030002"},
      {{"mkdir", "f.stg", "new"},
       0,
       "/  storage\n  dir  storage\n    sub  storage  {01234567-89AB-CDEF-0123-456789ABCDEF}\n"
       "      leaf  stream 4\n    inner  stream 5000\n  new  storage\n  top  stream 3\n"},
      {{"mkdir", "f.stg", "dir/made/deeper"},
       0,
       "/  storage\n  dir  storage\n    sub  storage  {01234567-89AB-CDEF-0123-456789ABCDEF}\n"
       "      leaf  stream 4\n    made  storage\n      deeper  storage\n    inner  stream 5000\n"
       "  top  stream 3\n"},
      {{"mkdir", "f.stg", "dir"}, 1, "cannot make the storage dir in f.stg: 0x80030050"},
      {{"mkdir", "f.stg", "TOP"}, 1, "cannot make the storage TOP in f.stg: 0x80030050"},
      {{"mkdir", "f.stg", "top/x"}, 1, "cannot make the storage top in f.stg: 0x80030050"},
      {{"mkdir", "f.stg", "made/top/x"},
       0,
       "/  storage\n  dir  storage\n    sub  storage  {01234567-89AB-CDEF-0123-456789ABCDEF}\n"
       "      leaf  stream 4\n    inner  stream 5000\n  top  stream 3\n  made  storage\n"
       "    top  storage\n      x  storage\n"},
      {{"mv", "f.stg", "top", "renamed"},
       0,
       "/  storage\n  dir  storage\n    sub  storage  {01234567-89AB-CDEF-0123-456789ABCDEF}\n"
       "      leaf  stream 4\n    inner  stream 5000\n  renamed  stream 3\n"},
      {{"mv", "f.stg", "dir/sub", "dir/SUB"},
       0,
       "/  storage\n  dir  storage\n    SUB  storage  {01234567-89AB-CDEF-0123-456789ABCDEF}\n"
       "      leaf  stream 4\n    inner  stream 5000\n  top  stream 3\n"},
      {{"mv", "f.stg", "top", "dir/sub/top"},
       0,
       "/  storage\n  dir  storage\n    sub  storage  {01234567-89AB-CDEF-0123-456789ABCDEF}\n"
       "      top  stream 3\n      leaf  stream 4\n    inner  stream 5000\n"},
      {{"mv", "f.stg", "dir/sub", "made/on/way"},
       0,
       "/  storage\n  dir  storage\n    inner  stream 5000\n  top  stream 3\n  made  storage\n"
       "    on  storage\n      way  storage  {01234567-89AB-CDEF-0123-456789ABCDEF}\n"
       "        leaf  stream 4\n"},
      {{"mv", "f.stg", "dir", "top2"},
       0,
       "/  storage\n  top  stream 3\n  top2  storage\n    sub  storage  "
       "{01234567-89AB-CDEF-0123-456789ABCDEF}\n      leaf  stream 4\n    inner  stream 5000\n"},
      {{"mv", "f.stg", "dir/inner", "top"},
       1,
       "cannot move dir/inner in f.stg to top: it exists: 0x80030050 STG_E_FILEALREADYEXISTS"},
      {{"mv", "f.stg", "top", "dir"}, 1, "cannot move top in f.stg to dir: it exists: 0x80030050"},
      {{"mv", "f.stg", "dir", "Top"}, 1, "cannot move dir in f.stg to Top: it exists: 0x80030050"},
      {{"mv", "f.stg", "top", "new/dir/inner/x"},
       0,
       "/  storage\n  dir  storage\n    sub  storage  {01234567-89AB-CDEF-0123-456789ABCDEF}\n"
       "      leaf  stream 4\n    inner  stream 5000\n  new  storage\n    dir  storage\n"
       "      inner  storage\n        x  stream 3\n"},
      {{"mv", "f.stg", "top", "dir/inner/x"}, 1, "cannot make the storage dir/inner in f.stg: "},
      {{"mv", "f.stg", "dir", "dir/x"}, 1, "cannot move dir in f.stg to itself or into itself"},
      {{"mv", "f.stg", "dir", "DIR/sub/x"}, 1, "cannot move dir in f.stg to itself or into it"},
      {{"mv", "f.stg", "top", "top"}, 1, "cannot move top in f.stg to itself or into itself"},
      {{"mv", "f.stg", "nothing", "x"}, 1, "cannot move nothing in f.stg: 0x80030002"},
      {{"mv", "f.stg", "nothing/y", "x"},
       1,
       "cannot open the storage nothing in f.stg: 0x80030002"},
  };
  // Read before any command runs. It serves both as the start of every case and as the bytes a
  // refused command is measured against.
  const std::string base = ReadTextFile(m_dir / "base.stg");
  for (const Case& c : cases) {
    // Each case gets a new copy, so none sees what an earlier one did and their order does not
    // matter.
    WriteTextFile(m_dir / "f.stg", base);
    const Result run = Run(c.args);
    const std::string what = c.args[0] + " " + c.args[1] + " " + c.args[2];
    EXPECT_EQ(run.status, c.status) << what << ": " << run.err;
    // The commands are silent on standard output whether they succeed or are refused.
    EXPECT_EQ(run.out, "") << what;
    // This runs after a refused command too. Its output is then not looked at, but the byte
    // comparison below comes later, so list must not alter the file either.
    const Result list = Run({"list", "f.stg"});
    if (c.status == 0) {
      EXPECT_EQ(run.err, "") << what;
      EXPECT_EQ(list.out, c.expected) << what;
      // The listing gives only names, types, sizes and class ids, so the check command has to pass
      // the file as well.
      const Result check = Run({"check", "f.stg"});
      EXPECT_EQ(check.out, "ok\n") << what << ": " << check.err;
    } else {
      EXPECT_NE(run.err.find("morvanite-stg: " + c.expected), std::string::npos)
          << what << ": " << run.err;
      // The first newline is the last character, which makes the message a single line. For an
      // empty message both sides would equal npos, so that case is caught by the search above.
      EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
      // Compared inside EXPECT_TRUE so that a failure does not print two binary files.
      EXPECT_TRUE(ReadTextFile(m_dir / "f.stg") == base) << what;
    }
  }
  // The rm of a missing file must not create it, unlike mkdir in the next test.
  EXPECT_FALSE(fs::exists(m_dir / "missing.stg"));
  // The bytes moved are the bytes that were there.
  WriteTextFile(m_dir / "f.stg", base);
  // ASSERT, since the streams read next exist only if the move was done. One is large and one
  // small, and leaf lies a storage deeper, so the whole tree has to come along.
  ASSERT_EQ(Run({"mv", "f.stg", "dir", "made/moved"}).status, 0);
  ExpectStream("f.stg", "made/moved/inner", Pattern<std::string>(5000, 1));
  ExpectStream("f.stg", "made/moved/sub/leaf", "leaf");
}

TEST_F(TreeCommandTest, MkdirMakesTheFileWhereThereIsNone) {
  const Result run = Run({"mkdir", "new.stg", "a/b"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(Run({"list", "new.stg"}).out, "/  storage\n  a  storage\n    b  storage\n");
}

TEST_F(TreeCommandTest, PutWithDashStoresStandardInput) {
  // The second string needs its length of 5, or it would end at the leading zero byte. Its CR LF
  // and 0x1A are bytes that Windows text mode would change or take for the end of input.
  const std::string cases[] = {"", std::string("\0\r\n\x1A\n", 5), Pattern<std::string>(200000, 2)};
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const std::string path = "dir/in" + std::to_string(i);
    // No step here makes new.stg beforehand, so the first put has to create the file and dir in
    // it, while later rounds find both.
    for (const char* file : {"base.stg", "new.stg"}) {
      const Result put = Run({"put", file, path, "-"}, cases[i]);
      EXPECT_EQ(put.status, 0) << file << " " << i << ": " << put.err;
      ExpectStream(file, path, cases[i]);
    }
  }
  // inner shares its storage with the streams just added and must not have changed.
  ExpectStream("base.stg", "dir/inner", Pattern<std::string>(5000, 1));
  // A host file named "-" is given as "./-".
  WriteTextFile(m_dir / "-", "dash");
  // Standard input holds other text here, so finding "dash" in the stream shows that the host file
  // was read.
  ASSERT_EQ(Run({"put", "base.stg", "dash", "./-"}, "not this").status, 0);
  ExpectStream("base.stg", "dash", "dash");
}

TEST_F(TreeCommandTest, AMoveAcrossStoragesKeepsEveryElementsMetadata) {
  {
    // The enclosing scope releases these exclusive references before the tool is run, which
    // otherwise could not open the file.
    InterfaceRef<IStorage> root;
    ASSERT_EQ(StgOpenStorage(ApiPath(m_dir / "base.stg").c_str(), nullptr, kWrite, nullptr, 0,
                             root.Address()),
              S_OK);
    InterfaceRef<IStorage> dir;
    ASSERT_EQ(root->OpenStorage(u"dir", nullptr, kWrite, nullptr, 0, dir.Address()), S_OK);
    ASSERT_EQ(dir->SetClass(kClass), S_OK);
    // The second argument is the mask of bits to set; all 32 are taken.
    ASSERT_EQ(dir->SetStateBits(0xA5A50F0F, ~DWORD{0}), S_OK);
    const FILETIME created{0x11111111, 0x01D00000};
    const FILETIME modified{0x22222222, 0x01D10000};
    for (const char16_t* name : {u"inner", u"sub"}) {
      ASSERT_EQ(dir->SetElementTimes(name, &created, nullptr, &modified), S_OK);
    }
    // The two times are swapped for dir, so its own differ from those given to its children and a
    // mix-up would show.
    ASSERT_EQ(root->SetElementTimes(u"dir", &modified, nullptr, &created), S_OK);
  }
  // Takes a snapshot of the root for nullptr, or else of the named storage, whose paths then begin
  // at that storage. EXPECT is used because ASSERT cannot return from a lambda that yields a
  // value.
  const auto metadata = [&](const char16_t* storage) {
    InterfaceRef<IStorage> root;
    EXPECT_EQ(StgOpenStorage(ApiPath(m_dir / "base.stg").c_str(), nullptr,
                             STGM_READ | STGM_SHARE_DENY_WRITE, nullptr, 0, root.Address()),
              S_OK);
    if (storage == nullptr) return Snapshot(root.Get());
    InterfaceRef<IStorage> parent;
    EXPECT_EQ(root->OpenStorage(storage, nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, nullptr, 0,
                                parent.Address()),
              S_OK);
    return Snapshot(parent.Get());
  };
  // "dir" and everything in it, by their paths from the root and from "made".
  std::vector<std::string> before = metadata(nullptr);
  // Snapshot writes a name as its character codes, each followed by a dot: d, i, r are 100, 105,
  // 114. This drops what lies outside dir, such as top.
  std::erase_if(before, [](const std::string& line) { return !line.starts_with("/100.105.114."); });
  // dir, inner, sub and leaf. The count also guards against a filter that matches nothing.
  ASSERT_EQ(before.size(), 4U);
  ASSERT_EQ(Run({"mv", "base.stg", "dir", "made/dir"}).status, 0);
  // made holds nothing but dir, so its snapshot needs no filter and must match line for line.
  EXPECT_EQ(metadata(u"made"), before);
}

TEST_F(TreeCommandTest, BadUsageOfTheTreeCommandsGivesStatusTwo) {
  // Too few or too many arguments, options the command does not have, and paths refused before the
  // file matters: empty, with an empty part, with a colon, or with a zero character. The last is
  // written as a backslash escape that reaches the tool as six characters.
  const std::vector<std::string> cases[] = {
      {"rm", "f.stg"},           {"rm", "-r", "f.stg"},         {"rm", "-x", "f.stg", "top"},
      {"rm", "f.stg", "a", "b"}, {"rm", "f.stg", ""},           {"rm", "-r", "f.stg", "a//b"},
      {"mkdir", "f.stg"},        {"mkdir", "-r", "f.stg", "a"}, {"mkdir", "f.stg", "a:b"},
      {"mv", "f.stg", "top"},    {"mv", "f.stg", "top", ""},    {"mv", "f.stg", "\\u0000", "x"},
  };
  WriteTextFile(m_dir / "f.stg", ReadTextFile(m_dir / "base.stg"));
  const std::string before = ReadTextFile(m_dir / "f.stg");
  for (const std::vector<std::string>& args : cases) {
    const Result run = Run(args);
    // Status 2 is for a wrong call; a right call that cannot be carried out gives 1, as in the
    // cases further up.
    EXPECT_EQ(run.status, 2) << args[0] << " " << args[1];
    EXPECT_NE(run.err.find("usage: morvanite-stg"), std::string::npos) << run.err;
  }
  EXPECT_TRUE(ReadTextFile(m_dir / "f.stg") == before);
}

}  // namespace
}  // namespace morvanite::testing
