// An rm, mkdir or mv that fails leaves the compound file as it was, every element's bytes the
// same. Each runs in-process on a file on a disk held in memory, with every call of every kind
// the clean run made failed in turn, once and from then on.
#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "frame/interface_ref.h"
#include "platform/com.h"
#include "tests/cfb/engine_helpers.h"
#include "tests/faults/fault_fixture.h"
#include "tools/commands.h"
#include "tools/element_path.h"
#include "tools/report.h"

namespace morvanite::test {
namespace {

using tools::FileArgument;
using tools::OleString;

constexpr DWORD kWrite = STGM_READWRITE | STGM_SHARE_EXCLUSIVE;

std::vector<OleString> Path(const char* text) {
  std::optional<std::vector<OleString>> path = tools::ParseElementPath(text);
  EXPECT_TRUE(path.has_value()) << text;
  return path.value_or(std::vector<OleString>{});
}

std::string Summary(const std::optional<Contents>& contents) {
  if (!contents) return "no file";
  std::string text;
  for (const auto& [path, bytes] : *contents) {
    text += std::string(path.begin(), path.end()) + " " + std::to_string(bytes.size()) + "; ";
  }
  return text;
}

// Streams below and above the mini-stream cutoff, at the root and in a storage with one inside.
class TreeEditFailureTest : public FaultTest {
 protected:
  TreeEditFailureTest() : m_file{"f.stg", u"/memory/f.stg"} {
    Start(std::nullopt, {});
    InterfaceRef<IStorage> root;
    EXPECT_EQ(StgCreateDocfile(m_file.api.c_str(), STGM_CREATE | kWrite, 0, root.Address()), S_OK);
    const auto put = [](IStorage* storage, const OLECHAR* name, std::size_t size, unsigned seed) {
      InterfaceRef<IStream> stream;
      ASSERT_EQ(storage->CreateStream(name, kWrite, 0, 0, stream.Address()), S_OK);
      const std::vector<std::byte> bytes = Pattern(size, seed);
      ASSERT_EQ(stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), nullptr), S_OK);
    };
    put(root.Get(), u"small", 300, 1);
    put(root.Get(), u"large", 30000, 2);
    InterfaceRef<IStorage> folder;
    EXPECT_EQ(root->CreateStorage(u"folder", kWrite, 0, 0, folder.Address()), S_OK);
    put(folder.Get(), u"inner", 5000, 3);
    InterfaceRef<IStorage> nested;
    EXPECT_EQ(folder->CreateStorage(u"nested", kWrite, 0, 0, nested.Address()), S_OK);
    put(nested.Get(), u"deep", 9000, 4);
    nested.Reset();
    folder.Reset();
    EXPECT_EQ(root->Commit(STGC_DEFAULT), S_OK);
    root.Reset();
    m_base = Disk().bytes;
    m_before = Now();
    EXPECT_TRUE(m_before.has_value());
  }

  FileArgument m_file;
  std::vector<std::byte> m_base;
  std::optional<Contents> m_before;
};

struct Edit {
  const char* what;
  std::function<int(const FileArgument&)> run;
};

TEST_F(TreeEditFailureTest, EveryFailedCallLeavesTheFileAsItWasOrAsEdited) {
  const Edit edits[] = {
      {"rm small", [](const FileArgument& f) { return tools::RmCommand(f, Path("small"), false); }},
      {"rm -r folder",
       [](const FileArgument& f) { return tools::RmCommand(f, Path("folder"), true); }},
      {"mkdir made/deeper",
       [](const FileArgument& f) { return tools::MkdirCommand(f, Path("made/deeper")); }},
      {"mv large renamed",
       [](const FileArgument& f) { return tools::MvCommand(f, Path("large"), Path("renamed")); }},
      {"mv large folder/nested/large",
       [](const FileArgument& f) {
         return tools::MvCommand(f, Path("large"), Path("folder/nested/large"));
       }},
      {"mv folder made/on/way",
       [](const FileArgument& f) {
         return tools::MvCommand(f, Path("folder"), Path("made/on/way"));
       }},
  };
  for (const Edit& edit : edits) {
    Start(m_base, {});
    ASSERT_EQ(edit.run(m_file), tools::kExitOk) << edit.what;
    const std::optional<Contents> after = Now();
    ASSERT_TRUE(after.has_value() && !(after == m_before)) << edit.what;
    for (const Fault& fault : EveryFault(Disk())) {
      Start(m_base, fault);
      ::testing::internal::CaptureStderr();
      const int status = edit.run(m_file);
      const std::string err = ::testing::internal::GetCapturedStderr();
      const std::string where = std::string(edit.what) + ", " + Describe(fault);
      ASSERT_EQ(OpenFiles(), 0) << where;
      const std::optional<Contents> now = Now();
      if (status == tools::kExitOk) {
        EXPECT_TRUE(now == after) << where << ": reported done: " << Summary(now);
      } else if (!fault.persistent) {
        EXPECT_TRUE(now == m_before) << where << ": " << Summary(now) << err;
        EXPECT_NE(err.find("f.stg"), std::string::npos) << where << ": " << err;
      } else {
        // A disk that keeps failing may refuse the put-back of the old header too: the file
        // then holds one of the two states, whole.
        EXPECT_TRUE(now == m_before || now == after) << where << ": " << Summary(now) << err;
      }
      EXPECT_EQ(CheckBytes(Disk().bytes), "") << where;
      if (HasFailure()) return;
    }
  }
}

}  // namespace
}  // namespace morvanite::test
