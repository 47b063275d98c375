// The sector map and the compacted copy on files the tool tests cannot make: one of version 4,
// laid out by hand, copies past the range-lock sector of version 4, and copies whose writes fail.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/own/cfb/check.h"
#include "platform/own/cfb/compacted_copy.h"
#include "platform/own/cfb/sector_map.h"
#include "tests/support/engine_helpers.h"
#include "tests/support/hand_made_v4.h"
#include "tests/support/sparse_memory_file.h"

namespace morvanite::testing {
namespace {

using cfb::kRootId;
using cfb::SectorUse;

struct Held {  // a run of sectors and the kind of its owner
  std::uint32_t first, count;
  SectorUse use;
  bool operator==(const Held&) const = default;
};

std::vector<Held> Runs(const cfb::SectorMap& map) {
  std::vector<Held> runs;
  for (const cfb::SectorRun& run : map.runs) {
    EXPECT_NE(run.owner, cfb::kFreeRun) << "free at " << run.first;
    if (run.owner != cfb::kFreeRun)
      runs.push_back({run.first, run.count, map.owners[run.owner].use});
  }
  return runs;
}

cfb::SectorMap Map(const std::shared_ptr<MemoryDisk>& disk) {
  cfb::SectorMap map;
  std::string reason;
  EXPECT_EQ(cfb::MapSectors(std::make_unique<MemoryFile>(disk, false), &map, &reason), S_OK)
      << reason;
  return map;
}

TEST(SectorMapTest, AVersionFourFileMapsAndCompactsIntoVersionFour) {
  auto disk = std::make_shared<MemoryDisk>();
  disk->bytes = HandMadeV4();
  const cfb::SectorMap map = Map(disk);
  EXPECT_EQ(map.major_version, 4);
  EXPECT_EQ(map.sector_size, 4096U);
  EXPECT_EQ(map.file_size, 7U * 4096);
  EXPECT_EQ(Runs(map), (std::vector<Held>{{0, 1, SectorUse::kFat},
                                          {1, 1, SectorUse::kDirectory},
                                          {2, 1, SectorUse::kMiniFat},
                                          {3, 1, SectorUse::kMiniStream},
                                          {4, 2, SectorUse::kStream}}));
  EXPECT_EQ(map.mini_sectors, 2U);
  EXPECT_EQ(map.free_mini_sectors, 0U);
  EXPECT_EQ(map.owners.back().path, std::vector<std::u16string>{u"big"});
  EXPECT_EQ(map.owners.back().pieces, 1U);

  auto copy = std::make_shared<MemoryDisk>();
  MemoryFile dest(copy);
  bool finished = false;
  std::string reason;
  ASSERT_EQ(cfb::WriteCompactedCopy(
                std::make_unique<MemoryFile>(disk, false), dest,
                [&] {
                  finished = true;
                  return S_OK;
                },
                &reason),
            S_OK)
      << reason;
  EXPECT_TRUE(finished);
  EXPECT_GE(copy->syncs, 1);
  // The same layout, the mini stream first, and as long as planned.
  std::vector<std::string> warnings;
  EXPECT_EQ(cfb::CheckCompoundFile(std::make_unique<MemoryFile>(copy, false), &reason, &warnings),
            S_OK)
      << reason;
  EXPECT_TRUE(warnings.empty()) << warnings.front();
  const cfb::SectorMap compacted = Map(copy);
  EXPECT_EQ(compacted.major_version, 4);
  EXPECT_EQ(Runs(compacted), (std::vector<Held>{{0, 1, SectorUse::kMiniStream},
                                                {1, 2, SectorUse::kStream},
                                                {3, 1, SectorUse::kMiniFat},
                                                {4, 1, SectorUse::kDirectory},
                                                {5, 1, SectorUse::kFat}}));
  EXPECT_EQ(copy->bytes.size(), map.compacted_size);
  EXPECT_EQ(compacted.compacted_size, copy->bytes.size());
  auto file = Reopen(copy, false);
  EXPECT_EQ(ReadAll(*file, kRootId, u"small"), Pattern(100, 7));
  EXPECT_EQ(ReadAll(*file, kRootId, u"big"), Pattern(5000, 8));
}

// Where the compacted copy of a version 4 file meets the range-lock sector (the mini stream
// takes place 0; a stream of `sectors` sectors follows, then the mini FAT, the directory, the
// FAT and the DIFAT). The stream holds a pattern on either side of the range-lock sector.
struct PastRangeLockCase {
  const char* label;
  std::uint64_t size;  // of the large stream
};

std::uint64_t V4Sectors(std::uint64_t sectors) { return sectors * 4096; }

const std::uint32_t kRangeLock = cfb::RangeLockSector(cfb::NewFileHeader(cfb::kMajorVersion4));

const PastRangeLockCase kPastRangeLock[] = {
    {"a stream past 4 GiB runs over it", (std::uint64_t{4} << 30) + 12345},
    {"the directory falls on it", V4Sectors(kRangeLock - 2)},
    {"the FAT runs over it", V4Sectors(kRangeLock - 103)},
};

TEST(SectorMapTest, AVersionFourCopyOfAnySizeStepsOverTheRangeLockSector) {
  for (const PastRangeLockCase& c : kPastRangeLock) {
    SCOPED_TRACE(c.label);
    auto disk = std::make_shared<SparseDisk>();
    const std::uint64_t lock_at = (std::uint64_t{kRangeLock} - 1) * 4096;  // in the stream
    const auto around = Pattern(std::size_t{3} * 4096, 3);
    const std::uint64_t around_at = std::min(lock_at - 4096, c.size - 2 * around.size());
    {
      std::shared_ptr<CompoundFile> file;
      ASSERT_EQ(CompoundFile::Create(std::make_unique<SparseMemoryFile>(disk), &file,
                                     cfb::kMajorVersion4),
                S_OK);
      PutStream(*file, kRootId, u"small", Pattern(100, 1));
      const std::uint32_t id = PutStream(*file, kRootId, u"big", Pattern(5000, 2));
      std::shared_ptr<cfb::StreamState> state;
      ASSERT_EQ(file->OpenStream(id, &state), S_OK);
      ASSERT_EQ(file->WriteStream(*state, around_at, around), S_OK);
      ASSERT_EQ(file->WriteStream(*state, c.size - 7, Pattern(7, 4)), S_OK);
      state.reset();
      file->CloseStream(id);
      ASSERT_EQ(file->Commit(), S_OK);
    }
    auto copy = std::make_shared<SparseDisk>();
    SparseMemoryFile dest(copy);
    std::string reason;
    ASSERT_EQ(
        cfb::WriteCompactedCopy(
            std::make_unique<SparseMemoryFile>(disk, false), dest, [] { return S_OK; }, &reason),
        S_OK)
        << reason;
    std::vector<std::string> warnings;
    ASSERT_EQ(
        cfb::CheckCompoundFile(std::make_unique<SparseMemoryFile>(copy, false), &reason, &warnings),
        S_OK)
        << reason;
    EXPECT_TRUE(warnings.empty()) << warnings.front();
    cfb::SectorMap map;
    ASSERT_EQ(cfb::MapSectors(std::make_unique<SparseMemoryFile>(copy, false), &map, &reason), S_OK)
        << reason;
    EXPECT_EQ(map.major_version, 4);
    EXPECT_EQ(copy->size, map.compacted_size) << "laid out as planned, with nothing after";
    // Every sector holds data but the range-lock sector, which no chain reaches.
    std::uint64_t free_sectors = 0;
    for (const cfb::SectorRun& run : map.runs) {
      if (run.owner != cfb::kFreeRun) continue;
      free_sectors += run.count;
      EXPECT_EQ(run.first, kRangeLock);
    }
    EXPECT_EQ(free_sectors, 1U);
    std::vector<std::byte> lock_sector(4096);
    std::size_t read = 0;  // of every read below
    ASSERT_EQ(SparseMemoryFile(copy, false)
                  .ReadAt((kRangeLock + 1) * std::uint64_t{4096}, lock_sector, &read),
              S_OK);
    EXPECT_EQ(lock_sector, std::vector<std::byte>(4096)) << "nothing written there";

    // The same bytes: those written read back where they were, and the rest, which the copy
    // does not store, reads as zeros.
    std::shared_ptr<CompoundFile> after;
    ASSERT_EQ(
        CompoundFile::Open(std::make_unique<SparseMemoryFile>(copy, false), false, &after, &reason),
        S_OK)
        << reason;
    EXPECT_EQ(ReadAll(*after, kRootId, u"small"), Pattern(100, 1));
    std::uint32_t id = 0;
    ASSERT_EQ(after->Find(kRootId, u"big", &id), S_OK);
    std::shared_ptr<cfb::StreamState> state;
    ASSERT_EQ(after->OpenStream(id, &state), S_OK);
    EXPECT_EQ(after->StreamSize(*state), c.size);
    const auto read_at = [&](std::uint64_t offset, std::size_t size) {
      std::vector<std::byte> got(size);
      EXPECT_EQ(after->ReadStream(*state, offset, got, &read), S_OK);
      got.resize(read);
      return got;
    };
    EXPECT_EQ(read_at(0, 5000), Pattern(5000, 2));
    EXPECT_EQ(read_at(around_at, around.size()), around);
    EXPECT_EQ(read_at(c.size - 7, 100), Pattern(7, 4));
    EXPECT_EQ(read_at(around_at / 2, 70000), std::vector<std::byte>(70000));
    // What the copy stores beyond the pieces above: the tables, a few megabytes at most.
    EXPECT_LT(copy->pages.size() * SparseDisk::kPage, std::uint64_t{8} << 20);
  }
}

TEST(SectorMapTest, AFailedWriteOfTheCopyFailsItBeforeItIsPutInPlace) {
  auto disk = std::make_shared<MemoryDisk>();
  {
    auto file = NewFile(disk);
    PutStream(*file, kRootId, u"big", Pattern(20000, 1));
    PutStream(*file, kRootId, u"small", Pattern(300, 2));
    ASSERT_EQ(file->Commit(), S_OK);
  }
  for (const FaultKind kind : {FaultKind::kWrite, FaultKind::kSync}) {
    for (int k = 1; k <= 6; ++k) {
      auto copy = std::make_shared<MemoryDisk>();
      copy->Inject(DiskFault{kind, k, false, STG_E_MEDIUMFULL});
      MemoryFile dest(copy);
      bool finished = false;
      std::string reason;
      const HRESULT hr = cfb::WriteCompactedCopy(
          std::make_unique<MemoryFile>(disk, false), dest,
          [&] {
            finished = true;
            return S_OK;
          },
          &reason);
      // Every write and the sync are checked: a copy that struck its fault is never finished.
      EXPECT_EQ(finished, copy->injected_failures == 0) << KindName(kind) << " " << k;
      EXPECT_EQ(hr, copy->injected_failures == 0 ? S_OK : STG_E_MEDIUMFULL)
          << KindName(kind) << " " << k;
    }
  }
}

}  // namespace
}  // namespace morvanite::testing
