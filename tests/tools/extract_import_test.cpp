// extract then import gives back a file with the same elements, bytes and metadata, whatever the
// names; both refuse what would write outside the directory or read what is not the tree, and
// a failed import leaves no file. Their progress shows on a terminal only.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "frame/interface_ref.h"
#include "platform/com.h"
#include "tests/tools/tool_fixture.h"
#include "tools/commands.h"
#include "tools/directory_chain.h"
#include "tools/host_path.h"
#include "tools/new_host_file.h"
#include "tools/progress.h"

namespace morvanite::testing {
namespace {

namespace fs = std::filesystem;

constexpr DWORD kWrite = STGM_READWRITE | STGM_SHARE_EXCLUSIVE;

// Names a host file system cannot hold as they are, or would read as something else.
const std::u16string kAwkwardNames[] = {
    u".",
    u"..",
    u"...",
    u"end.",
    u"end ",
    u" start",
    u"%",
    u"%0041",
    u"%manifest",
    u"a*b?c",
    u"<\"|>",
    u"\u0001ctl",
    u"tab\tname",
    u"del\u007F",
    u"\xD800lone",
    u"\U0001F600",
    u"caf\u00E9",
    u"CON",
    u"0123456789012345678901234567890",
};

class ExtractImportTest : public ToolTest {
 protected:
  // Every awkward name as a stream at the root and as a storage holding a stream, with distinct
  // class ids, state bits and times throughout; streams across the mini-stream cutoff.
  void MakeAwkwardFile(const fs::path& file) const {
    InterfaceRef<IStorage> root;
    ASSERT_EQ(StgCreateDocfile(ApiPath(file).c_str(), kWrite | STGM_CREATE, 0, root.Address()),
              S_OK);
    unsigned n = 1;
    const auto times = [&](IStorage* parent, const char16_t* name) {
      const FILETIME created{0x10000000U + n, 0x01D00000U + n};
      const FILETIME modified{0x20000000U + n, 0x01D10000U + n};
      ++n;
      ASSERT_EQ(parent->SetElementTimes(name, &created, nullptr, &modified), S_OK);
    };
    ASSERT_EQ(root->SetClass({0xC1A55, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}}), S_OK);
    ASSERT_EQ(root->SetStateBits(0x80000001, ~DWORD{0}), S_OK);
    times(root.Get(), nullptr);
    for (const std::u16string& name : kAwkwardNames) {
      const std::string bytes = Pattern<std::string>(n % 2 == 0 ? 100 : 5000, n);
      InterfaceRef<IStream> stream;
      ASSERT_EQ(root->CreateStream(name.c_str(), kWrite, 0, 0, stream.Address()), S_OK);
      ASSERT_EQ(stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), nullptr), S_OK);
      stream.Reset();
      times(root.Get(), name.c_str());
    }
    InterfaceRef<IStorage> folder;
    ASSERT_EQ(root->CreateStorage(u"folder", kWrite, 0, 0, folder.Address()), S_OK);
    for (const std::u16string& name : kAwkwardNames) {
      InterfaceRef<IStorage> storage;
      ASSERT_EQ(folder->CreateStorage(name.c_str(), kWrite, 0, 0, storage.Address()), S_OK);
      ASSERT_EQ(storage->SetClass({n, 0, 0, {}}), S_OK);
      ASSERT_EQ(storage->SetStateBits(n * 0x01010101U, ~DWORD{0}), S_OK);
      InterfaceRef<IStream> stream;
      ASSERT_EQ(storage->CreateStream(name.c_str(), kWrite, 0, 0, stream.Address()), S_OK);
      ASSERT_EQ(stream->Write("x", 1, nullptr), S_OK);
      stream.Reset();
      times(storage.Get(), name.c_str());
      storage.Reset();
      times(folder.Get(), name.c_str());
    }
    folder.Reset();
    times(root.Get(), u"folder");
  }
};

TEST_F(ExtractImportTest, ExtractThenImportGivesBackEveryElementBytesAndMetadata) {
  MakeAwkwardFile(m_dir / "f.stg");
  const Result extract = Run({"extract", "f.stg", "tree"});
  ASSERT_EQ(extract.status, 0) << extract.err;
  EXPECT_EQ(extract.out + extract.err, "");
  // Every name written is one the host holds, and none is the manifest's.
  std::size_t files = 0;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(m_dir / "tree")) {
    const std::string name = entry.path().filename().string();
    EXPECT_NE(name, ".");
    EXPECT_EQ(name.find_first_of("*?\"<>|:\\\x01\t\x7F"), std::string::npos) << name;
    ++files;
  }
  EXPECT_EQ(files, 1 + 1 + 3 * std::size(kAwkwardNames));  // the manifest, "folder", the rest
  const std::string manifest = ReadTextFile(m_dir / "tree" / "%manifest");
  EXPECT_TRUE(
      manifest.starts_with("morvanite-stg manifest 1\n"
                           "storage {000C1A55-0001-0002-0304-05060708090A} 80000001 "
                           "01D0000110000001 01D1000120000001 /\n"))
      << manifest;

  const Result import = Run({"import", "tree", "back.stg"});
  ASSERT_EQ(import.status, 0) << import.err;
  EXPECT_EQ(import.out + import.err, "");
  const std::vector<std::string> original = FileSnapshot(m_dir / "f.stg");
  EXPECT_EQ(original.size(), 1 + 1 + 3 * std::size(kAwkwardNames));
  EXPECT_TRUE(FileSnapshot(m_dir / "back.stg") == original);
  EXPECT_EQ(Run({"check", "back.stg"}).out, "ok\n");
  // Nothing is left beside it.
  for (const fs::directory_entry& entry : fs::directory_iterator(m_dir)) {
    EXPECT_EQ(entry.path().filename().string().find(".put-"), std::string::npos) << entry.path();
  }
}

TEST_F(ExtractImportTest, ATreeWithoutAManifestImportsWithNoMetadata) {
  fs::create_directories(m_dir / "plain" / "sub" / "deeper");
  WriteTextFile(m_dir / "plain" / "a", "a");
  WriteTextFile(m_dir / "plain" / "sub" / "b", Pattern<std::string>(70000, 1));
  ASSERT_EQ(Run({"import", "plain", "p.stg"}).status, 0);
  EXPECT_EQ(Run({"list", "p.stg"}).out,
            "/  storage\n  a  stream 1\n  sub  storage\n    b  stream 70000\n"
            "    deeper  storage\n");
  ExpectStream("p.stg", "sub/b", Pattern<std::string>(70000, 1));
}

TEST_F(ExtractImportTest, ExtractRefusesADirectoryThatIsNotNewOrEmptyAndWritesNothingOutside) {
  Put("f.stg", "s", "bytes");
  fs::create_directories(m_dir / "full");
  WriteTextFile(m_dir / "full" / "kept", "kept");
  fs::create_directories(m_dir / "elsewhere");
  fs::create_directory_symlink(m_dir / "elsewhere", m_dir / "link");
  WriteTextFile(m_dir / "file", "file");
  struct Case {
    std::vector<std::string> args;
    const char* message;
  };
  const Case cases[] = {
      {{"extract", "f.stg", "full"}, "cannot extract into full: it is not empty"},
      {{"extract", "f.stg", "link"}, "cannot extract into link: it is a symbolic link"},
      {{"extract", "f.stg", "link/"}, "cannot extract into link/: it is a symbolic link"},
      {{"extract", "f.stg", "link/."}, "cannot extract into link/.: it is a symbolic link"},
      {{"extract", "f.stg", "link//./"}, "cannot extract into link//./: it is a symbolic link"},
      {{"extract", "f.stg", "./link/./."}, "cannot extract into ./link/./.: it is a symbolic link"},
      {{"extract", "f.stg", "file"}, "cannot extract into file: not a directory"},
      {{"extract", "f.stg", "no/such/dir"}, "cannot create the directory no/such/dir: "},
      {{"extract", "missing.stg", "new"}, "cannot open missing.stg: 0x80030002 STG_E_FILENOTFOUND"},
      {{"extract", "file", "new"}, "cannot open file: "},
  };
  for (const Case& c : cases) {
    const Result run = Run(c.args);
    EXPECT_EQ(run.status, 1) << c.args[2];
    EXPECT_NE(run.err.find("morvanite-stg: " + std::string(c.message)), std::string::npos)
        << run.err;
  }
  EXPECT_TRUE(fs::is_empty(m_dir / "elsewhere"));
  EXPECT_EQ(ReadTextFile(m_dir / "full" / "kept"), "kept");
  EXPECT_FALSE(fs::exists(m_dir / "new"));  // the file is opened before anything is made
  // An empty directory is taken.
  fs::create_directories(m_dir / "empty");
  EXPECT_EQ(Run({"extract", "f.stg", "empty"}).status, 0);
  EXPECT_EQ(ReadTextFile(m_dir / "empty" / "s"), "bytes");
}

TEST_F(ExtractImportTest, AFailedExtractTakesAwayWhatItWroteAndSaysWhy) {
  // Directories and small streams, then, deepest, one that outgrows a file size limit of 512
  // bytes, as on a full disk: the extract fails once it has written much.
  {
    InterfaceRef<IStorage> root;
    ASSERT_EQ(StgCreateDocfile(ApiPath(m_dir / "deep.stg").c_str(), kWrite | STGM_CREATE, 0,
                               root.Address()),
              S_OK);
    InterfaceRef<IStorage> level = root;
    for (int depth = 1; depth <= 20; ++depth) {
      InterfaceRef<IStream> small;
      ASSERT_EQ(level->CreateStream(u"small", kWrite, 0, 0, small.Address()), S_OK);
      ASSERT_EQ(small->Write("x", 1, nullptr), S_OK);
      InterfaceRef<IStorage> inner;
      ASSERT_EQ(level->CreateStorage(u"d", kWrite, 0, 0, inner.Address()), S_OK) << depth;
      level = inner;
    }
    InterfaceRef<IStream> big;
    ASSERT_EQ(level->CreateStream(u"big", kWrite, 0, 0, big.Address()), S_OK);
    const std::string bytes = Pattern<std::string>(5000, 1);
    ASSERT_EQ(big->Write(bytes.data(), static_cast<ULONG>(bytes.size()), nullptr), S_OK);
  }
  std::string deepest;
  for (int depth = 1; depth <= 20; ++depth) deepest += "/d";
  fs::create_directories(m_dir / "given");
  for (const char* directory : {"made", "given"}) {
    std::string expected = "morvanite-stg: cannot write ";
    expected.append(directory).append(deepest).append("/big: File too large\n1\n");
    EXPECT_EQ(RunWithFileSizeLimit({"extract", "deep.stg", directory}, 1), expected);
  }
  EXPECT_FALSE(fs::exists(m_dir / "made"));
  EXPECT_TRUE(fs::is_empty(m_dir / "given"));
}

// A tree 2000 storages deep, extracted with 32 descriptors for the whole process: a directory
// is held open only near the deepest one and reopened by name on the way back up, so the
// extract works and a failed one, at the bottom, takes everything away again.
TEST_F(ExtractImportTest, ATreeDeeperThanTheDescriptorLimitIsExtractedOrTakenAwayWhole) {
  constexpr int kDepth = 2000;
  // Each stream z is written once the walk is back from the storage beside it: the directory it
  // goes in was let go meanwhile.
  MakeDeepFile("deep.stg", kDepth, Pattern<std::string>(5000, 1));
  EXPECT_EQ(RunWithLimits({"extract", "deep.stg", "tree"}, "ulimit -n 32"), "0\n");
  fs::path deepest = m_dir / "tree";
  for (int depth = 1; depth <= kDepth; ++depth) {
    ASSERT_EQ(ReadTextFile(deepest / "z"), std::to_string(depth)) << depth;
    deepest /= "d";
  }
  EXPECT_EQ(ReadTextFile(deepest / "big"), Pattern<std::string>(5000, 1));
  EXPECT_EQ(Run({"import", "tree", "back.stg"}).status, 0);
  EXPECT_EQ(Run({"list", "back.stg"}).out, Run({"list", "deep.stg"}).out);

  // The big stream at the bottom outgrows a file size limit: all of it goes, the directory made
  // as well, under the same few descriptors.
  std::string bottom;
  for (int depth = 1; depth <= kDepth; ++depth) bottom += "/d";
  fs::create_directories(m_dir / "given");
  for (const char* directory : {"made", "given"}) {
    std::string expected = "morvanite-stg: cannot write ";
    expected.append(directory).append(bottom).append("/big: File too large\n1\n");
    EXPECT_EQ(RunWithLimits({"extract", "deep.stg", directory}, "ulimit -n 32; ulimit -f 1"),
              expected);
  }
  EXPECT_FALSE(fs::exists(m_dir / "made"));
  EXPECT_TRUE(fs::is_empty(m_dir / "given"));
}

// A directory renamed away and a link planted at its name after it was made: what is made in it
// still lands in it, never where the link leads, whatever the link's target holds.
TEST_F(ExtractImportTest, AHeldDirectoryKeepsItsWritesWhenALinkTakesItsPlace) {
  fs::create_directories(m_dir / "top");
  fs::create_directories(m_dir / "victim");
  std::unique_ptr<tools::NewHostDirectory> top;
  ASSERT_FALSE(tools::OpenNewHostDirectory(m_dir / "top", &top));
  std::unique_ptr<tools::NewHostDirectory> d;
  ASSERT_FALSE(top->MakeDirectory("d", &d));
  fs::rename(m_dir / "top" / "d", m_dir / "top" / "moved");
  fs::create_directory_symlink(m_dir / "victim", m_dir / "top" / "d");
  std::unique_ptr<tools::NewHostFile> file;
  ASSERT_FALSE(d->CreateFile("a", &file));
  ASSERT_FALSE(file->Write(std::string("bytes")));
  ASSERT_FALSE(file->Close());
  std::unique_ptr<tools::NewHostDirectory> below;
  ASSERT_FALSE(d->MakeDirectory("e", &below));
  EXPECT_TRUE(fs::is_empty(m_dir / "victim"));
  EXPECT_EQ(ReadTextFile(m_dir / "top" / "moved" / "a"), "bytes");
  EXPECT_TRUE(fs::is_directory(m_dir / "top" / "moved" / "e"));
  // Through the held top, the planted link is no directory to make things in, nor a file name
  // to create; and a link is refused as the top itself.
  EXPECT_EQ(top->MakeDirectory("d", &below), std::errc::file_exists);
  EXPECT_EQ(top->CreateFile("d", &file), std::errc::file_exists);
  fs::create_symlink(m_dir / "victim" / "new", m_dir / "top" / "dangling");
  EXPECT_EQ(top->CreateFile("dangling", &file), std::errc::file_exists);
  EXPECT_FALSE(fs::exists(m_dir / "victim" / "new"));
  EXPECT_TRUE(tools::OpenNewHostDirectory(m_dir / "top" / "d", &below));
  EXPECT_TRUE(fs::is_empty(m_dir / "victim"));
}

// A chain deeper than it holds open: the level it let go, swapped for a link to a copy of what
// was there, is not reopened through the link, and taking the contents away takes the link, not
// what it leads to.
TEST_F(ExtractImportTest, ADirectoryLetGoIsNeverReopenedThroughALink) {
  fs::create_directories(m_dir / "top");
  std::unique_ptr<tools::NewHostDirectory> top;
  ASSERT_FALSE(tools::OpenNewHostDirectory(m_dir / "top", &top));
  tools::DirectoryChain chain(m_dir / "top", std::move(top));
  fs::path copy = m_dir / "victim";
  for (int depth = 1; depth <= 40; ++depth) {
    ASSERT_FALSE(chain.MakeDirectory("d")) << depth;
    fs::create_directories(copy /= "d");
  }
  while (chain.Depth() > 2) chain.Leave();
  fs::rename(m_dir / "top" / "d", m_dir / "top" / "moved");
  fs::create_directory_symlink(m_dir / "victim", m_dir / "top" / "d");
  tools::NewHostDirectory* deepest = nullptr;
  EXPECT_TRUE(chain.Deepest(&deepest));
  while (chain.Depth() > 0) chain.Leave();
  EXPECT_FALSE(tools::RemoveContents(&chain));
  EXPECT_TRUE(fs::is_empty(m_dir / "top"));
  EXPECT_TRUE(fs::is_directory(copy));
}

TEST_F(ExtractImportTest, ImportRefusesWhatIsNotSuchATreeAndLeavesNoFile) {
  Put("f.stg", "s", "bytes");
  Put("f.stg", "dir/t", "more");
  ASSERT_EQ(Run({"extract", "f.stg", "tree"}).status, 0);
  const std::string manifest = ReadTextFile(m_dir / "tree" / "%manifest");
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> spoil;
    const char* message;
  };
  const std::string header = "morvanite-stg manifest 1\n";
  const std::string times = " 0000000000000000 0000000000000000 ";
  const Case cases[] = {
      {"a link", [](const fs::path& t) { fs::create_symlink("/etc/passwd", t / "dir" / "l"); },
       "dir/l: it is a symbolic link, which is not followed"},
      {"a FIFO", [](const fs::path& t) { mkfifo((t / "fifo").c_str(), 0600); },
       "fifo: neither a directory nor a regular file"},
      {"a bad escape", [](const fs::path& t) { WriteTextFile(t / "100%", "x"); },
       "100%: its name is not UTF-8 or holds a % without four hex digits"},
      {"a name the format refuses", [](const fs::path& t) { WriteTextFile(t / "a:b", "x"); },
       "cannot make the stream a:b in new.stg: 0x800300FC STG_E_INVALIDNAME"},
      {"two names alike but for case", [](const fs::path& t) { WriteTextFile(t / "S", "x"); },
       "in new.stg: 0x80030050 STG_E_FILEALREADYEXISTS"},
      {"a wrong header",
       [&](const fs::path& t) { WriteTextFile(t / "%manifest", "morvanite-stg manifest 2\n"); },
       "%manifest line 1: not \"morvanite-stg manifest 1\""},
      {"an empty manifest", [&](const fs::path& t) { WriteTextFile(t / "%manifest", ""); },
       "%manifest is empty"},
      {"a bad line",
       [&](const fs::path& t) { WriteTextFile(t / "%manifest", header + "stream 0 0 /s\n"); },
       "%manifest line 2: no times as sixteen hex digits each"},
      {"an element that is not there",
       [&](const fs::path& t) {
         WriteTextFile(t / "%manifest", manifest + "stream" + times + "/gone\n");
       },
       "its manifest names gone, which is not there"},
      {"a stream said to be a storage",
       [&](const fs::path& t) {
         WriteTextFile(
             t / "%manifest",
             manifest + "storage {00000000-0000-0000-0000-000000000000} 00000000" + times + "/s\n");
       },
       "a second line for that path"},
      {"a root said to be a stream",
       [&](const fs::path& t) {
         WriteTextFile(t / "%manifest", header + "stream" + times + "/\n");
       },
       "%manifest line 2: the root must be a storage"},
      {"a kind that disagrees",
       [&](const fs::path& t) {
         WriteTextFile(t / "%manifest", header + "stream" + times + "/dir\n");
       },
       "tree/dir: the manifest says it is a stream"},
  };
  for (const Case& c : cases) {
    fs::remove_all(m_dir / "tree");
    ASSERT_EQ(Run({"extract", "f.stg", "tree"}).status, 0);
    c.spoil(m_dir / "tree");
    const Result run = Run({"import", "tree", "new.stg"});
    EXPECT_EQ(run.status, 1) << c.what;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << c.what << ": " << run.err;
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
    EXPECT_FALSE(fs::exists(m_dir / "new.stg")) << c.what;
    for (const fs::directory_entry& entry : fs::directory_iterator(m_dir)) {
      EXPECT_EQ(entry.path().filename().string().find(".put-"), std::string::npos)
          << c.what << ": " << entry.path();
    }
  }
  // Nor is a file there replaced, nor a directory that is a link taken.
  fs::remove_all(m_dir / "tree");
  ASSERT_EQ(Run({"extract", "f.stg", "tree"}).status, 0);
  const std::string before = ReadTextFile(m_dir / "f.stg");
  const Result over = Run({"import", "tree", "f.stg"});
  EXPECT_EQ(over.status, 1);
  EXPECT_NE(over.err.find("cannot create f.stg: a file is there: 0x80030050"), std::string::npos)
      << over.err;
  EXPECT_TRUE(ReadTextFile(m_dir / "f.stg") == before);
  fs::create_directory_symlink(m_dir / "tree", m_dir / "linked");
  const Result linked = Run({"import", "linked", "new.stg"});
  EXPECT_EQ(linked.status, 1);
  EXPECT_NE(linked.err.find("cannot import linked: it is a symbolic link"), std::string::npos);
  EXPECT_EQ(Run({"import", "missing", "new.stg"}).status, 1);
  EXPECT_FALSE(fs::exists(m_dir / "new.stg"));
}

TEST_F(ExtractImportTest, BadUsageOfExtractAndImportGivesStatusTwo) {
  const std::vector<std::string> cases[] = {
      {"extract", "f.stg"}, {"extract", "f.stg", "d", "more"},
      {"extract", "", "d"}, {"import", "d"},
      {"import", "d", ""},  {"import", "d", "f.stg", "x"},
  };
  for (const std::vector<std::string>& args : cases) {
    const Result run = Run(args);
    EXPECT_EQ(run.status, 2) << args[0] << " " << args[1];
    EXPECT_NE(run.err.find("usage: morvanite-stg"), std::string::npos) << run.err;
  }
}

// The long commands in-process, with standard error taken for a terminal or not.
class ProgressTest : public ToolTest {
 protected:
  ~ProgressTest() override { morvanite::tools::SetProgressShown(std::nullopt); }

  std::string Stderr(bool terminal, const std::function<int()>& command) const {
    morvanite::tools::SetProgressShown(terminal);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(command(), 0);
    return ::testing::internal::GetCapturedStderr();
  }
  morvanite::tools::FileArgument File(const std::string& name) const {
    const fs::path path = m_dir / name;
    return {name, *morvanite::tools::ApiFilePath(path.string())};
  }
};

TEST_F(ProgressTest, LongCommandsShowProgressOnATerminalOnly) {
  const std::string large = Pattern<std::string>(3 << 20, 7);
  WriteTextFile(m_dir / "large", large);
  WriteTextFile(m_dir / "small", "small");
  const auto path = [](const char* text) {
    return std::vector<morvanite::tools::OleString>{
        morvanite::tools::OleString(text, text + std::strlen(text))};
  };
  for (const bool terminal : {false, true}) {
    const std::string n = terminal ? "t" : "f";
    const std::string put = Stderr(terminal, [&] {
      return morvanite::tools::PutCommand(File(n + ".stg"), path("large"),
                                          (m_dir / "large").string());
    });
    const std::string small = Stderr(terminal, [&] {
      return morvanite::tools::PutCommand(File(n + ".stg"), path("small"),
                                          (m_dir / "small").string());
    });
    const std::string extract = Stderr(terminal, [&] {
      return morvanite::tools::ExtractCommand(File(n + ".stg"), (m_dir / (n + "tree")).string());
    });
    const std::string import = Stderr(terminal, [&] {
      return morvanite::tools::ImportCommand((m_dir / (n + "tree")).string(), File(n + "2.stg"));
    });
    EXPECT_EQ(small, "");  // too short to be worth showing
    if (!terminal) {
      EXPECT_EQ(put, "");
      EXPECT_EQ(extract, "");
      EXPECT_EQ(import, "");
      continue;
    }
    // One line each, rewritten in place and ended once done.
    EXPECT_TRUE(put.starts_with("\rmorvanite-stg: put large in t.stg:  33% (1.0 of 3.0 MiB)"))
        << put;
    EXPECT_TRUE(put.ends_with("\rmorvanite-stg: put large in t.stg: 100% (3.0 of 3.0 MiB)\n"))
        << put;
    EXPECT_TRUE(extract.ends_with("\rmorvanite-stg: extract t.stg: 3.0 MiB\n")) << extract;
    EXPECT_NE(import.find("% (1.0 of 3.0 MiB)"), std::string::npos) << import;
    EXPECT_TRUE(import.ends_with("100% (3.0 of 3.0 MiB)\n")) << import;
    for (const std::string* shown : {&put, &extract, &import}) {
      EXPECT_EQ(std::count(shown->begin(), shown->end(), '\n'), 1) << *shown;
      EXPECT_LE(std::count(shown->begin(), shown->end(), '\r'), 101) << *shown;
    }
  }
  ExpectStream("t2.stg", "large", large);
}

// Whatever the terminal, a command run with standard error in a file shows no progress.
TEST_F(ProgressTest, TheToolShowsNoProgressWhenStandardErrorIsNoTerminal) {
  WriteTextFile(m_dir / "large", Pattern<std::string>(3 << 20, 8));
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"put", "f.stg", "large", "large"},
        {"extract", "f.stg", "tree"},
        {"import", "tree", "g.stg"}}) {
    const Result run = Run(args);
    EXPECT_EQ(run.status, 0) << args[0];
    EXPECT_EQ(run.err, "") << args[0];
  }
  ExpectStream("g.stg", "large", Pattern<std::string>(3 << 20, 8));
}

}  // namespace
}  // namespace morvanite::testing
