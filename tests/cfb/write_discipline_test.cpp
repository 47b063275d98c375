// What a commit may overwrite, what a crash leaves behind, and how free space is reused.
#include <gtest/gtest.h>

#include <map>
#include <optional>

#include "platform/own/cfb/header.h"
#include "tests/support/engine_helpers.h"
#include "tests/support/file_contents.h"

namespace morvanite::testing {
namespace {

using cfb::kRootId;
constexpr std::size_t kSector = cfb::kV3SectorSize;  // the engine's new files are v3

// The sectors a file's header reaches: every FAT entry that is not free (the engine leaves no
// unreachable sector behind), read straight from the bytes. The FAT sectors are the header's
// first 109 and, past them, those the DIFAT chain lists.
std::vector<bool> Reached(const std::vector<std::byte>& bytes) {
  const std::span<const std::byte> b(bytes);
  const auto sector = [&](std::uint32_t s) -> std::optional<std::size_t> {
    const std::size_t at = (std::size_t{s} + 1) * kSector;
    if (at + kSector > bytes.size()) return std::nullopt;
    return at;
  };
  const std::uint32_t fat_count = cfb::Load32(b, cfb::kHeaderFatSectorCount);
  std::vector<std::uint32_t> fat_sectors;
  for (std::uint32_t k = 0; k < fat_count && k < cfb::kHeaderDifatCount; ++k) {
    fat_sectors.push_back(cfb::Load32(b, cfb::HeaderDifatAt(k)));
  }
  std::uint32_t difat = cfb::Load32(b, cfb::kHeaderFirstDifatSector);
  for (std::uint32_t j = 0;
       j < cfb::Load32(b, cfb::kHeaderDifatSectorCount) && fat_sectors.size() < fat_count; ++j) {
    const auto at = sector(difat);
    if (!at) break;
    for (std::size_t e = 0; e < cfb::DifatSlotsPer(kSector) && fat_sectors.size() < fat_count;
         ++e) {
      fat_sectors.push_back(cfb::Load32(b, *at + cfb::SectorNumberAt(e)));
    }
    difat = cfb::Load32(b, *at + cfb::DifatNextAt(kSector));
  }
  EXPECT_EQ(fat_sectors.size(), fat_count) << "the header and the DIFAT list every FAT sector";
  std::vector<bool> reached;
  for (const std::uint32_t s : fat_sectors) {
    const auto at = sector(s);
    if (!at) {
      ADD_FAILURE() << "FAT sector " << s << " past the file's end";
      break;
    }
    for (std::size_t e = 0; e < cfb::SectorNumbersPer(kSector); ++e) {
      reached.push_back(cfb::Load32(b, *at + cfb::SectorNumberAt(e)) != cfb::kFreeSect);
    }
  }
  return reached;
}

// The streams after the first four entries: two directory sectors' worth at its end.
cfb::Name Pad(int i) { return u"pad" + cfb::Name(1, static_cast<char16_t>(u'a' + i)); }
constexpr int kPads = 8;

void PutPads(CompoundFile& file) {
  for (int i = 0; i < kPads; ++i) PutStream(file, kRootId, Pad(i), Pattern(100, 20 + i));
}

void WriteAt(CompoundFile& file, const cfb::Name& name, std::uint64_t offset,
             const std::vector<std::byte>& data) {
  std::uint32_t id = 0;
  ASSERT_EQ(file.Find(kRootId, name, &id), S_OK);
  std::shared_ptr<cfb::StreamState> state;
  ASSERT_EQ(file.OpenStream(id, &state), S_OK);
  EXPECT_EQ(file.WriteStream(*state, offset, data), S_OK);
  file.CloseStream(id);
}

// Replaces, rewrites, adds and destroys, alternating between two states of the file; the pads
// go (the directory shrinks) and come back (it grows) in turn.
void Change(CompoundFile& file) {
  PutStream(file, kRootId, u"big", Pattern(40000, 11));
  PutStream(file, kRootId, u"small", Pattern(300, 12));
  std::uint32_t id = 0;
  const bool gone = file.Find(kRootId, u"gone", &id) == S_OK;
  EXPECT_EQ(file.DestroyElement(kRootId, gone ? u"gone" : u"new"), S_OK);
  PutStream(file, kRootId, gone ? u"new" : u"gone", Pattern(9000, 13));
  if (file.Find(kRootId, Pad(0), &id) != S_OK) {
    PutPads(file);
    return;
  }
  for (int i = 0; i < kPads; ++i) EXPECT_EQ(file.DestroyElement(kRootId, Pad(i)), S_OK);
}

std::shared_ptr<MemoryDisk> Committed() {
  auto disk = std::make_shared<MemoryDisk>();
  auto file = NewFile(disk);
  PutStream(*file, kRootId, u"big", Pattern(30000, 1));
  PutStream(*file, kRootId, u"small", Pattern(200, 2));
  PutStream(*file, kRootId, u"gone", Pattern(5000, 3));
  PutPads(*file);
  EXPECT_EQ(file->Commit(), S_OK);
  return disk;
}

// Past 109 FAT sectors (about 7 MB of 512-byte sectors) the DIFAT lists the FAT sectors.
constexpr std::size_t kLarge = std::size_t{8} << 20;

std::shared_ptr<MemoryDisk> CommittedLarge() {
  auto disk = Committed();
  auto file = Reopen(disk);
  PutStream(*file, kRootId, u"large", Pattern(kLarge, 4));
  EXPECT_EQ(file->Commit(), S_OK);
  EXPECT_GE(file->FileHeader().difat_sector_count, 1U);
  return disk;
}

// The same, and data described by FAT sectors that only the DIFAT lists is rewritten: those FAT
// sectors move, so the DIFAT sector listing them must move too.
void ChangeLarge(CompoundFile& file) {
  Change(file);
  WriteAt(file, u"large", kLarge - 500000, Pattern(200000, 14));
}

struct Case {
  const char* name;
  std::shared_ptr<MemoryDisk> (*base)();
  void (*change)(CompoundFile&);
};
const Case kCases[] = {
    {"small file", Committed, Change},
    {"file with DIFAT sectors", CommittedLarge, ChangeLarge},
};

TEST(WriteDisciplineTest, NothingTheCommittedHeaderReachesIsWrittenBeforeTheNextHeader) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    auto disk = c.base();
    auto file = Reopen(disk);
    for (int round = 0; round < 2; ++round) {
      const std::vector<bool> reached = Reached(disk->bytes);
      disk->events.clear();
      c.change(*file);
      ASSERT_EQ(file->Commit(), S_OK);
      // Up to the header: only sectors free in the committed state; then sync, header, sync.
      std::size_t header = 0;
      while (header < disk->events.size() &&
             (disk->events[header].sync || disk->events[header].offset != 0)) {
        ++header;
      }
      ASSERT_LT(header, disk->events.size());
      ASSERT_TRUE(disk->events[header - 1].sync) << "tables are synced before the header";
      ASSERT_GT(disk->events.size(), header + 1);
      EXPECT_TRUE(disk->events[header + 1].sync) << "the header is synced";
      for (std::size_t i = 0; i < header; ++i) {
        const auto& w = disk->events[i];
        if (w.sync) continue;
        for (std::uint64_t s = w.offset / kSector - 1;
             s < (w.offset + w.size + kSector - 1) / kSector - 1; ++s) {
          EXPECT_FALSE(s < reached.size() && reached[s])
              << "round " << round << ": write " << i << " touches committed sector " << s;
        }
      }
    }
  }
}

// A disk that, once a write or sync has failed, fails every later one: full for good (cutting
// the file still works).
class StuckFile : public MemoryFile {
 public:
  using MemoryFile::MemoryFile;
  HRESULT WriteAt(std::uint64_t offset, std::span<const std::byte> data) override {
    if (FAILED(m_failed)) return m_failed;
    return m_failed = MemoryFile::WriteAt(offset, data);
  }
  HRESULT Sync() override {
    if (FAILED(m_failed)) return m_failed;
    return m_failed = MemoryFile::Sync();
  }

 private:
  HRESULT m_failed = S_OK;
};

TEST(WriteDisciplineTest, AFailedCommitLeavesTheLastCommitAndNothingMoreIsCommitted) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const auto base = c.base();
    const Contents before = ReadContents(base->bytes).value();
    Contents after;
    int writes = 0;
    {
      auto disk = std::make_shared<MemoryDisk>(*base);
      auto file = Reopen(disk);
      c.change(*file);
      disk->Arm(0, 0);
      ASSERT_EQ(file->Commit(), S_OK);
      writes = disk->writes;
      after = ReadContents(disk->bytes).value();
    }
    ASSERT_NE(before, after);
    struct Fault {
      int write_at;
      int sync_at;
      bool stuck;  // every later write and sync fails too, the header's restore among them
    };
    // The first sync, the header's, and every write: the header's among them.
    std::vector<Fault> faults;
    for (const bool stuck : {false, true}) {
      faults.push_back({0, 1, stuck});
      faults.push_back({0, 2, stuck});
      for (int k = 1; k <= writes; ++k) faults.push_back({k, 0, stuck});
    }
    for (const Fault fault : faults) {
      SCOPED_TRACE(::testing::Message() << "failed write " << fault.write_at << " sync "
                                        << fault.sync_at << (fault.stuck ? ", and all after" : ""));
      auto disk = std::make_shared<MemoryDisk>(*base);
      std::shared_ptr<CompoundFile> file;
      std::unique_ptr<os::File> on =
          fault.stuck ? std::make_unique<StuckFile>(disk) : std::make_unique<MemoryFile>(disk);
      ASSERT_EQ(CompoundFile::Open(std::move(on), true, &file), S_OK);
      c.change(*file);
      disk->Arm(fault.write_at, fault.sync_at, STG_E_MEDIUMFULL);
      const HRESULT hr = file->Commit();
      const Contents now = ReadContents(disk->bytes).value();
      if (SUCCEEDED(hr)) {
        // The fault struck the tidying commit after the durable one, which stands.
        EXPECT_EQ(now, after);
        file.reset();
        EXPECT_EQ(ReadContents(disk->bytes).value(), after);
        continue;
      }
      EXPECT_EQ(hr, STG_E_MEDIUMFULL);
      if (fault.stuck) {
        // The header could not be put back: the file holds one of the two states, whole.
        EXPECT_TRUE(now == before || now == after);
      } else {
        // A header that may have landed is put back: the file is as of the last commit.
        EXPECT_EQ(now, before);
      }
      EXPECT_EQ(file->Commit(), STG_E_MEDIUMFULL) << "every later commit fails the same way";
      file.reset();
      EXPECT_EQ(ReadContents(disk->bytes).value(), now) << "the last release commits nothing";
      EXPECT_EQ(CheckBytes(disk), "");
      if (!fault.stuck) {
        EXPECT_EQ(disk->bytes.size(), base->bytes.size())
            << "what the failed commit added past the committed state is given back";
      }
    }
  }
}

TEST(WriteDisciplineTest, AFailedWriteEndsTheSessionAndItsGrowthIsGivenBack) {
  const auto base = Committed();
  const Contents before = ReadContents(base->bytes).value();
  auto disk = std::make_shared<MemoryDisk>(*base);
  auto file = Reopen(disk);
  PutStream(*file, kRootId, u"grown", Pattern(500000, 5));
  ASSERT_GT(disk->bytes.size(), base->bytes.size() + 400000);
  disk->Arm(1, 0, STG_E_MEDIUMFULL);
  std::uint32_t id = 0;
  ASSERT_EQ(file->Find(kRootId, u"grown", &id), S_OK);
  std::shared_ptr<cfb::StreamState> state;
  ASSERT_EQ(file->OpenStream(id, &state), S_OK);
  EXPECT_EQ(file->WriteStream(*state, 500000, Pattern(100000, 6)), STG_E_MEDIUMFULL);
  // Later writes still land, past the end too, but nothing of them is committed.
  EXPECT_EQ(file->WriteStream(*state, 600000, Pattern(100000, 7)), S_OK);
  file->CloseStream(id);
  state.reset();
  EXPECT_EQ(file->Commit(), STG_E_MEDIUMFULL);
  file.reset();
  EXPECT_EQ(ReadContents(disk->bytes).value(), before);
  EXPECT_EQ(disk->bytes.size(), base->bytes.size()) << "the file does not stay grown";
}

TEST(WriteDisciplineTest, FreedSectorsAreReusedAndTheFileShrinksOnCommit) {
  auto disk = std::make_shared<MemoryDisk>();
  auto file = NewFile(disk);
  PutStream(*file, kRootId, u"a", Pattern(200000, 1));
  ASSERT_EQ(file->Commit(), S_OK);
  const std::size_t full = disk->bytes.size();
  ASSERT_EQ(file->DestroyElement(kRootId, u"a"), S_OK);
  ASSERT_EQ(file->Commit(), S_OK);
  EXPECT_LE(disk->bytes.size(), 8U * kSector) << "freed sectors at the end are cut off";
  PutStream(*file, kRootId, u"b", Pattern(200000, 2));
  ASSERT_EQ(file->Commit(), S_OK);
  EXPECT_LE(disk->bytes.size(), full + std::size_t{4} * kSector) << "free sectors are used again";
  // Never committed: its sectors are free at once.
  PutStream(*file, kRootId, u"c", Pattern(100000, 3));
  ASSERT_EQ(file->DestroyElement(kRootId, u"c"), S_OK);
  PutStream(*file, kRootId, u"d", Pattern(100000, 4));
  ASSERT_EQ(file->Commit(), S_OK);
  EXPECT_LE(disk->bytes.size(), full + 100000 + std::size_t{8} * kSector);
  file.reset();
  EXPECT_EQ(ReadContents(disk->bytes).value(),
            (Contents{{u"b", Pattern(200000, 2)}, {u"d", Pattern(100000, 4)}}));
}

TEST(WriteDisciplineTest, TheDirectoryGivesBackItsTrailingUnusedSectors) {
  auto disk = std::make_shared<MemoryDisk>();
  auto file = NewFile(disk);
  // No stream of regular sectors: one would sit at the file's end, and the file could not shrink.
  const auto first = Pattern(60, 1);
  PutStream(*file, kRootId, u"first", first);
  constexpr int kMany = 400;  // a hundred directory sectors
  const auto name = [](int i) {
    const std::string digits = std::to_string(i);
    return u"s" + cfb::Name(digits.begin(), digits.end());
  };
  for (int i = 0; i < kMany; ++i) PutStream(*file, kRootId, name(i), Pattern(50, i));
  ASSERT_EQ(file->Commit(), S_OK);
  const std::size_t full = disk->bytes.size();
  ASSERT_EQ(cfb::DirectoryProbe::Of(*file).Sectors().size(), (kMany + 2 + 3) / 4U);
  std::uint32_t last = 0;
  ASSERT_EQ(file->Find(kRootId, name(kMany - 1), &last), S_OK);

  // A live entry at the end keeps every id below it: nothing can go.
  for (int i = 0; i < kMany - 1; ++i) ASSERT_EQ(file->DestroyElement(kRootId, name(i)), S_OK);
  ASSERT_EQ(file->Commit(), S_OK);
  EXPECT_EQ(cfb::DirectoryProbe::Of(*file).Sectors().size(), (kMany + 2 + 3) / 4U);
  {
    auto copy = std::make_shared<MemoryDisk>();
    copy->bytes = disk->bytes;
    std::uint32_t id = 0;
    ASSERT_EQ(Reopen(copy, false)->Find(kRootId, name(kMany - 1), &id), S_OK);
    EXPECT_EQ(id, last);
  }
  // Once it goes too, the directory ends after the last live entry and the file shrinks.
  ASSERT_EQ(file->DestroyElement(kRootId, name(kMany - 1)), S_OK);
  ASSERT_EQ(file->Commit(), S_OK);
  EXPECT_EQ(cfb::DirectoryProbe::Of(*file).Sectors().size(), 1U);
  EXPECT_LT(disk->bytes.size() + std::size_t{90} * kSector, full)
      << "the freed directory sectors are cut off";
  file.reset();
  EXPECT_EQ(ReadContents(disk->bytes).value(), (Contents{{u"first", first}}));
  // It grows again from there.
  file = Reopen(disk);
  for (int i = 0; i < 10; ++i) PutStream(*file, kRootId, name(i), Pattern(50, i));
  ASSERT_EQ(file->Commit(), S_OK);
  file.reset();
  EXPECT_EQ(ReadContents(disk->bytes).value().size(), 11U);
}

}  // namespace
}  // namespace morvanite::testing
