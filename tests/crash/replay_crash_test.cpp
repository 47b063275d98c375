// Crashes replayed from the writes of a session of commits: for every point of the session the
// disk is rebuilt as a crash there could leave it (every write up to the point kept; or every
// write after the last sync lost; or the last write torn), then opened. The file must open, pass
// the consistency check and hold the state of the last commit whose header reached the disk. Once
// on a small file, and once on a file that grows large enough for its FAT to need DIFAT sectors,
// has FAT sectors the DIFAT lists rewritten, and loses its largest stream again; and once in a
// transacted session, whose reverts and uncommitted changes (lost with the release) write sectors
// no commit keeps. Then sessions through the API: transacted storages two deep inside the
// transacted root, whose commits below reach the file only with the root's; and two shared
// openers, the second committing in between, the first refused a commit only if current and then
// overwriting.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "frame/interface_ref.h"
#include "platform/com.h"
#include "tests/support/engine_helpers.h"
#include "tests/support/file_contents.h"
#include "tests/support/storage_api.h"

namespace morvanite::testing {
namespace {

using cfb::kRootId;
using Event = MemoryDisk::Event;

constexpr std::size_t kSector = cfb::kV3SectorSize;  // the engine writes v3 files

struct Session {
  std::vector<std::byte> base;
  std::vector<Event> events;
  std::vector<Contents> states;   // states[0]: the base; states[i]: after commit i
  std::vector<std::size_t> ends;  // ends[i]: events recorded up to the end of commit i
  struct Difat {
    std::uint32_t count = 0;
    std::uint32_t first = 0;
  };
  std::vector<Difat> difat;  // difat[i - 1]: the DIFAT sectors after commit i
};

std::uint32_t Child(CompoundFile& file, std::uint32_t storage, const cfb::Name& name) {
  std::uint32_t id = 0;
  EXPECT_EQ(file.Find(storage, name, &id), S_OK);
  return id;
}

void Resize(CompoundFile& file, std::uint32_t storage, const cfb::Name& name, std::uint64_t size) {
  const std::uint32_t id = Child(file, storage, name);
  std::shared_ptr<cfb::StreamState> state;
  ASSERT_EQ(file.OpenStream(id, &state), S_OK);
  ASSERT_EQ(file.ResizeStream(*state, size), S_OK);
  file.CloseStream(id);
}

// Writes data at offset, or at the stream's end when offset is none.
void WriteInto(CompoundFile& file, std::uint32_t storage, const cfb::Name& name,
               const std::vector<std::byte>& data, std::optional<std::uint64_t> offset) {
  const std::uint32_t id = Child(file, storage, name);
  std::shared_ptr<cfb::StreamState> state;
  ASSERT_EQ(file.OpenStream(id, &state), S_OK);
  ASSERT_EQ(file.WriteStream(*state, offset.value_or(file.StreamSize(*state)), data), S_OK);
  file.CloseStream(id);
}

void Append(CompoundFile& file, std::uint32_t storage, const cfb::Name& name,
            const std::vector<std::byte>& data) {
  WriteInto(file, storage, name, data, std::nullopt);
}

// The session's base file, committed, on a disk that records every write from then on.
std::shared_ptr<MemoryDisk> RecordBase(Session* session) {
  auto disk = std::make_shared<MemoryDisk>();
  {
    auto file = NewFile(disk);
    PutStream(*file, kRootId, u"kept", Pattern(700, 1));
    PutStream(*file, kRootId, u"old", Pattern(12000, 2));
    EXPECT_EQ(file->Commit(), S_OK);
  }
  session->base = disk->bytes;
  session->states.push_back(*ReadContents(disk->bytes));
  session->ends.push_back(0);
  disk->events.clear();
  disk->keep_data = true;
  return disk;
}

// Past the 109 FAT sectors the header lists (109 * 128 sectors of 512 bytes, about 6.8 MiB).
constexpr std::size_t kHugeSize = std::size_t{8} << 20;

// A base file, then commits that add, replace, grow and shrink across the mini-stream cutoff,
// destroy streams and a storage, and let the file grow and shrink. With large, the first commit
// also adds a stream that takes the file past the header's FAT list, the second rewrites that
// stream's end (so FAT sectors the DIFAT lists change), and the last destroys it.
Session Record(bool large) {
  Session session;
  const auto disk = RecordBase(&session);

  auto file = Reopen(disk);
  std::uint32_t dir = 0;
  const std::vector<std::function<void()>> commits = {
      [&] {
        PutStream(*file, kRootId, u"a", Pattern(300, 3));
        PutStream(*file, kRootId, u"big", Pattern(20000, 4));
        ASSERT_EQ(file->CreateElement(kRootId, u"dir", cfb::ElementType::kStorage, false, &dir),
                  S_OK);
        PutStream(*file, dir, u"x", Pattern(5000, 5));
        if (large) PutStream(*file, kRootId, u"huge", Pattern(kHugeSize, 11));
      },
      [&] {
        PutStream(*file, kRootId, u"a", Pattern(6000, 6));
        ASSERT_EQ(file->DestroyElement(kRootId, u"big"), S_OK);
        Append(*file, dir, u"x", Pattern(4000, 7));
        Append(*file, kRootId, u"kept", Pattern(100, 8));
        if (large) WriteInto(*file, kRootId, u"huge", Pattern(20000, 12), kHugeSize - 5000);
      },
      [&] {
        Resize(*file, kRootId, u"a", 100);
        PutStream(*file, kRootId, u"c", Pattern(50000, 9));
        ASSERT_EQ(file->DestroyElement(kRootId, u"old"), S_OK);
      },
      [&] {
        ASSERT_EQ(file->DestroyElement(kRootId, u"dir"), S_OK);
        ASSERT_EQ(file->DestroyElement(kRootId, u"c"), S_OK);
        PutStream(*file, kRootId, u"d", Pattern(3000, 10));
        if (large) {
          ASSERT_EQ(file->DestroyElement(kRootId, u"huge"), S_OK);
        }
      },
  };
  for (const auto& change : commits) {
    change();
    EXPECT_EQ(file->Commit(), S_OK);
    session.states.push_back(*ReadContents(disk->bytes));
    session.ends.push_back(disk->events.size());
    session.difat.push_back({DifatSectorCount(disk->bytes), FirstDifatSector(disk->bytes)});
  }
  file.reset();
  session.events = disk->events;
  return session;
}

// A transacted session: commits (one without syncs, one that consolidates) between changes that
// Revert throws away, and changes that the release without a commit loses; the file grows and is
// cut back.
Session RecordTransacted() {
  Session session;
  const auto disk = RecordBase(&session);

  auto file = Reopen(disk);
  file->SetTransacted();
  const auto commit = [&](cfb::CommitOptions options) {
    EXPECT_EQ(file->Commit(options), S_OK);
    session.states.push_back(*ReadContents(disk->bytes));
    session.ends.push_back(disk->events.size());
  };
  std::uint32_t dir = 0;
  PutStream(*file, kRootId, u"a", Pattern(300, 3));
  PutStream(*file, kRootId, u"big", Pattern(20000, 4));
  EXPECT_EQ(file->CreateElement(kRootId, u"dir", cfb::ElementType::kStorage, false, &dir), S_OK);
  PutStream(*file, dir, u"x", Pattern(5000, 5));
  commit({});
  PutStream(*file, kRootId, u"a", Pattern(6000, 6));
  EXPECT_EQ(file->DestroyElement(kRootId, u"big"), S_OK);
  PutStream(*file, kRootId, u"lost", Pattern(40000, 7));
  EXPECT_EQ(file->Revert(), S_OK);
  Append(*file, kRootId, u"kept", Pattern(100, 8));
  EXPECT_EQ(file->DestroyElement(kRootId, u"old"), S_OK);
  commit({.consolidate = true});
  EXPECT_EQ(file->DestroyElement(kRootId, u"dir"), S_OK);
  PutStream(*file, kRootId, u"c", Pattern(50000, 9));
  EXPECT_EQ(file->Revert(), S_OK);
  EXPECT_EQ(file->Revert(), S_OK);
  EXPECT_EQ(file->Find(kRootId, u"dir", &dir), S_OK);
  PutStream(*file, dir, u"y", Pattern(3000, 10));
  commit({.sync = false});
  // Its writes, all of them, reached the disk without a sync.
  const std::size_t from = session.ends[2];
  EXPECT_GT(disk->events.size(), from);
  EXPECT_TRUE(std::none_of(disk->events.begin() + static_cast<std::ptrdiff_t>(from),
                           disk->events.end(), [](const Event& e) { return e.sync; }));
  PutStream(*file, kRootId, u"e", Pattern(30000, 11));
  EXPECT_EQ(file->DestroyElement(kRootId, u"kept"), S_OK);
  file.reset();
  session.events = disk->events;
  return session;
}

// A session through the API on the base file, at one path of an in-memory file system; the
// session calls commit after each of its commits that reaches the file.
Session RecordThroughApi(const std::function<void(const std::function<void()>& commit)>& run) {
  Session session;
  const auto disk = RecordBase(&session);
  MemoryFileSystem file_system;
  const std::shared_ptr<MemoryDisk> at = file_system.Disk("/crash/session.stg");
  at->bytes = disk->bytes;
  at->keep_data = true;
  os::FileSystem* const host = os::SetFileSystem(&file_system);
  run([&] {
    session.states.push_back(*ReadContents(at->bytes));
    session.ends.push_back(at->events.size());
  });
  os::SetFileSystem(host);
  session.events = at->events;
  return session;
}

constexpr const OLECHAR* kApiPath = u"/crash/session.stg";
constexpr DWORD kSub = STGM_TRANSACTED | kElementWrite;

void Put(IStorage* storage, const OLECHAR* name, std::size_t size, unsigned seed) {
  InterfaceRef<IStream> stream;
  ASSERT_EQ(storage->CreateStream(name, STGM_CREATE | kElementWrite, 0, 0, stream.Address()), S_OK);
  ASSERT_EQ(WriteAll(stream.Get(), Pattern(size, seed)), S_OK);
}

// Three commits of the transacted root, with transacted storages one and two deep committing
// into it, reverts at each level, and changes no commit takes.
Session RecordNested() {
  return RecordThroughApi([](const std::function<void()>& commit) {
    InterfaceRef<IStorage> root;
    InterfaceRef<IStorage> dir;
    InterfaceRef<IStorage> deep;
    ASSERT_EQ(
        StgOpenStorage(kApiPath, nullptr, STGM_TRANSACTED | kWriteMode, nullptr, 0, root.Address()),
        S_OK);
    ASSERT_EQ(root->CreateStorage(u"dir", kSub, 0, 0, dir.Address()), S_OK);
    ASSERT_EQ(dir->CreateStorage(u"deep", kSub, 0, 0, deep.Address()), S_OK);
    Put(deep.Get(), u"x", 5000, 3);
    ASSERT_EQ(deep->Commit(STGC_DEFAULT), S_OK);
    Put(deep.Get(), u"gone", 30000, 4);
    ASSERT_EQ(deep->Revert(), S_OK);
    Put(dir.Get(), u"y", 300, 5);
    ASSERT_EQ(dir->Commit(STGC_DEFAULT), S_OK);
    ASSERT_EQ(root->Commit(STGC_DEFAULT), S_OK);
    commit();
    Put(deep.Get(), u"x", 20000, 6);
    ASSERT_EQ(deep->Commit(STGC_DEFAULT), S_OK);
    ASSERT_EQ(dir->Commit(STGC_DEFAULT), S_OK);
    ASSERT_EQ(root->DestroyElement(u"old"), S_OK);
    ASSERT_EQ(root->Commit(STGC_CONSOLIDATE), S_OK);
    commit();
    Put(dir.Get(), u"z", 8000, 7);
    ASSERT_EQ(dir->Commit(STGC_DEFAULT), S_OK);
    Put(root.Get(), u"lost", 40000, 8);
    ASSERT_EQ(root->Revert(), S_OK);
    deep.Reset();
    dir.Reset();
    Put(root.Get(), u"a", 3000, 9);
    ASSERT_EQ(root->Commit(STGC_DANGEROUSLYCOMMITMERELYTODISKCACHE), S_OK);
    commit();
    Put(root.Get(), u"uncommitted", 6000, 10);
  });
}

// Two shared transacted openers: the second commits; the first is refused a commit only if
// current, and then overwrites with a default commit.
Session RecordShared() {
  return RecordThroughApi([](const std::function<void()>& commit) {
    constexpr DWORD kShared = STGM_TRANSACTED | STGM_READWRITE | STGM_SHARE_DENY_NONE;
    InterfaceRef<IStorage> first;
    InterfaceRef<IStorage> second;
    ASSERT_EQ(StgOpenStorage(kApiPath, nullptr, kShared, nullptr, 0, first.Address()), S_OK);
    Put(first.Get(), u"a", 9000, 3);
    ASSERT_EQ(first->DestroyElement(u"old"), S_OK);
    ASSERT_EQ(StgOpenStorage(kApiPath, nullptr, kShared, nullptr, 0, second.Address()), S_OK);
    Put(second.Get(), u"b", 20000, 4);
    ASSERT_EQ(second->Commit(STGC_DEFAULT), S_OK);
    commit();
    second.Reset();
    ASSERT_EQ(first->Commit(STGC_ONLYIFCURRENT), STG_E_NOTCURRENT);
    ASSERT_EQ(first->Commit(STGC_DEFAULT), S_OK);
    commit();
  });
}

void Apply(const Event& e, std::vector<std::byte>* bytes, std::size_t keep) {
  if (e.sync) return;
  if (e.truncate) {
    bytes->resize(e.offset);
    return;
  }
  keep = std::min(keep, e.data.size());
  if (bytes->size() < e.offset + keep) bytes->resize(e.offset + keep);
  std::copy_n(e.data.begin(), keep, bytes->begin() + static_cast<std::ptrdiff_t>(e.offset));
}

enum class Mode { kPrefix, kLostAfterSync, kTorn };

// The disk after a crash at point k (the first k events issued) in a mode, built on disk (whose
// memory is reused from crash to crash); returns the commit whose state the disk holds.
std::size_t CrashAt(const Session& s, std::size_t k, Mode mode, MemoryDisk* disk) {
  std::size_t last_sync = 0;
  for (std::size_t i = 0; i < k; ++i) {
    if (s.events[i].sync) last_sync = i + 1;
  }
  std::size_t state = 0;
  disk->bytes.assign(s.base.begin(), s.base.end());
  for (std::size_t i = 0; i < k; ++i) {
    const Event& e = s.events[i];
    if (mode == Mode::kLostAfterSync && i >= last_sync) break;
    std::size_t keep = e.data.size();
    // A torn write keeps its first half of whole sectors: a sector itself is written whole.
    if (mode == Mode::kTorn && i + 1 == k) keep = e.data.size() / kSector / 2 * kSector;
    Apply(e, &disk->bytes, keep);
    const bool header = !e.sync && !e.truncate && e.offset == 0 && keep >= kSector;
    if (!header) continue;
    std::size_t commit = 1;
    while (s.ends[commit] <= i) ++commit;
    state = commit;
  }
  return state;
}

// Every crash point of the session in every mode.
void ReplayEveryCrash(const Session& session, std::size_t commits = 4) {
  ASSERT_EQ(session.states.size(), commits + 1);
  int tried = 0;
  std::vector<bool> seen(session.states.size());
  const auto disk = std::make_shared<MemoryDisk>();
  for (const auto& [mode, label] : {std::pair{Mode::kPrefix, "writes up to the crash kept"},
                                    {Mode::kLostAfterSync, "writes after the last sync lost"},
                                    {Mode::kTorn, "the last write torn"}}) {
    for (std::size_t k = 0; k <= session.events.size(); ++k) {
      const std::size_t state = CrashAt(session, k, mode, disk.get());
      std::string reason;
      const std::optional<Contents> contents = ReadContents(disk, &reason);
      ASSERT_TRUE(contents.has_value()) << label << ", crash after " << k << ": " << reason;
      EXPECT_EQ(CheckBytes(disk), "") << label << ", crash after " << k;
      EXPECT_TRUE(Same(*contents, session.states[state]))
          << label << ", crash after " << k << ": not the state of commit " << state;
      seen[state] = true;
      ++tried;
      if (::testing::Test::HasFailure()) return;
    }
  }
  EXPECT_EQ(seen, std::vector<bool>(session.states.size(), true)) << "every state is reached";
  ::testing::Test::RecordProperty("crash_points", tried);
}

TEST(ReplayCrashTest, EveryCrashPointLeavesASoundFileWithTheLastCommittedState) {
  const Session session = Record(false);
  ASSERT_FALSE(HasFailure());
  ReplayEveryCrash(session);
}

TEST(ReplayCrashTest, EveryCrashPointLeavesASoundFileWithDifatSectorsWithTheLastCommittedState) {
  const Session session = Record(true);
  ASSERT_FALSE(HasFailure());
  // The file needs DIFAT sectors from the first commit on, and the second moves them: it rewrites
  // them, and overwrites nothing the first reached.
  ASSERT_EQ(session.difat.size(), 4U);
  EXPECT_GT(session.difat[0].count, 0U);
  EXPECT_GT(session.difat[1].count, 0U);
  EXPECT_NE(session.difat[1].first, session.difat[0].first);
  ReplayEveryCrash(session);
}

TEST(ReplayCrashTest, EveryCrashPointOfATransactedSessionLeavesTheLastCommittedState) {
  const Session session = RecordTransacted();
  ASSERT_FALSE(HasFailure());
  // The last point, every write issued, is the file after the release: the last commit's.
  ReplayEveryCrash(session, 3);
}

TEST(ReplayCrashTest, EveryCrashPointOfNestedTransactedStoragesLeavesTheRootsLastCommit) {
  const Session session = RecordNested();
  ASSERT_FALSE(HasFailure());
  Contents once = session.states[0];
  once[u"dir/"];
  once[u"dir/y"] = Pattern(300, 5);
  once[u"dir/deep/"];
  once[u"dir/deep/x"] = Pattern(5000, 3);
  ASSERT_TRUE(Same(session.states[1], once)) << "the first commit";
  Contents twice = once;
  twice[u"dir/deep/x"] = Pattern(20000, 6);
  twice.erase(u"old");
  ASSERT_TRUE(Same(session.states[2], twice)) << "the second commit";
  Contents thrice = twice;
  thrice[u"a"] = Pattern(3000, 9);
  ASSERT_TRUE(Same(session.states[3], thrice)) << "the third commit, after the root's revert";
  ReplayEveryCrash(session, 3);
}

TEST(ReplayCrashTest, EveryCrashPointOfSharedOpenersLeavesTheLastCommit) {
  const Session session = RecordShared();
  ASSERT_FALSE(HasFailure());
  Contents second = session.states[0];
  second[u"b"] = Pattern(20000, 4);
  ASSERT_TRUE(Same(session.states[1], second)) << "the second opener's commit";
  Contents first = session.states[0];
  first[u"a"] = Pattern(9000, 3);
  first.erase(u"old");
  ASSERT_TRUE(Same(session.states[2], first)) << "the first opener's commit, overwriting";
  ReplayEveryCrash(session, 2);
}

}  // namespace
}  // namespace morvanite::testing
