// Real crashes: a child process appends to a large stream of a file on disk, commits after each
// piece and then reports the count it committed on a pipe; it is killed with SIGKILL at a random
// moment. The next open must find a sound file holding the last reported count (or the one after
// it, committed before the report got out) with every piece of the stream intact. And the same
// through transacted sessions, the root in place and shared by turns, each commit also carrying
// the count into a transacted substorage and coming after a change thrown away by a revert: the
// file holds exactly one committed state, the count of the substorage the root's.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <optional>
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
  std::string check;                    // the consistency check's complaint, if any
  std::uint32_t count = 0;              // pieces the file says it holds
  bool intact = false;                  // the stream holds exactly those pieces
  std::optional<std::uint32_t> nested;  // the count in the storage "nested", when there is one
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
    InterfaceRef<IStorage> nested;
    InterfaceRef<IStream> nested_count;
    std::uint32_t value = 0;
    if (SUCCEEDED(
            root->OpenStorage(u"nested", nullptr, kElementRead, nullptr, 0, nested.Address())) &&
        SUCCEEDED(nested->OpenStream(u"count", nullptr, kElementRead, 0, nested_count.Address())) &&
        SUCCEEDED(nested_count->Read(&value, sizeof value, nullptr))) {
      found.nested = value;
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

// Writes the next piece and count through root, and the count into the transacted storage
// "nested" too, committed into root; false when a call fails.
bool AppendThrough(IStorage* root, std::uint32_t* n) {
  InterfaceRef<IStream> count;
  InterfaceRef<IStream> data;
  InterfaceRef<IStorage> nested;
  InterfaceRef<IStream> nested_count;
  if (FAILED(root->OpenStream(u"count", nullptr, kElementWrite, 0, count.Address())) ||
      FAILED(root->OpenStream(u"data", nullptr, kElementWrite, 0, data.Address())) ||
      FAILED(count->Read(n, sizeof *n, nullptr))) {
    return false;
  }
  if (*n == kMostPieces) {
    *n = 0;
    if (FAILED(data->SetSize(ULARGE_INTEGER{0}))) return false;
  }
  const std::string piece = Piece(*n);
  ++*n;
  return SUCCEEDED(data->Seek(LARGE_INTEGER{static_cast<LONGLONG>((*n - 1) * kPiece)},
                              STREAM_SEEK_SET, nullptr)) &&
         SUCCEEDED(WriteAll(data.Get(), piece.data(), piece.size())) &&
         SUCCEEDED(count->Seek(LARGE_INTEGER{0}, STREAM_SEEK_SET, nullptr)) &&
         SUCCEEDED(WriteAll(count.Get(), n, sizeof *n)) &&
         SUCCEEDED(root->CreateStorage(u"nested", STGM_CREATE | STGM_TRANSACTED | kElementWrite, 0,
                                       0, nested.Address())) &&
         SUCCEEDED(nested->CreateStream(u"count", kElementWrite, 0, 0, nested_count.Address())) &&
         SUCCEEDED(WriteAll(nested_count.Get(), n, sizeof *n)) &&
         SUCCEEDED(nested->Commit(STGC_DEFAULT));
}

// The child of the transacted sessions: each opens the root transacted, in place and shared by
// turns (which first, by the child's process id, so that kills meet both), and makes a few commits,
// each after a change that a revert throws away; it reports each count committed on fd.
[[noreturn]] void CommitTransactedForever(const std::u16string& path, int fd) {
  for (auto session = static_cast<std::uint32_t>(getpid());; ++session) {
    const bool shared = session % 2 != 0;
    const DWORD mode = shared ? STGM_TRANSACTED | STGM_READWRITE | STGM_SHARE_DENY_NONE
                              : STGM_TRANSACTED | kWriteMode;
    InterfaceRef<IStorage> root;
    if (FAILED(StgOpenStorage(path.c_str(), nullptr, mode, nullptr, 0, root.Address()))) _exit(3);
    for (int commit = 0; commit < 4; ++commit) {
      std::uint32_t n = 0;
      if (!AppendThrough(root.Get(), &n) || FAILED(root->Revert()) ||
          !AppendThrough(root.Get(), &n)) {
        _exit(4);
      }
      const DWORD flags = commit % 2 == 0 ? STGC_ONLYIFCURRENT : STGC_CONSOLIDATE;
      if (FAILED(root->Commit(flags))) _exit(6);
      if (write(fd, &n, sizeof n) != sizeof n) _exit(7);
    }
  }
}

// A file holding the count 0 and no pieces.
void MakeCountFile(const std::u16string& path) {
  InterfaceRef<IStorage> root;
  ASSERT_EQ(StgCreateDocfile(path.c_str(), STGM_CREATE | kWriteMode, 0, root.Address()), S_OK);
  InterfaceRef<IStream> count;
  InterfaceRef<IStream> data;
  ASSERT_EQ(root->CreateStream(u"count", kElementWrite, 0, 0, count.Address()), S_OK);
  ASSERT_EQ(root->CreateStream(u"data", kElementWrite, 0, 0, data.Address()), S_OK);
  const std::uint32_t zero = 0;
  ASSERT_EQ(WriteAll(count.Get(), &zero, sizeof zero), S_OK);
}

// Kills a child running writer on a new count file at random moments, 20 times, and checks the
// file after each kill; with nested, the substorage's count is the root's, once a commit landed.
void KillAtRandom(void (*writer)(const std::u16string& path, int fd), bool nested) {
  TempDirectory dir;
  const std::string host_path = dir / "killed.stg";
  const std::u16string path = ApiPath(host_path);
  MakeCountFile(path);
  if (::testing::Test::HasFailure()) return;
  std::mt19937 random(20261222);
  std::uint32_t committed = 0;
  int kills = 0;
  int reports = 0;
  for (int round = 0; round < 20; ++round) {
    const Child child = StartChild([&](int fd) { writer(path, fd); });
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
    if (nested && found.count != 0) {
      EXPECT_EQ(found.nested, found.count)
          << "round " << round << ": the substorage holds another commit's count";
    }
    // The commit after the last report may have landed before the kill; a count that started
    // again lands below.
    const bool expected = found.count == committed || found.count == committed + 1 ||
                          (committed + 1 >= kMostPieces && found.count <= 1);
    EXPECT_TRUE(expected) << "round " << round << ": the file holds " << found.count
                          << " pieces, the last commit reported " << committed;
    committed = found.count;
    if (::testing::Test::HasFailure()) return;
  }
  ::testing::Test::RecordProperty("kills", kills);
  ::testing::Test::RecordProperty("commits_reported", reports);
}

TEST(KillCrashTest, AKilledWriterLeavesItsLastCommittedCount) {
  KillAtRandom(AppendForever, false);
}

TEST(KillCrashTest, AKilledTransactedWriterLeavesExactlyItsLastCommittedState) {
  KillAtRandom(CommitTransactedForever, true);
}

}  // namespace
}  // namespace morvanite::testing
