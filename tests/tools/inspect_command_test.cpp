// The inspection commands run as a user runs them: stat, map (its table and its picture),
// compact, the --json objects against their schema, and names in list that read alike.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "frame/interface_ref.h"
#include "platform/com.h"
#include "tests/support/odd_files.h"
#include "tests/support/pattern.h"
#include "tests/support/storage_api.h"
#include "tests/support/temp_directory.h"
#include "tests/tools/tool_fixture.h"

namespace morvanite::testing {
namespace {

namespace fs = std::filesystem;

// size bytes of the pattern seed, as the tool's host files hold them.
std::string Bytes(std::uint32_t seed, std::size_t size) { return Pattern<std::string>(size, seed); }

constexpr DWORD kWrite = STGM_READWRITE | STGM_SHARE_EXCLUSIVE;
constexpr CLSID kClass = {
    0x01234567, 0x89AB, 0xCDEF, {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}};

FILETIME Ticks(std::uint64_t ticks) {
  return {static_cast<DWORD>(ticks & 0xFFFFFFFF), static_cast<DWORD>(ticks >> 32)};
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The value of "key: value" in stat's output.
std::string Field(const std::string& stat, const std::string& key) {
  for (const std::string& line : Lines(stat)) {
    if (line.starts_with(key + ": ")) return line.substr(key.size() + 2);
  }
  return "(no " + key + ")";
}

class InspectTest : public ToolTest {
 protected:
  // A file with metadata everywhere: the root and a storage with class ids, state bits and
  // times, a stream with times, streams on both sides of the cutoff.
  void MakeRichFile(const std::string& name) const {
    InterfaceRef<IStorage> root;
    ASSERT_EQ(
        StgCreateDocfile(ApiPath(m_dir / name).c_str(), kWrite | STGM_CREATE, 0, root.Address()),
        S_OK);
    ASSERT_EQ(root->SetClass(kClass), S_OK);
    ASSERT_EQ(root->SetStateBits(0x12345678, 0xFFFFFFFF), S_OK);
    const FILETIME created = Ticks(134424193415000000);   // 2026-12-22T13:22:21.5Z
    const FILETIME modified = Ticks(125962560000000000);  // 2000-02-29T00:00:00Z
    ASSERT_EQ(root->SetElementTimes(nullptr, &created, nullptr, &modified), S_OK);
    InterfaceRef<IStorage> sub;
    ASSERT_EQ(root->CreateStorage(u"sub", kWrite, 0, 0, sub.Address()), S_OK);
    ASSERT_EQ(sub->SetClass(kClass), S_OK);
    ASSERT_EQ(sub->SetStateBits(7, 0xFFFFFFFF), S_OK);
    for (const auto& [stream_name, size] :
         {std::pair{u"data", 5000}, std::pair{u"small", 100}, std::pair{u"empty", 0}}) {
      InterfaceRef<IStream> stream;
      ASSERT_EQ(sub->CreateStream(stream_name, kWrite, 0, 0, stream.Address()), S_OK);
      const std::string bytes = Bytes(static_cast<std::uint32_t>(size), size);
      ASSERT_EQ(stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), nullptr), S_OK);
    }
    ASSERT_EQ(sub->SetElementTimes(u"data", &modified, nullptr, &created), S_OK);
    // A storage is modified by the streams made in it: a zero time shows as none.
    const FILETIME never{};
    ASSERT_EQ(root->SetElementTimes(u"sub", &modified, nullptr, &never), S_OK);
  }

  // The listing and every element's facts are as they were.
  void ExpectSame(const std::string& file, const std::vector<std::string>& paths,
                  const std::string& before_list, const std::vector<std::string>& before) const {
    EXPECT_EQ(Run({"list", "--json", file}).out, before_list);
    for (std::size_t i = 0; i < paths.size(); ++i) {
      EXPECT_EQ(Run({"stat", "--json", file, paths[i]}).out, before[i]) << paths[i];
    }
  }
};

TEST_F(InspectTest, StatShowsAnElementsFactsAndTheRootsTheFilesToo) {
  MakeRichFile("rich.stg");
  const Result stream = Run({"stat", "rich.stg", "sub/data"});
  EXPECT_EQ(stream.status, 0) << stream.err;
  EXPECT_EQ(stream.out,
            "path: /sub/data\n"
            "type: stream\n"
            "size: 5000\n"
            "class: none\n"
            "state bits: 0x00000000\n"
            "created: 2000-02-29T00:00:00Z\n"
            "modified: 2026-12-22T13:22:21.5Z\n");
  const Result storage = Run({"stat", "rich.stg", "/sub"});
  EXPECT_EQ(storage.status, 0) << storage.err;
  EXPECT_EQ(storage.out,
            "path: /sub\n"
            "type: storage\n"
            "class: {01234567-89AB-CDEF-0123-456789ABCDEF}\n"
            "state bits: 0x00000007\n"
            "created: 2000-02-29T00:00:00Z\n"
            "modified: none\n");
  const Result root = Run({"stat", "rich.stg"});
  EXPECT_EQ(root.status, 0) << root.err;
  const std::vector<std::string> lines = Lines(root.out);
  ASSERT_EQ(lines.size(), 12U) << root.out;
  EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 6),
            (std::vector<std::string>{"path: /", "type: storage",
                                      "class: {01234567-89AB-CDEF-0123-456789ABCDEF}",
                                      "state bits: 0x12345678", "created: 2026-12-22T13:22:21.5Z",
                                      "modified: 2000-02-29T00:00:00Z"}));
  EXPECT_EQ(Field(root.out, "version"), "3 (minor 0x003E)");
  EXPECT_EQ(Field(root.out, "sector size"), "512");
  EXPECT_EQ(Field(root.out, "file size"), std::to_string(fs::file_size(m_dir / "rich.stg")));
  // 5000 bytes in 10 sectors; the mini stream of "small" one more.
  EXPECT_NE(Field(root.out, "sectors").find("(data 11, FAT 1, DIFAT 0, mini FAT 1, directory "),
            std::string::npos)
      << root.out;
  EXPECT_EQ(Field(root.out, "mini sectors"), "2 (free 0)");
}

TEST_F(InspectTest, MapCoversEverySectorOnceAndAgreesWithStat) {
  // Streams rewritten in turn leave the file fragmented, with free space in it.
  for (int round = 0; round < 3; ++round) {
    for (int i = 0; i < 4; ++i) {
      Put("f.stg", "s" + std::to_string(i), Bytes(10 * round + i, 5000 + 3000 * i + 100 * round));
    }
    Put("f.stg", "dir/tiny" + std::to_string(round), "tiny");
  }
  const Result map = Run({"map", "f.stg"});
  ASSERT_EQ(map.status, 0) << map.err;
  const std::vector<std::string> lines = Lines(map.out);
  ASSERT_GE(lines.size(), 3U);
  EXPECT_EQ(lines[0], "sectors       count   held by");
  std::uint64_t next = 0;
  std::map<std::string, std::uint64_t> held;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    std::istringstream row(lines[i]);
    std::string sectors;
    std::uint64_t count = 0;
    row >> sectors >> count;
    std::string owner;
    std::getline(row >> std::ws, owner);
    const std::uint64_t first = std::stoull(sectors);
    const std::size_t dash = sectors.find('-');
    const std::uint64_t last =
        dash == std::string::npos ? first : std::stoull(sectors.substr(dash + 1));
    EXPECT_EQ(first, next) << lines[i];
    EXPECT_EQ(last - first + 1, count) << lines[i];
    next = last + 1;
    held[owner] += count;
  }
  EXPECT_EQ((next + 1) * 512, fs::file_size(m_dir / "f.stg"));
  EXPECT_GT(held["free"], 0U);
  EXPECT_EQ(held["stream s3"], (5000 + 9000 + 200 + 511) / 512);
  EXPECT_EQ(held.count("stream dir/tiny0"), 0U);  // under the cutoff: in the mini stream
  EXPECT_EQ(held["mini stream"], 1U);
  const Result stat = Run({"stat", "f.stg"});
  EXPECT_EQ(Field(stat.out, "sectors"),
            std::to_string(next) + " (data " +
                std::to_string(held["stream s0"] + held["stream s1"] + held["stream s2"] +
                               held["stream s3"] + held["mini stream"]) +
                ", FAT " + std::to_string(held["FAT"]) + ", DIFAT 0, mini FAT " +
                std::to_string(held["mini FAT"]) + ", directory " +
                std::to_string(held["directory"]) + ", free " + std::to_string(held["free"]) + ")");
}

TEST_F(InspectTest, CompactLeavesNoFreeSectorEveryChainInOnePieceAndEveryElementAsItWas) {
  MakeRichFile("f.stg");
  // Fragmentation and free space; a directory of several sectors, a mini FAT of two; and a FAT
  // past the header's 109 slots, so a DIFAT sector, once a stream of 8 MiB is there.
  std::vector<std::string> paths = {"sub", "sub/data", "sub/small", "sub/empty"};
  for (int round = 0; round < 2; ++round) {
    for (int i = 0; i < 3; ++i) {
      Put("f.stg", "big" + std::to_string(i), Bytes(40 + round + i, 6000 + 5000 * i + round));
    }
  }
  for (int i = 0; i < 40; ++i) {
    Put("f.stg", "many/m" + std::to_string(i), Bytes(i, 200 + i));
    paths.push_back("many/m" + std::to_string(i));
  }
  Put("f.stg", "huge", Bytes(99, std::size_t{8} << 20));
  for (const char* path : {"big0", "big1", "big2", "many", "huge"}) paths.emplace_back(path);
  const Result before_stat = Run({"stat", "f.stg"});
  ASSERT_EQ(before_stat.status, 0) << before_stat.err;
  const std::string would_be = Field(before_stat.out, "reclaimable");
  const std::string before_list = Run({"list", "--json", "f.stg"}).out;
  std::vector<std::string> before;
  before.reserve(paths.size());
  for (const std::string& path : paths)
    before.push_back(Run({"stat", "--json", "f.stg", path}).out);
  const std::string root_json = Run({"stat", "--json", "f.stg"}).out;
  const std::uintmax_t size_before = fs::file_size(m_dir / "f.stg");

  const Result compact = Run({"compact", "f.stg"});
  ASSERT_EQ(compact.status, 0) << compact.err;
  const std::uintmax_t size_after = fs::file_size(m_dir / "f.stg");
  EXPECT_LT(size_after, size_before);
  EXPECT_EQ(compact.out, "f.stg: " + std::to_string(size_before) + " bytes before, " +
                             std::to_string(size_after) + " after\n");
  // As stat foretold.
  EXPECT_EQ(would_be, std::to_string(size_before - size_after) +
                          " bytes (the file with no free space would be " +
                          std::to_string(size_after) + ")");

  const Result map = Run({"map", "f.stg"});
  ASSERT_EQ(map.status, 0) << map.err;
  std::map<std::string, int> runs;
  const std::vector<std::string> rows = Lines(map.out);
  for (std::size_t i = 1; i < rows.size(); ++i) {
    std::istringstream row(rows[i]);
    std::string sectors;
    std::string count;
    std::string owner;
    std::getline(row >> sectors >> count >> std::ws, owner);
    ++runs[owner];
  }
  EXPECT_EQ(runs.count("free"), 0U) << map.out;
  for (const auto& [owner, count] : runs) EXPECT_EQ(count, 1) << owner << " in\n" << map.out;
  EXPECT_EQ(runs.count("DIFAT"), 1U) << map.out;
  const Result after_stat = Run({"stat", "f.stg"});
  EXPECT_EQ(Field(after_stat.out, "reclaimable"),
            "0 bytes (the file with no free space would be " + std::to_string(size_after) + ")");
  EXPECT_EQ(Field(after_stat.out, "mini sectors"), Field(before_stat.out, "mini sectors"));

  ExpectSame("f.stg", paths, before_list, before);
  // The root's own facts too; only the file's part differs.
  const std::string root_after = Run({"stat", "--json", "f.stg"}).out;
  EXPECT_EQ(root_after.substr(0, root_after.find("\"file\"")),
            root_json.substr(0, root_json.find("\"file\"")));
  ExpectStream("f.stg", "huge", Bytes(99, std::size_t{8} << 20));
  ExpectStream("f.stg", "big2", Bytes(41 + 2, 6000 + 10000 + 1));
  for (int i = 0; i < 40; i += 13)
    ExpectStream("f.stg", "many/m" + std::to_string(i), Bytes(i, 200 + i));
  EXPECT_EQ(Run({"check", "f.stg"}).out, "ok\n");
  // Compacting again changes nothing.
  const std::string compacted = ReadTextFile(m_dir / "f.stg");
  ASSERT_EQ(Run({"compact", "f.stg"}).status, 0);
  EXPECT_TRUE(ReadTextFile(m_dir / "f.stg") == compacted);
  for (const fs::directory_entry& entry : fs::directory_iterator(m_dir)) {
    EXPECT_EQ(entry.path().filename().string().find(".compact-"), std::string::npos)
        << entry.path();
  }
}

TEST_F(InspectTest, CompactRefusesAFileInUseOrDamagedAndLeavesItAsItWas) {
  Put("f.stg", "s", Bytes(1, 10000));
  Put("f.stg", "s", Bytes(2, 5000));
  const std::string before = ReadTextFile(m_dir / "f.stg");
  {
    InterfaceRef<IStorage> reader;
    ASSERT_EQ(StgOpenStorage(ApiPath(m_dir / "f.stg").c_str(), nullptr,
                             STGM_READ | STGM_SHARE_DENY_WRITE, nullptr, 0, reader.Address()),
              S_OK);
    const Result held = Run({"compact", "f.stg"});
    EXPECT_EQ(held.status, 1);
    EXPECT_NE(held.err.find("cannot open f.stg for compacting: 0x80030020 STG_E_SHAREVIOLATION"),
              std::string::npos)
        << held.err;
  }
  EXPECT_TRUE(ReadTextFile(m_dir / "f.stg") == before);
  // What a killed compact left beside the file goes; another's live one, or another name, stays.
  {
    InterfaceRef<IStorage> left;
    ASSERT_EQ(StgCreateDocfile(ApiPath(m_dir / "f.stg.compact-0badf00d").c_str(), kWrite, 0,
                               left.Address()),
              S_OK);
  }
  WriteTextFile(m_dir / "f.stg.compact-notmine", "x");
  ASSERT_EQ(Run({"compact", "f.stg"}).status, 0);
  EXPECT_FALSE(fs::exists(m_dir / "f.stg.compact-0badf00d"));
  EXPECT_TRUE(fs::exists(m_dir / "f.stg.compact-notmine"));
  ExpectStream("f.stg", "s", Bytes(2, 5000));

  const std::string good = ReadTextFile(m_dir / "f.stg");
  std::string damaged = good;
  damaged[0x30] = 0x70;  // the directory's first sector, past the end
  WriteTextFile(m_dir / "bad.stg", damaged);
  WriteTextFile(m_dir / "text.txt", "not a compound file");
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string message;
  };
  const Case cases[] = {
      {{"compact", "bad.stg"}, 1, "bad.stg is damaged: directory chain starts at sector"},
      {{"compact", "text.txt"}, 1, "text.txt is not a compound file"},
      {{"compact", "missing.stg"}, 1, "0x80030002 STG_E_FILENOTFOUND"},
      {{"compact", "no-dir/f.stg"}, 1, "0x80030003 STG_E_PATHNOTFOUND"},
      {{"map", "bad.stg"}, 1, "bad.stg is damaged: directory chain starts at sector"},
      {{"map", "text.txt"}, 1, "text.txt is not a compound file"},
      {{"stat", "bad.stg"}, 1, "cannot open bad.stg: 0x80030109 STG_E_DOCFILECORRUPT"},
      {{"stat", "f.stg", "nothing"}, 1, "cannot open nothing in f.stg: 0x80030002"},
      {{"stat", "f.stg", "nothing/s"}, 1, "cannot open nothing in f.stg: 0x80030002"},
      {{"stat", "f.stg", "s/below"}, 1, "cannot open s in f.stg: 0x80030002"},
      {{"stat", "missing.stg"}, 1, "0x80030002 STG_E_FILENOTFOUND"},
      {{"compact"}, 2, "compact takes 1 argument"},
      {{"compact", "f.stg", "x"}, 2, "compact takes 1 argument"},
      {{"compact", "f.stg", "--json"}, 2, "compact takes 1 argument"},
      {{"map", "f.stg", "--svg"}, 2, "--svg takes an output file"},
      {{"map", "f.stg", "--svg", ""}, 2, "--svg takes an output file"},
      {{"map", "f.stg", "--json"}, 2, "map takes 1 argument"},
      {{"map", "f.stg", "--svg", "no-dir/m.svg"}, 1, "cannot write no-dir/m.svg"},
      {{"stat"}, 2, "stat takes 1 or 2 arguments"},
      {{"stat", "f.stg", "s", "t"}, 2, "stat takes 1 or 2 arguments"},
      {{"stat", "f.stg", "a//b"}, 2, "not an element path"},
      {{"stat", "f.stg", "--svg", "x"}, 2, "stat takes 1 or 2 arguments"},
      {{"cat", "f.stg", "s", "--json"}, 2, "cat takes 2 arguments"},
  };
  for (const Case& c : cases) {
    const Result run = Run(c.args);
    EXPECT_EQ(run.status, c.status) << c.args[0] << ": " << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << c.message << " in " << run.err;
    if (c.status == 1) {
      EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
    }
    EXPECT_EQ(run.out, "") << c.args[0];
  }
  EXPECT_TRUE(ReadTextFile(m_dir / "bad.stg") == damaged);
  EXPECT_EQ(ReadTextFile(m_dir / "text.txt"), "not a compound file");
  EXPECT_FALSE(fs::exists(m_dir / "missing.stg"));
}

TEST_F(InspectTest, ListPrintsNamesThatReadAlikeDifferently) {
  // Pairs of elements whose lines a reader would take for each other if names were printed as
  // they are; each is shown so that its line is its own and typed back it names the element.
  const std::string deep = "d/d/d/d/d/d/d/d/d/d/d/d/d/d/d/d/";
  struct Case {
    std::string path;  // as typed
    std::string line;  // as list shows it
  };
  const std::pair<Case, Case> cases[] = {
      // Leading spaces, or a leading blank of another kind, against indentation.
      {{"\\u0020\\u0020y", "  \\u0020\\u0020y  stream 1"}, {"a/y", "    y  stream 1"}},
      {{"\\u00A0\\u3000y", "  \\u00A0\\u3000y  stream 1"}, {"a/y", "    y  stream 1"}},
      // A trailing space against the separator that follows every name.
      {{"y\\u0020", "  y\\u0020  stream 1"}, {"y", "  y  stream 1"}},
      // The separator inside a name: "x", a stream of 5 bytes, at a glance.
      {{"x  stream 5", "  x \\u0020stream 5  stream 1"}, {"x", "  x  stream 1"}},
      // A line break (C1 NEL, the line separator) against two lines.
      {{"a\\u0085b", "  a\\u0085b  stream 1"}, {"a\\u2028b", "  a\\u2028b  stream 1"}},
      // Text reversed by a mark against text written the other way.
      {{"\\u202Eab", "  \\u202Eab  stream 1"}, {"ba", "  ba  stream 1"}},
      // A name led by a number against the depth numbers of deep lines.
      {{"17 x", "  17 x  stream 1"}, {deep + "x", "17 x  stream 1"}},
  };
  for (const auto& [a, b] : cases) {
    for (const Case& c : {a, b}) {
      fs::remove(m_dir / "f.stg");
      Put("f.stg", c.path, "1");
      const Result list = Run({"list", "f.stg"});
      EXPECT_EQ(list.status, 0) << list.err;
      EXPECT_EQ(Lines(list.out).back(), c.line) << c.path;
      // Typed back, the name printed names the element.
      const std::size_t name = c.line.find_first_not_of(' ');
      const std::string shown = c.line.substr(name, c.line.rfind("  stream") - name);
      if (c.path.find('/') == std::string::npos) ExpectStream("f.stg", shown, "1");
    }
    EXPECT_NE(a.line, b.line);
  }
}

// The schema check: /usr/bin/python3 with python3-jsonschema, given each document and the
// definition ("list", "stat", "check") it must match.
bool HaveJsonSchema() {
  return std::system("/usr/bin/python3 -c 'import jsonschema' > /dev/null 2>&1") == 0;
}

TEST_F(InspectTest, JsonOutputsMatchTheirSchemaAndKeepNamesExactly) {
  if (!HaveJsonSchema()) GTEST_SKIP() << "no /usr/bin/python3 with jsonschema (python3-jsonschema)";
  MakeRichFile("f.stg");
  Put("f.stg", "odd\\u0001\\u00A0\\u0020\"q\"\\uD800x", "lone surrogate and quotes");
  Put("f.stg", "sub/deeper/caf\xC3\xA9", "");
  std::string damaged = ReadTextFile(m_dir / "f.stg");
  damaged[0x30] = 0x70;
  WriteTextFile(m_dir / "bad.stg", damaged);
  {
    // Times past 9999, which take ISO 8601's expanded form.
    InterfaceRef<IStorage> far;
    ASSERT_EQ(StgCreateDocfile(ApiPath(m_dir / "far.stg").c_str(), kWrite | STGM_CREATE, 0,
                               far.Address()),
              S_OK);
    const FILETIME latest = Ticks(0xFFFFFFFFFFFFFFFF);
    const FILETIME signed_latest = Ticks(0x7FFFFFFFFFFFFFFF);
    ASSERT_EQ(far->SetElementTimes(nullptr, &signed_latest, nullptr, &latest), S_OK);
  }
  struct Case {
    std::vector<std::string> args;
    const char* shape;
    int status;
  };
  const Case cases[] = {
      {{"list", "--json", "f.stg"}, "list", 0},
      {{"stat", "--json", "f.stg"}, "stat", 0},
      {{"stat", "f.stg", "--json", "sub"}, "stat", 0},
      {{"stat", "--json", "f.stg", "sub/data"}, "stat", 0},
      {{"stat", "--json", "f.stg", "sub/empty"}, "stat", 0},
      {{"stat", "--json", "far.stg"}, "stat", 0},
      {{"check", "--json", "f.stg"}, "check", 0},
      {{"check", "--json", "bad.stg"}, "check", 1},
  };
  const std::string schema =
      (fs::path(MORVANITE_SOURCE_DIR) / "docs" / "tool-json.schema.json").string();
  for (const Case& c : cases) {
    const Result run = Run(c.args);
    EXPECT_EQ(run.status, c.status) << c.args[0] << ": " << run.err;
    ASSERT_EQ(Lines(run.out).size(), 1U) << run.out;  // one object, one line
    WriteTextFile(m_dir / "doc.json", run.out);
    const std::string check =
        "/usr/bin/python3 -c 'import json, sys, jsonschema\n"
        "schema = json.load(open(sys.argv[1]))\n"
        "doc = json.load(open(sys.argv[2]))\n"
        "jsonschema.validate(doc, {\"$ref\": \"#/$defs/\" + sys.argv[3], \"$defs\": "
        "schema[\"$defs\"]})' " +
        Quote(schema) + " " + Quote((m_dir / "doc.json").string()) + " " + c.shape;
    EXPECT_EQ(std::system(check.c_str()), 0) << c.args[0] << ": " << run.out;
  }
  // The names as they are, by Python's own reading: a lone surrogate, a control character.
  WriteTextFile(m_dir / "doc.json", Run({"list", "--json", "f.stg"}).out);
  const std::string names =
      "/usr/bin/python3 -c 'import json, sys\n"
      "paths = [e[\"path\"] for e in json.load(open(sys.argv[1]))[\"elements\"]]\n"
      "want = [\"odd\\u0001\\u00a0 \\\"q\\\"\\ud800x\"]\n"
      "sys.exit(0 if want in paths and [\"sub\", \"deeper\", \"caf\\u00e9\"] in paths else 1)' " +
      Quote((m_dir / "doc.json").string());
  EXPECT_EQ(std::system(names.c_str()), 0) << ReadTextFile(m_dir / "doc.json");
  const Result sound = Run({"check", "--json", "f.stg"});
  EXPECT_EQ(sound.out, "{\"sound\":true,\"reason\":null,\"code\":null,\"warnings\":[]}\n");
  const Result bad = Run({"check", "--json", "bad.stg"});
  EXPECT_NE(bad.out.find("\"code\":\"0x80030109 STG_E_DOCFILECORRUPT\""), std::string::npos)
      << bad.out;
  EXPECT_NE(bad.err.find("bad.stg is damaged"), std::string::npos) << bad.err;
}

// list --json of a tree 3000 storages deep stays proportional to the number of elements: past
// 16 levels an element gives its depth and name, not its whole path, which still reads back
// exactly (its parent is the element before it one level up); the shallow ones are as they were.
TEST_F(InspectTest, ListJsonOfADeepTreeStaysLinearAndGivesEveryPathBack) {
  constexpr int kDepth = 3000;
  MakeDeepFile("deep.stg", kDepth, "");
  const Result list = Run({"list", "--json", "deep.stg"});
  ASSERT_EQ(list.status, 0) << list.err;
  ASSERT_EQ(Lines(list.out).size(), 1U);
  EXPECT_LT(list.out.size(), 60U * (2 * kDepth + 2));  // the whole paths would take 36 MB
  std::string sixteen;
  for (int depth = 1; depth <= 16; ++depth) sixteen += std::string(depth > 1 ? "," : "") + "\"d\"";
  EXPECT_NE(list.out.find("{\"path\":[" + sixteen +
                          "],\"type\":\"storage\",\"clsid\":null},"
                          "{\"depth\":17,\"name\":\"d\",\"type\":\"storage\",\"clsid\":null},"),
            std::string::npos);
  WriteTextFile(m_dir / "deep.json", list.out);
  const std::string paths =
      "/usr/bin/python3 -c 'import json, sys\n"
      "elements = json.load(open(sys.argv[1]))[\"elements\"]\n"
      "last, got = [], []\n"
      "for e in elements:\n"
      "    last = e[\"path\"] if \"path\" in e else last[:e[\"depth\"] - 1] + [e[\"name\"]]\n"
      "    got.append((tuple(last), e[\"type\"]))\n"
      "want = [((), \"storage\"), ((\"d\",) * " +
      std::to_string(kDepth) +
      " + (\"big\",), \"stream\")]\n"
      "for depth in range(1, " +
      std::to_string(kDepth) +
      " + 1):\n"
      "    want += [((\"d\",) * depth, \"storage\"), ((\"d\",) * (depth - 1) + (\"z\",), "
      "\"stream\")]\n"
      "sys.exit(0 if sorted(got) == sorted(want) else 1)' " +
      Quote((m_dir / "deep.json").string());
  EXPECT_EQ(std::system(paths.c_str()), 0);
  if (HaveJsonSchema()) {
    const std::string schema =
        (fs::path(MORVANITE_SOURCE_DIR) / "docs" / "tool-json.schema.json").string();
    const std::string check =
        "/usr/bin/python3 -c 'import json, sys, jsonschema\n"
        "schema = json.load(open(sys.argv[1]))\n"
        "jsonschema.validate(json.load(open(sys.argv[2])), {\"$ref\": \"#/$defs/list\", "
        "\"$defs\": schema[\"$defs\"]})' " +
        Quote(schema) + " " + Quote((m_dir / "deep.json").string());
    EXPECT_EQ(std::system(check.c_str()), 0);
  }
  // A shallow tree, byte for byte.
  Put("f.stg", "a/b", "xy");
  EXPECT_EQ(Run({"list", "--json", "f.stg"}).out,
            "{\"elements\":[{\"path\":[],\"type\":\"storage\",\"clsid\":null},"
            "{\"path\":[\"a\"],\"type\":\"storage\",\"clsid\":null},"
            "{\"path\":[\"a\",\"b\"],\"type\":\"stream\",\"size\":2}]}\n");
}

// A file the engine reads as Windows does, though it departs from the format: check says what
// it tolerated, a warning a line (and in --json's warnings), and still calls the file sound.
TEST_F(InspectTest, CheckWarnsOfWhatItToleratesAndExitsZero) {
  const std::vector<std::uint8_t> odd = MakeOddFile(OddFile::kChainIntoDirectory);
  WriteTextFile(m_dir / "odd.stg", std::string(odd.begin(), odd.end()));
  const Result text = Run({"check", "odd.stg"});
  EXPECT_EQ(text.status, 0) << text.err;
  EXPECT_EQ(text.out,
            "warning: FAT chain of stream \"Big\" (entry 1) goes on past the 9 sectors its 4500 "
            "bytes need: sector 12 links to sector 1\n");
  const Result json = Run({"check", "--json", "odd.stg"});
  EXPECT_EQ(json.status, 0) << json.err;
  EXPECT_NE(json.out.find("\"sound\":true,\"reason\":null,\"code\":null,\"warnings\":[\"FAT "
                          "chain of stream"),
            std::string::npos)
      << json.out;
}

// Names the API cannot create, as other writers leave them: an element the enumerator leaves out
// (an empty name) is neither listed nor extracted; one it lists ("I:n") lists and extracts, its
// host name escaped.
TEST_F(InspectTest, ListAndExtractTakeOddNamesAsTheEnumeratorHandsThemOut) {
  for (const OddFile odd : {OddFile::kEmptyStorageName, OddFile::kNameWithColon}) {
    SCOPED_TRACE(OddFileName(odd));
    const std::vector<std::uint8_t> bytes = MakeOddFile(odd);
    WriteTextFile(m_dir / "odd.stg", std::string(bytes.begin(), bytes.end()));
    const Result list = Run({"list", "odd.stg"});
    EXPECT_EQ(list.status, 0) << list.err;
    const Result extract = Run({"extract", "odd.stg", "tree"});
    ASSERT_EQ(extract.status, 0) << extract.err;
    const std::vector<std::uint8_t> in = OddPattern(kOddInSize, 2);
    if (odd == OddFile::kEmptyStorageName) {
      EXPECT_EQ(list.out, "/  storage\n  Big  stream 4500\n");
      std::vector<std::string> names;
      for (const auto& entry : fs::directory_iterator(m_dir / "tree")) {
        names.push_back(entry.path().filename().string());
      }
      std::sort(names.begin(), names.end());
      EXPECT_EQ(names, (std::vector<std::string>{"%manifest", "Big"}));
    } else {
      EXPECT_EQ(list.out, "/  storage\n  Big  stream 4500\n  Sub  storage\n    I:n  stream 100\n");
      EXPECT_EQ(ReadTextFile(m_dir / "tree" / "Sub" / "I%003An"),
                std::string(in.begin(), in.end()));
    }
    fs::remove_all(m_dir / "tree");
  }
}

TEST_F(InspectTest, TheSectorMapDrawsAsAPictureABrowserRenders) {
  for (int i = 0; i < 3; ++i) Put("f.stg", "s" + std::to_string(i), Bytes(i, 9000 + 4000 * i));
  Put("f.stg", "s1", "now small");
  Put("f.stg", "a<b&c", Bytes(7, 5000));
  const Result map = Run({"map", "f.stg", "--svg", "map.svg"});
  ASSERT_EQ(map.status, 0) << map.err;
  EXPECT_EQ(map.out, Run({"map", "f.stg"}).out);  // the same table with a picture or without
  const std::string svg = ReadTextFile(m_dir / "map.svg");
  ASSERT_TRUE(svg.starts_with("<svg xmlns=\"http://www.w3.org/2000/svg\"")) << svg.substr(0, 200);
  for (const char* legend :
       {">FAT: 1 sector<", ">directory: 2 sectors<", ">mini stream: 1 sector<",
        ">stream s0: 18 sectors, 9000 bytes<", ">stream a&lt;b&amp;c: ", ">free: "}) {
    EXPECT_NE(svg.find(legend), std::string::npos) << legend;
  }
  if (std::system("command -v chromium > /dev/null 2>&1") != 0) {
    GTEST_SKIP() << "chromium is not installed (Debian's chromium): the picture is not rendered";
  }
  const std::string render = "cd " + Quote(m_dir.string()) + " && HOME=" + Quote(m_dir.string()) +
                             " timeout 120 chromium --headless --no-sandbox --disable-gpu "
                             "--hide-scrollbars --window-size=800,400 --screenshot=" +
                             Quote((m_dir / "map.png").string()) + " map.svg > /dev/null 2>&1";
  EXPECT_EQ(std::system(render.c_str()), 0);
  const std::string png = ReadTextFile(m_dir / "map.png");
  ASSERT_GT(png.size(), 24U);
  EXPECT_EQ(png.substr(1, 3), "PNG");
  // Width and height, big-endian after the signature and the header chunk's length and type.
  const auto be32 = [&](std::size_t at) {
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < 4; ++i) v = v << 8 | static_cast<std::uint8_t>(png[at + i]);
    return v;
  };
  EXPECT_EQ(be32(16), 800U);
  EXPECT_EQ(be32(20), 400U);
  // A blank page compresses to almost nothing; the drawing does not.
  EXPECT_GT(png.size(), 4000U);
}

TEST_F(InspectTest, TheMapsPictureReplacesOnlyARegularFileOtherThanTheCompoundFileAndWhole) {
  Put("f.stg", "s", Bytes(1, 9000));
  const std::string compound = ReadTextFile(m_dir / "f.stg");
  fs::create_hard_link(m_dir / "f.stg", m_dir / "hard.stg");
  WriteTextFile(m_dir / "victim", "victim");
  fs::create_symlink(m_dir / "victim", m_dir / "link.svg");
  fs::create_symlink(m_dir / "made-by-link", m_dir / "dangling.svg");
  fs::create_directory(m_dir / "dir.svg");
  struct Case {
    const char* out;
    const char* message;
  };
  const Case cases[] = {
      {"f.stg", "cannot write f.stg: it is f.stg itself"},
      {"./f.stg", "cannot write ./f.stg: it is f.stg itself"},
      {"hard.stg", "cannot write hard.stg: it is f.stg itself"},
      {"link.svg", "cannot write link.svg: it is a symbolic link"},
      {"dangling.svg", "cannot write dangling.svg: it is a symbolic link"},
      {"dir.svg", "cannot write dir.svg: not a regular file"},
      {"no-dir/m.svg", "cannot write no-dir/m.svg: No such file or directory"},
  };
  for (const Case& c : cases) {
    const Result run = Run({"map", "f.stg", "--svg", c.out});
    EXPECT_EQ(run.status, 1) << c.out;
    EXPECT_EQ(run.err, "morvanite-stg: " + std::string(c.message) + "\n");
    EXPECT_EQ(run.out, "") << c.out;
  }
  EXPECT_TRUE(ReadTextFile(m_dir / "f.stg") == compound);
  EXPECT_EQ(ReadTextFile(m_dir / "victim"), "victim");
  EXPECT_FALSE(fs::exists(fs::symlink_status(m_dir / "made-by-link")));
  EXPECT_TRUE(fs::is_empty(m_dir / "dir.svg"));

  // A write that fails (here at a file size limit of nothing) leaves the old picture and no
  // temporary; one that succeeds replaces it.
  WriteTextFile(m_dir / "old.svg", "old picture");
  EXPECT_EQ(RunWithFileSizeLimit({"map", "f.stg", "--svg", "old.svg"}, 0),
            "morvanite-stg: cannot write old.svg: File too large\n1\n");
  EXPECT_EQ(ReadTextFile(m_dir / "old.svg"), "old picture");
  const auto entries = [&] {
    return std::distance(fs::directory_iterator(m_dir), fs::directory_iterator());
  };
  const auto before = entries();
  ASSERT_EQ(Run({"map", "f.stg", "--svg", "old.svg"}).status, 0);
  EXPECT_TRUE(ReadTextFile(m_dir / "old.svg").starts_with("<svg "));
  EXPECT_EQ(entries(), before);
}

}  // namespace
}  // namespace morvanite::testing
