// Single-writer/multiple-reader direct mode: a reader reads the last commit as of its open however
// the writer rewrites the file meanwhile, in this process and from another; the writer's write
// access keeps new readers out until it is released, and its wait gives up as its timeout says
// while a reader takes its snapshot.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include "platform/own/os/file.h"
#include "tests/objects/objects_fixture.h"
#include "tests/support/child_process.h"
#include "tests/support/seeded_states.h"

namespace morvanite::testing {
namespace {

constexpr DWORD kWriter = STGM_DIRECT_SWMR | STGM_READWRITE | STGM_SHARE_DENY_WRITE;
constexpr DWORD kReader = STGM_DIRECT_SWMR | STGM_READ | STGM_SHARE_DENY_NONE;

// Streams a, b and c of root written with state seed (their old ones replaced).
HRESULT PutState(IStorage* root, std::uint32_t seed) {
  for (const OLECHAR* name : kStateStreams) {
    if (const HRESULT hr = PutStream(root, name, StateContent(seed)); FAILED(hr)) return hr;
  }
  return root->Commit(STGC_DANGEROUSLYCOMMITMERELYTODISKCACHE);
}

class SwmrTest : public StgTest {
 protected:
  void SetUp() override {
    InterfaceRef<IStorage> root;
    ASSERT_EQ(Create("f.stg", &root), S_OK);
    ASSERT_EQ(PutState(root.Get(), 1), S_OK);
  }

  // The writer's lock, from writer.
  static InterfaceRef<IDirectWriterLock> LockOf(IStorage* writer) {
    InterfaceRef<IDirectWriterLock> lock;
    EXPECT_EQ(
        writer->QueryInterface(IID_IDirectWriterLock, reinterpret_cast<void**>(lock.Address())),
        S_OK);
    return lock;
  }
};

// A reader open beside the writer reads the commit of its open: the writer's later commits free
// and reuse the sectors that state was in, and the reader's streams, open or opened later, and its
// tree stay as they were. A reader opened after the commits reads the last one.
TEST_F(SwmrTest, AReaderKeepsTheCommitOfItsOpenWhileTheWriterRewritesTheFile) {
  InterfaceRef<IStorage> writer;
  ASSERT_EQ(Open("f.stg", kWriter, &writer), S_OK);
  InterfaceRef<IStorage> reader;
  ASSERT_EQ(Open("f.stg", kReader, &reader), S_OK);
  InterfaceRef<IStream> open_a;
  ASSERT_EQ(reader->OpenStream(u"a", nullptr, kElementRead, 0, open_a.Address()), S_OK);
  for (std::uint32_t seed = 2; seed <= 20; ++seed) ASSERT_EQ(PutState(writer.Get(), seed), S_OK);
  ASSERT_EQ(writer->DestroyElement(u"b"), S_OK);
  ASSERT_EQ(PutStream(writer.Get(), u"new", StateContent(30)), S_OK);
  ASSERT_EQ(writer->Commit(STGC_DEFAULT), S_OK);

  EXPECT_EQ(ReadRest(open_a.Get()), StateContent(1));
  open_a.Reset();
  EXPECT_EQ(StateOf(reader.Get()), 1);
  EXPECT_FALSE(GetStream(reader.Get(), u"new").has_value());

  InterfaceRef<IStorage> later;
  ASSERT_EQ(Open("f.stg", kReader, &later), S_OK);
  EXPECT_EQ(GetStream(later.Get(), u"a"), StateContent(20));
  EXPECT_FALSE(GetStream(later.Get(), u"b").has_value());
  EXPECT_EQ(GetStream(later.Get(), u"new"), StateContent(30));
}

// While the writer has write access no SWMR reader opens; what the writer commits meanwhile
// reaches the first reader opened after the release, all of it. The access stays while the root
// lives, however many of its locks are released; ReleaseWriteAccess without it changes nothing.
TEST_F(SwmrTest, WriteAccessKeepsNewReadersOutUntilReleased) {
  InterfaceRef<IStorage> writer;
  ASSERT_EQ(Open("f.stg", kWriter, &writer), S_OK);
  InterfaceRef<IDirectWriterLock> lock = LockOf(writer.Get());
  ASSERT_TRUE(lock);
  EXPECT_EQ(lock->HaveWriteAccess(), S_FALSE);
  ASSERT_EQ(lock->WaitForWriteAccess(0), S_OK);
  EXPECT_EQ(lock->HaveWriteAccess(), S_OK);
  ASSERT_EQ(PutState(writer.Get(), 2), S_OK);
  ASSERT_EQ(PutState(writer.Get(), 3), S_OK);
  InterfaceRef<IStorage> reader;
  EXPECT_EQ(Open("f.stg", kReader, &reader), STG_E_LOCKVIOLATION);
  EXPECT_EQ(reader.Get(), nullptr);

  // Another lock of the same root shares the access; releasing one pointer is no release.
  InterfaceRef<IDirectWriterLock> other = LockOf(writer.Get());
  EXPECT_EQ(other->HaveWriteAccess(), S_OK);
  other.Reset();
  EXPECT_EQ(Open("f.stg", kReader, &reader), STG_E_LOCKVIOLATION);

  ASSERT_EQ(lock->ReleaseWriteAccess(), S_OK);
  EXPECT_EQ(lock->HaveWriteAccess(), S_FALSE);
  EXPECT_EQ(lock->ReleaseWriteAccess(), S_OK);
  ASSERT_EQ(Open("f.stg", kReader, &reader), S_OK);
  EXPECT_EQ(StateOf(reader.Get()), 3);
  reader.Reset();

  // The root's end ends the access it holds.
  ASSERT_EQ(lock->WaitForWriteAccess(INFINITE), S_OK);
  lock.Reset();
  EXPECT_EQ(Open("f.stg", kReader, &reader), STG_E_LOCKVIOLATION);
  writer.Reset();
  EXPECT_EQ(Open("f.stg", kReader, &reader), S_OK);
}

// A reader taking its snapshot holds the write-access lock shared (here one held by hand, as a
// reader's open holds it): the writer's wait with a timeout gives up with STG_E_INUSE, having
// nothing; one without a timeout returns once the reader is done, and not before.
TEST_F(SwmrTest, TheWritersWaitOutlastsAReaderOnlyAsItsTimeoutSays) {
  InterfaceRef<IStorage> writer;
  ASSERT_EQ(Open("f.stg", kWriter, &writer), S_OK);
  InterfaceRef<IDirectWriterLock> lock = LockOf(writer.Get());
  ASSERT_TRUE(lock);
  std::unique_ptr<os::File> reading;
  ASSERT_EQ(os::HostFileSystem().Open(HostPathOf("f.stg"), os::FileOpenOptions{}, &reading), S_OK);
  ASSERT_EQ(reading->TryLockWriteAccess(os::CommitLockKind::kShared), S_OK);

  EXPECT_EQ(lock->WaitForWriteAccess(0), STG_E_INUSE);
  EXPECT_EQ(lock->WaitForWriteAccess(20), STG_E_INUSE);
  EXPECT_EQ(lock->HaveWriteAccess(), S_FALSE);

  std::atomic<bool> released{false};
  std::thread reader([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    released = true;
    reading->UnlockWriteAccess();
  });
  EXPECT_EQ(lock->WaitForWriteAccess(INFINITE), S_OK);
  EXPECT_TRUE(released);
  reader.join();
  EXPECT_EQ(lock->HaveWriteAccess(), S_OK);
  // And the writer's hold refuses a reader's in turn.
  EXPECT_EQ(reading->TryLockWriteAccess(os::CommitLockKind::kShared), STG_E_INUSE);
}

// A writer in another process commits state after state, each rewriting every stream, while this
// one opens reader after reader: each reads one whole commit, never older than the last reader's,
// and keeps it while the writer goes on. Then a writer there holding write access keeps readers
// here out until it releases it.
TEST_F(SwmrTest, ReadersBesideAWriterInAnotherProcessReadWholeCommits) {
  constexpr std::uint32_t kStates = 200;
  int go[2];
  ASSERT_EQ(pipe(go), 0);
  const Child writer = StartChild([&](int fd) {
    close(go[1]);
    InterfaceRef<IStorage> root;
    HRESULT hr = Open("f.stg", kWriter, &root);
    char word = SUCCEEDED(hr) ? 'o' : 'f';
    if (write(fd, &word, 1) != 1 || read(go[0], &word, 1) != 1) _exit(1);
    for (std::uint32_t seed = 2; SUCCEEDED(hr) && seed <= kStates; ++seed) {
      hr = PutState(root.Get(), seed);
    }
    InterfaceRef<IDirectWriterLock> lock;
    if (SUCCEEDED(hr)) {
      hr = root->QueryInterface(IID_IDirectWriterLock, reinterpret_cast<void**>(lock.Address()));
    }
    if (SUCCEEDED(hr)) hr = lock->WaitForWriteAccess(INFINITE);
    // Held: says so, and waits for the word to release.
    word = SUCCEEDED(hr) ? 'h' : 'f';
    if (write(fd, &word, 1) != 1) _exit(1);
    if (read(go[0], &word, 1) != 1) _exit(1);
    if (SUCCEEDED(hr)) hr = lock->ReleaseWriteAccess();
    word = SUCCEEDED(hr) ? 'r' : 'f';
    _exit(write(fd, &word, 1) == 1 ? 0 : 1);
  });
  close(go[0]);
  ASSERT_GE(writer.pid, 0);

  // The writer is open: a first reader reads the file as made, then the commits start.
  char word = 0;
  ASSERT_EQ(read(writer.fd, &word, 1), 1);
  ASSERT_EQ(word, 'o');
  {
    InterfaceRef<IStorage> first;
    ASSERT_EQ(Open("f.stg", kReader, &first), S_OK);
    EXPECT_EQ(StateOf(first.Get()), 1);
    ASSERT_EQ(write(go[1], "s", 1), 1);
  }
  long long last = 1;
  int readers = 1;
  for (;;) {
    pollfd ready{writer.fd, POLLIN, 0};
    if (poll(&ready, 1, 0) == 1) break;  // the writer is done with its commits
    InterfaceRef<IStorage> reader;
    const HRESULT hr = Open("f.stg", kReader, &reader);
    if (hr == STG_E_LOCKVIOLATION) continue;  // the writer took write access at the end
    ASSERT_EQ(hr, S_OK);
    const long long state = StateOf(reader.Get());
    ASSERT_GE(state, last) << "reader " << readers;  // -1: not one whole commit
    EXPECT_EQ(StateOf(reader.Get()), state) << "reader " << readers;
    last = state;
    ++readers;
  }
  ASSERT_EQ(read(writer.fd, &word, 1), 1);
  ASSERT_EQ(word, 'h');
  InterfaceRef<IStorage> reader;
  EXPECT_EQ(Open("f.stg", kReader, &reader), STG_E_LOCKVIOLATION);
  ASSERT_EQ(write(go[1], "g", 1), 1);
  ASSERT_EQ(read(writer.fd, &word, 1), 1);
  EXPECT_EQ(word, 'r');
  ASSERT_EQ(Open("f.stg", kReader, &reader), S_OK);
  EXPECT_EQ(StateOf(reader.Get()), kStates);
  close(go[1]);
  close(writer.fd);
  int status = 0;
  ASSERT_EQ(waitpid(writer.pid, &status, 0), writer.pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace
}  // namespace morvanite::testing
