// A put that fails leaves the compound file as it was, every element's bytes the same, and no
// file where there was none. The put runs in-process, its host file's bytes from a source that
// can fail on cue, into a file on a disk held in memory whose writes and syncs fail on cue.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "frame/interface_ref.h"
#include "platform/com.h"
#include "tests/support/engine_helpers.h"
#include "tests/support/fault_fixture.h"
#include "tests/support/storage_api.h"
#include "tests/support/temp_directory.h"
#include "tools/byte_source.h"
#include "tools/commands.h"
#include "tools/element_path.h"
#include "tools/report.h"

namespace morvanite::testing {
namespace {

namespace fs = std::filesystem;
using tools::FileArgument;
using tools::OleString;

// A host file's bytes in memory. Reading fails once fail_at of them are read, when that is set;
// at_end runs when the source reports its end.
class MemorySource : public tools::ByteSource {
 public:
  explicit MemorySource(std::vector<std::byte> bytes, std::optional<std::size_t> fail_at = {},
                        std::function<void()> at_end = {})
      : m_bytes(std::move(bytes)), m_fail_at(fail_at), m_at_end(std::move(at_end)) {}

  bool Read(std::span<char> out, std::size_t* got) override {
    const std::size_t end = std::min(m_bytes.size(), m_fail_at.value_or(m_bytes.size()));
    *got = std::min(out.size(), end - m_offset);
    if (*got == 0 && m_fail_at.has_value()) return false;
    std::memcpy(out.data(), m_bytes.data() + m_offset, *got);
    m_offset += *got;
    if (*got == 0 && m_at_end) m_at_end();
    return true;
  }
  bool Rewind() override {
    m_offset = 0;
    return true;
  }
  std::string Shown() const override { return "the host"; }

 private:
  std::vector<std::byte> m_bytes;
  std::optional<std::size_t> m_fail_at;
  std::function<void()> m_at_end;
  std::size_t m_offset = 0;
};

std::vector<OleString> Path(const char* text) {
  std::optional<std::vector<OleString>> path = tools::ParseElementPath(text);
  EXPECT_TRUE(path.has_value()) << text;
  return path.value_or(std::vector<OleString>{});
}

std::u16string Key(const char* path) {
  const std::string text(path);
  return {text.begin(), text.end()};
}

// Each element with its size, for the messages of failed comparisons.
std::string Summary(const std::optional<Contents>& contents) {
  if (!contents) return "no file";
  std::string text;
  for (const auto& [path, bytes] : *contents) {
    text += std::string(path.begin(), path.end()) + " " + std::to_string(bytes.size()) + "; ";
  }
  return text;
}

// The file a put changes: streams below and above the mini-stream cutoff, and one in a storage.
class PutFailureTest : public FaultTest {
 protected:
  PutFailureTest() : m_file{"f.stg", u"/memory/f.stg"} {
    Start(std::nullopt, {});
    InterfaceRef<IStorage> root;
    EXPECT_EQ(StgCreateDocfile(m_file.api.c_str(), kCreateMode, 0, root.Address()), S_OK);
    const auto put = [](IStorage* storage, const OLECHAR* name, std::size_t size, unsigned seed) {
      InterfaceRef<IStream> stream;
      ASSERT_EQ(storage->CreateStream(name, kElementWrite, 0, 0, stream.Address()), S_OK);
      const std::vector<std::byte> bytes = Pattern(size, seed);
      ASSERT_EQ(stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), nullptr), S_OK);
    };
    put(root.Get(), u"small", 300, 1);
    put(root.Get(), u"large", 30000, 2);
    InterfaceRef<IStorage> folder;
    EXPECT_EQ(root->CreateStorage(u"folder", kElementWrite, 0, 0, folder.Address()), S_OK);
    put(folder.Get(), u"inner", 5000, 3);
    folder.Reset();
    EXPECT_EQ(root->Commit(STGC_DEFAULT), S_OK);
    root.Reset();
    m_base = Disk().bytes;
    m_before = Now();
    EXPECT_TRUE(m_before.has_value());
  }

  int Put(const char* path, tools::ByteSource& source) {
    return tools::PutFromSource(m_file, Path(path), source);
  }

  FileArgument m_file;
  std::vector<std::byte> m_base;
  std::optional<Contents> m_before;
};

struct Target {
  const char* path;
  std::size_t size;  // of the new bytes
};

// A stream replaced across the cutoff both ways, a new one, and new ones in new storages.
constexpr Target kTargets[] = {
    {"small", 200000}, {"large", 100},     {"folder/inner", 70000},
    {"new", 9000},     {"folder/new", 10}, {"made/deeper/new", 150000},
};

TEST_F(PutFailureTest, AHostReadFailingMidwayLeavesEveryElementAsItWas) {
  for (const Target& target : kTargets) {
    for (const std::size_t fail_at : {std::size_t{0}, target.size / 2, target.size}) {
      Start(m_base, {});
      MemorySource source(Pattern(target.size, 9), fail_at);
      ::testing::internal::CaptureStderr();
      const int status = Put(target.path, source);
      const std::string err = ::testing::internal::GetCapturedStderr();
      EXPECT_EQ(status, tools::kExitFailure) << target.path << " " << fail_at;
      EXPECT_NE(err.find("cannot read the host"), std::string::npos) << err;
      EXPECT_EQ(OpenFiles(), 0);
      const std::optional<Contents> now = Now();
      EXPECT_TRUE(now == m_before)
          << target.path << ", read failing at " << fail_at << ": " << Summary(now);
      EXPECT_EQ(CheckBytes(Disk().bytes), "") << target.path;
    }
  }
}

TEST_F(PutFailureTest, EveryFailedCallOfTheCompoundFileLeavesItAsItWasOrAsPut) {
  for (const Target& target : kTargets) {
    Start(m_base, {});
    int written_with_the_data = 0;  // the writes made before the source ran out
    MemorySource clean(Pattern(target.size, 9), {}, [&] { written_with_the_data = Disk().writes; });
    ASSERT_EQ(Put(target.path, clean), tools::kExitOk) << target.path;
    const std::optional<Contents> after = Now();
    Contents expected = *m_before;
    const std::string path(target.path);
    for (std::size_t slash = path.find('/'); slash != std::string::npos;
         slash = path.find('/', slash + 1)) {
      expected[Key(path.substr(0, slash + 1).c_str())];
    }
    expected[Key(target.path)] = Pattern(target.size, 9);
    ASSERT_TRUE(after == expected) << target.path << ": " << Summary(after);
    ASSERT_GT(written_with_the_data, 0) << target.path << ": the data was not written before";

    for (const Fault& fault : EveryFault(Disk())) {
      Start(m_base, fault);
      MemorySource source(Pattern(target.size, 9));
      ::testing::internal::CaptureStderr();
      const int status = Put(target.path, source);
      const std::string err = ::testing::internal::GetCapturedStderr();
      const std::string where = std::string(target.path) + ", " + Describe(fault);
      ASSERT_EQ(OpenFiles(), 0) << where;
      EXPECT_TRUE(StruckNow()) << where;
      const std::optional<Contents> now = Now();
      if (status == tools::kExitOk) {
        EXPECT_TRUE(now == after) << where << ": reported done: " << Summary(now);
      } else if (!fault.persistent) {
        // A failed put leaves the file as it was: after a failed commit the session commits
        // nothing more, and a header that may have landed is put back.
        EXPECT_TRUE(now == m_before) << where << ": " << Summary(now) << err;
        EXPECT_NE(err.find("f.stg"), std::string::npos) << err;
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

// Without a file system of the tests' own: the put into a missing file builds it beside its
// path in a real directory.
class PutIntoMissingFileTest : public ::testing::Test {
 protected:
  std::vector<fs::path> Files() const {
    return {fs::directory_iterator(m_dir), fs::directory_iterator()};
  }

  TempDirectory m_temp;
  const fs::path& m_dir = m_temp.Path();
};

TEST_F(PutIntoMissingFileTest, AFailedPutLeavesNoFileAndASuccessfulOneOnlyTheFile) {
  const fs::path target = m_dir / "new.stg";
  const FileArgument file{"new.stg", target.u16string()};
  for (const char* path : {"s", "made/deeper/s"}) {
    for (const std::size_t fail_at : {std::size_t{0}, std::size_t{100000}}) {
      MemorySource source(Pattern(200000, 5), fail_at);
      ::testing::internal::CaptureStderr();
      EXPECT_EQ(tools::PutFromSource(file, Path(path), source), tools::kExitFailure);
      const std::string err = ::testing::internal::GetCapturedStderr();
      EXPECT_NE(err.find("cannot read the host"), std::string::npos) << err;
      EXPECT_EQ(Files(), std::vector<fs::path>{}) << path << " " << fail_at;
    }
  }
  MemorySource source(Pattern(200000, 5));
  EXPECT_EQ(tools::PutFromSource(file, Path("made/deeper/s"), source), tools::kExitOk);
  EXPECT_EQ(Files(), std::vector<fs::path>{target});
  InterfaceRef<IStorage> root;
  ASSERT_EQ(StgOpenStorage(file.api.c_str(), nullptr, STGM_READ | STGM_SHARE_DENY_WRITE, nullptr, 0,
                           root.Address()),
            S_OK);
}

}  // namespace
}  // namespace morvanite::testing
