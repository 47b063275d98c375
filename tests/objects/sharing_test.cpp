// Sharing between opens of one file, in one process and across two, and what a refused open
// leaves of a file someone holds.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/objects/objects_fixture.h"

namespace morvanite::testing {
namespace {

// result starts as E_UNEXPECTED, which no test expects, so a probe that didn't run or printed too
// little fails the comparison.
struct Probe {
  HRESULT result = E_UNEXPECTED;
  std::string output;  // the stream's bytes, when one was asked for
};

// Runs the probe in another process, which ends (closing the file) before this returns.
Probe InAnotherProcess(const TempDirectory& dir, Call call, const std::string& path, DWORD mode,
                       const char* stream = "") {
  const std::string out = dir / "probe.out";
  char hex[16];
  std::snprintf(hex, sizeof hex, "%X", static_cast<unsigned>(mode));
  const std::string command = std::string("'") + MORVANITE_OBJECTS_PROBE + "' " +
                              (call == Call::kOpen ? "open" : "create") + " '" + path + "' " + hex +
                              " " + stream + " > '" + out + "'";
  Probe probe;
  if (std::system(command.c_str()) != 0) return probe;
  const std::string text = ReadTextFile(out);
  // The probe's output is read as eight hex digits, one separator and then the stream's bytes, so
  // anything under 9 characters is no answer. With "80030020" in front, stoul gives 0x80030020 and
  // the cast makes it the negative HRESULT STG_E_SHAREVIOLATION; at exactly 9 characters substr(9)
  // is empty.
  if (text.size() < 9) return probe;
  probe.result = static_cast<HRESULT>(std::stoul(text.substr(0, 8), nullptr, 16));
  probe.output = text.substr(9);
  return probe;
}

// held is the mode of the first open, which stays in place while call is made on the same file
// with the mode in then.
struct ModePair {
  const char* label;
  DWORD held;
  Call call;
  DWORD then;
  HRESULT expected;
};

void PrintTo(const ModePair& pair, std::ostream* out) { *out << pair.label; }

constexpr DWORD kReadExclusive = STGM_READ | STGM_SHARE_EXCLUSIVE;

class SharingTest : public StgTest, public ::testing::WithParamInterface<ModePair> {
 protected:
  // root is released on return, so each test's own first open starts with no other holder of the
  // file.
  void SetUp() override {
    InterfaceRef<IStorage> root;
    ASSERT_EQ(Create("file.stg", &root), S_OK);
    ASSERT_EQ(PutStream(root.Get(), OLESTR("kelp"), Pattern<std::string>(10000)), S_OK);
  }

  // The file is whole and holds what SetUp wrote; a refused create truncated nothing.
  void ExpectUntouched() {
    // Call this only after the test's own references are gone: with a writer still holding the
    // file, this reading open would itself get STG_E_SHAREVIOLATION.
    InterfaceRef<IStorage> root;
    ASSERT_EQ(Open("file.stg", kReadMode, &root), S_OK);
    EXPECT_EQ(GetStream(root.Get(), OLESTR("kelp")), Pattern<std::string>(10000));
  }
};

TEST_P(SharingTest, WithinOneProcess) {
  const ModePair& pair = GetParam();
  {
    InterfaceRef<IStorage> held;
    ASSERT_EQ(Open("file.stg", pair.held, &held), S_OK);
    InterfaceRef<IStorage> then;
    const HRESULT hr = pair.call == Call::kOpen ? Open("file.stg", pair.then, &then)
                                                : StgCreateDocfile(PathOf("file.stg").c_str(),
                                                                   pair.then, 0, then.Address());
    EXPECT_EQ(hr, pair.expected);
    // A refused call must leave then null, and a granted one must set it.
    EXPECT_EQ(static_cast<bool>(then), SUCCEEDED(pair.expected));
  }
  if (FAILED(pair.expected)) ExpectUntouched();
}

// Runs the same table with the second call in another process while held stays open here, so the
// expected codes can't depend on state kept inside one process.
TEST_P(SharingTest, AcrossProcesses) {
  const ModePair& pair = GetParam();
  {
    InterfaceRef<IStorage> held;
    ASSERT_EQ(Open("file.stg", pair.held, &held), S_OK);
    EXPECT_EQ(InAnotherProcess(m_dir, pair.call, HostPathOf("file.stg"), pair.then).result,
              pair.expected);
  }
  if (FAILED(pair.expected)) ExpectUntouched();
}

// Reader with reader is the one pair that succeeds. A create with kWriteMode on the held file is
// expected to report that the file exists, while one with kCreateMode, which would replace it, is
// refused for sharing.
INSTANTIATE_TEST_SUITE_P(
    ModePairs, SharingTest,
    ::testing::Values(
        ModePair{"reader then reader", kReadMode, Call::kOpen, kReadMode, S_OK},
        ModePair{"reader then exclusive reader", kReadMode, Call::kOpen, kReadExclusive,
                 STG_E_SHAREVIOLATION},
        ModePair{"reader then writer", kReadMode, Call::kOpen, kWriteMode, STG_E_SHAREVIOLATION},
        ModePair{"reader then replacing create", kReadMode, Call::kCreate, kCreateMode,
                 STG_E_SHAREVIOLATION},
        ModePair{"writer then reader", kWriteMode, Call::kOpen, kReadMode, STG_E_SHAREVIOLATION},
        ModePair{"writer then writer", kWriteMode, Call::kOpen, kWriteMode, STG_E_SHAREVIOLATION},
        ModePair{"writer then replacing create", kWriteMode, Call::kCreate, kCreateMode,
                 STG_E_SHAREVIOLATION},
        ModePair{"writer then create", kWriteMode, Call::kCreate, kWriteMode,
                 STG_E_FILEALREADYEXISTS},
        ModePair{"exclusive reader then reader", kReadExclusive, Call::kOpen, kReadMode,
                 STG_E_SHAREVIOLATION}),
    [](const ::testing::TestParamInfo<ModePair>& info) { return TestName(info.param.label); });

// The inner scope must end before the probe starts: with root still alive, the probe's writing
// open would be refused, as in the mode table.
TEST_F(StgTest, AnotherProcessOpensTheFileRightAfterItsRelease) {
  {
    InterfaceRef<IStorage> root;
    ASSERT_EQ(Create("file.stg", &root), S_OK);
    ASSERT_EQ(PutStream(root.Get(), OLESTR("kelp"), "written here"), S_OK);
  }
  const Probe probe =
      InAnotherProcess(m_dir, Call::kOpen, HostPathOf("file.stg"), kWriteMode, "kelp");
  EXPECT_EQ(probe.result, S_OK);
  EXPECT_EQ(probe.output, "written here");

  // And the other way round: a file another process made and let go opens here.
  EXPECT_EQ(InAnotherProcess(m_dir, Call::kCreate, HostPathOf("other.stg"), kCreateMode).result,
            S_OK);
  InterfaceRef<IStorage> root;
  EXPECT_EQ(Open("other.stg", kWriteMode, &root), S_OK);
}

TEST_F(StgTest, ReadingOpenOfAMissingFileCreatesNothing) {
  EXPECT_EQ(InAnotherProcess(m_dir, Call::kOpen, HostPathOf("missing.stg"), kReadMode).result,
            STG_E_FILENOTFOUND);
  // The error code alone wouldn't show whether the failed open left an empty file behind.
  EXPECT_FALSE(std::filesystem::exists(HostPathOf("missing.stg")));
}

}  // namespace
}  // namespace morvanite::testing
