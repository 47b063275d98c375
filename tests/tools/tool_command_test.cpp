// The inspection tool run as a user runs it: each command's main path, what it keeps, and its
// errors, with exit status 0 done, 1 failed, 2 bad usage.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "frame/interface_ref.h"
#include "platform/com.h"
#include "platform/own/cfb/entry.h"
#include "platform/own/cfb/header.h"
#include "tests/tools/tool_fixture.h"

namespace morvanite::testing {
namespace {

namespace fs = std::filesystem;
namespace cfb = morvanite::cfb;

TEST_F(ToolTest, PutBuildsATreeThatListShowsIndentedWithSizes) {
  Put("new.stg", "kelpdata", Pattern<std::string>(3033, 1));
  Put("new.stg", "dir/deeper/leaf", "x");
  Put("new.stg", "dir/inner", Pattern<std::string>(70000, 2));
  Put("new.stg", "\\u0005Summary", "s");
  // Empty bytes still make an element: the list must show this stream with size 0, not leave it
  // out.
  Put("new.stg", "caf\xC3\xA9", "");
  const Result list = Run({"list", "new.stg"});
  EXPECT_EQ(list.status, 0) << list.err;
  // The storage's name order: shorter names first, then unit by unit ignoring case.
  EXPECT_EQ(list.out,
            "/  storage\n"
            "  dir  storage\n"
            "    inner  stream 70000\n"
            "    deeper  storage\n"
            "      leaf  stream 1\n"
            "  caf\xC3\xA9  stream 0\n"
            "  \\u0005Summary  stream 1\n"
            "  kelpdata  stream 3033\n");
  EXPECT_EQ(list.err, "");
}

// The tree is made through the storage API because the test needs SetClass on some storages and
// not on others. The list must show an id on the root and on "classed", and nothing after "plain",
// which was given none.
TEST_F(ToolTest, ListShowsTheClassIdsOfStorages) {
  constexpr DWORD kWrite = STGM_READWRITE | STGM_SHARE_EXCLUSIVE;
  // The first three fields are numbers, printed with the highest digit first; the last eight bytes
  // are printed in array order, two before the final dash and six after it.
  constexpr CLSID kClass = {
      0x01234567, 0x89AB, 0xCDEF, {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}};
  {
    // The references live in this inner block so that all are released, and the exclusively opened
    // file is closed, before the tool opens it in its own process. The mode has no
    // STGM_TRANSACTED, so the changes do not wait for a Commit.
    InterfaceRef<IStorage> root;
    ASSERT_EQ(StgCreateDocfile(ApiPath(m_dir / "class.stg").c_str(), kWrite | STGM_CREATE, 0,
                               root.Address()),
              S_OK);
    ASSERT_EQ(root->SetClass(kClass), S_OK);
    InterfaceRef<IStorage> classed;
    ASSERT_EQ(root->CreateStorage(u"classed", kWrite, 0, 0, classed.Address()), S_OK);
    ASSERT_EQ(classed->SetClass(kClass), S_OK);
    InterfaceRef<IStorage> plain;
    ASSERT_EQ(root->CreateStorage(u"plain", kWrite, 0, 0, plain.Address()), S_OK);
  }
  const Result list = Run({"list", "class.stg"});
  EXPECT_EQ(list.status, 0) << list.err;
  // Creation order does not matter: "plain" has 5 units and "classed" 7, so "plain" is listed
  // first although it was made last.
  EXPECT_EQ(list.out,
            "/  storage  {01234567-89AB-CDEF-0123-456789ABCDEF}\n"
            "  plain  storage\n"
            "  classed  storage  {01234567-89AB-CDEF-0123-456789ABCDEF}\n");
}

// Indenting each line by two spaces a level would cost 2 * (1 + ... + 5001), about 25 million
// bytes, for this chain. The list therefore indents by spaces down to level 16 and from level 17
// on writes the level as a number, which keeps a line's length nearly independent of its depth.
TEST_F(ToolTest, ADeepTreeListsInOutputLinearInItsElements) {
  constexpr int kDepth = 5000;
  constexpr DWORD kWrite = STGM_READWRITE | STGM_SHARE_EXCLUSIVE;
  {
    InterfaceRef<IStorage> root;
    ASSERT_EQ(StgCreateDocfile(ApiPath(m_dir / "deep.stg").c_str(), kWrite | STGM_CREATE, 0,
                               root.Address()),
              S_OK);
    // Each round makes "d" inside the current storage and steps into it, so after the loop level
    // is the storage at depth 5000, and the leaf created in it lies at depth 5001.
    InterfaceRef<IStorage> level = root;
    for (int depth = 1; depth <= kDepth; ++depth) {
      InterfaceRef<IStorage> inner;
      ASSERT_EQ(level->CreateStorage(u"d", kWrite, 0, 0, inner.Address()), S_OK) << depth;
      level = inner;
    }
    InterfaceRef<IStream> leaf;
    ASSERT_EQ(level->CreateStream(u"leaf", kWrite, 0, 0, leaf.Address()), S_OK);
    ASSERT_EQ(leaf->Write("abc", 3, nullptr), S_OK);
  }
  std::string expected = "/  storage\n";
  // Rebuilds the listing by the same rule: depth 16 gives 32 spaces, depth 17 gives "17 ". The
  // loop runs one past kDepth because the last line is the leaf's.
  for (int depth = 1; depth <= kDepth + 1; ++depth) {
    const std::string lead = depth <= 16 ? std::string(2 * static_cast<std::size_t>(depth), ' ')
                                         : std::to_string(depth) + " ";
    expected += lead + (depth <= kDepth ? "d  storage\n" : "leaf  stream 3\n");
  }
  const Result list = Run({"list", "deep.stg"});
  EXPECT_EQ(list.status, 0) << list.err;
  // The tree has kDepth + 2 elements: the root, 5000 storages and the leaf. At 20 bytes each the
  // bound is 100040, far below what full indentation would take; the few long lines near level 16
  // are made up for by the short ones.
  EXPECT_LT(list.out.size(), std::size_t{20} * (kDepth + 2));
  // Compared inside EXPECT_TRUE, with only the first 1000 bytes shown, so that a failure does not
  // print both listings of thousands of lines.
  EXPECT_TRUE(list.out == expected) << list.out.substr(0, 1000);
}

// Two names that could be mistaken for a line's lead: one starts with a space, as an indent does,
// and "17 x" looks like a numbered level. The second needs no escape, because a numbered lead
// starts at the first column while this name, at depth 3, follows six spaces.
TEST_F(ToolTest, ListShowsEveryDepthUnambiguously) {
  Put("levels.stg", " spaced", "1");
  Put("levels.stg", "a/ spaced/17 x", "22");
  const Result list = Run({"list", "levels.stg"});
  EXPECT_EQ(list.status, 0) << list.err;
  // A name's leading space is escaped, so it never reads as one more level.
  EXPECT_EQ(list.out,
            "/  storage\n"
            "  a  storage\n"
            "    \\u0020spaced  storage\n"
            "      17 x  stream 2\n"
            "  \\u0020spaced  stream 1\n");
  // The stream was put under a plain leading space and is read here by the escaped spelling from
  // the list, so a name copied out of the listing finds its element.
  ExpectStream("levels.stg", "\\u0020spaced", "1");
}

// This process keeps the file open exclusively while the tool, run as a process of its own, tries
// to open it. Either of two result codes is accepted, since the refusal may come as a sharing or
// as a lock violation.
TEST_F(ToolTest, AFileHeldForWritingByAnotherProcessIsRefused) {
  Put("held.stg", "s", "bytes");
  InterfaceRef<IStorage> held;
  ASSERT_EQ(StgOpenStorage(ApiPath(m_dir / "held.stg").c_str(), nullptr,
                           STGM_READWRITE | STGM_SHARE_EXCLUSIVE, nullptr, 0, held.Address()),
            S_OK);
  // The host file has to exist, or the put could fail for want of it and not because the compound
  // file is held.
  WriteTextFile(m_dir / "host", "new");
  const std::vector<std::string> cases[] = {
      {"list", "held.stg"}, {"cat", "held.stg", "s"}, {"put", "held.stg", "s", "host"}};
  for (const std::vector<std::string>& args : cases) {
    const Result run = Run(args);
    EXPECT_EQ(run.status, 1) << args[0];
    EXPECT_TRUE(run.err.find("STG_E_SHAREVIOLATION") != std::string::npos ||
                run.err.find("STG_E_LOCKVIOLATION") != std::string::npos)
        << args[0] << ": " << run.err;
  }
  // Run apart from the loop because only its status is compared, not a result code in its message.
  const Result check = Run({"check", "held.stg"});
  EXPECT_EQ(check.status, 1);
  // The hold must end before the stream can be read back. Finding the old bytes then shows that
  // the refused put wrote nothing.
  held.Reset();
  ExpectStream("held.stg", "s", "bytes");
}

TEST_F(ToolTest, CatGivesTheStreamsBytesExactly) {
  // 4095 and 4096 lie on either side of the format's mini-stream cutoff, and 2^20 + 3 ends partway
  // through a sector. The second case gives its length, 5, because a string built from the literal
  // alone would stop at the leading null and be empty; it also shows that line ends are not
  // translated.
  const std::string cases[] = {"", std::string("\0\n\r\n\0", 5), Pattern<std::string>(4095, 3),
                               Pattern<std::string>(4096, 4),
                               Pattern<std::string>((1 << 20) + 3, 5)};
  // All the streams are written before any is read, so a put that disturbed an earlier stream of
  // the same file would show in the second loop.
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    Put("cat.stg", "s" + std::to_string(i), cases[i]);
  }
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    ExpectStream("cat.stg", "s" + std::to_string(i), cases[i]);
  }
  ExpectStream((m_dir / "cat.stg").string(), "/s1", cases[1]);  // absolute paths alike
}

// Streams shorter than 4096 bytes are stored in the mini stream and longer ones in sectors of
// their own, so a replacement across that size moves the data from one kind of storage to the
// other. Here a goes 100, 10000, 10 and b goes 9000, 50. After a change to one the other is read
// back too, and the closing check looks at the structure as a whole.
TEST_F(ToolTest, PutReplacesOnlyItsStreamAcrossTheCutoff) {
  Put("edit.stg", "a", Pattern<std::string>(100, 6));
  Put("edit.stg", "sub/b", Pattern<std::string>(9000, 7));
  // a grows past the cutoff, b falls below it, then a falls back again.
  const std::string sizes[] = {Pattern<std::string>(10000, 8), Pattern<std::string>(10, 9)};
  Put("edit.stg", "a", sizes[0]);
  Put("edit.stg", "sub/b", Pattern<std::string>(50, 10));
  ExpectStream("edit.stg", "a", sizes[0]);
  Put("edit.stg", "a", sizes[1]);
  ExpectStream("edit.stg", "a", sizes[1]);
  ExpectStream("edit.stg", "sub/b", Pattern<std::string>(50, 10));
  const Result check = Run({"check", "edit.stg"});
  EXPECT_EQ(check.status, 0) << check.err;
  EXPECT_EQ(check.out, "ok\n");
}

TEST_F(ToolTest, PutNeverReplacesAnElementThatHasItsTemporaryName) {
  // The names a put writes its new stream under first, taken by elements of the file's own.
  Put("names.stg", "~morvanite-stg put 0", "mine");
  Put("names.stg", "dir/~morvanite-stg put 0", "mine too");
  Put("names.stg", "dir/~morvanite-stg put 1", "and mine");
  // In "dir" the names ending in 0 and 1 are both taken, so this put has to pass over them to a
  // free name for its new stream.
  Put("names.stg", "dir/x", "new");
  // Here the target itself has the first temporary name, so the put must replace that element on
  // purpose while still not writing its unfinished stream over it.
  Put("names.stg", "~morvanite-stg put 0", "replaced");
  ExpectStream("names.stg", "~morvanite-stg put 0", "replaced");
  ExpectStream("names.stg", "dir/~morvanite-stg put 0", "mine too");
  ExpectStream("names.stg", "dir/~morvanite-stg put 1", "and mine");
  ExpectStream("names.stg", "dir/x", "new");
  // The exact listing also shows that no temporary stream is left behind: "dir" holds just its
  // three elements and the root its two.
  const Result list = Run({"list", "names.stg"});
  EXPECT_EQ(list.out,
            "/  storage\n"
            "  dir  storage\n"
            "    x  stream 3\n"
            "    ~morvanite-stg put 0  stream 8\n"
            "    ~morvanite-stg put 1  stream 8\n"
            "  ~morvanite-stg put 0  stream 8\n");
}

// A put replaces streams only. Replacing "dir" would drop everything inside it, and the path
// "top/x" needs a storage where a stream already has the name. Both must fail with the old
// contents still readable.
TEST_F(ToolTest, PutRefusesToReplaceAStorageOrPassThroughAStream) {
  Put("keep.stg", "dir/inner", "kept");
  Put("keep.stg", "top", "top");
  WriteTextFile(m_dir / "host", "new");
  const Result over_storage = Run({"put", "keep.stg", "dir", "host"});
  EXPECT_EQ(over_storage.status, 1);
  EXPECT_NE(over_storage.err.find("is a storage"), std::string::npos) << over_storage.err;
  const Result through_stream = Run({"put", "keep.stg", "top/x", "host"});
  EXPECT_EQ(through_stream.status, 1);
  EXPECT_NE(through_stream.err.find("0x80030050 STG_E_FILEALREADYEXISTS"), std::string::npos)
      << through_stream.err;
  ExpectStream("keep.stg", "dir/inner", "kept");
  ExpectStream("keep.stg", "top", "top");
}

// The host is looked at before the compound file is created, so a mistyped host name leaves no
// empty file behind.
TEST_F(ToolTest, PutOfAMissingHostFileCreatesNothing) {
  const Result put = Run({"put", "none.stg", "s", "no-such-host-file"});
  EXPECT_EQ(put.status, 1);
  EXPECT_NE(put.err.find("no-such-host-file"), std::string::npos) << put.err;
  EXPECT_FALSE(fs::exists(m_dir / "none.stg"));
}

TEST_F(ToolTest, AHostThatIsNoFileOrIsTheCompoundFileItselfIsRefusedBeforeTheFileIsTouched) {
  Put("f.stg", "important", Pattern<std::string>(5000, 13));
  const std::string before = ReadTextFile(m_dir / "f.stg");
  fs::create_directory(m_dir / "folder");
  // A blocking open of a FIFO for reading waits until some process opens it for writing. None does
  // here, so a put that simply opened its host would hang the test.
  ASSERT_EQ(mkfifo((m_dir / "fifo").c_str(), 0600), 0);
  fs::create_hard_link(m_dir / "f.stg", m_dir / "linked.stg");
  fs::create_symlink(m_dir / "f.stg", m_dir / "symlinked.stg");
  struct Case {
    std::string host;
    std::string message;
    bool a_file;  // one that a put into another compound file takes
  };
  // The same-file cases reach f.stg by its relative name, its absolute path, a hard link and a
  // symbolic link, so comparing path strings would not be enough to catch them all. The messages
  // quote the host as it was typed.
  const Case cases[] = {
      {"folder", "cannot put folder: it is a directory, not a regular file", false},
      {(m_dir / "folder").string() + "/", "it is a directory, not a regular file", false},
      {"fifo", "cannot put fifo: it is a FIFO, not a regular file", false},
      {"f.stg", "cannot put f.stg into f.stg: they are the same file", true},
      {(m_dir / "f.stg").string(), "into f.stg: they are the same file", true},
      {"linked.stg", "cannot put linked.stg into f.stg: they are the same file", true},
      {"symlinked.stg", "cannot put symlinked.stg into f.stg: they are the same file", true},
      {"missing", "cannot open missing: ", false},
  };
  for (const Case& c : cases) {
    // The refusal must not depend on the target: an element to replace, a new one, and one whose
    // storage would have to be made first.
    for (const char* path : {"important", "new", "new/deeper"}) {
      const Result put = Run({"put", "f.stg", path, c.host});
      EXPECT_EQ(put.status, 1) << c.host << " as " << path;
      EXPECT_NE(put.err.find(c.message), std::string::npos) << c.message << " in " << put.err;
      // The first newline must be the last character, so the message is one line. An empty message
      // would also satisfy this, as both sides would wrap to npos; the search for c.message just
      // above rules that out.
      EXPECT_EQ(put.err.find('\n'), put.err.size() - 1) << put.err;
      EXPECT_TRUE(ReadTextFile(m_dir / "f.stg") == before) << c.host << " as " << path;
    }
    // These hosts are ordinary files, wrong only as input to themselves, so a put of them into
    // another compound file would rightly succeed.
    if (c.a_file) continue;
    // Nor is a file made for it.
    const Result put = Run({"put", "none.stg", "s", c.host});
    EXPECT_EQ(put.status, 1) << c.host;
    EXPECT_FALSE(fs::exists(m_dir / "none.stg")) << c.host;
  }
  ExpectStream("f.stg", "important", Pattern<std::string>(5000, 13));
}

// Standard input is refused as a host file is: the compound file itself, by any name, and a
// directory; and a closed one is no empty input. A pipe is what "-" is for.
TEST_F(ToolTest, StandardInputThatIsClosedADirectoryOrTheCompoundFileItselfIsRefused) {
  Put("f.stg", "important", Pattern<std::string>(5000, 13));
  const std::string before = ReadTextFile(m_dir / "f.stg");
  fs::create_directory(m_dir / "folder");
  fs::create_hard_link(m_dir / "f.stg", m_dir / "linked.stg");
  // Runs "put FILE PATH -" with standard input given by the shell: a redirect, or a pipe.
  const auto put = [this](const std::string& file, const std::string& path,
                          const std::string& input, const std::string& piped_from = "") {
    // In the shell a pipeline binds tighter than "&&", so the cd takes effect for both ends of
    // "printf piped | tool". The prefix assignment applies to the tool alone, and the pipeline's
    // status is that of its last command, the tool.
    const std::string command = "cd " + Quote(m_dir.string()) + " && " + piped_from +
                                " MORVANITE_PREFIX=" + Quote((m_dir / "prefix").string()) + " " +
                                Quote(MORVANITE_TOOL) + " put " + Quote(file) + " " + Quote(path) +
                                " - " + input + " 2> " + Quote((m_dir / "err").string());
    // The status from std::system is in the form of waitpid's, hence the macros; -1 stands for a
    // shell that did not exit normally. The tool's standard output is not captured, so the
    // result's out is left empty.
    const int status = std::system(command.c_str());
    return Result{WIFEXITED(status) ? WEXITSTATUS(status) : -1, "", ReadTextFile(m_dir / "err")};
  };
  struct Case {
    std::string input;
    std::string message;
    bool a_file;  // one that a put into another compound file takes
  };
  // "<>" opens the file for reading and writing, and "<&-" closes descriptor 0. A closed
  // descriptor makes a read fail rather than report an end, and the next file a process opens
  // would take the free number 0, so it must not pass for an empty input.
  const Case cases[] = {
      {"< f.stg", "cannot put standard input into f.stg: they are the same file", true},
      {"< linked.stg", "cannot put standard input into f.stg: they are the same file", true},
      {"<> f.stg", "cannot put standard input into f.stg: they are the same file", true},
      {"< folder", "cannot put standard input: it is a directory", false},
      {"<&-", "cannot read standard input: it is closed", false},
  };
  for (const Case& c : cases) {
    for (const char* path : {"important", "new", "new/deeper"}) {
      const Result run = put("f.stg", path, c.input);
      EXPECT_EQ(run.status, 1) << c.input << " as " << path;
      EXPECT_NE(run.err.find(c.message), std::string::npos) << c.message << " in " << run.err;
      EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
      EXPECT_TRUE(ReadTextFile(m_dir / "f.stg") == before) << c.input << " as " << path;
    }
    const Result other = put("other.stg", "s", c.input);
    // The same redirects are good input for a different compound file: other.stg then holds all of
    // f.stg's bytes as one stream. It is removed afterwards so that the next case starts with no
    // file there.
    if (c.a_file) {
      EXPECT_EQ(other.status, 0) << c.input << ": " << other.err;
      ExpectStream("other.stg", "s", before);
      fs::remove(m_dir / "other.stg");
      continue;
    }
    EXPECT_EQ(other.status, 1) << c.input;
    EXPECT_FALSE(fs::exists(m_dir / "other.stg")) << c.input;
  }
  ExpectStream("f.stg", "important", Pattern<std::string>(5000, 13));
  const Result piped = put("f.stg", "piped", "", "printf piped |");
  EXPECT_EQ(piped.status, 0) << piped.err;
  ExpectStream("f.stg", "piped", "piped");
}

// Eight processes find no raced.stg and each tries to create it. One can win; the others have to
// put their stream into the file that appeared meanwhile. Sizes and seeds differ with i, so a lost
// or exchanged stream is noticed.
TEST_F(ToolTest, PutsRacingToCreateAFileAllLandInIt) {
  constexpr int kPuts = 8;
  for (int i = 0; i < kPuts; ++i) {
    WriteTextFile(m_dir / ("host" + std::to_string(i)), Pattern<std::string>(300000 + i, 20 + i));
  }
  // Every put starts at once: each child waits for the end of a pipe that the parent closes
  // once all are forked.
  int gate[2];
  ASSERT_EQ(pipe(gate), 0);
  std::vector<pid_t> children;
  for (int i = 0; i < kPuts; ++i) {
    const std::string n = std::to_string(i);
    const std::string stream = "s" + n;
    const std::string host = "host" + n;
    const std::string err = (m_dir / ("err" + n)).string();
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // A read from a pipe reports its end only when every copy of the write end is closed. A
      // child that kept the copy it inherited would hold the gate shut for itself and for the
      // others.
      close(gate[1]);
      char byte = 0;
      // A read result of 0 is the opened gate. The steps after it set what the tool needs, and as
      // one chain they stop at the first failure, in which case the tool is not started.
      const bool opened = read(gate[0], &byte, 1) == 0 && chdir(m_dir.c_str()) == 0 &&
                          setenv("MORVANITE_PREFIX", (m_dir / "prefix").c_str(), 1) == 0 &&
                          freopen(err.c_str(), "w", stderr) != nullptr;
      if (opened) {
        execl(MORVANITE_TOOL, MORVANITE_TOOL, "put", "raced.stg", stream.c_str(), host.c_str(),
              static_cast<char*>(nullptr));
      }
      // Reached only if the setup or execl failed, as a successful execl does not return. _exit
      // skips the exit handlers and the flushing of stdio buffers copied from the parent; 127
      // makes the parent's status check fail.
      _exit(127);
    }
    children.push_back(child);
  }
  // Closing the parent's write end releases the children. It must come before the waits below, or
  // parent and children would wait for each other.
  close(gate[0]);
  close(gate[1]);
  for (int i = 0; i < kPuts; ++i) {
    int status = 0;
    ASSERT_EQ(waitpid(children[i], &status, 0), children[i]);
    const std::string n = std::to_string(i);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "put " << i << ": " << ReadTextFile(m_dir / ("err" + n));
  }
  for (int i = 0; i < kPuts; ++i) {
    ExpectStream("raced.stg", "s" + std::to_string(i), Pattern<std::string>(300000 + i, 20 + i));
  }
  // Nothing is left beside it.
  for (const fs::directory_entry& entry : fs::directory_iterator(m_dir)) {
    // The dot at the end of the pattern matters: raced.stg itself does not match, while a file
    // built beside it under a longer name such as "raced.stg.put-..." does.
    EXPECT_EQ(entry.path().filename().string().find("raced.stg."), std::string::npos)
        << entry.path();
  }
  const Result check = Run({"check", "raced.stg"});
  EXPECT_EQ(check.out, "ok\n") << check.err;
}

// Runs once with no f.stg and once with one, since a put that creates the file and a put that
// changes it must both clean up. A leftover counts only if its name is the file's own plus ".put-"
// and eight hex digits, it is a compound file, and nobody holds it.
TEST_F(ToolTest, APutRemovesTheNewFilesOfKilledPutsBesideItsFileAndNothingElse) {
  // What a put killed while building its new file leaves: that file, whole, held by nobody;
  // or, killed just after linking it into place, a second name of the file itself.
  const auto make = [&](const std::string& name) {
    // The reference ends with the lambda, so the file is left whole and unheld, as by a process
    // that is gone. The mode lacks STGM_CREATE, so making a file that already exists fails.
    InterfaceRef<IStorage> made;
    ASSERT_EQ(StgCreateDocfile(ApiPath(m_dir / name).c_str(), STGM_READWRITE | STGM_SHARE_EXCLUSIVE,
                               0, made.Address()),
              S_OK);
  };
  for (const bool exists : {false, true}) {
    fs::remove(m_dir / "f.stg");
    if (exists) {
      Put("f.stg", "kept", "old");
      // Removing this second name must cost nothing: the contents stay reachable as f.stg, which
      // the later read of "kept" confirms. It is made only in the round where the file exists.
      fs::create_hard_link(m_dir / "f.stg", m_dir / "f.stg.put-0000a11e");
    }
    make("f.stg.put-0badf00d");
    // A live put's new file is held; files of other names, or not compound files, are not ours.
    make("f.stg.put-1234abcd");
    InterfaceRef<IStorage> live;
    ASSERT_EQ(StgOpenStorage(ApiPath(m_dir / "f.stg.put-1234abcd").c_str(), nullptr,
                             STGM_READWRITE | STGM_SHARE_EXCLUSIVE, nullptr, 0, live.Address()),
              S_OK);
    // Each name misses one condition: the first is held by live, the second has nine digits, the
    // third belongs to g.stg, and the fourth is made below as plain text.
    const std::vector<std::string> others = {"f.stg.put-1234abcd", "f.stg.put-0badf00d0",
                                             "g.stg.put-0badf00d", "f.stg.put-cafebabe"};
    make(others[1]);
    make(others[2]);
    WriteTextFile(m_dir / others[3], "not a compound file");

    Put("f.stg", "s", "new");
    EXPECT_FALSE(fs::exists(m_dir / "f.stg.put-0badf00d")) << exists;
    EXPECT_FALSE(fs::exists(m_dir / "f.stg.put-0000a11e")) << exists;
    for (const std::string& other : others) EXPECT_TRUE(fs::exists(m_dir / other)) << other;
    ExpectStream("f.stg", "s", "new");
    if (exists) ExpectStream("f.stg", "kept", "old");
    // Released and removed so that the next round can make the same names again, which would fail
    // if they were still there.
    live.Reset();
    for (const std::string& other : others) fs::remove(m_dir / other);
  }
}

// The first bytes of a sound file with one change, for the damaged cases.
std::string Damaged(std::string file, std::size_t offset, std::uint32_t value) {
  // Stores value lowest byte first, the format's byte order: 0x0007003E becomes 3E 00 07 00. The
  // four bytes from offset must lie within the file; it was passed by value, so the caller's copy
  // stays sound.
  for (int i = 0; i < 4; ++i) file[offset + i] = static_cast<char>(value >> (8 * i));
  return file;
}

std::uint32_t Le32(const std::string& file, std::size_t offset) {
  std::uint32_t value = 0;
  // Reads back from the highest byte down, so 02 00 00 00 gives 2. The cast to an unsigned byte is
  // needed because a plain char may be signed, and a byte of 0x80 or more would then fill the
  // upper bits with ones.
  for (int i = 3; i >= 0; --i) value = value << 8 | static_cast<std::uint8_t>(file[offset + i]);
  return value;
}

TEST_F(ToolTest, CheckGivesOneLineForEachKindOfDamage) {
  Put("good.stg", "big", Pattern<std::string>(20000, 11));
  Put("good.stg", "small", Pattern<std::string>(100, 12));
  const std::string good = ReadTextFile(m_dir / "good.stg");
  ASSERT_GE(good.size(), 1024U);
  // The tool writes v3 files: 512-byte sectors.
  const std::size_t fat_sector = Le32(good, cfb::HeaderDifatAt(0));  // the first FAT sector
  const std::uint32_t dir_sector = Le32(good, cfb::kHeaderFirstDirectorySector.at);
  // The header takes up the first 512 bytes, so sector n starts at (n + 1) * 512: sector 0 at 512,
  // sector 2 at 1536.
  const std::size_t fat = (fat_sector + 1) * cfb::kV3SectorSize;
  const std::size_t entries = (std::size_t{dir_sector} + 1) * cfb::kV3SectorSize;
  struct Case {
    const char* what;
    std::string bytes;
  };
  // Each damaged case changes one thing in the sound file. The loop makes the directory sector's
  // FAT entry name that same sector. The root is the first directory entry, so its child field is
  // at entries plus the field's offset; the stream size is changed in the entry after it, one
  // kEntrySize further on.
  const Case cases[] = {
      {"text", "not a compound file at all\n"},
      {"empty", ""},
      {"truncated header", good.substr(0, 300)},
      {"bad signature", Damaged(good, 0, 0x12345678)},
      // The four bytes from the minor version: minor 0x003E, major 7.
      {"bad major version", Damaged(good, cfb::kHeaderMinorVersion.at, 0x0007003E)},
      {"directory chain loops", Damaged(good, fat + cfb::SectorNumberAt(dir_sector), dir_sector)},
      {"directory sector past the end",
       Damaged(good, cfb::kHeaderFirstDirectorySector.at, 0x00FFFFF0)},
      {"root's child past the entries", Damaged(good, entries + cfb::kEntryChild.at, 5000)},
      {"stream size past its chain",
       Damaged(good, entries + cfb::kEntrySize + cfb::kEntryStreamSize.at, 0x7FFFFFF0)},
  };
  for (const Case& c : cases) {
    WriteTextFile(m_dir / "bad.stg", c.bytes);
    const Result check = Run({"check", "bad.stg"});
    EXPECT_EQ(check.status, 1) << c.what;
    EXPECT_EQ(check.out, "") << c.what;
    // Must come before the one-line test: for an empty message find gives npos and size() - 1
    // wraps to the same value, so that test would pass.
    ASSERT_FALSE(check.err.empty()) << c.what;
    EXPECT_EQ(check.err.find('\n'), check.err.size() - 1) << c.what << ": " << check.err;
    EXPECT_NE(check.err.find("bad.stg"), std::string::npos) << c.what << ": " << check.err;
  }
  // The unchanged file still passes, so the failures above come from the single changes and not
  // from how the file was made.
  const Result sound = Run({"check", "good.stg"});
  EXPECT_EQ(sound.status, 0) << sound.err;
  EXPECT_EQ(sound.out, "ok\n");
}

TEST_F(ToolTest, FailuresGiveTheResultCodeAndStatusOne) {
  Put("f.stg", "dir/inner", "x");
  Put("f.stg", "top", "y");
  WriteTextFile(m_dir / "text.txt", "hello");
  // The host exists, so the failing puts below fail because of the compound file's path or
  // contents.
  WriteTextFile(m_dir / "host", "z");
  struct Case {
    std::vector<std::string> args;
    const char* code;
  };
  // A file that is no compound file gives STG_E_FILEALREADYEXISTS, for reading as for writing.
  // Asking cat for "dir" gives "not found", since there is no stream of that name, only a storage.
  const Case cases[] = {
      {{"list", "missing.stg"}, "0x80030002 STG_E_FILENOTFOUND"},
      {{"list", "no-dir/missing.stg"}, "0x80030003 STG_E_PATHNOTFOUND"},
      {{"cat", "text.txt", "x"}, "0x80030050 STG_E_FILEALREADYEXISTS"},
      {{"cat", "f.stg", "nothing"}, "0x80030002 STG_E_FILENOTFOUND"},
      {{"cat", "f.stg", "dir"}, "0x80030002 STG_E_FILENOTFOUND"},
      {{"cat", "f.stg", "nothing/inner"}, "0x80030002 STG_E_FILENOTFOUND"},
      {{"put", "no-dir/new.stg", "s", "host"}, "0x80030003 STG_E_PATHNOTFOUND"},
      {{"put", "text.txt", "s", "host"}, "0x80030050 STG_E_FILEALREADYEXISTS"},
  };
  for (const Case& c : cases) {
    const Result run = Run(c.args);
    EXPECT_EQ(run.status, 1) << c.args[0] << " " << c.args[1] << ": " << run.err;
    EXPECT_NE(run.err.find(c.code), std::string::npos) << c.code << ": " << run.err;
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
  }
  EXPECT_EQ(ReadTextFile(m_dir / "text.txt"), "hello");  // refused, not replaced
  ExpectStream("f.stg", "dir/inner", "x");
}

TEST_F(ToolTest, AnOutputThatCannotBeWrittenFailsTheCommand) {
  Put("f.stg", "s", Pattern<std::string>(10000, 3));
  const std::vector<std::string> cases[] = {
      {"list", "f.stg"}, {"cat", "f.stg", "s"}, {"check", "f.stg"}};
  for (const std::vector<std::string>& args : cases) {
    std::string command = "cd " + Quote(m_dir.string()) + " && " + Quote(MORVANITE_TOOL);
    for (const std::string& arg : args) command += " " + Quote(arg);
    // Writes to /dev/full fail for lack of space. Short output such as the "ok" of check may sit
    // in a buffer until it is flushed, so the command has to notice a failure that shows only at
    // the end. Errors go to a separate file and can still be read.
    command += " > /dev/full 2> " + Quote((m_dir / "err").string());
    const int status = std::system(command.c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << args[0];
    const std::string err = ReadTextFile(m_dir / "err");
    EXPECT_NE(err.find("morvanite-stg: cannot write"), std::string::npos) << args[0] << ": " << err;
  }
}

// Such names are refused while the path is parsed, which makes them bad usage (2) and not a failed
// operation (1), whether the command reads or writes.
TEST_F(ToolTest, NamesTheFormatCannotStoreAreBadUsageForEveryCommand) {
  Put("names.stg", "x", "kept");
  Put("names.stg", "dir/x", "kept too");
  const std::string before = ReadTextFile(m_dir / "names.stg");
  WriteTextFile(m_dir / "host", "new");
  const std::string smiles = "\xF0\x9F\x98\x80";  // two units each
  std::string sixteen_smiles;
  // Sixteen characters of two units each make 32 units, one over the limit of 31, although there
  // are only 16 characters; the limit counts neither characters nor the 64 bytes.
  for (int i = 0; i < 16; ++i) sixteen_smiles += smiles;
  struct Case {
    std::string path;
    std::string why;
  };
  const Case cases[] = {
      // The API takes null-terminated names: these would reach it as "x" and "dir/x".
      {"x\\u0000whatever", "the name \"x\\u0000whatever\" holds \\u0000, which no name may"},
      {"dir/x\\u0000", "the name \"x\\u0000\" holds \\u0000"},
      {"\\u0000", "the name \"\\u0000\" holds \\u0000"},
      {"dir/a:b", "the name \"a:b\" holds :"},
      {"a!", "the name \"a!\" holds !"},
      {"a\\u002Fb/c", "the name \"a\\u002Fb\" holds \\u002F"},
      {"a\\u005Cb", "the name \"a\\u005Cb\" holds \\u005C"},
      {std::string(32, 'n'), "has 32 UTF-16 units, more than 31"},
      {"dir/" + sixteen_smiles, "the name \"" + sixteen_smiles + "\" has 32 UTF-16 units"},
      {"a//b", "a name is empty"},
      {"dir/", "a name is empty"},
  };
  for (const Case& c : cases) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"cat", "names.stg", c.path},
          {"put", "names.stg", c.path, "host"}}) {
      const Result run = Run(args);
      EXPECT_EQ(run.status, 2) << args[0] << " " << c.path << ": " << run.err;
      EXPECT_NE(run.err.find("not an element path: \"" + c.path + "\": "), std::string::npos)
          << run.err;
      EXPECT_NE(run.err.find(c.why), std::string::npos) << c.why << " in " << run.err;
      EXPECT_EQ(run.out, "");
    }
  }
  EXPECT_TRUE(ReadTextFile(m_dir / "names.stg") == before);
  ExpectStream("names.stg", "x", "kept");
  ExpectStream("names.stg", "dir/x", "kept too");
  // The longest names the format holds pass.
  Put("names.stg", std::string(31, 'n'), "long");
  // Fifteen four-byte characters are 60 bytes and 30 units; the "n" brings the name to exactly 31.
  Put("names.stg", "dir/" + sixteen_smiles.substr(0, std::size_t{15} * 4) + "n", "long too");
  ExpectStream("names.stg", std::string(31, 'n'), "long");
}

TEST_F(ToolTest, BadUsageGivesTheUsageTextAndStatusTwo) {
  // Covers a missing or unknown command, too few and too many arguments, empty ones, and paths
  // that do not parse: an empty name, an unknown escape and a byte that is not UTF-8.
  const std::vector<std::string> cases[] = {
      {},
      {"frobnicate", "f.stg"},
      {"list"},
      {"list", "f.stg", "extra"},
      {"cat", "f.stg"},
      {"put", "f.stg", "s"},
      {"list", ""},
      {"cat", "f.stg", ""},
      {"cat", "f.stg", "a//b"},
      {"cat", "f.stg", "bad\\escape"},
      {"cat", "f.stg", "\xFF"},
  };
  for (const std::vector<std::string>& args : cases) {
    const Result run = Run(args);
    EXPECT_EQ(run.status, 2) << (args.empty() ? "" : args[0]);
    EXPECT_NE(run.err.find("usage: morvanite-stg"), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");
  }
  EXPECT_FALSE(fs::exists(m_dir / "f.stg"));
  // Help that was asked for is no error: it goes to standard output with status 0, while the same
  // kind of text after bad usage goes to standard error.
  const Result help = Run({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("put FILE PATH HOSTFILE"), std::string::npos);
}

// What a message quotes comes from outside (a path, a name in the file): its control characters
// reach standard error escaped, so they cannot drive the user's terminal.
TEST_F(ToolTest, MessagesQuoteControlCharactersEscaped) {
  Put("f.stg", "s", "x");
  const std::vector<std::string> calls[] = {
      {"stat", "f.stg", "x\x1B[2J//"},
      {"cat", "missing\x1B]0;title\x07.stg", "s"},
      {"cat", "f.stg", "no\x1B[2Jthere"},
  };
  for (const std::vector<std::string>& args : calls) {
    const Result run = Run(args);
    EXPECT_NE(run.status, 0) << args[1];
    EXPECT_EQ(run.err.find('\x1B'), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find('\x07'), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("\\u001B"), std::string::npos) << run.err;
  }
}

}  // namespace
}  // namespace morvanite::testing
