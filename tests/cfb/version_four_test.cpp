// Files the engine creates in either version: version 3 (512-byte sectors) unless version 4
// (4096-byte sectors) is asked for, and what each version holds at its limits.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/own/cfb/check.h"
#include "platform/own/cfb/format.h"
#include "platform/own/cfb/header.h"
#include "platform/own/cfb/sector_map.h"
#include "tests/support/engine_helpers.h"
#include "tests/support/sparse_memory_file.h"

namespace morvanite::testing {
namespace {

using cfb::kRootId;

// Kept in 64 bits because the products built from it, such as 4 * kGiB + 12345, do not fit in 32.
constexpr std::uint64_t kGiB = std::uint64_t{1} << 30;

// The sector size is two to the power of sector_shift: a shift of 9 gives 512 bytes, a shift of 12
// gives 4096.
struct VersionCase {
  const char* label;
  std::uint16_t major_version;
  std::uint16_t sector_shift;
};

constexpr VersionCase kVersions[] = {
    {"version 3", cfb::kMajorVersion3, cfb::kV3SectorShift},
    {"version 4", cfb::kMajorVersion4, cfb::kV4SectorShift},
};

TEST(VersionFourTest, ANewFileIsOfTheVersionAskedForAndVersionThreeUnlessAsked) {
  for (const VersionCase& c : kVersions) {
    SCOPED_TRACE(c.label);
    // The disk is shared and outlives the file object, whose block ends before the checks, so they
    // see just what was left on the disk.
    auto disk = std::make_shared<MemoryDisk>();
    {
      std::shared_ptr<CompoundFile> file;
      ASSERT_EQ(CompoundFile::Create(std::make_unique<MemoryFile>(disk), &file, c.major_version),
                S_OK);
      // The two sizes lie on either side of the format's 4096-byte mini stream cutoff: 100 bytes
      // go to the mini stream, 300000 to regular sectors.
      PutStream(*file, kRootId, u"small", Pattern(100, 1));
      PutStream(*file, kRootId, u"large", Pattern(300000, 2));
      std::uint32_t sub = 0;
      ASSERT_EQ(file->CreateElement(kRootId, u"D", cfb::ElementType::kStorage, false, &sub), S_OK);
      PutStream(*file, sub, u"inner", Pattern(5000, 3));
      // Enough entries for more than one directory sector of either size.
      for (int i = 0; i < 40; ++i) {
        const std::string name = "n" + std::to_string(i);
        PutStream(*file, sub, std::u16string(name.begin(), name.end()), {});
      }
      ASSERT_EQ(file->Commit(), S_OK);
    }
    const std::size_t sector_size = std::size_t{1} << c.sector_shift;
    // Taken only after the file is closed: a write that grew the vector could move its storage and
    // leave this view dangling.
    const std::span<const std::byte> bytes(disk->bytes);
    // Fatal, because the checks below read the whole first sector.
    ASSERT_GE(bytes.size(), sector_size);
    EXPECT_EQ(cfb::Load16(bytes, cfb::kHeaderMajorVersion), c.major_version);
    EXPECT_EQ(cfb::Load16(bytes, cfb::kHeaderSectorShift), c.sector_shift);
    EXPECT_EQ(bytes.size() % sector_size, 0U) << "the last sector is written whole";
    // With 512-byte sectors the header fills its sector and this range is empty; with 4096-byte
    // sectors it covers the remaining 3584 bytes.
    EXPECT_TRUE(std::all_of(bytes.begin() + cfb::kHeaderSize, bytes.begin() + sector_size,
                            [](std::byte b) { return b == std::byte{0}; }))
        << "the header's sector is zero past the header";
    std::string reason;
    std::vector<std::string> warnings;
    EXPECT_EQ(cfb::CheckCompoundFile(std::make_unique<MemoryFile>(disk, false), &reason, &warnings),
              S_OK)
        << reason;
    // The message is evaluated only when the check fails, so front() is not called on an empty
    // vector.
    EXPECT_TRUE(warnings.empty()) << warnings.front();
    auto file = Reopen(disk);
    // Version 3 keeps the directory's sector count zero; version 4 counts its sectors.
    const cfb::Header& header = file->FileHeader();
    if (c.major_version == cfb::kMajorVersion3) {
      EXPECT_EQ(header.directory_sector_count, 0U);
    } else {
      // The directory has 45 entries: the root, small, large, D, inner and the 40 empty streams.
      // At 128 bytes an entry, a 4096-byte sector takes 32, so two sectors are needed.
      EXPECT_GE(header.directory_sector_count, 2U);
    }
    EXPECT_EQ(ReadAll(*file, kRootId, u"small"), Pattern(100, 1));
    EXPECT_EQ(ReadAll(*file, kRootId, u"large"), Pattern(300000, 2));
    std::uint32_t sub = 0;
    ASSERT_EQ(file->Find(kRootId, u"D", &sub), S_OK);
    EXPECT_EQ(ReadAll(*file, sub, u"inner"), Pattern(5000, 3));
    // The 40 empty streams and inner.
    EXPECT_EQ(file->Children(sub).size(), 41U);
  }
  // No version is passed here, so the header shows the default.
  auto disk = std::make_shared<MemoryDisk>();
  EXPECT_EQ(NewFile(disk)->FileHeader().major_version, cfb::kMajorVersion3);
}

// A write or size past what the version holds is refused before anything is written: version 3
// stays under 2 GiB, version 4 under its largest sector number.
TEST(VersionFourTest, EachVersionRefusesWhatItCannotHold) {
  const struct {
    const char* label;
    std::uint16_t major_version;
    // The smallest stream size the version refuses. For version 4 it is kMaxRegSect full sectors
    // plus one byte, which would need one sector more.
    std::uint64_t end;
  } kCases[] = {
      {"version 3 at 2 GiB", cfb::kMajorVersion3, 2 * kGiB},
      {"version 4 past its last sector", cfb::kMajorVersion4,
       std::uint64_t{cfb::kMaxRegSect} * cfb::kV4SectorSize + 1},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.label);
    auto disk = std::make_shared<MemoryDisk>();
    std::shared_ptr<CompoundFile> file;
    ASSERT_EQ(CompoundFile::Create(std::make_unique<MemoryFile>(disk), &file, c.major_version),
              S_OK);
    const std::uint32_t id = PutStream(*file, kRootId, u"s", Pattern(10));
    std::shared_ptr<cfb::StreamState> state;
    ASSERT_EQ(file->OpenStream(id, &state), S_OK);
    // Measured after the small stream is in place, so that any later growth comes from the refused
    // calls.
    const std::size_t before = disk->bytes.size();
    const auto data = Pattern(1);
    // One byte at end - 1 would make the stream exactly end bytes long: for version 3, offset
    // 2147483647 and size 2147483648. The resize below asks for the same size without data.
    EXPECT_EQ(file->WriteStream(*state, c.end - 1, data), STG_E_DOCFILETOOLARGE);
    EXPECT_EQ(file->ResizeStream(*state, c.end), STG_E_DOCFILETOOLARGE);
    EXPECT_EQ(file->StreamSize(*state), 10U);
    EXPECT_EQ(disk->bytes.size(), before);
  }
}

// A version 4 stream past 4 GiB, on a disk that keeps only what is not zero: its size and bytes
// survive a reopen, and no data lies in the sector of the byte-range locks at 2 GiB.
TEST(VersionFourTest, AVersionFourStreamHoldsMoreThanFourGiB) {
  auto disk = std::make_shared<SparseDisk>();
  // 12345 is 3 * 4096 + 57, so the tail starts 57 bytes into a sector.
  constexpr std::uint64_t kAt = 4 * kGiB + 12345;  // no sector boundary
  const auto tail = Pattern(100000, 5);
  {
    std::shared_ptr<CompoundFile> file;
    ASSERT_EQ(
        CompoundFile::Create(std::make_unique<SparseMemoryFile>(disk), &file, cfb::kMajorVersion4),
        S_OK);
    const std::uint32_t id = PutStream(*file, kRootId, u"big", Pattern(5000, 4));
    PutStream(*file, kRootId, u"small", Pattern(100, 6));
    std::shared_ptr<cfb::StreamState> state;
    ASSERT_EQ(file->OpenStream(id, &state), S_OK);
    // The stream is 5000 bytes long at this point, so this write also creates a gap of more than 4
    // GiB that the test never fills itself.
    ASSERT_EQ(file->WriteStream(*state, kAt, tail), S_OK);
    file->CloseStream(id);
    ASSERT_EQ(file->Commit(), S_OK);
  }
  EXPECT_GT(disk->size, 4 * kGiB);
  std::shared_ptr<CompoundFile> file;
  std::string reason;
  ASSERT_EQ(
      CompoundFile::Open(std::make_unique<SparseMemoryFile>(disk, false), false, &file, &reason),
      S_OK)
      << reason;
  std::uint32_t id = 0;
  ASSERT_EQ(file->Find(kRootId, u"big", &id), S_OK);
  std::shared_ptr<cfb::StreamState> state;
  ASSERT_EQ(file->OpenStream(id, &state), S_OK);
  EXPECT_EQ(file->StreamSize(*state), kAt + tail.size());
  // The result is cut to the count actually read, so comparing it with the expected bytes checks
  // the length of the read as well.
  const auto read_at = [&](std::uint64_t offset, std::size_t size) {
    std::vector<std::byte> got(size);
    std::size_t read = 0;
    EXPECT_EQ(file->ReadStream(*state, offset, got, &read), S_OK);
    got.resize(read);
    return got;
  };
  EXPECT_EQ(read_at(0, 5000), Pattern(5000, 4));
  // Asks for ten bytes more than the stream has left and must get only the tail.
  EXPECT_EQ(read_at(kAt, tail.size() + 10), tail) << "the read stops at the stream's end";
  EXPECT_EQ(read_at(3 * kGiB, 70000), std::vector<std::byte>(70000)) << "the gap reads as zeros";
  file->CloseStream(id);
  EXPECT_EQ(ReadAll(*file, kRootId, u"small"), Pattern(100, 6));
  file.reset();

  cfb::SectorMap map;
  ASSERT_EQ(cfb::MapSectors(std::make_unique<SparseMemoryFile>(disk, false), &map, &reason), S_OK)
      << reason;
  const cfb::Header v4 = cfb::NewFileHeader(cfb::kMajorVersion4);
  // The sector number depends on the sector size, so it is worked out from a version 4 header.
  const std::uint32_t range_lock = cfb::RangeLockSector(v4);
  // A run covers the sectors from first up to, but not including, first + count. The stream passes
  // 2 GiB, so the lock sector lies inside the file and some run must contain it.
  const auto covering = std::find_if(map.runs.begin(), map.runs.end(), [&](const auto& run) {
    return run.first <= range_lock && range_lock < run.first + run.count;
  });
  ASSERT_NE(covering, map.runs.end());
  EXPECT_EQ(covering->owner, cfb::kFreeRun) << "the range-lock sector holds no data";
}

}  // namespace
}  // namespace morvanite::testing
