// The sector map and the compacted copy on files the tool tests cannot make: one of version 4,
// laid out by hand, and copies whose writes fail.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/own/cfb/check.h"
#include "platform/own/cfb/compacted_copy.h"
#include "platform/own/cfb/sector_map.h"
#include "tests/support/engine_helpers.h"
#include "tests/support/hand_made_v4.h"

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
