// A small change in a large file costs small: a commit writes the sectors that changed and the
// tables whose entries did, and the sectors it needs go where they change the fewest tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/own/cfb/bitmap.h"
#include "platform/own/cfb/check.h"
#include "platform/own/cfb/fat.h"
#include "platform/own/cfb/format.h"
#include "platform/own/cfb/header.h"
#include "tests/support/counting_file.h"
#include "tests/support/engine_helpers.h"
#include "tests/support/sparse_memory_file.h"

namespace morvanite::testing {
namespace {

using cfb::kEndOfChain;
using cfb::kFreeSect;
using cfb::kRootId;

constexpr std::uint64_t kGiB = std::uint64_t{1} << 30;

// A file over another that notes the sector of every write (the header's is -1).
class WriteLog final : public os::File {
 public:
  WriteLog(std::unique_ptr<os::File> inner, std::size_t sector_size, std::set<std::int64_t>* log)
      : m_inner(std::move(inner)), m_sector_size(sector_size), m_log(log) {}
  HRESULT ReadAt(std::uint64_t offset, std::span<std::byte> out, std::size_t* read) override {
    return m_inner->ReadAt(offset, out, read);
  }
  HRESULT WriteAt(std::uint64_t offset, std::span<const std::byte> data) override {
    for (std::uint64_t at = offset; at < offset + data.size(); at += m_sector_size) {
      m_log->insert(static_cast<std::int64_t>(at / m_sector_size) - 1);
    }
    return m_inner->WriteAt(offset, data);
  }
  HRESULT Sync() override { return m_inner->Sync(); }
  HRESULT Size(std::uint64_t* size) override { return m_inner->Size(size); }
  HRESULT Truncate(std::uint64_t size) override { return m_inner->Truncate(size); }

 private:
  std::unique_ptr<os::File> m_inner;
  std::size_t m_sector_size;
  std::set<std::int64_t>* m_log;
};

// The file's length in bytes.
std::uint64_t FileSize(const std::shared_ptr<SparseDisk>& disk) {
  std::uint64_t bytes = 0;
  EXPECT_EQ(SparseMemoryFile(disk, false).Size(&bytes), S_OK);
  return bytes;
}

// A new open of the file finds it sound, and its stream name holding bytes.
void ExpectSoundHolding(const std::shared_ptr<SparseDisk>& disk, const cfb::Name& name,
                        const std::vector<std::byte>& bytes) {
  std::string reason;
  ASSERT_EQ(cfb::CheckCompoundFile(std::make_unique<SparseMemoryFile>(disk, false), &reason), S_OK)
      << reason;
  std::shared_ptr<CompoundFile> file;
  ASSERT_EQ(
      CompoundFile::Open(std::make_unique<SparseMemoryFile>(disk, false), false, &file, &reason),
      S_OK)
      << reason;
  EXPECT_EQ(ReadAll(*file, kRootId, name), bytes);
}

// Where FAT sector k lives, read from the file's header and DIFAT.
std::uint32_t FatSectorAt(const std::shared_ptr<SparseDisk>& disk, std::size_t k) {
  SparseMemoryFile file(disk, false);
  std::vector<std::byte> header(cfb::kHeaderSize);
  std::size_t read = 0;
  EXPECT_EQ(file.ReadAt(0, header, &read), S_OK);
  const std::size_t ss = std::size_t{1} << cfb::Load16(header, cfb::kHeaderSectorShift);
  if (k < cfb::kHeaderDifatCount) return cfb::Load32(header, cfb::HeaderDifatAt(k));
  std::uint32_t difat = cfb::Load32(header, cfb::kHeaderFirstDifatSector);
  std::vector<std::byte> sector(ss);
  for (k -= cfb::kHeaderDifatCount;; k -= cfb::DifatSlotsPer(ss)) {
    EXPECT_EQ(file.ReadAt((std::uint64_t{difat} + 1) * ss, sector, &read), S_OK);
    if (k < cfb::DifatSlotsPer(ss)) return cfb::Load32(sector, cfb::SectorNumberAt(k));
    difat = cfb::Load32(sector, cfb::DifatNextAt(ss));
  }
}

// A version 4 file past 2 GiB marks its range-lock sector ENDOFCHAIN. Opening it, the loader
// once freed that entry and Fat::Reset marked it again, so the FAT sector holding it was
// rewritten (and moved) by every commit, however small the change.
TEST(SmallChangeTest, AChangeLeavesTheFatSectorOfTheRangeLockAlone) {
  auto disk = std::make_shared<SparseDisk>();
  {
    std::shared_ptr<CompoundFile> file;
    ASSERT_EQ(
        CompoundFile::Create(std::make_unique<SparseMemoryFile>(disk), &file, cfb::kMajorVersion4),
        S_OK);
    PutStream(*file, kRootId, u"small", Pattern(100, 1));
    const std::uint32_t id = PutStream(*file, kRootId, u"big", Pattern(5000, 2));
    std::shared_ptr<cfb::StreamState> state;
    ASSERT_EQ(file->OpenStream(id, &state), S_OK);
    ASSERT_EQ(file->WriteStream(*state, 3 * kGiB, Pattern(5000, 3)), S_OK);
    file->CloseStream(id);
    ASSERT_EQ(file->Commit(), S_OK);
  }
  const cfb::Header v4 = cfb::NewFileHeader(cfb::kMajorVersion4);
  const std::size_t per = cfb::SectorNumbersPer(cfb::kV4SectorSize);
  const std::size_t holder = cfb::RangeLockSector(v4) / per;
  const std::uint32_t before = FatSectorAt(disk, holder);

  std::set<std::int64_t> written;
  std::shared_ptr<CompoundFile> file;
  std::string reason;
  ASSERT_EQ(CompoundFile::Open(std::make_unique<WriteLog>(std::make_unique<SparseMemoryFile>(disk),
                                                          cfb::kV4SectorSize, &written),
                               true, &file, &reason),
            S_OK)
      << reason;
  std::uint32_t id = 0;
  ASSERT_EQ(file->Find(kRootId, u"small", &id), S_OK);
  std::shared_ptr<cfb::StreamState> state;
  ASSERT_EQ(file->OpenStream(id, &state), S_OK);
  ASSERT_EQ(file->WriteStream(*state, 0, Pattern(100, 4)), S_OK);
  file->CloseStream(id);
  state.reset();
  ASSERT_EQ(file->Commit(), S_OK);
  file.reset();
  EXPECT_EQ(FatSectorAt(disk, holder), before) << "the FAT sector did not move";
  EXPECT_EQ(written.count(before), 0U) << "nor was it written";
  EXPECT_LE(written.size(), 12U) << "the change's sectors, a few tables' and the header";
  std::shared_ptr<CompoundFile> check;
  ASSERT_EQ(
      CompoundFile::Open(std::make_unique<SparseMemoryFile>(disk, false), false, &check, &reason),
      S_OK)
      << reason;
  EXPECT_EQ(ReadAll(*check, kRootId, u"small"), Pattern(100, 4));
}

// Opening a large file read its whole FAT (8 MiB at 1 GiB) and walked every chain. It reads the
// header, the DIFAT and the directory and what their chains need; a stream's FAT chain is read
// when the stream is first opened, and a small change then writes a few sectors.
TEST(SmallChangeTest, OpeningALargeFileReadsItsDifatAndDirectoryNotItsFat) {
  auto disk = std::make_shared<SparseDisk>();
  {
    std::shared_ptr<CompoundFile> file;
    ASSERT_EQ(CompoundFile::Create(std::make_unique<SparseMemoryFile>(disk), &file), S_OK);
    PutStream(*file, kRootId, u"small", Pattern(100, 1));
    std::uint32_t id = 0;
    ASSERT_EQ(file->CreateElement(kRootId, u"big", cfb::ElementType::kStream, false, &id), S_OK);
    std::shared_ptr<cfb::StreamState> state;
    ASSERT_EQ(file->OpenStream(id, &state), S_OK);
    ASSERT_EQ(file->ResizeStream(*state, kGiB), S_OK);
    ASSERT_EQ(file->WriteStream(*state, kGiB - 100, Pattern(100, 2)), S_OK);
    file->CloseStream(id);
    state.reset();
    ASSERT_EQ(file->Commit(), S_OK);
  }
  // The DIFAT lists a FAT sector for each 128 sectors: 127 slots a DIFAT sector.
  const std::uint64_t fat_sectors = kGiB / cfb::kV3SectorSize / 128;
  const std::uint64_t difat_bytes = (fat_sectors - 109 + 126) / 127 * cfb::kV3SectorSize;
  std::uint64_t read = 0;
  std::set<std::int64_t> written;
  std::shared_ptr<CompoundFile> file;
  std::string reason;
  ASSERT_EQ(CompoundFile::Open(
                std::make_unique<WriteLog>(
                    std::make_unique<CountingFile>(std::make_unique<SparseMemoryFile>(disk), &read),
                    cfb::kV3SectorSize, &written),
                true, &file, &reason),
            S_OK)
      << reason;
  EXPECT_LE(read, difat_bytes + 8 * cfb::kV3SectorSize) << "the header, DIFAT, directory and a few";
  std::uint32_t id = 0;
  ASSERT_EQ(file->Find(kRootId, u"small", &id), S_OK);
  std::shared_ptr<cfb::StreamState> state;
  ASSERT_EQ(file->OpenStream(id, &state), S_OK);
  ASSERT_EQ(file->WriteStream(*state, 0, Pattern(100, 3)), S_OK);
  file->CloseStream(id);
  state.reset();
  ASSERT_EQ(file->Commit(), S_OK);
  // The FAT sector of the sector the change frees moves; when the DIFAT lists it, so does its
  // DIFAT sector and, for the links, each one before it.
  EXPECT_LE(written.size(), 8U + difat_bytes / cfb::kV3SectorSize)
      << "the change's sectors, a few tables' and the header";
  // The big stream's chain is read and checked when it is opened.
  read = 0;
  ASSERT_EQ(file->Find(kRootId, u"big", &id), S_OK);
  ASSERT_EQ(file->OpenStream(id, &state), S_OK);
  EXPECT_GE(read, (fat_sectors - 1) * cfb::kV3SectorSize);
  std::vector<std::byte> tail(100);
  std::size_t got = 0;
  ASSERT_EQ(file->ReadStream(*state, kGiB - 100, tail, &got), S_OK);
  EXPECT_EQ(tail, Pattern(100, 2));
  state.reset();
  file.reset();
  ExpectSoundHolding(disk, u"small", Pattern(100, 3));
}

// A file over another that counts its writes and syncs.
class SyncCount final : public os::File {
 public:
  SyncCount(std::unique_ptr<os::File> inner, int* writes, int* syncs)
      : m_inner(std::move(inner)), m_writes(writes), m_syncs(syncs) {}
  HRESULT ReadAt(std::uint64_t offset, std::span<std::byte> out, std::size_t* read) override {
    return m_inner->ReadAt(offset, out, read);
  }
  HRESULT WriteAt(std::uint64_t offset, std::span<const std::byte> data) override {
    ++*m_writes;
    return m_inner->WriteAt(offset, data);
  }
  HRESULT Sync() override {
    ++*m_syncs;
    return m_inner->Sync();
  }
  HRESULT Size(std::uint64_t* size) override { return m_inner->Size(size); }
  HRESULT Truncate(std::uint64_t size) override { return m_inner->Truncate(size); }

 private:
  std::unique_ptr<os::File> m_inner;
  int* m_writes;
  int* m_syncs;
};

// A small stream at the end of a packed 1 GiB file, after a big one: its FAT sector is listed in
// the DIFAT's last sector, so each replace moves the whole DIFAT chain. The copies went past the
// file's end, as the allocator knew no free sector in the FAT pages a new open had not read, and
// a second commit moved them down into the ones the first had freed, rewriting the chain again.
// Each replace, in a new open, is one commit reading a few FAT pages. The copies the last one
// freed are free sectors in pages a new open reads, which it cannot tell from the last sector of
// a damaged chain it has not walked, so it holds them back until they are worth reading the
// whole FAT for: the file grows by one commit's copies at most from replace to replace.
TEST(SmallChangeTest, AReplaceInAPackedFileIsOneCommitThatReadsAFewFatPages) {
  auto disk = std::make_shared<SparseDisk>();
  {
    std::shared_ptr<CompoundFile> file;
    ASSERT_EQ(CompoundFile::Create(std::make_unique<SparseMemoryFile>(disk), &file), S_OK);
    std::uint32_t id = 0;
    ASSERT_EQ(file->CreateElement(kRootId, u"big", cfb::ElementType::kStream, false, &id), S_OK);
    std::shared_ptr<cfb::StreamState> state;
    ASSERT_EQ(file->OpenStream(id, &state), S_OK);
    ASSERT_EQ(file->ResizeStream(*state, kGiB), S_OK);
    file->CloseStream(id);
    state.reset();
    PutStream(*file, kRootId, u"small", Pattern(100, 1));
    ASSERT_EQ(file->Commit(), S_OK);
  }
  const std::uint64_t fat_sectors = kGiB / cfb::kV3SectorSize / 128;
  const std::uint64_t difat_sectors = (fat_sectors - 109 + 126) / 127;
  std::vector<std::uint64_t> sizes;
  for (int round = 0; round < 4; ++round) {
    SCOPED_TRACE(round);
    std::uint64_t read = 0;
    int writes = 0;
    int syncs = 0;
    std::shared_ptr<CompoundFile> file;
    std::string reason;
    ASSERT_EQ(CompoundFile::Open(
                  std::make_unique<SyncCount>(std::make_unique<CountingFile>(
                                                  std::make_unique<SparseMemoryFile>(disk), &read),
                                              &writes, &syncs),
                  true, &file, &reason),
              S_OK)
        << reason;
    const std::uint64_t open_read = read;
    std::uint32_t id = 0;
    ASSERT_EQ(file->Find(kRootId, u"small", &id), S_OK);
    std::shared_ptr<cfb::StreamState> state;
    ASSERT_EQ(file->OpenStream(id, &state), S_OK);
    ASSERT_EQ(file->WriteStream(*state, 0, Pattern(100, static_cast<std::uint8_t>(2 + round))),
              S_OK);
    file->CloseStream(id);
    state.reset();
    ASSERT_EQ(file->Commit(), S_OK);
    EXPECT_EQ(syncs, 2) << "one commit";
    EXPECT_LE(static_cast<std::uint64_t>(writes), difat_sectors + 12)
        << "the DIFAT chain once, the change's sectors, a few FAT sectors and the header";
    EXPECT_LE(read - open_read, 8 * cfb::kV3SectorSize) << "a few FAT pages";
    sizes.push_back(FileSize(disk));
  }
  for (std::size_t i = 1; i < sizes.size(); ++i) {
    EXPECT_LE(sizes[i], sizes[i - 1] + (difat_sectors + 12) * cfb::kV3SectorSize)
        << "the file grows by one commit's copies at most";
  }
  ExpectSoundHolding(disk, u"small", Pattern(100, 5));
}

// The copies a replace frees are held back by the next opens until they are as many as the FAT
// pages not read; then one walk of every chain frees them, and the replaces take them: a file of
// many chains the opens never walk grows no further than its FAT is long.
TEST(SmallChangeTest, HeldSectorsAreReusedOnceTheyAreWorthAWalkOfEveryChain) {
  auto disk = std::make_shared<SparseDisk>();
  {
    std::shared_ptr<CompoundFile> file;
    ASSERT_EQ(CompoundFile::Create(std::make_unique<SparseMemoryFile>(disk), &file), S_OK);
    for (int i = 0; i < 16; ++i) {
      PutStream(*file, kRootId, u"big" + std::u16string(1, static_cast<char16_t>(u'a' + i)),
                Pattern(std::size_t{64} * 1024, static_cast<std::uint8_t>(i)));
    }
    PutStream(*file, kRootId, u"small", Pattern(100, 1));
    ASSERT_EQ(file->Commit(), S_OK);
  }
  std::vector<std::uint64_t> sizes;
  for (int round = 0; round < 24; ++round) {
    std::shared_ptr<CompoundFile> file;
    std::string reason;
    ASSERT_EQ(CompoundFile::Open(std::make_unique<SparseMemoryFile>(disk), true, &file, &reason),
              S_OK)
        << reason;
    PutStream(*file, kRootId, u"small", Pattern(100, static_cast<std::uint8_t>(round)));
    ASSERT_EQ(file->Commit(), S_OK);
    sizes.push_back(FileSize(disk));
  }
  std::vector<std::byte> header(cfb::kHeaderSize);
  std::size_t read = 0;
  ASSERT_EQ(SparseMemoryFile(disk, false).ReadAt(0, header, &read), S_OK);
  const std::uint64_t fat_pages = cfb::Load32(header, cfb::kHeaderFatSectorCount);
  const std::uint64_t most = *std::max_element(sizes.begin(), sizes.end());
  EXPECT_LE(most, sizes.front() + fat_pages * cfb::kV3SectorSize)
      << "the room held back stays within what a walk of every chain reads";
  EXPECT_LT(*std::min_element(sizes.begin() + 1, sizes.end()), most)
      << "the held sectors are taken once they are worth it";
  std::string reason;
  ASSERT_EQ(cfb::CheckCompoundFile(std::make_unique<SparseMemoryFile>(disk, false), &reason), S_OK)
      << reason;
}

// Where a sector goes when its hint is taken, in a FAT of three FAT sectors of 128 entries, all
// in use and committed but for the free sectors listed.
TEST(SmallChangeTest, ASectorGoesWhereItChangesNoFurtherFatSector) {
  struct Case {
    const char* label;
    std::vector<std::uint32_t> free;
    std::uint32_t changed;  // an entry set before, its FAT sector rewritten anyway, or none
    std::uint32_t hint;
    bool run;  // AllocateRun rather than Allocate
    bool lowest_first;
    std::uint32_t expected;
  };
  constexpr std::uint32_t kNone = kFreeSect;
  const Case kCases[] = {
      {"the hint's own FAT sector", {10, 200, 300}, kNone, 250, false, false, 200},
      {"a FAT sector already changed", {10, 300}, 260, 150, false, false, 300},
      {"the hint itself when it is free", {10, 150, 300}, 260, 150, false, false, 150},
      {"else the lowest free sector", {10, 300}, kNone, 150, false, false, 10},
      {"a run fills the holes from the bottom", {10, 200}, kNone, 150, true, false, 10},
      {"only the lowest while the tables move down", {10, 200}, kNone, 250, false, true, 10},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.label);
    std::vector<std::uint32_t> entries(384, kEndOfChain);
    cfb::Bitmap committed(384);
    for (std::size_t i = 0; i < entries.size(); ++i) committed.Set(i);
    for (const std::uint32_t s : c.free) {
      entries[s] = kFreeSect;
      committed.Clear(s);
    }
    cfb::Fat fat;
    fat.Reset(entries, committed, 128, 1U << 20, kFreeSect);
    if (c.changed != kNone) fat.Set(c.changed, c.changed + 1);
    fat.SetLowestFirst(c.lowest_first);
    std::uint32_t sector = 0;
    std::size_t taken = 0;
    ASSERT_EQ(c.run ? fat.AllocateRun(c.hint, 1, &sector, &taken)
                    : fat.Allocate(c.hint, kEndOfChain, &sector),
              S_OK);
    EXPECT_EQ(sector, c.expected);
  }
}

// A FAT sector is written by a commit when an entry of it changed, not when one was set to what
// it held: a chain cut where it already ended, a sector freed twice.
TEST(SmallChangeTest, AnEntrySetToWhatItHeldChangesNoFatSector) {
  std::vector<std::uint32_t> entries(256, kFreeSect);
  entries[5] = kEndOfChain;
  entries[200] = 201;
  entries[201] = kEndOfChain;
  cfb::Bitmap committed(256);
  for (const std::uint32_t s : {5U, 200U, 201U}) committed.Set(s);
  cfb::Fat fat;
  fat.Reset(entries, committed, 128, 1U << 20, kFreeSect);
  fat.Set(5, kEndOfChain);
  fat.Set(200, 201);
  fat.Free(100);
  EXPECT_TRUE(fat.Dirty().List().empty());
  fat.Set(201, 202);
  fat.Free(5);
  EXPECT_EQ(fat.Dirty().List(), (std::vector<std::uint32_t>{1, 0})) << "the changes do";
}

// A version 3 file ends before 2 GiB, and its commit needs room there for the tables as well as
// the data. A write that would leave none was once taken, and the commit then failed with
// STG_E_DOCFILETOOLARGE and lost the session; it is refused at once, and the stream and the
// session go on as before it.
TEST(SmallChangeTest, AVersionThreeWriteItsCommitCouldNotHoldIsRefusedAtOnce) {
  constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;
  auto disk = std::make_shared<SparseDisk>();
  {
    std::shared_ptr<CompoundFile> file;
    ASSERT_EQ(CompoundFile::Create(std::make_unique<SparseMemoryFile>(disk), &file), S_OK);
    PutStream(*file, kRootId, u"kept", Pattern(100, 1));
    std::uint32_t id = 0;
    ASSERT_EQ(file->CreateElement(kRootId, u"big", cfb::ElementType::kStream, false, &id), S_OK);
    std::shared_ptr<cfb::StreamState> state;
    ASSERT_EQ(file->OpenStream(id, &state), S_OK);
    EXPECT_EQ(file->ResizeStream(*state, 2 * kGiB - kMiB), STG_E_DOCFILETOOLARGE)
        << "its data fits, but not the FAT that covers it";
    EXPECT_EQ(file->StreamSize(*state), 0U);
    ASSERT_EQ(file->ResizeStream(*state, kGiB), S_OK);
    ASSERT_EQ(file->Commit(), S_OK);
    ASSERT_EQ(file->ResizeStream(*state, 2 * kGiB - 40 * kMiB), S_OK) << "room for the tables";
    EXPECT_EQ(file->WriteStream(*state, 2 * kGiB - kMiB, Pattern(1, 2)), STG_E_DOCFILETOOLARGE);
    EXPECT_EQ(file->StreamSize(*state), 2 * kGiB - 40 * kMiB);
    ASSERT_EQ(file->WriteStream(*state, 0, Pattern(100, 3)), S_OK) << "the stream goes on";
    file->CloseStream(id);
    state.reset();
    ASSERT_EQ(file->Commit(), S_OK) << "and so does the session";
  }
  std::shared_ptr<CompoundFile> file;
  std::string reason;
  ASSERT_EQ(
      CompoundFile::Open(std::make_unique<SparseMemoryFile>(disk, false), false, &file, &reason),
      S_OK)
      << reason;
  EXPECT_EQ(ReadAll(*file, kRootId, u"kept"), Pattern(100, 1));
  std::uint32_t id = 0;
  ASSERT_EQ(file->Find(kRootId, u"big", &id), S_OK);
  std::shared_ptr<cfb::StreamState> state;
  ASSERT_EQ(file->OpenStream(id, &state), S_OK);
  EXPECT_EQ(file->StreamSize(*state), 2 * kGiB - 40 * kMiB);
  std::vector<std::byte> head(100);
  std::size_t read = 0;
  ASSERT_EQ(file->ReadStream(*state, 0, head, &read), S_OK);
  EXPECT_EQ(head, Pattern(100, 3));
}

}  // namespace
}  // namespace morvanite::testing
