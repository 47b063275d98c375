// Several processes open one file in a bounded loop: writers exclusively, each time advancing a
// generation kept in two streams whose content checks itself, and readers sharing, each time
// checking both. A refused open must be a clean sharing error, no reader may see a torn or
// stale-then-older state, and the final generation must count every successful writer pass.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "frame/interface_ref.h"
#include "platform/com.h"
#include "tests/support/child_process.h"
#include "tests/support/pattern.h"
#include "tests/support/storage_api.h"
#include "tests/support/temp_directory.h"

namespace morvanite::testing {
namespace {

constexpr int kWriters = 2;
constexpr int kReaders = 2;
constexpr int kAttempts = 120;
// A process that has not got in after its attempts (a loaded machine lets the others hold the file
// throughout) keeps trying until it has, for this long at most: each role must get in at least
// once.
constexpr auto kPatience = std::chrono::seconds(60);

// Generation g's content: g, then bytes made from g (a length that crosses the mini-stream
// cutoff now and then), then a sum of everything before it.
std::string Content(std::uint32_t generation) {
  const std::size_t size = 8 + (generation * 2477U) % 9000U;
  std::string bytes = Pattern<std::string>(size, generation);
  std::memcpy(bytes.data(), &generation, 4);
  std::uint32_t sum = generation;
  for (std::size_t i = 4; i + 4 < size; ++i) sum = sum * 31 + static_cast<unsigned char>(bytes[i]);
  std::memcpy(bytes.data() + size - 4, &sum, 4);
  return bytes;
}

// The generation the bytes hold, or -1 when they are not a whole content.
long long GenerationOf(const std::string& bytes) {
  if (bytes.size() < 8) return -1;
  std::uint32_t generation = 0;
  std::memcpy(&generation, bytes.data(), 4);
  return bytes == Content(generation) ? generation : -1;
}

// The generation both streams agree on, or -1.
long long ReadGeneration(IStorage* root) {
  const long long first = GenerationOf(GetStream(root, u"first").value_or(""));
  const long long second = GenerationOf(GetStream(root, u"second").value_or(""));
  return first == second ? first : -1;
}

struct Report {
  std::uint32_t opened = 0;
  std::uint32_t refused = 0;
  std::int32_t bad_refusal = 0;  // a refusal other than a sharing error
  std::uint32_t torn = 0;        // reads of a state that is not whole, or older than one seen
};

Report Loop(const std::u16string& path, bool writer) {
  Report report;
  long long last = 0;
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  for (int i = 0;
       i < kAttempts || (report.opened == 0 && std::chrono::steady_clock::now() < deadline); ++i) {
    // Pauses outside the file and while holding it, so that every process gets in now and
    // then and opens overlap.
    usleep(400);
    InterfaceRef<IStorage> root;
    const HRESULT hr = StgOpenStorage(path.c_str(), nullptr, writer ? kWriteMode : kReadMode,
                                      nullptr, 0, root.Address());
    if (FAILED(hr)) {
      ++report.refused;
      if (hr != STG_E_SHAREVIOLATION && hr != STG_E_LOCKVIOLATION) report.bad_refusal = hr;
      continue;
    }
    const long long generation = ReadGeneration(root.Get());
    if (generation < last) {
      ++report.torn;
      continue;
    }
    last = generation;
    usleep(150);
    if (writer) {
      const std::string next = Content(static_cast<std::uint32_t>(generation + 1));
      // A half-written state would show if a reader got in between: the commit comes last.
      if (FAILED(PutStream(root.Get(), u"first", next)) ||
          FAILED(PutStream(root.Get(), u"second", next)) || FAILED(root->Commit(STGC_DEFAULT))) {
        ++report.torn;
        continue;
      }
    }
    ++report.opened;
  }
  return report;
}

TEST(ContentionTest, ExclusiveWritersAndSharingReadersSeeOnlyWholeStatesAndLoseNothing) {
  TempDirectory dir;
  const std::string host_path = dir / "contended.stg";
  const std::u16string path = ApiPath(host_path);
  {
    InterfaceRef<IStorage> root;
    ASSERT_EQ(StgCreateDocfile(path.c_str(), STGM_CREATE | kWriteMode, 0, root.Address()), S_OK);
    ASSERT_EQ(PutStream(root.Get(), u"first", Content(0)), S_OK);
    ASSERT_EQ(PutStream(root.Get(), u"second", Content(0)), S_OK);
  }
  std::vector<std::pair<Child, bool>> children;  // each with whether it writes
  for (int i = 0; i < kWriters + kReaders; ++i) {
    const bool writer = i < kWriters;
    const Child child = StartChild([&](int fd) {
      const Report report = Loop(path, writer);
      _exit(write(fd, &report, sizeof report) == sizeof report ? 0 : 1);
    });
    ASSERT_GE(child.pid, 0);
    children.emplace_back(child, writer);
  }
  std::uint32_t written = 0;
  std::uint32_t read = 0;
  std::uint32_t refused = 0;
  for (const auto& [child, writer] : children) {
    Report report;
    const bool got = ::read(child.fd, &report, sizeof report) == sizeof report;
    close(child.fd);
    int status = 0;
    ASSERT_EQ(waitpid(child.pid, &status, 0), child.pid);
    ASSERT_TRUE(got && WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a child failed";
    const char* role = writer ? "writer" : "reader";
    EXPECT_EQ(report.bad_refusal, 0)
        << "a " << role << "'s open was refused with " << std::hex << report.bad_refusal;
    EXPECT_EQ(report.torn, 0U) << "a " << role << " saw a torn or older state";
    (writer ? written : read) += report.opened;
    refused += report.refused;
  }
  InterfaceRef<IStorage> root;
  ASSERT_EQ(StgOpenStorage(path.c_str(), nullptr, kReadMode, nullptr, 0, root.Address()), S_OK);
  EXPECT_EQ(ReadGeneration(root.Get()), written) << "every writer's pass is in the file";
  EXPECT_GT(written, 0U);
  EXPECT_GT(read, 0U);
  RecordProperty("writer_passes", static_cast<int>(written));
  RecordProperty("reader_passes", static_cast<int>(read));
  RecordProperty("refused_opens", static_cast<int>(refused));
}

}  // namespace
}  // namespace morvanite::testing
