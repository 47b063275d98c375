// Creating a compound file: its path holds no file or a whole compound file at every instant,
// whether creations race, fail, are refused or are killed; and a drive path reaches nothing
// outside the prefix through a link.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <latch>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/own/api/errors.h"
#include "platform/own/os/file.h"
#include "tests/objects/objects_fixture.h"
#include "tests/support/scoped_prefix.h"

namespace morvanite::testing {
namespace {

namespace fs = std::filesystem;

// Lists one directory level, without descending. Hidden entries are included, so comparing the
// result with an exact set also reveals a leftover whose name starts with a dot.
std::set<std::string> Names(const fs::path& directory) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(directory)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

// The streams at a storage's top level, or nothing when the file does not open as a compound
// file.
std::optional<std::set<std::u16string>> TopLevel(const std::u16string& path) {
  InterfaceRef<IStorage> root;
  // A file that does not open gives nullopt, which equals no set at all. A comparison with an
  // empty set therefore passes only for a file that opens and has no elements, not for a broken or
  // missing one.
  if (StgOpenStorage(path.c_str(), nullptr, kReadMode, nullptr, 0, root.Address()) != S_OK) {
    return std::nullopt;
  }
  InterfaceRef<IEnumSTATSTG> elements;
  if (root->EnumElements(0, nullptr, 0, elements.Address()) != S_OK) return std::nullopt;
  std::set<std::u16string> names;
  STATSTG stat{};
  while (elements->Next(1, &stat, nullptr) == S_OK) {
    names.insert(stat.pwcsName);
    // The enumerator allocates the name and the caller has to free it, so the set takes its copy
    // first.
    CoTaskMemFree(stat.pwcsName);
  }
  return names;
}

TEST_F(StgTest, OfRacingCreatesExactlyOneMakesTheFile) {
  constexpr int kRacers = 8;
  for (int round = 0; round < 20; ++round) {
    const std::string name = "race" + std::to_string(round) + ".stg";
    // Holds every racer until the eighth has arrived, so that the creations overlap instead of
    // running in the order the threads were started.
    std::latch start(kRacers);
    // The initial value is neither of the two accepted results, so a slot that was never filled in
    // fails the check below.
    std::vector<HRESULT> results(kRacers, E_UNEXPECTED);
    std::vector<InterfaceRef<IStorage>> roots(kRacers);
    std::vector<std::thread> racers;
    racers.reserve(kRacers);
    for (int i = 0; i < kRacers; ++i) {
      // The index is captured by value because the loop goes on changing it. Each thread writes
      // just its own slots of results and roots, so no lock is needed, and join makes them visible
      // to the test.
      racers.emplace_back([&, i] {
        start.arrive_and_wait();
        results[i] = Create(name, &roots[i], kWriteMode);
      });
    }
    for (std::thread& racer : racers) racer.join();
    int made = 0;
    for (const HRESULT result : results) {
      if (result == S_OK) {
        ++made;
      } else {
        EXPECT_EQ(result, STG_E_FILEALREADYEXISTS);
      }
    }
    EXPECT_EQ(made, 1) << "round " << round;
    // The winner's storage has stayed open until here. It is released before the file is opened
    // again by path.
    roots.clear();
    EXPECT_EQ(TopLevel(PathOf(name)), std::set<std::u16string>{});
  }
  std::set<std::string> expected;
  // The round count has to match the loop above: the directory must hold exactly these twenty
  // files.
  for (int round = 0; round < 20; ++round) expected.insert("race" + std::to_string(round) + ".stg");
  EXPECT_EQ(Names(m_dir.Path()), expected) << "a temporary was left behind";
}

TEST_F(StgTest, ReplacingCreateEmptiesOnlyAFileNobodyHolds) {
  for (const bool held : {false, true}) {
    SCOPED_TRACE(held ? "held" : "free");
    {
      InterfaceRef<IStorage> root;
      ASSERT_EQ(Create("file.stg", &root), S_OK);
      ASSERT_EQ(PutStream(root.Get(), OLESTR("kelp"), Pattern<std::string>(5000)), S_OK);
    }
    InterfaceRef<IStorage> holder;
    if (held) {
      ASSERT_EQ(Open("file.stg", kReadMode, &holder), S_OK);
    }
    InterfaceRef<IStorage> root;
    // Even a reader is enough to refuse the replacement. The refused call must also leave the
    // content alone: the stream is still there when held, and gone when free.
    EXPECT_EQ(Create("file.stg", &root), held ? STG_E_SHAREVIOLATION : S_OK);
    root.Reset();
    holder.Reset();
    EXPECT_EQ(TopLevel(PathOf("file.stg")),
              held ? std::set<std::u16string>{u"kelp"} : std::set<std::u16string>{});
    EXPECT_EQ(Names(m_dir.Path()), std::set<std::string>{"file.stg"});
  }
}

// The host's file system, but the created files fail their k-th write or sync.
class FailingCreates final : public os::FileSystem {
 public:
  explicit FailingCreates(int fail_at) : m_fail_at(fail_at) {}

  // Files that are merely opened are handed out unwrapped, so their writes and syncs are neither
  // counted nor failed.
  HRESULT Open(const std::string& path, const os::FileOpenOptions& options,
               std::unique_ptr<os::File>* file) override {
    return os::HostFileSystem().Open(path, options, file);
  }
  HRESULT Create(const std::string& path, const os::FileOpenOptions& options, bool replace,
                 std::unique_ptr<os::File>* file) override {
    std::unique_ptr<os::File> created;
    const HRESULT hr = os::HostFileSystem().Create(path, options, replace, &created);
    // The wrapper keeps a pointer to this object, which must therefore outlive every file it
    // creates. When the host's creation fails, the caller's pointer is left as it was.
    if (SUCCEEDED(hr)) *file = std::make_unique<Failing>(std::move(created), this);
    return hr;
  }
  // Tells whether the chosen call was reached. With five writes and syncs in a creation, it is
  // true for fail_at 1 to 5 and false for 6, which is how the test knows it has tried them all.
  bool Struck() const { return m_calls >= m_fail_at; }

 private:
  class Failing final : public os::File {
   public:
    Failing(std::unique_ptr<os::File> file, FailingCreates* owner)
        : m_file(std::move(file)), m_owner(owner) {}
    HRESULT ReadAt(std::uint64_t offset, std::span<std::byte> out, std::size_t* read) override {
      return m_file->ReadAt(offset, out, read);
    }
    HRESULT WriteAt(std::uint64_t offset, std::span<const std::byte> data) override {
      // The failing write does not reach the host's file at all, so nothing of it is stored.
      return Fails() ? STG_E_MEDIUMFULL : m_file->WriteAt(offset, data);
    }
    HRESULT Sync() override { return Fails() ? STG_E_WRITEFAULT : m_file->Sync(); }
    HRESULT Size(std::uint64_t* size) override { return m_file->Size(size); }
    HRESULT Truncate(std::uint64_t size) override { return m_file->Truncate(size); }
    HRESULT Publish() override { return m_file->Publish(); }

   private:
    // Writes and syncs share one counter, kept in the owner and thus common to all files it
    // created. The test is for equality, so exactly one call fails and those after it work again.
    // The counter is not synchronized.
    bool Fails() { return ++m_owner->m_calls == m_owner->m_fail_at; }
    std::unique_ptr<os::File> m_file;
    FailingCreates* m_owner;
  };

  // Counted from 1; the call with this number fails.
  int m_fail_at;
  int m_calls = 0;
};

TEST_F(StgTest, EveryFailedWriteOrSyncOfACreationLeavesNoFileOrTheOldOne) {
  const fs::path old_dir = m_dir.Path() / "old";
  const fs::path new_dir = m_dir.Path() / "new";
  fs::create_directories(old_dir);
  fs::create_directories(new_dir);
  const std::u16string old_file = Utf16((old_dir / "file.stg").string());
  {
    InterfaceRef<IStorage> root;
    ASSERT_EQ(StgCreateDocfile(old_file.c_str(), kCreateMode, 0, root.Address()), S_OK);
    ASSERT_EQ(PutStream(root.Get(), OLESTR("kelp"), "old"), S_OK);
  }
  for (const auto& [directory, mode] : {std::pair{new_dir, kWriteMode}, {old_dir, kCreateMode}}) {
    const std::u16string path = Utf16((directory / "file.stg").string());
    const bool replacing = directory == old_dir;
    // There is no upper bound: the loop moves the failure one call further each time and ends with
    // the first creation that finishes before reaching it.
    for (int fail_at = 1;; ++fail_at) {
      FailingCreates failing(fail_at);
      os::FileSystem* const host = os::SetFileSystem(&failing);
      InterfaceRef<IStorage> root;
      const HRESULT result = StgCreateDocfile(path.c_str(), mode, 0, root.Address());
      // The storage is released while the failing file system is still installed and alive,
      // because its file refers back to that object.
      root.Reset();
      os::SetFileSystem(host);
      if (!failing.Struck()) {
        EXPECT_EQ(result, S_OK);
        // The undisturbed last pass ends with an empty storage in both directories; in the old one
        // this shows that the replacement really took place.
        EXPECT_EQ(TopLevel(path), std::set<std::u16string>{});
        break;
      }
      EXPECT_TRUE(FAILED(result)) << "failure " << fail_at;
      if (replacing) {
        EXPECT_EQ(TopLevel(path), std::set<std::u16string>{u"kelp"}) << "failure " << fail_at;
        EXPECT_EQ(Names(directory), std::set<std::string>{"file.stg"}) << "failure " << fail_at;
      } else {
        EXPECT_EQ(Names(directory), std::set<std::string>{}) << "failure " << fail_at;
      }
      // Later passes rely on the state this one should have left, and the loop has no limit of its
      // own, so the first failure ends the test.
      if (HasFailure()) return;
    }
  }
}

// Starts a child process that creates the file at path with mode and writes a stream into it,
// and returns once the child is about to create.
pid_t StartCreating(const std::u16string& path, DWORD mode) {
  int ready[2];
  if (::pipe(ready) != 0) return -1;
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(ready[0]);
    // The byte is sent before the creation begins, so the parent's delay is counted from a point
    // just ahead of it.
    const bool told = ::write(ready[1], "r", 1) == 1;
    InterfaceRef<IStorage> root;
    if (told && StgCreateDocfile(path.c_str(), mode, 0, root.Address()) == S_OK) {
      PutStream(root.Get(), OLESTR("new"), Pattern<std::string>(20000));
    }
    // _exit runs no destructors, so the storage is released explicitly.
    root.Reset();
    ::_exit(0);
  }
  ::close(ready[1]);
  char byte = 0;
  // The parent has closed its own write end, so if the child dies before sending its byte, read
  // returns 0 instead of blocking. On success the caller has to wait for the child.
  const bool started = child > 0 && ::read(ready[0], &byte, 1) == 1;
  ::close(ready[0]);
  return started ? child : -1;
}

// A child creates the file and is killed at a point that moves, round by round, from before the
// creation to past its end (how long a creation takes is measured first, to spread the points).
TEST_F(StgTest, ACreationKilledAnywhereLeavesNoFileOrAWholeOne) {
  const std::u16string path = PathOf("killed.stg");
  // The quickest of a few, so that a loaded machine's slow moment does not stretch the points.
  auto creation = std::chrono::steady_clock::duration::max();
  for (int i = 0; i < 3; ++i) {
    const auto started = std::chrono::steady_clock::now();
    const pid_t measured = StartCreating(path, kWriteMode);
    ASSERT_GT(measured, 0);
    ASSERT_EQ(::waitpid(measured, nullptr, 0), measured);
    // The time covers the whole life of the child, from before the fork through the stream's write
    // to its exit, not just the create call.
    creation = std::min(creation, std::chrono::steady_clock::now() - started);
    ASSERT_EQ(TopLevel(path), std::set<std::u16string>{u"new"});
    // The plain create mode refuses an existing file, so the path is cleared for the next
    // measurement.
    fs::remove(HostPathOf("killed.stg"));
  }

  constexpr int kRounds = 200;
  int whole = 0;
  int none = 0;
  for (int round = 0; round < kRounds; ++round) {
    const bool replacing = round % 2 == 1;
    if (!replacing) fs::remove(HostPathOf("killed.stg"));
    // A replacing round takes whatever the round before left, and makes a file only when there is
    // none. The file being replaced may thus be empty or hold "old" or "new".
    if (replacing && !fs::exists(HostPathOf("killed.stg"))) {
      InterfaceRef<IStorage> root;
      ASSERT_EQ(Create("killed.stg", &root), S_OK);
      ASSERT_EQ(PutStream(root.Get(), OLESTR("old"), "old"), S_OK);
    }
    const pid_t child = StartCreating(path, replacing ? kCreateMode : kWriteMode);
    ASSERT_GT(child, 0);
    // Two successive rounds, one creating and one replacing, share a delay. The divisor is 90:
    // rounds 0 and 1 kill at once, round 90 after half the measured time, round 180 after all of
    // it and round 199 after 1.1 times. Multiplying before dividing keeps the integer division
    // from losing the fraction.
    std::this_thread::sleep_for(creation * (round / 2) / (kRounds / 2 - 10));
    ::kill(child, SIGKILL);
    // The child keeps its process id until it is waited for, so the signal cannot hit another
    // process even if the child had already finished.
    ASSERT_EQ(::waitpid(child, nullptr, 0), child);

    if (!fs::exists(HostPathOf("killed.stg"))) {
      EXPECT_FALSE(replacing) << "the replaced file vanished in round " << round;
      ++none;
    } else {
      const auto top = TopLevel(path);
      ASSERT_TRUE(top.has_value()) << "not a compound file after round " << round;
      // Empty means the creation finished but the stream was not yet in place; "old" means the
      // replacement had not happened; "new" means the child got through its write.
      const std::set<std::u16string> expected[] = {{}, {u"old"}, {u"new"}};
      EXPECT_TRUE(std::ranges::find(expected, *top) != std::end(expected)) << round;
      ++whole;
    }
    std::set<std::string> left = Names(m_dir.Path());
    left.erase("killed.stg");
    // A round that creates a new file gets no such allowance: anything left beside it fails the
    // check below.
    if (replacing && !left.empty()) {
      // Killed between naming the new file and renaming it over the old one: the next
      // replacement of that file takes the name over.
      EXPECT_EQ(left.size(), 1U) << round;
      EXPECT_TRUE(left.begin()->starts_with(".morvanite-")) << *left.begin();
      InterfaceRef<IStorage> root;
      EXPECT_EQ(Create("killed.stg", &root), S_OK);
      root.Reset();
      left = Names(m_dir.Path());
      left.erase("killed.stg");
    }
    EXPECT_EQ(left, std::set<std::string>{}) << "a temporary was left behind in round " << round;
    if (HasFailure()) return;
  }
  // The two counts are only reported, not checked, as how the kills fall depends on timing.
  RecordProperty("no_file", none);
  RecordProperty("whole_file", whole);
}

// A drive path and the links a tree under the prefix may hold.
class DriveLinkTest : public StgTest {
 protected:
  DriveLinkTest() {
    fs::create_directories(m_work);
    fs::create_directories(m_outside);
    {
      InterfaceRef<IStorage> root;
      // EXPECT is used because the ASSERT macros return from the function, which a constructor
      // does not allow.
      EXPECT_EQ(StgCreateDocfile(Utf16(m_outside_file).c_str(), kCreateMode, 0, root.Address()),
                S_OK);
      EXPECT_EQ(PutStream(root.Get(), OLESTR("outside"), "outside"), S_OK);
    }
    {
      InterfaceRef<IStorage> root;
      EXPECT_EQ(StgCreateDocfile(Utf16((m_work / "real.stg").string()).c_str(), kCreateMode, 0,
                                 root.Address()),
                S_OK);
    }
    fs::create_symlink(m_outside_file, m_work / "out.stg");
    fs::create_directory_symlink(m_outside, m_work / "out");
    // This link's target lies inside the prefix, which shows that links are refused as such and
    // not just for where they lead.
    fs::create_symlink(m_work / "real.stg", m_work / "in.stg");
  }

  // The outside is as it was: its one file with its one stream, nothing added.
  void ExpectOutsideUntouched() {
    EXPECT_EQ(Names(m_outside), std::set<std::string>{"file.stg"});
    EXPECT_EQ(TopLevel(Utf16(m_outside_file)), std::set<std::u16string>{u"outside"});
  }

  // The paths are built from one another, so their order of declaration matters. They are ready
  // before the constructor's body uses them.
  const fs::path m_prefix = m_dir.Path() / "prefix";
  const fs::path m_work = m_prefix / "drive_c" / "work";
  const fs::path m_outside = m_dir.Path() / "outside";
  const std::string m_outside_file = (m_outside / "file.stg").string();
};

TEST_F(DriveLinkTest, NoLinkUnderThePrefixIsFollowed) {
  const ScopedPrefix prefix(m_prefix.c_str());
  struct Case {
    const char16_t* path;
    HRESULT open;
    HRESULT create;   // without STGM_CREATE
    HRESULT replace;  // with STGM_CREATE
  };
  // A link in the last position counts as an existing name for a plain create, but opening or
  // replacing through it is denied; a link in the middle of a path denies all three. In the last
  // row, the three ".." would climb on the host from work past drive_c and the prefix to the
  // directory holding outside, where file.stg does exist, yet the path is not found.
  const Case cases[] = {
      {u"C:\\work\\real.stg", S_OK, STG_E_FILEALREADYEXISTS, S_OK},
      {u"C:\\work\\out.stg", STG_E_ACCESSDENIED, STG_E_FILEALREADYEXISTS, STG_E_ACCESSDENIED},
      {u"C:\\work\\out\\file.stg", STG_E_ACCESSDENIED, STG_E_ACCESSDENIED, STG_E_ACCESSDENIED},
      {u"C:\\work\\out\\new.stg", STG_E_ACCESSDENIED, STG_E_ACCESSDENIED, STG_E_ACCESSDENIED},
      {u"C:\\work\\in.stg", STG_E_ACCESSDENIED, STG_E_FILEALREADYEXISTS, STG_E_ACCESSDENIED},
      {u"C:\\work\\missing.stg", STG_E_FILENOTFOUND, S_OK, S_OK},
      {u"C:\\work\\missing\\file.stg", STG_E_PATHNOTFOUND, STG_E_PATHNOTFOUND, STG_E_PATHNOTFOUND},
      {u"C:\\work\\..\\..\\..\\outside\\file.stg", STG_E_PATHNOTFOUND, STG_E_PATHNOTFOUND,
       STG_E_PATHNOTFOUND},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.path, c.path + std::char_traits<char16_t>::length(c.path)));
    InterfaceRef<IStorage> root;
    EXPECT_EQ(StgOpenStorage(c.path, nullptr, kReadMode, nullptr, 0, root.Address()), c.open);
    // Released before the next call, so that an open storage from this step cannot affect its
    // result.
    root.Reset();
    EXPECT_EQ(StgCreateDocfile(c.path, kWriteMode, 0, root.Address()), c.create);
    root.Reset();
    // Lets the replacing create meet an absent file as well. For the other rows there is nothing
    // to remove, which is not an error.
    fs::remove(m_work / "missing.stg");
    EXPECT_EQ(StgCreateDocfile(c.path, kCreateMode, 0, root.Address()), c.replace);
    root.Reset();
    fs::remove(m_work / "missing.stg");
    ExpectOutsideUntouched();
  }
  // The links are still in place under their names, and neither a temporary nor a stray file has
  // been added.
  EXPECT_EQ(Names(m_work), (std::set<std::string>{"real.stg", "out.stg", "out", "in.stg"}));
}

TEST_F(DriveLinkTest, ThePrefixItselfMayBeALink) {
  const fs::path link = m_dir.Path() / "prefix_link";
  fs::create_directory_symlink(m_prefix, link);
  // The ban on links applies below the prefix; the path of the prefix itself may go through one.
  const ScopedPrefix prefix(link.c_str());
  InterfaceRef<IStorage> root;
  EXPECT_EQ(StgCreateDocfile(u"C:\\work\\made.stg", kWriteMode, 0, root.Address()), S_OK);
  root.Reset();
  EXPECT_EQ(StgOpenStorage(u"C:\\work\\made.stg", nullptr, kReadMode, nullptr, 0, root.Address()),
            S_OK);
  // Looks through the real directory, not the link, to show that the file landed in the linked
  // tree.
  EXPECT_TRUE(fs::is_regular_file(m_work / "made.stg"));
}

}  // namespace
}  // namespace morvanite::testing
