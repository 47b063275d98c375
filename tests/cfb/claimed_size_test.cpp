// Files that claim far more than they hold: a header counting a huge FAT, a file made huge by a
// hole. Opening one allocates by what is read, never by the claim: the largest allocation stays
// within twice the bytes read plus 64 KiB (the loader's bound), and the open ends quickly.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <system_error>

#include "platform/own/cfb/compound_file.h"
#include "platform/own/cfb/entry.h"
#include "platform/own/cfb/header.h"
#include "platform/own/os/file.h"
#include "tests/support/counting_file.h"
#include "tests/support/largest_allocation.h"
#include "tests/support/temp_directory.h"

namespace morvanite::testing {
namespace {

using Bytes = std::vector<std::byte>;
constexpr std::size_t kSector = cfb::kV4SectorSize;
constexpr std::size_t kPer = cfb::SectorNumbersPer(kSector);
constexpr std::uint64_t kTiB = std::uint64_t{1} << 40;

// A v4 file on disk: the header, then the given sectors at their places, the rest a hole up to
// size (or the largest size the file system takes, which is what the test then claims).
class SparseFile {
 public:
  explicit SparseFile(const char* name) : m_path(m_dir.Path() / name) {}

  // Writes the header sector and each sector (n, bytes); returns the size the file got.
  std::uint64_t Write(const Bytes& header, const std::vector<std::pair<std::uint32_t, Bytes>>& at,
                      std::uint64_t size) {
    {
      std::ofstream out(m_path, std::ios::binary | std::ios::trunc);
      out.write(reinterpret_cast<const char*>(header.data()),
                static_cast<std::streamsize>(header.size()));
      for (const auto& [sector, bytes] : at) {
        out.seekp(static_cast<std::streamoff>((std::uint64_t{sector} + 1) * kSector));
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
      }
    }
    // A file system that takes no file this large gets the largest it takes.
    for (; size > std::uint64_t{1} << 30; size /= 2) {
      std::error_code error;
      std::filesystem::resize_file(m_path, size, error);
      if (!error) break;
    }
    return std::filesystem::file_size(m_path);
  }

  // Opens it read-only; read counts the bytes the open read.
  HRESULT Open(std::shared_ptr<cfb::CompoundFile>* file, std::string* reason, std::uint64_t* read) {
    std::unique_ptr<os::File> opened;
    os::FileOpenOptions options;
    options.deny_write = true;
    if (HRESULT hr = os::CurrentFileSystem().Open(m_path.string(), options, &opened); FAILED(hr)) {
      return hr;
    }
    *read = 0;
    WatchAllocations(true);
    const HRESULT hr = cfb::CompoundFile::Open(
        std::make_unique<CountingFile>(std::move(opened), read), false, file, reason);
    WatchAllocations(false);
    return hr;
  }

 private:
  TempDirectory m_dir;
  std::filesystem::path m_path;
};

Bytes Header(std::uint32_t fat_count, std::uint32_t directory, std::uint32_t difat_first,
             std::uint32_t difat_count) {
  cfb::Header h;
  h.major_version = cfb::kMajorVersion4;
  h.sector_shift = cfb::kV4SectorShift;
  h.directory_sector_count = 1;
  h.fat_sector_count = fat_count;
  h.first_directory_sector = directory;
  h.first_mini_fat_sector = cfb::kEndOfChain;
  h.first_difat_sector = difat_first;
  h.difat_sector_count = difat_count;
  h.difat.fill(cfb::kFreeSect);
  Bytes bytes(kSector);
  cfb::SerializeHeader(h, bytes);
  return bytes;
}

Bytes Words(const std::vector<std::uint32_t>& words) {
  Bytes bytes(words.size() * 4);
  for (std::size_t i = 0; i < words.size(); ++i) {
    cfb::Store32(bytes, cfb::SectorNumberAt(i), words[i]);
  }
  return bytes;
}

void ExpectBounded(std::uint64_t read, const char* what) {
  EXPECT_LE(LargestAllocation(), 2 * read + std::uint64_t{64} * 1024)
      << what << ": " << read << " bytes read";
}

// The header counts the FAT a 1 TiB file needs and the DIFAT (1 MiB of real data) lists all its
// sectors, but they are a hole: zeros, every entry leading to sector 0.
TEST(ClaimedSizeTest, AHugeFatThatIsAHoleIsRefusedAfterReadingLittle) {
  SparseFile sparse("fat");
  constexpr std::uint32_t kFatCount = 262144;  // covers 1 TiB of 4 KiB sectors
  constexpr std::size_t kSlots = cfb::DifatSlotsPer(kSector);
  const auto difat_count =
      static_cast<std::uint32_t>((kFatCount - cfb::kHeaderDifatCount + (kSlots - 1)) / kSlots);
  // DIFAT sectors 0 .. difat_count - 1, FAT sectors after them, the directory after those.
  const std::uint32_t first_fat = difat_count;
  const std::uint32_t directory = first_fat + kFatCount;
  Bytes header = Header(kFatCount, directory, 0, difat_count);
  for (std::uint32_t i = 0; i < cfb::kHeaderDifatCount; ++i) {
    cfb::Store32(header, cfb::HeaderDifatAt(i), first_fat + i);
  }
  std::vector<std::pair<std::uint32_t, Bytes>> sectors;
  auto listed = static_cast<std::uint32_t>(cfb::kHeaderDifatCount);
  for (std::uint32_t j = 0; j < difat_count; ++j) {
    std::vector<std::uint32_t> words(kPer, cfb::kFreeSect);
    for (std::size_t k = 0; k < kSlots && listed < kFatCount; ++k) words[k] = first_fat + listed++;
    words[kSlots] = j + 1 < difat_count ? j + 1 : cfb::kEndOfChain;  // the link
    sectors.emplace_back(j, Words(words));
  }
  const std::uint64_t size = sparse.Write(header, sectors, kTiB);
  ASSERT_GT(size, (std::uint64_t{directory} + 1) * kSector) << "the file system took too little";

  std::shared_ptr<cfb::CompoundFile> file;
  std::string reason;
  std::uint64_t read = 0;
  EXPECT_EQ(sparse.Open(&file, &reason, &read), STG_E_DOCFILECORRUPT);
  EXPECT_NE(reason.find("directory chain"), std::string::npos) << reason;
  ExpectBounded(read, "hole FAT");
  // What was read is the DIFAT and a few FAT sectors, not the 1 GiB the FAT claims.
  EXPECT_LT(read, std::uint64_t{4} << 20);
}

// A sound small file made 1 TiB long by a hole: it opens, and nothing is sized by its length.
TEST(ClaimedSizeTest, ASmallFileMadeHugeByAHoleOpensWithinWhatItHolds) {
  SparseFile sparse("hole");
  Bytes header = Header(1, 1, cfb::kEndOfChain, 0);
  cfb::Store32(header, cfb::HeaderDifatAt(0), 0);
  std::vector<std::uint32_t> fat(kPer, cfb::kFreeSect);
  fat[0] = cfb::kFatSect;
  fat[1] = cfb::kEndOfChain;
  cfb::Entry root;
  root.name = cfb::kRootEntryName;
  root.type = cfb::EntryType::kRoot;
  Bytes directory(kSector);
  cfb::SerializeEntry(root, directory);
  for (std::size_t i = 1; i < kSector / cfb::kEntrySize; ++i) {
    cfb::SerializeEntry(cfb::Entry{},
                        std::span(directory).subspan(i * cfb::kEntrySize, cfb::kEntrySize));
  }
  const std::uint64_t size = sparse.Write(header, {{0, Words(fat)}, {1, directory}}, kTiB);
  ASSERT_GT(size, std::uint64_t{1} << 30);

  std::shared_ptr<cfb::CompoundFile> file;
  std::string reason;
  std::uint64_t read = 0;
  ASSERT_EQ(sparse.Open(&file, &reason, &read), S_OK) << reason;
  ExpectBounded(read, "hole after a small file");
  EXPECT_TRUE(file->Children(cfb::kRootId).empty());
}

}  // namespace
}  // namespace morvanite::testing
