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
#include "tests/support/engine_helpers.h"
#include "tests/support/fault_fixture.h"
#include "tests/tools/edit_failure_fixture.h"
#include "tools/commands.h"
#include "tools/element_path.h"
#include "tools/report.h"

namespace morvanite::testing {
namespace {

using tools::FileArgument;

// With a storage one level further down, for the moves of whole storages.
class TreeEditFailureTest : public EditFailureTest {
 protected:
  TreeEditFailureTest() {
    Start(m_base, {});
    InterfaceRef<IStorage> root;
    EXPECT_EQ(
        StgOpenStorage(m_file.api.c_str(), nullptr, kElementWrite, nullptr, 0, root.Address()),
        S_OK);
    InterfaceRef<IStorage> folder;
    EXPECT_EQ(root->OpenStorage(u"folder", nullptr, kElementWrite, nullptr, 0, folder.Address()),
              S_OK);
    InterfaceRef<IStorage> nested;
    EXPECT_EQ(folder->CreateStorage(u"nested", kElementWrite, 0, 0, nested.Address()), S_OK);
    PutPattern(nested.Get(), u"deep", 9000, 4);
    nested.Reset();
    folder.Reset();
    EXPECT_EQ(root->Commit(STGC_DEFAULT), S_OK);
    root.Reset();
    TakeBase();
  }
};

struct Edit {
  const char* what;
  std::function<int(const FileArgument&)> run;
};

TEST_F(TreeEditFailureTest, EveryFailedCallLeavesTheFileAsItWasOrAsEdited) {
  const Edit edits[] = {
      {"rm small",
       [](const FileArgument& f) { return tools::RmCommand(f, ToolPath("small"), false); }},
      {"rm -r folder",
       [](const FileArgument& f) { return tools::RmCommand(f, ToolPath("folder"), true); }},
      {"mkdir made/deeper",
       [](const FileArgument& f) { return tools::MkdirCommand(f, ToolPath("made/deeper")); }},
      {"mv large renamed",
       [](const FileArgument& f) {
         return tools::MvCommand(f, ToolPath("large"), ToolPath("renamed"));
       }},
      {"mv large folder/nested/large",
       [](const FileArgument& f) {
         return tools::MvCommand(f, ToolPath("large"), ToolPath("folder/nested/large"));
       }},
      {"mv folder made/on/way",
       [](const FileArgument& f) {
         return tools::MvCommand(f, ToolPath("folder"), ToolPath("made/on/way"));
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
}  // namespace morvanite::testing
