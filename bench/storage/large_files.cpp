/*
 * Builds compound files with equal numbers of big and small streams, either stream by stream
 * through the storage API or by laying out a version 4 file directly. The direct way first settles
 * the size of the FAT and DIFAT, then hands out sectors in order, fills each table in memory and
 * writes it in one piece. The big streams get sectors and directory entries but no data, so a very
 * large file costs few writes. Both ways use the same names and sizes, so ChangeSmallStream can
 * address a stream in either.
 */
#include "bench/storage/large_files.h"

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <cstdio>
#include <memory>
#include <span>
#include <vector>

#include "frame/interface_ref.h"
#include "platform/own/cfb/entry.h"
#include "platform/own/cfb/format.h"
#include "platform/own/cfb/header.h"
#include "platform/own/os/file.h"

namespace morvanite::bench {
namespace {

constexpr DWORD kCreate = STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE;
// Structured storage requires exclusive sharing for streams opened inside a storage.
constexpr DWORD kElement = STGM_READWRITE | STGM_SHARE_EXCLUSIVE;

// Zero padding keeps names of one prefix equally long up to 99999, so their order is that of the
// numbers: 7 gives "big00007".
std::u16string Numbered(const char* prefix, std::uint32_t i) {
  char text[32];
  std::snprintf(text, sizeof text, "%s%05u", prefix, i);
  return {text, text + std::char_traits<char>::length(text)};
}

HRESULT PutStream(IStorage& root, const std::u16string& name, const std::vector<char>& data) {
  InterfaceRef<IStream> stream;
  if (const HRESULT hr = root.CreateStream(name.c_str(), kElement, 0, 0, stream.Address());
      FAILED(hr)) {
    return hr;
  }
  ULONG written = 0;
  return stream->Write(data.data(), static_cast<ULONG>(data.size()), &written);
}

// The version 4 layout: sector numbers handed out in order, past the range-lock sector.
class SectorPlan {
 public:
  // The table is borrowed and indexed without a bounds check, so it must already have an entry for
  // each sector handed out.
  SectorPlan(std::uint32_t first_free, std::vector<std::uint32_t>* fat)
      : m_next(first_free), m_fat(fat) {}

  // A chain of count sectors; returns its first sector.
  std::uint32_t Chain(std::uint64_t count) {
    // The first sector is taken whatever the count, so count must be at least 1. Chain(3) starting
    // at sector 10 sets entry 10 to 11, entry 11 to 12 and entry 12 to the end mark.
    const std::uint32_t first = Take();
    std::uint32_t last = first;
    for (std::uint64_t i = 1; i < count; ++i) {
      const std::uint32_t next = Take();
      (*m_fat)[last] = next;
      last = next;
    }
    (*m_fat)[last] = cfb::kEndOfChain;
    return first;
  }
  std::uint32_t End() const { return m_next; }

 private:
  std::uint32_t Take() {
    // A chain that reaches the range-lock sector links straight over it. With 4096-byte sectors
    // and the format's lock offset 0x7FFFFF00, that is sector 524287 - 1 = 524286; the 1 is the
    // header's place in the file.
    if (m_next == kRangeLock) ++m_next;
    return m_next++;
  }

  static constexpr auto kRangeLock =
      static_cast<std::uint32_t>(cfb::kRangeLockOffset / cfb::kV4SectorSize - 1);
  std::uint32_t m_next;
  std::vector<std::uint32_t>* m_fat;
};

// A balanced tree over the ids first..last (in name order); returns its root. Nodes on the
// deepest level of a tree that has more than one are red, the rest black: every level above the
// deepest is full, so each path to a leaf counts the same black nodes.
std::uint32_t Tree(std::span<std::byte> directory, std::uint32_t first, std::uint32_t last,
                   int depth, int deepest) {
  // An empty range ends a branch. Ids start at 1, so middle - 1 cannot wrap below zero.
  if (first > last) return cfb::kNoStream;
  // For ids 1..6 the root is 3, with children 1 and 5; below them 2 hangs right of 1, and 4 and 6
  // hang under 5. Those three are on level 2, the deepest, and become red.
  const std::uint32_t middle = first + (last - first) / 2;
  const auto e = directory.subspan(std::size_t{middle} * cfb::kEntrySize, cfb::kEntrySize);
  cfb::Store32(e, cfb::kEntryLeft, Tree(directory, first, middle - 1, depth + 1, deepest));
  cfb::Store32(e, cfb::kEntryRight, Tree(directory, middle + 1, last, depth + 1, deepest));
  e[cfb::kEntryColour.at] =
      std::byte(depth == deepest && depth > 0 ? cfb::Colour::kRed : cfb::Colour::kBlack);
  return middle;
}

void PutEntry(std::span<std::byte> directory, std::uint32_t id, const std::u16string& name,
              cfb::EntryType type, std::uint32_t start, std::uint64_t size) {
  const auto e = directory.subspan(std::size_t{id} * cfb::kEntrySize, cfb::kEntrySize);
  for (std::size_t i = 0; i < name.size(); ++i) {
    cfb::Store16(e, cfb::kEntryName.at + sizeof(char16_t) * i, name[i]);
  }
  // The length is in bytes and counts the terminator, which is already there because the directory
  // starts zeroed: "big00007" gives 2 * (8 + 1) = 18.
  cfb::Store16(e, cfb::kEntryNameLength,
               static_cast<std::uint16_t>(sizeof(char16_t) * (name.size() + 1)));
  e[cfb::kEntryType.at] = std::byte(type);
  cfb::Store32(e, cfb::kEntryStart, start);
  cfb::Store64(e, cfb::kEntryStreamSize, size);
}

// Division rounded up: 4097 bytes need two 4096-byte sectors, and 0 bytes need none.
constexpr std::uint64_t Ceil(std::uint64_t n, std::uint64_t unit) { return (n + unit - 1) / unit; }

}  // namespace

std::u16string BigName(std::uint32_t i) { return Numbered("big", i); }
std::u16string SmallName(std::uint32_t i) { return Numbered("small", i); }

bool ChangeSmallStream(IStorage* root, const std::u16string& stream, char fill) {
  const std::vector<char> data(kSmallStream, fill);
  InterfaceRef<IStream> s;
  ULONG written = 0;
  // The new stream object starts at position 0, so the Write replaces the old contents in place.
  // Any result but S_OK returns before the commit.
  if (root->OpenStream(stream.c_str(), nullptr, kElement, 0, s.Address()) != S_OK ||
      s->Write(data.data(), static_cast<ULONG>(data.size()), &written) != S_OK) {
    return false;
  }
  s.Reset();
  return root->Commit(STGC_DEFAULT) == S_OK;
}

HRESULT BuildThroughApi(const std::string& path, const LargeFileShape& shape) {
  // Widens byte by byte, so the path must be plain ASCII.
  const std::u16string name(path.begin(), path.end());
  InterfaceRef<IStorage> root;
  if (const HRESULT hr = StgCreateDocfile(name.c_str(), kCreate, 0, root.Address()); FAILED(hr)) {
    return hr;
  }
  const std::vector<char> big(kBigStream, 'b');
  const std::vector<char> small(kSmallStream, 's');
  for (std::uint32_t i = 0; i < shape.streams; ++i) {
    if (const HRESULT hr = PutStream(*root.Get(), BigName(i), big); FAILED(hr)) return hr;
    if (const HRESULT hr = PutStream(*root.Get(), SmallName(i), small); FAILED(hr)) return hr;
  }
  return root->Commit(STGC_DEFAULT);
}

HRESULT BuildSparseV4(const std::string& path, const LargeFileShape& shape) {
  constexpr std::size_t ss = cfb::kV4SectorSize;
  constexpr std::size_t per = cfb::SectorNumbersPer(ss);
  constexpr std::size_t slots = cfb::DifatSlotsPer(ss);
  constexpr std::uint64_t kSmallMiniSectors = Ceil(kSmallStream, cfb::kMiniSectorSize);
  const std::uint32_t n = shape.streams;
  const std::uint64_t entries = 1 + std::uint64_t{2} * n;
  const std::uint64_t directory_sectors = Ceil(entries * cfb::kEntrySize, ss);
  const std::uint64_t mini_sectors = kSmallMiniSectors * n;
  const std::uint64_t mini_stream_bytes = mini_sectors * cfb::kMiniSectorSize;
  const std::uint64_t mini_fat_sectors = Ceil(mini_sectors, per);
  // Everything whose size does not depend on the FAT; the loop below adds the rest.
  const std::uint64_t rest = directory_sectors + Ceil(mini_stream_bytes, ss) + mini_fat_sectors +
                             std::uint64_t{n} * Ceil(kBigStream, ss);
  // The FAT must cover itself, the DIFAT and the range-lock sector too: grow both until they do.
  std::uint64_t fat_sectors = 0;
  std::uint64_t difat_sectors = 0;
  // Example with 1024 entries to a FAT sector: a rest of 1024 first asks for one FAT sector, which
  // makes the total 1025 and asks for two; at 1026 two are still enough, and the loop ends.
  for (;;) {
    std::uint64_t total = rest + fat_sectors + difat_sectors;
    // Counts the range-lock sector once the file is long enough to contain it, since it needs a
    // FAT entry though no chain uses it.
    if ((total + 1) * ss > cfb::kRangeLockOffset) ++total;
    const std::uint64_t fat = Ceil(total, per);
    const std::uint64_t difat =
        fat > cfb::kHeaderDifatCount ? Ceil(fat - cfb::kHeaderDifatCount, slots) : 0;
    if (fat == fat_sectors && difat == difat_sectors) break;
    fat_sectors = fat;
    difat_sectors = difat;
  }
  // Entries past the last sector in use stay marked free.
  std::vector<std::uint32_t> fat(fat_sectors * per, cfb::kFreeSect);
  for (std::uint32_t s = 0; s < fat_sectors; ++s) fat[s] = cfb::kFatSect;
  const auto first_difat = static_cast<std::uint32_t>(fat_sectors);
  for (std::uint32_t s = 0; s < difat_sectors; ++s) fat[first_difat + s] = cfb::kDifSect;
  SectorPlan plan(static_cast<std::uint32_t>(fat_sectors + difat_sectors), &fat);
  // The order of these calls is the order in the file. The tables written later must come before
  // the big streams, so that each is one unbroken run.
  const std::uint32_t first_directory = plan.Chain(directory_sectors);
  const std::uint32_t first_mini_fat = plan.Chain(mini_fat_sectors);
  const std::uint32_t first_mini_stream = plan.Chain(Ceil(mini_stream_bytes, ss));
  std::vector<std::uint32_t> big_starts(n);
  for (std::uint32_t i = 0; i < n; ++i) big_starts[i] = plan.Chain(Ceil(kBigStream, ss));
  // Only the big streams' sectors lie past the range-lock sector: what is written runs on.
  assert((std::uint64_t{first_mini_stream} + Ceil(mini_stream_bytes, ss) + 1) * ss <
         cfb::kRangeLockOffset);
  const std::uint32_t end = plan.End();
  if ((std::uint64_t{end} + 1) * ss > cfb::kRangeLockOffset) {
    // Marked as taken, so that the sector is not handed out as free space.
    fat[cfb::kRangeLockOffset / ss - 1] = cfb::kEndOfChain;
  }

  // Ids in name order: the shorter big names first, then the small ones.
  std::vector<std::byte> directory(directory_sectors * ss);
  // Unused slots are covered too: a link left at zero would name entry 0, the root.
  for (std::uint64_t id = 0; id < directory_sectors * ss / cfb::kEntrySize; ++id) {
    const auto e = std::span(directory).subspan(id * cfb::kEntrySize, cfb::kEntrySize);
    for (const cfb::Field link : {cfb::kEntryLeft, cfb::kEntryRight, cfb::kEntryChild}) {
      cfb::Store32(e, link, cfb::kNoStream);
    }
  }
  // The root entry's start and size describe the mini stream, which holds the data of all the
  // small streams.
  PutEntry(directory, 0, cfb::kRootEntryName, cfb::EntryType::kRoot, first_mini_stream,
           mini_stream_bytes);
  directory[cfb::kEntryColour.at] = std::byte(cfb::Colour::kBlack);
  for (std::uint32_t i = 0; i < n; ++i) {
    // With n = 3 the big streams get ids 1 to 3 and the small ones 4 to 6. A big stream starts at
    // a sector number, a small one at a mini sector number.
    PutEntry(directory, 1 + i, BigName(i), cfb::EntryType::kStream, big_starts[i], kBigStream);
    PutEntry(directory, 1 + n + i, SmallName(i), cfb::EntryType::kStream,
             static_cast<std::uint32_t>(kSmallMiniSectors * i), kSmallStream);
  }
  // Levels 0 to d hold (2 << d) - 1 nodes when full. For n = 3 there are 6 nodes: 1 and 3 are too
  // few, 7 is enough, so deepest is 2.
  int deepest = 0;
  while ((std::uint64_t{2} << deepest) - 1 < 2 * std::uint64_t{n}) ++deepest;
  cfb::Store32(std::span(directory).first(cfb::kEntrySize), cfb::kEntryChild,
               Tree(directory, 1, 2 * n, 0, deepest));

  std::vector<std::byte> mini_fat(mini_fat_sectors * ss);
  std::vector<std::byte> mini_stream(Ceil(mini_stream_bytes, ss) * ss);
  for (std::uint64_t m = 0; m < mini_fat_sectors * per; ++m) {
    const bool used = m < mini_sectors;
    // If a small stream took 4 mini sectors, entries 0 to 3 would hold 1, 2, 3 and the end mark,
    // and entry 4 would begin the next stream.
    const bool last = (m + 1) % kSmallMiniSectors == 0;
    cfb::Store32(mini_fat, cfb::SectorNumberAt(m),
                 !used  ? cfb::kFreeSect
                 : last ? cfb::kEndOfChain
                        : static_cast<std::uint32_t>(m + 1));
  }
  for (std::uint32_t i = 0; i < n; ++i) {
    const auto at = static_cast<std::ptrdiff_t>(kSmallMiniSectors * cfb::kMiniSectorSize * i);
    std::fill_n(mini_stream.begin() + at, kSmallStream, std::byte{'s'});
  }

  // A version 4 header fills a whole sector; fields not stored below stay zero.
  std::vector<std::byte> header(ss);
  for (std::size_t i = 0; i < cfb::kSignature.size(); ++i) {
    header[cfb::kHeaderSignature.at + i] = std::byte(cfb::kSignature[i]);
  }
  cfb::Store16(header, cfb::kHeaderMinorVersion, cfb::kMinorVersion);
  cfb::Store16(header, cfb::kHeaderMajorVersion, cfb::kMajorVersion4);
  cfb::Store16(header, cfb::kHeaderByteOrder, cfb::kByteOrderMark);
  cfb::Store16(header, cfb::kHeaderSectorShift, cfb::kV4SectorShift);
  cfb::Store16(header, cfb::kHeaderMiniSectorShift, cfb::kMiniSectorShift);
  cfb::Store32(header, cfb::kHeaderDirectorySectorCount,
               static_cast<std::uint32_t>(directory_sectors));
  cfb::Store32(header, cfb::kHeaderFatSectorCount, static_cast<std::uint32_t>(fat_sectors));
  cfb::Store32(header, cfb::kHeaderFirstDirectorySector, first_directory);
  cfb::Store32(header, cfb::kHeaderMiniStreamCutoff,
               static_cast<std::uint32_t>(cfb::kMiniStreamCutoff));
  cfb::Store32(header, cfb::kHeaderFirstMiniFatSector, first_mini_fat);
  cfb::Store32(header, cfb::kHeaderMiniFatSectorCount,
               static_cast<std::uint32_t>(mini_fat_sectors));
  cfb::Store32(header, cfb::kHeaderFirstDifatSector,
               difat_sectors > 0 ? first_difat : cfb::kEndOfChain);
  cfb::Store32(header, cfb::kHeaderDifatSectorCount, static_cast<std::uint32_t>(difat_sectors));
  // The FAT's sector numbers, which are 0 .. fat_sectors - 1: the header's slots, then the DIFAT's.
  std::vector<std::byte> difat(difat_sectors * ss);
  for (std::uint32_t k = 0; k < cfb::kHeaderDifatCount; ++k) {
    cfb::Store32(header, cfb::HeaderDifatAt(k), k < fat_sectors ? k : cfb::kFreeSect);
  }
  for (std::uint64_t d = 0; d < difat_sectors; ++d) {
    const auto sector = std::span(difat).subspan(d * ss, ss);
    for (std::size_t k = 0; k < slots; ++k) {
      // The numbering goes on where the header's slots stop. With 109 slots there and 1023 in a
      // DIFAT sector, the first such sector begins with 109 and the second with 1132.
      const std::uint64_t number = cfb::kHeaderDifatCount + d * slots + k;
      cfb::Store32(sector, cfb::SectorNumberAt(k),
                   number < fat_sectors ? static_cast<std::uint32_t>(number) : cfb::kFreeSect);
    }
    cfb::Store32(
        sector, cfb::DifatNextAt(ss),
        d + 1 < difat_sectors ? static_cast<std::uint32_t>(first_difat + d + 1) : cfb::kEndOfChain);
  }
  std::vector<std::byte> fat_bytes(fat.size() * cfb::kSectorNumberSize);
  for (std::size_t i = 0; i < fat.size(); ++i) {
    cfb::Store32(fat_bytes, cfb::SectorNumberAt(i), fat[i]);
  }

  std::unique_ptr<os::File> file;
  if (const HRESULT hr = os::HostFileSystem().Create(path, {.write = true}, true, &file);
      FAILED(hr)) {
    return hr;
  }
  // Each table's sectors run on from its first, as the plan handed them out.
  const auto at = [](std::uint64_t sector) { return (sector + 1) * ss; };
  for (const auto& [offset, bytes] :
       {std::pair{std::uint64_t{0}, std::span<const std::byte>(header)},
        std::pair{at(0), std::span<const std::byte>(fat_bytes)},
        std::pair{at(first_difat), std::span<const std::byte>(difat)},
        std::pair{at(first_directory), std::span<const std::byte>(directory)},
        std::pair{at(first_mini_fat), std::span<const std::byte>(mini_fat)},
        std::pair{at(first_mini_stream), std::span<const std::byte>(mini_stream)}}) {
    // Without DIFAT sectors that table is empty, and its offset is where the directory begins.
    if (bytes.empty()) continue;
    if (const HRESULT hr = file->WriteAt(offset, bytes); FAILED(hr)) return hr;
  }
  // Sets the full length, taking in the big streams' sectors, which no write above touched.
  if (const HRESULT hr = file->Truncate(at(end)); FAILED(hr)) return hr;
  if (const HRESULT hr = file->Sync(); FAILED(hr)) return hr;
  // Comes last, so a failure in writing, sizing or syncing returns before the file is published.
  return file->Publish();
}

}  // namespace morvanite::bench
