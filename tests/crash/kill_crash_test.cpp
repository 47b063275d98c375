// Real crashes: a child process appends to a large stream of a file on disk, commits after each
// piece and then reports the count it committed on a pipe; it is killed with SIGKILL at a random
// moment. The next open must find a sound file holding the last reported count (or the one after
// it, committed before the report got out) with every piece of the stream intact.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <thread>

#include "frame/interface_ref.h"
#include "platform/com.h"
#include "platform/own/cfb/check.h"
#include "platform/own/os/file.h"
#include "tests/support/child_process.h"
#include "tests/support/pattern.h"
#include "tests/support/storage_api.h"
#include "tests/support/temp_directory.h"

namespace morvanite::testing {
namespace {

constexpr std::size_t kPiece = std::size_t{24} * 1024;
constexpr std::uint32_t kMostPieces = 160;  // then the child starts the stream again

// Piece n of the stream: its bytes say which piece they belong to.
std::string Piece(std::uint32_t n) {
  std::string bytes = Pattern<std::string>(kPiece, n);
  std::memcpy(bytes.data(), &n, sizeof n);
  return bytes;
}

struct Found {
  HRESULT open = E_FAIL;
  std::string check;        // the consistency check's complaint, if any
  std::uint32_t count = 0;  // pieces the file says it holds
  bool intact = false;      // the stream holds exactly those pieces
};

Found Inspect(const std::u16string& path, const std::string& host_path) {
  Found found;
  {
    InterfaceRef<IStorage> root;
    found.open = StgOpenStorage(path.c_str(), nullptr, kReadMode, nullptr, 0, root.Address());
    if (FAILED(found.open)) return found;
    InterfaceRef<IStream> count;
    InterfaceRef<IStream> data;
    if (FAILED(root->OpenStream(u"count", nullptr, kElementRead, 0, count.Address())) ||
        FAILED(root->OpenStream(u"data", nullptr, kElementRead, 0, data.Address())) ||
        FAILED(count->Read(&found.count, sizeof found.count, nullptr))) {
      return found;
    }
    STATSTG stat{};
    if (FAILED(data->Stat(&stat, STATFLAG_NONAME))) return found;
    found.intact = stat.cbSize.QuadPart == std::uint64_t{found.count} * kPiece;
    std::string piece(kPiece, '\0');
    for (std::uint32_t n = 0; n < found.count && found.intact; ++n) {
      ULONG read = 0;
      found.intact =
          SUCCEEDED(data->Read(piece.data(), kPiece, &read)) && read == kPiece && piece == Piece(n);
    }
  }
  std::unique_ptr<os::File> file;
  std::string reason;
  if (os::HostFileSystem().Open(host_path, {}, &file) != S_OK ||
      cfb::CheckCompoundFile(std::move(file), &reason) != S_OK) {
    found.check = reason.empty() ? "does not open for the check" : reason;
  }
  return found;
}

// The child: appends pieces, committing after each and then reporting the count on fd.
[[noreturn]] void AppendForever(const std::u16string& path, int fd) {
  InterfaceRef<IStorage> root;
  if (FAILED(StgOpenStorage(path.c_str(), nullptr, kWriteMode, nullptr, 0, root.Address())))
    _exit(3);
  InterfaceRef<IStream> count;
  InterfaceRef<IStream> data;
  std::uint32_t n = 0;
  if (FAILED(root->OpenStream(u"count", nullptr, kElementWrite, 0, count.Address())) ||
      FAILED(root->OpenStream(u"data", nullptr, kElementWrite, 0, data.Address())) ||
      FAILED(count->Read(&n, sizeof n, nullptr))) {
    _exit(4);
  }
  for (;;) {
    if (n == kMostPieces) {
      n = 0;
      if (FAILED(data->SetSize(ULARGE_INTEGER{0}))) _exit(5);
    }
    const std::string piece = Piece(n);
    ++n;
    if (FAILED(data->Seek(LARGE_INTEGER{static_cast<LONGLONG>((n - 1) * kPiece)}, STREAM_SEEK_SET,
                          nullptr)) ||
        FAILED(WriteAll(data.Get(), piece.data(), piece.size())) ||
        FAILED(count->Seek(LARGE_INTEGER{0}, STREAM_SEEK_SET, nullptr)) ||
        FAILED(WriteAll(count.Get(), &n, sizeof n)) || FAILED(root->Commit(STGC_DEFAULT))) {
      _exit(6);
    }
    if (write(fd, &n, sizeof n) != sizeof n) _exit(7);
  }
}

TEST(KillCrashTest, AKilledWriterLeavesItsLastCommittedCount) {
  TempDirectory dir;
  const std::string host_path = dir / "killed.stg";
  const std::u16string path = ApiPath(host_path);
  {
    InterfaceRef<IStorage> root;
    ASSERT_EQ(StgCreateDocfile(path.c_str(), STGM_CREATE | kWriteMode, 0, root.Address()), S_OK);
    InterfaceRef<IStream> count;
    InterfaceRef<IStream> data;
    ASSERT_EQ(root->CreateStream(u"count", kElementWrite, 0, 0, count.Address()), S_OK);
    ASSERT_EQ(root->CreateStream(u"data", kElementWrite, 0, 0, data.Address()), S_OK);
    const std::uint32_t zero = 0;
    ASSERT_EQ(WriteAll(count.Get(), &zero, sizeof zero), S_OK);
  }
  std::mt19937 random(20261222);
  std::uint32_t committed = 0;
  int kills = 0;
  int reports = 0;
  for (int round = 0; round < 20; ++round) {
    const Child child = StartChild([&](int fd) { AppendForever(path, fd); });
    ASSERT_GE(child.pid, 0);
    // A moment between the child's start and a few of its commits.
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 60000));
    kills += kill(child.pid, SIGKILL) == 0 ? 1 : 0;
    int status = 0;
    ASSERT_EQ(waitpid(child.pid, &status, 0), child.pid);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the child stopped by itself with " << WEXITSTATUS(status);
    std::uint32_t reported = 0;
    bool any = false;
    while (read(child.fd, &reported, sizeof reported) == sizeof reported) {
      any = true;
      ++reports;
    }
    close(child.fd);
    if (any) committed = reported;

    const Found found = Inspect(path, host_path);
    ASSERT_EQ(found.open, S_OK) << "round " << round;
    EXPECT_EQ(found.check, "") << "round " << round;
    EXPECT_TRUE(found.intact) << "round " << round << ": the stream does not hold " << found.count
                              << " whole pieces";
    // The commit after the last report may have landed before the kill; a count that started
    // again lands below.
    const bool expected = found.count == committed || found.count == committed + 1 ||
                          (committed + 1 >= kMostPieces && found.count <= 1);
    EXPECT_TRUE(expected) << "round " << round << ": the file holds " << found.count
                          << " pieces, the last commit reported " << committed;
    committed = found.count;
    if (HasFailure()) return;
  }
  RecordProperty("kills", kills);
  RecordProperty("commits_reported", reports);
}

}  // namespace
}  // namespace morvanite::testing
