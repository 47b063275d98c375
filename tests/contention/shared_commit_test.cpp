// Processes committing one file at once, and reading it while another commits: every commit and
// every snapshot holds the file's commit lock, so commits follow one another whole, a commit
// that must be current is checked and made with nobody committing in between, and a snapshot is
// of one committed state. Each state is a seed that streams a, b and c hold as content that checks
// itself.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "frame/interface_ref.h"
#include "platform/com.h"
#include "platform/own/cfb/check.h"
#include "platform/own/os/file.h"
#include "tests/support/child_process.h"
#include "tests/support/seeded_states.h"
#include "tests/support/storage_api.h"
#include "tests/support/temp_directory.h"

namespace morvanite::testing {
namespace {

constexpr DWORD kSharedWrite = STGM_TRANSACTED | STGM_SHARE_DENY_NONE | STGM_READWRITE;
constexpr DWORD kViewer = STGM_TRANSACTED | STGM_SHARE_DENY_NONE | STGM_READ;
// Writes state seed into root, whose access (STGM_READWRITE or STGM_WRITE) its streams get.
HRESULT PutState(IStorage* root, std::uint32_t seed, DWORD access = STGM_READWRITE) {
  for (const OLECHAR* name : kStateStreams) {
    InterfaceRef<IStream> stream;
    HRESULT hr = root->CreateStream(name, STGM_CREATE | STGM_SHARE_EXCLUSIVE | access, 0, 0,
                                    stream.Address());
    if (SUCCEEDED(hr)) hr = WriteAll(stream.Get(), StateContent(seed));
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

class SharedCommitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InterfaceRef<IStorage> root;
    ASSERT_EQ(StgCreateDocfile(m_path.c_str(), kCreateMode, 0, root.Address()), S_OK);
    ASSERT_EQ(PutState(root.Get(), 0), S_OK);
  }

  // The file passes the engine's consistency check, and holds one whole state: its seed, or -1.
  long long SoundState() {
    std::unique_ptr<os::File> file;
    std::string reason;
    EXPECT_EQ(os::HostFileSystem().Open(m_host_path, {}, &file), S_OK);
    if (file == nullptr) return -1;
    EXPECT_EQ(cfb::CheckCompoundFile(std::move(file), &reason), S_OK) << reason;
    InterfaceRef<IStorage> root;
    EXPECT_EQ(StgOpenStorage(m_path.c_str(), nullptr, kReadMode, nullptr, 0, root.Address()), S_OK);
    return root ? StateOf(root.Get()) : -1;
  }

  TempDirectory m_dir;
  std::string m_host_path = m_dir / "shared.stg";
  std::u16string m_path = ApiPath(m_host_path);
};

// What a child reports: its last result other than S_OK, and how many calls gave one.
struct Failures {
  HRESULT last = S_OK;
  std::uint32_t count = 0;

  void Note(HRESULT hr) {
    if (hr == S_OK) return;
    last = hr;
    ++count;
  }
};

// Reads what child wrote on its pipe into out and waits for it: whether it ended well.
template <typename Out>
bool Collect(const Child& child, Out* out) {
  const bool got = ::read(child.fd, out, sizeof *out) == sizeof *out;
  close(child.fd);
  int status = 0;
  return waitpid(child.pid, &status, 0) == child.pid && got && WIFEXITED(status) &&
         WEXITSTATUS(status) == 0;
}

TEST_F(SharedCommitTest, SessionsCommittingAtOnceLeaveASoundFileOfOneWritersLastCommit) {
  constexpr std::uint32_t kWriters = 3;
  constexpr std::uint32_t kRounds = 40;
  const auto seed = [&](std::uint32_t writer, std::uint32_t round) {
    return 1 + writer * kRounds + round;
  };
  std::vector<Child> children;
  for (std::uint32_t writer = 0; writer < kWriters; ++writer) {
    children.push_back(StartChild([&](int fd) {
      Failures failures;
      for (std::uint32_t round = 0; round < kRounds; ++round) {
        InterfaceRef<IStorage> session;
        HRESULT hr =
            StgOpenStorage(m_path.c_str(), nullptr, kSharedWrite, nullptr, 0, session.Address());
        if (SUCCEEDED(hr)) hr = PutState(session.Get(), seed(writer, round));
        if (SUCCEEDED(hr)) hr = session->Commit(STGC_DEFAULT);
        failures.Note(hr);
      }
      _exit(write(fd, &failures, sizeof failures) == sizeof failures ? 0 : 1);
    }));
    ASSERT_GE(children.back().pid, 0);
  }
  for (const Child& child : children) {
    Failures failures;
    ASSERT_TRUE(Collect(child, &failures)) << "a writer did not finish";
    EXPECT_EQ(failures.count, 0U) << "a writer's call failed with " << std::hex << failures.last;
  }
  const long long state = SoundState();
  bool last = false;
  for (std::uint32_t writer = 0; writer < kWriters; ++writer) {
    last = last || state == seed(writer, kRounds - 1);
  }
  EXPECT_TRUE(last) << "the file holds state " << state << ", not a writer's last commit";
}

TEST_F(SharedCommitTest, OfTwoSessionsCommittingOnlyIfCurrentAtOnceOneSucceeds) {
  constexpr int kRaces = 25;
  for (int race = 0; race < kRaces; ++race) {
    SetUp();
    int go[2];
    ASSERT_EQ(pipe(go), 0);
    Child children[2];
    for (std::uint32_t k = 0; k < 2; ++k) {
      children[k] = StartChild([&](int fd) {
        InterfaceRef<IStorage> session;
        HRESULT hr =
            StgOpenStorage(m_path.c_str(), nullptr, kSharedWrite, nullptr, 0, session.Address());
        if (SUCCEEDED(hr)) hr = PutState(session.Get(), 1 + k);
        // Ready, then both commit on one signal.
        const char ready = 'r';
        char signal = 0;
        if (write(fd, &ready, 1) != 1 || read(go[0], &signal, 1) != 1) _exit(1);
        if (SUCCEEDED(hr)) hr = session->Commit(STGC_ONLYIFCURRENT);
        _exit(write(fd, &hr, sizeof hr) == sizeof hr ? 0 : 1);
      });
      ASSERT_GE(children[k].pid, 0);
    }
    for (const Child& child : children) {
      char ready = 0;
      ASSERT_EQ(read(child.fd, &ready, 1), 1);
    }
    ASSERT_EQ(write(go[1], "gg", 2), 2);
    close(go[0]);
    close(go[1]);
    HRESULT results[2] = {E_FAIL, E_FAIL};
    for (std::uint32_t k = 0; k < 2; ++k) ASSERT_TRUE(Collect(children[k], &results[k]));
    const int winner = results[0] == S_OK ? 0 : 1;
    ASSERT_EQ(results[winner], S_OK) << "race " << race << ": neither commit succeeded";
    ASSERT_EQ(results[1 - winner], STG_E_NOTCURRENT)
        << "race " << race << ": the second commit gave " << std::hex << results[1 - winner];
    ASSERT_EQ(SoundState(), 1 + winner) << "race " << race;
  }
}

// Viewers beside a writer of each kind that commits states in a loop: every snapshot they take,
// by opening or by Revert, is of one committed state, never older than one seen before.
struct WriterKind {
  const char* name;
  DWORD mode;
  bool reopens;  // a new session for each state, as shared sessions go
};

constexpr WriterKind kWriterKinds[] = {
    {"shared", kSharedWrite, true},
    {"transacted_in_place", STGM_TRANSACTED | STGM_SHARE_DENY_WRITE | STGM_READWRITE, false},
    {"direct", STGM_SHARE_DENY_WRITE | STGM_WRITE, false},
};

class ViewerTest : public SharedCommitTest, public ::testing::WithParamInterface<WriterKind> {};

// What a viewer reports.
struct Viewing {
  Failures failures;
  std::uint32_t snapshots = 0;
  std::uint32_t bad = 0;  // snapshots of no whole state, or of one older than seen before
};

// Takes snapshots of path, by opening and by Revert, until done (a pipe's read end) ends.
Viewing View(const std::u16string& path, const WriterKind& kind, int done) {
  Viewing viewing;
  InterfaceRef<IStorage> kept;
  viewing.failures.Note(StgOpenStorage(path.c_str(), nullptr, kViewer, nullptr, 0, kept.Address()));
  long long seen = 0;
  const auto look = [&](IStorage* root) {
    ++viewing.snapshots;
    // A direct writer's streams are committed one by one: there a snapshot may hold two states,
    // and only each stream's own state is looked at.
    if (!kind.reopens && (kind.mode & STGM_TRANSACTED) == 0) {
      for (const OLECHAR* name : kStateStreams) {
        if (SeedOf(GetStream(root, name).value_or("")) < 0) ++viewing.bad;
      }
      return;
    }
    const long long state = StateOf(root);
    if (state < seen) {
      ++viewing.bad;
      return;
    }
    seen = state;
  };
  pollfd ended{done, POLLIN, 0};
  while (kept && poll(&ended, 1, 0) == 0) {
    InterfaceRef<IStorage> viewer;
    const HRESULT opened =
        StgOpenStorage(path.c_str(), nullptr, kViewer, nullptr, 0, viewer.Address());
    viewing.failures.Note(opened);
    if (SUCCEEDED(opened)) look(viewer.Get());
    const HRESULT reverted = kept->Revert();
    viewing.failures.Note(reverted);
    if (SUCCEEDED(reverted)) look(kept.Get());
  }
  return viewing;
}

TEST_P(ViewerTest, SnapshotsBesideACommittingWriterAreOfOneCommittedState) {
  constexpr std::uint32_t kStates = 400;
  constexpr int kViewers = 3;
  const WriterKind& kind = GetParam();
  // The writer holds done's write end until it ends, which the viewers see.
  int done[2];
  ASSERT_EQ(pipe(done), 0);
  const Child writer = StartChild([&](int fd) {
    Failures failures;
    InterfaceRef<IStorage> root;
    for (std::uint32_t seed = 1; seed <= kStates; ++seed) {
      HRESULT hr = S_OK;
      if (!root)
        hr = StgOpenStorage(m_path.c_str(), nullptr, kind.mode, nullptr, 0, root.Address());
      if (SUCCEEDED(hr)) hr = PutState(root.Get(), seed, kind.mode & (STGM_WRITE | STGM_READWRITE));
      // Without syncs the commits come quicker, and more of them fall inside a snapshot.
      if (SUCCEEDED(hr)) hr = root->Commit(STGC_DANGEROUSLYCOMMITMERELYTODISKCACHE);
      failures.Note(hr);
      if (kind.reopens) root.Reset();
    }
    _exit(write(fd, &failures, sizeof failures) == sizeof failures ? 0 : 1);
  });
  close(done[1]);
  ASSERT_GE(writer.pid, 0);
  std::vector<Child> viewers;
  for (int v = 0; v < kViewers; ++v) {
    viewers.push_back(StartChild([&](int fd) {
      const Viewing viewing = View(m_path, kind, done[0]);
      _exit(write(fd, &viewing, sizeof viewing) == sizeof viewing ? 0 : 1);
    }));
    ASSERT_GE(viewers.back().pid, 0);
  }
  close(done[0]);
  Failures written;
  ASSERT_TRUE(Collect(writer, &written)) << "the writer did not finish";
  EXPECT_EQ(written.count, 0U) << "a writer's call failed with " << std::hex << written.last;
  for (const Child& viewer : viewers) {
    Viewing viewing;
    ASSERT_TRUE(Collect(viewer, &viewing)) << "a viewer did not finish";
    EXPECT_EQ(viewing.failures.count, 0U)
        << "a snapshot failed with " << std::hex << viewing.failures.last;
    EXPECT_EQ(viewing.bad, 0U) << "of " << viewing.snapshots << " snapshots";
    EXPECT_GT(viewing.snapshots, 0U);
  }
  EXPECT_EQ(SoundState(), kStates);
}

INSTANTIATE_TEST_SUITE_P(WriterKinds, ViewerTest, ::testing::ValuesIn(kWriterKinds),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace morvanite::testing
