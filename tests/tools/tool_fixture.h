// The inspection tool run as a user runs it, in a directory of its own with a prefix of its own:
// the fixture of the tests that run its commands as a child process.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include <sys/wait.h>

#include "frame/interface_ref.h"
#include "platform/com.h"
#include "tests/support/pattern.h"
#include "tests/support/storage_api.h"
#include "tests/support/temp_directory.h"

namespace morvanite::testing {

namespace fs = std::filesystem;

struct Result {
  int status;
  std::string out;
  std::string err;
};

inline std::string Quote(const std::string& text) {
  std::string quoted = "'";
  for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

class ToolTest : public ::testing::Test {
 protected:
  ToolTest() { fs::create_directories(m_dir / "prefix"); }

  // Runs the tool in m_dir, so relative paths are relative to it.
  // Standard input is input when given, else empty.
  Result Run(const std::vector<std::string>& args, const std::string& input = "") const {
    WriteTextFile(m_dir / "in", input);
    std::string command = "cd " + Quote(m_dir.string()) +
                          " && MORVANITE_PREFIX=" + Quote((m_dir / "prefix").string()) + " " +
                          Quote(MORVANITE_TOOL);
    for (const std::string& arg : args) command += " " + Quote(arg);
    command += " < " + Quote((m_dir / "in").string()) + " > " + Quote((m_dir / "out").string()) +
               " 2> " + Quote((m_dir / "err").string());
    const int status = std::system(command.c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadTextFile(m_dir / "out"),
            ReadTextFile(m_dir / "err")};
  }

  // Runs the tool as Run does, with host files limited to blocks of 512 bytes, so that a write
  // past that fails as on a full disk (File too large). Standard error goes through a pipe, which
  // the limit does not reach; the exit status follows it on a line of its own.
  std::string RunWithFileSizeLimit(const std::vector<std::string>& args, int blocks) const {
    return RunWithLimits(args, "ulimit -f " + std::to_string(blocks));
  }
  // The same under the shell's limits given (e.g. "ulimit -n 32").
  std::string RunWithLimits(const std::vector<std::string>& args, const std::string& limits) const {
    std::string tool = Quote(MORVANITE_TOOL);
    for (const std::string& arg : args) tool += " " + Quote(arg);
    const std::string command =
        "cd " + Quote(m_dir.string()) +
        " && MORVANITE_PREFIX=" + Quote((m_dir / "prefix").string()) + " sh -c " +
        Quote("trap '' XFSZ; " + limits + "; " + tool + " < /dev/null; echo $? >&2") +
        " 2>&1 > /dev/null | cat > " + Quote((m_dir / "err").string());
    EXPECT_EQ(std::system(command.c_str()), 0);
    return ReadTextFile(m_dir / "err");
  }

  // The compound file (relative to m_dir) nested depth storages deep: at each level the storage
  // d and after it, in the directory's order, the stream z holding its level's number, so that
  // a walk writes z once it is back from d; at the bottom the stream big of bottom's bytes.
  void MakeDeepFile(const std::string& file, int depth, const std::string& bottom) const {
    constexpr DWORD kCreate = STGM_READWRITE | STGM_SHARE_EXCLUSIVE | STGM_CREATE;
    InterfaceRef<IStorage> root;
    ASSERT_EQ(StgCreateDocfile(ApiPath(m_dir / file).c_str(), kCreate, 0, root.Address()), S_OK);
    std::vector<InterfaceRef<IStorage>> levels{root};
    const auto put = [&](const char16_t* name, const std::string& bytes) {
      InterfaceRef<IStream> stream;
      ASSERT_EQ(levels.back()->CreateStream(name, kCreate, 0, 0, stream.Address()), S_OK);
      ASSERT_EQ(stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), nullptr), S_OK);
    };
    for (int level = 1; level <= depth; ++level) {
      put(u"z", std::to_string(level));
      InterfaceRef<IStorage> inner;
      ASSERT_EQ(levels.back()->CreateStorage(u"d", kCreate, 0, 0, inner.Address()), S_OK);
      levels.push_back(inner);
    }
    put(u"big", bottom);
  }

  // Puts bytes into the stream at path of the compound file (relative to m_dir).
  void Put(const std::string& file, const std::string& path, const std::string& bytes) const {
    WriteTextFile(m_dir / "host", bytes);
    const Result put = Run({"put", file, path, "host"});
    ASSERT_EQ(put.status, 0) << path << ": " << put.err;
    EXPECT_EQ(put.out, "");
  }

  void ExpectStream(const std::string& file, const std::string& path,
                    const std::string& bytes) const {
    const Result cat = Run({"cat", file, path});
    EXPECT_EQ(cat.status, 0) << path << ": " << cat.err;
    EXPECT_EQ(cat.out.size(), bytes.size()) << path;
    EXPECT_TRUE(cat.out == bytes) << path;
  }

  TempDirectory m_temp;
  const fs::path m_dir = m_temp.Path();
};

// Every element below storage, one line each: its path (UTF-16 units in hex), type, class id,
// state bits, times and, for a stream, its bytes, so that two trees compare as a whole.
inline std::vector<std::string> Snapshot(IStorage* storage, const std::string& prefix = "/") {
  std::vector<std::string> out;
  InterfaceRef<IEnumSTATSTG> elements;
  EXPECT_EQ(storage->EnumElements(0, nullptr, 0, elements.Address()), S_OK);
  STATSTG stat{};
  while (elements->Next(1, &stat, nullptr) == S_OK) {
    const std::u16string name(stat.pwcsName);
    CoTaskMemFree(stat.pwcsName);
    std::string path = prefix;
    for (const char16_t unit : name) path += std::to_string(unit) + ".";
    char fields[160];
    const CLSID& c = stat.clsid;
    std::snprintf(fields, sizeof fields,
                  " %u %08X-%04X-%04X-%02X%02X%02X%02X%02X%02X%02X%02X %08X %08X%08X %08X%08X ",
                  static_cast<unsigned>(stat.type), static_cast<unsigned>(c.Data1), c.Data2,
                  c.Data3, c.Data4[0], c.Data4[1], c.Data4[2], c.Data4[3], c.Data4[4], c.Data4[5],
                  c.Data4[6], c.Data4[7], static_cast<unsigned>(stat.grfStateBits),
                  static_cast<unsigned>(stat.ctime.dwHighDateTime),
                  static_cast<unsigned>(stat.ctime.dwLowDateTime),
                  static_cast<unsigned>(stat.mtime.dwHighDateTime),
                  static_cast<unsigned>(stat.mtime.dwLowDateTime));
    std::string line = path + fields;
    constexpr DWORD kRead = STGM_READ | STGM_SHARE_EXCLUSIVE;
    if (stat.type == STGTY_STREAM) {
      InterfaceRef<IStream> stream;
      EXPECT_EQ(storage->OpenStream(name.c_str(), nullptr, kRead, 0, stream.Address()), S_OK);
      std::string bytes(static_cast<std::size_t>(stat.cbSize.QuadPart), '\0');
      ULONG read = 0;
      EXPECT_EQ(stream->Read(bytes.data(), static_cast<ULONG>(bytes.size()), &read), S_OK);
      EXPECT_EQ(read, bytes.size());
      out.push_back(line + bytes);
      continue;
    }
    out.push_back(line);
    InterfaceRef<IStorage> inner;
    EXPECT_EQ(storage->OpenStorage(name.c_str(), nullptr, kRead, nullptr, 0, inner.Address()),
              S_OK);
    for (std::string& below : Snapshot(inner.Get(), path + "/")) out.push_back(std::move(below));
  }
  std::sort(out.begin(), out.end());
  return out;
}

// The same of a whole file, its root's class id, state bits and times first.
inline std::vector<std::string> FileSnapshot(const fs::path& file) {
  InterfaceRef<IStorage> root;
  EXPECT_EQ(StgOpenStorage(ApiPath(file).c_str(), nullptr, STGM_READ | STGM_SHARE_DENY_WRITE,
                           nullptr, 0, root.Address()),
            S_OK)
      << file;
  if (root.Get() == nullptr) return {};
  STATSTG stat{};
  EXPECT_EQ(root->Stat(&stat, STATFLAG_NONAME), S_OK);
  char fields[96];
  std::snprintf(fields, sizeof fields, "root %08X %08X %08X%08X %08X%08X",
                static_cast<unsigned>(stat.clsid.Data1), static_cast<unsigned>(stat.grfStateBits),
                static_cast<unsigned>(stat.ctime.dwHighDateTime),
                static_cast<unsigned>(stat.ctime.dwLowDateTime),
                static_cast<unsigned>(stat.mtime.dwHighDateTime),
                static_cast<unsigned>(stat.mtime.dwLowDateTime));
  std::vector<std::string> out{fields};
  for (std::string& line : Snapshot(root.Get())) out.push_back(std::move(line));
  return out;
}

}  // namespace morvanite::testing
