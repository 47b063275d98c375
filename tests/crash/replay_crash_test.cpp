// Crashes replayed from the writes of a session of commits: for every point of the session the
// disk is rebuilt as a crash there could leave it (every write up to the point kept; or every
// write after the last sync lost; or the last write torn), then opened. The file must open, pass
// the consistency check and hold the state of the last commit whose header reached the disk.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/cfb/engine_helpers.h"
#include "tests/faults/file_contents.h"

namespace morvanite::test {
namespace {

using cfb::kRootId;
using Event = MemoryDisk::Event;

constexpr std::size_t kSector = 512;

struct Session {
  std::vector<std::byte> base;
  std::vector<Event> events;
  std::vector<Contents> states;   // states[0]: the base; states[i]: after commit i
  std::vector<std::size_t> ends;  // ends[i]: events recorded up to the end of commit i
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

void Append(CompoundFile& file, std::uint32_t storage, const cfb::Name& name,
            const std::vector<std::byte>& data) {
  const std::uint32_t id = Child(file, storage, name);
  std::shared_ptr<cfb::StreamState> state;
  ASSERT_EQ(file.OpenStream(id, &state), S_OK);
  ASSERT_EQ(file.WriteStream(*state, file.StreamSize(*state), data), S_OK);
  file.CloseStream(id);
}

// A base file, then commits that add, replace, grow and shrink across the mini-stream cutoff,
// destroy streams and a storage, and let the file grow and shrink.
Session Record() {
  Session session;
  auto disk = std::make_shared<MemoryDisk>();
  {
    auto file = NewFile(disk);
    PutStream(*file, kRootId, u"kept", Pattern(700, 1));
    PutStream(*file, kRootId, u"old", Pattern(12000, 2));
    EXPECT_EQ(file->Commit(), S_OK);
  }
  session.base = disk->bytes;
  session.states.push_back(*ReadContents(disk->bytes));
  session.ends.push_back(0);
  disk->events.clear();
  disk->keep_data = true;

  auto file = Reopen(disk);
  std::uint32_t dir = 0;
  const std::vector<std::function<void()>> commits = {
      [&] {
        PutStream(*file, kRootId, u"a", Pattern(300, 3));
        PutStream(*file, kRootId, u"big", Pattern(20000, 4));
        ASSERT_EQ(file->CreateElement(kRootId, u"dir", cfb::EntryType::kStorage, false, &dir),
                  S_OK);
        PutStream(*file, dir, u"x", Pattern(5000, 5));
      },
      [&] {
        PutStream(*file, kRootId, u"a", Pattern(6000, 6));
        ASSERT_EQ(file->DestroyElement(kRootId, u"big"), S_OK);
        Append(*file, dir, u"x", Pattern(4000, 7));
        Append(*file, kRootId, u"kept", Pattern(100, 8));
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
      },
  };
  for (const auto& change : commits) {
    change();
    EXPECT_EQ(file->Commit(), S_OK);
    session.states.push_back(*ReadContents(disk->bytes));
    session.ends.push_back(disk->events.size());
  }
  file.reset();
  session.events = disk->events;
  return session;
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

struct Crash {
  std::vector<std::byte> bytes;
  std::size_t state = 0;  // the commit whose state the disk holds
};

// The disk after a crash at point k (the first k events issued) in a mode.
Crash CrashAt(const Session& s, std::size_t k, Mode mode) {
  std::size_t last_sync = 0;
  for (std::size_t i = 0; i < k; ++i) {
    if (s.events[i].sync) last_sync = i + 1;
  }
  Crash crash{s.base, 0};
  for (std::size_t i = 0; i < k; ++i) {
    const Event& e = s.events[i];
    if (mode == Mode::kLostAfterSync && i >= last_sync) break;
    std::size_t keep = e.data.size();
    // A torn write keeps its first half of whole sectors: a sector itself is written whole.
    if (mode == Mode::kTorn && i + 1 == k) keep = e.data.size() / kSector / 2 * kSector;
    Apply(e, &crash.bytes, keep);
    const bool header = !e.sync && !e.truncate && e.offset == 0 && keep >= kSector;
    if (!header) continue;
    std::size_t commit = 1;
    while (s.ends[commit] <= i) ++commit;
    crash.state = commit;
  }
  return crash;
}

TEST(ReplayCrashTest, EveryCrashPointLeavesASoundFileWithTheLastCommittedState) {
  const Session session = Record();
  ASSERT_FALSE(HasFailure());
  ASSERT_EQ(session.states.size(), 5U);
  int tried = 0;
  std::vector<bool> seen(session.states.size());
  for (const auto& [mode, label] : {std::pair{Mode::kPrefix, "writes up to the crash kept"},
                                    {Mode::kLostAfterSync, "writes after the last sync lost"},
                                    {Mode::kTorn, "the last write torn"}}) {
    for (std::size_t k = 0; k <= session.events.size(); ++k) {
      const Crash crash = CrashAt(session, k, mode);
      std::string reason;
      const std::optional<Contents> contents = ReadContents(crash.bytes, &reason);
      ASSERT_TRUE(contents.has_value()) << label << ", crash after " << k << ": " << reason;
      EXPECT_EQ(CheckBytes(crash.bytes), "") << label << ", crash after " << k;
      EXPECT_EQ(*contents, session.states[crash.state])
          << label << ", crash after " << k << ": not the state of commit " << crash.state;
      seen[crash.state] = true;
      ++tried;
      if (HasFailure()) return;
    }
  }
  EXPECT_EQ(seen, std::vector<bool>(session.states.size(), true)) << "every state is reached";
  RecordProperty("crash_points", tried);
}

}  // namespace
}  // namespace morvanite::test
