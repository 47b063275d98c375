// The copy is laid out in one pass: the mini stream, the streams at or over the cutoff, the mini
// FAT, the directory, the FAT and the DIFAT, each where the one before ends. Entries keep their
// order and their trees (the loader has made every tree valid), renumbered past the unused ones.
// The layout counts places: place k is sector k up to the range-lock sector of a version 4
// file and sector k + 1 from there, so every run steps over that sector and the rest of the
// layout need not know of it.
#include "platform/own/cfb/compacted_copy.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cstring>
#include <span>
#include <vector>

#include "platform/own/api/errors.h"
#include "platform/own/cfb/compound_file.h"
#include "platform/own/cfb/directory_probe.h"
#include "platform/own/cfb/entry.h"
#include "platform/own/cfb/format.h"

namespace morvanite::cfb {
namespace {

std::uint64_t Units(std::uint64_t count, std::uint64_t per) { return (count + per - 1) / per; }

constexpr std::size_t kChunk = std::size_t{64} * 1024;  // a stream is copied this much at a time
constexpr std::array<std::byte, kChunk> kZeros{};

// Chains count units from first in table, each unit's entry at index(unit) naming the next's.
template <typename Index>
void Link(std::uint64_t first, std::uint64_t count, std::vector<std::uint32_t>* table,
          const Index& index) {
  for (std::uint64_t i = 0; i < count; ++i) {
    (*table)[index(first + i)] = i + 1 < count ? index(first + i + 1) : kEndOfChain;
  }
}

bool Big(const Entry& e) { return e.type == EntryType::kStream && e.size >= kMiniStreamCutoff; }
bool Small(const Entry& e) {
  return e.type == EntryType::kStream && e.size > 0 && e.size < kMiniStreamCutoff;
}

class Writer {
 public:
  Writer(CompoundFile& loaded, os::File& dest)
      : m_loaded(loaded),
        m_dest(dest),
        m_dir(DirectoryProbe::Of(loaded)),
        m_plan(PlanCompaction(loaded.FileHeader(), m_dir)),
        m_ss(m_plan.sector_size),
        m_per(m_ss / 4),
        m_range_lock(RangeLockSector(loaded.FileHeader())) {}

  HRESULT Run();

 private:
  // The sector at a place of the layout.
  std::uint32_t Sector(std::uint64_t place) const {
    return static_cast<std::uint32_t>(place < m_range_lock ? place : place + 1);
  }
  // A run of places chained in the FAT.
  void Chain(std::uint64_t first, std::uint64_t count, std::vector<std::uint32_t>* fat) const {
    Link(first, count, fat, [this](std::uint64_t place) { return Sector(place); });
  }
  // Bytes at a byte of the layout (place * sector size + offset within), in two writes when
  // they run over the range-lock sector.
  HRESULT WriteAt(std::uint64_t at, std::span<const std::byte> bytes);
  // The stream's bytes at a byte of the layout, followed by zeros up to the end of its last unit.
  HRESULT CopyStream(std::uint32_t id, std::uint64_t at, std::uint64_t unit);
  HRESULT WriteTable(std::uint64_t first, const std::vector<std::uint32_t>& table);

  CompoundFile& m_loaded;
  os::File& m_dest;
  const Directory& m_dir;
  CompactPlan m_plan;
  std::uint64_t m_ss;
  std::uint64_t m_per;
  std::uint64_t m_range_lock;  // kFreeSect in version 3, past any place
};

HRESULT Writer::WriteAt(std::uint64_t at, std::span<const std::byte> bytes) {
  const std::uint64_t gap = m_range_lock * m_ss;  // the first byte of the place after the gap
  const std::uint64_t before = at < gap ? std::min<std::uint64_t>(bytes.size(), gap - at) : 0;
  if (before > 0) {
    if (HRESULT hr = m_dest.WriteAt(m_ss + at, bytes.first(before)); FAILED(hr)) return hr;
  }
  if (before == bytes.size()) return S_OK;
  return m_dest.WriteAt(2 * m_ss + at + before, bytes.subspan(before));
}

HRESULT Writer::CopyStream(std::uint32_t id, std::uint64_t at, std::uint64_t unit) {
  std::shared_ptr<StreamState> state;
  if (HRESULT hr = m_loaded.OpenStream(id, &state); FAILED(hr)) return hr;
  const std::uint64_t size = m_dir.Get(id).size;
  const std::uint64_t padded = Units(size, unit) * unit;
  std::vector<std::byte> buffer(static_cast<std::size_t>(std::min<std::uint64_t>(padded, kChunk)));
  HRESULT hr = S_OK;
  for (std::uint64_t done = 0; done < padded && SUCCEEDED(hr); done += buffer.size()) {
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), padded - done));
    const auto chunk = std::span(buffer).first(n);
    std::fill(chunk.begin(), chunk.end(), std::byte{0});
    std::size_t read = 0;
    if (done < size) hr = m_loaded.ReadStream(*state, done, chunk, &read);
    // The copy is new and empty, so zeros need no writing: a sparse source's copy stays sparse.
    // The file's end is always written, by the FAT or the DIFAT that come last.
    const bool zeros = std::memcmp(chunk.data(), kZeros.data(), n) == 0;
    if (SUCCEEDED(hr) && !zeros) hr = WriteAt(at + done, chunk);
  }
  state.reset();  // the engine forgets an open stream once no one holds its state
  m_loaded.CloseStream(id);
  return hr;
}

HRESULT Writer::WriteTable(std::uint64_t first, const std::vector<std::uint32_t>& table) {
  if (table.empty()) return S_OK;  // no mini FAT, or no DIFAT
  std::vector<std::byte> bytes(table.size() * 4);
  for (std::size_t i = 0; i < table.size(); ++i) Store32(bytes, 4 * i, table[i]);
  return WriteAt(first * m_ss, bytes);
}

HRESULT Writer::Run() {
  const Header& source = m_loaded.FileHeader();
  // Every element the source holds fits in fewer sectors than the source has.
  assert(m_plan.Sectors() <= MaxSectors(source));
  std::vector<std::uint32_t> renumbered(m_dir.size(), kNoStream);
  std::vector<std::uint32_t> kept;
  for (std::uint32_t id = 0; id < m_dir.size(); ++id) {
    if (m_dir.Get(id).type == EntryType::kUnused) continue;
    renumbered[id] = static_cast<std::uint32_t>(kept.size());
    kept.push_back(id);
  }
  const auto link = [&](std::uint32_t id) { return id == kNoStream ? kNoStream : renumbered[id]; };

  std::vector<std::uint32_t> fat(m_plan.fat * m_per, kFreeSect);
  std::vector<std::uint32_t> mini_fat(m_plan.mini_fat * m_per, kFreeSect);
  std::vector<Entry> entries(m_plan.directory * (m_ss / kEntrySize));
  Chain(0, m_plan.mini_stream, &fat);
  std::uint64_t next = m_plan.mini_stream;
  std::uint64_t next_mini = 0;
  for (std::size_t k = 0; k < kept.size(); ++k) {
    Entry e = m_dir.Get(kept[k]);
    e.left = link(e.left);
    e.right = link(e.right);
    e.child = link(e.child);
    if (e.type == EntryType::kRoot) {
      e.start = m_plan.mini_stream > 0 ? 0 : kEndOfChain;
      e.size = m_plan.mini_sectors * kMiniSectorSize;
    } else if (Small(e)) {
      const std::uint64_t n = Units(e.size, kMiniSectorSize);
      e.start = static_cast<std::uint32_t>(next_mini);
      Link(next_mini, n, &mini_fat,
           [](std::uint64_t mini) { return static_cast<std::uint32_t>(mini); });
      if (HRESULT hr = CopyStream(kept[k], next_mini * kMiniSectorSize, kMiniSectorSize);
          FAILED(hr)) {
        return hr;
      }
      next_mini += n;
    } else if (Big(e)) {
      const std::uint64_t n = Units(e.size, m_ss);
      e.start = Sector(next);
      Chain(next, n, &fat);
      if (HRESULT hr = CopyStream(kept[k], next * m_ss, m_ss); FAILED(hr)) return hr;
      next += n;
    } else if (e.type == EntryType::kStream) {
      e.start = kEndOfChain;
    }
    entries[k] = e;
  }
  // The mini stream's last sector, whole.
  if (m_plan.mini_stream > 0) {
    const std::uint64_t used = next_mini * kMiniSectorSize;
    const std::vector<std::byte> zeros(static_cast<std::size_t>(m_plan.mini_stream * m_ss - used));
    if (!zeros.empty()) {
      if (HRESULT hr = WriteAt(used, zeros); FAILED(hr)) return hr;
    }
  }

  Header header = source;
  header.mini_fat_sector_count = static_cast<std::uint32_t>(m_plan.mini_fat);
  header.first_mini_fat_sector = m_plan.mini_fat > 0 ? Sector(next) : kEndOfChain;
  Chain(next, m_plan.mini_fat, &fat);
  if (HRESULT hr = WriteTable(next, mini_fat); FAILED(hr)) return hr;
  next += m_plan.mini_fat;

  header.first_directory_sector = Sector(next);
  header.directory_sector_count =
      source.major_version == 3 ? 0 : static_cast<std::uint32_t>(m_plan.directory);
  Chain(next, m_plan.directory, &fat);
  std::vector<std::byte> directory(entries.size() * kEntrySize);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    SerializeEntry(entries[i], std::span(directory).subspan(i * kEntrySize, kEntrySize));
  }
  if (HRESULT hr = WriteAt(next * m_ss, directory); FAILED(hr)) return hr;
  next += m_plan.directory;

  const std::uint64_t fat_first = next;
  for (std::uint64_t i = 0; i < m_plan.fat; ++i) fat[Sector(fat_first + i)] = kFatSect;
  next += m_plan.fat;
  const std::uint64_t difat_first = next;
  for (std::uint64_t j = 0; j < m_plan.difat; ++j) fat[Sector(difat_first + j)] = kDifSect;
  // As the engine keeps it: the range-lock sector, where the FAT covers it, ends a chain of one.
  if (m_range_lock < fat.size()) fat[m_range_lock] = kEndOfChain;
  if (HRESULT hr = WriteTable(fat_first, fat); FAILED(hr)) return hr;

  header.fat_sector_count = static_cast<std::uint32_t>(m_plan.fat);
  header.difat_sector_count = static_cast<std::uint32_t>(m_plan.difat);
  header.first_difat_sector = m_plan.difat > 0 ? Sector(difat_first) : kEndOfChain;
  header.difat.fill(kFreeSect);
  std::vector<std::uint32_t> difat(m_plan.difat * m_per, kFreeSect);
  for (std::uint64_t i = 0; i < m_plan.fat; ++i) {
    const std::uint32_t sector = Sector(fat_first + i);
    if (i < kHeaderDifatCount) {
      header.difat[i] = sector;
    } else {
      const std::uint64_t slot = i - kHeaderDifatCount;
      difat[slot / (m_per - 1) * m_per + slot % (m_per - 1)] = sector;
    }
  }
  for (std::uint64_t j = 0; j < m_plan.difat; ++j) {
    difat[j * m_per + m_per - 1] = j + 1 < m_plan.difat ? Sector(difat_first + j + 1) : kEndOfChain;
  }
  if (HRESULT hr = WriteTable(difat_first, difat); FAILED(hr)) return hr;

  std::vector<std::byte> head(static_cast<std::size_t>(m_ss));
  SerializeHeader(header, std::span(head).first(kHeaderSize));
  if (HRESULT hr = m_dest.WriteAt(0, head); FAILED(hr)) return hr;
  return m_dest.Sync();
}

}  // namespace

CompactPlan PlanCompaction(const Header& header, const Directory& directory) {
  CompactPlan plan;
  plan.sector_size = header.SectorSize();
  const std::uint64_t per = plan.sector_size / 4;
  for (std::uint32_t id = 0; id < directory.size(); ++id) {
    const Entry& e = directory.Get(id);
    if (e.type == EntryType::kUnused) continue;
    ++plan.entries;
    if (Big(e)) plan.streams += Units(e.size, plan.sector_size);
    if (Small(e)) plan.mini_sectors += Units(e.size, kMiniSectorSize);
  }
  plan.mini_stream = Units(plan.mini_sectors * kMiniSectorSize, plan.sector_size);
  plan.mini_fat = Units(plan.mini_sectors, per);
  plan.directory = Units(plan.entries, plan.sector_size / kEntrySize);
  // The FAT covers every sector, its own, the DIFAT's and a range-lock sector that the layout
  // steps over included; past the header's 109 slots each DIFAT sector lists one fewer FAT
  // sector than it has entries (the last links on).
  const std::uint64_t range_lock = RangeLockSector(header);
  const std::uint64_t rest = plan.mini_stream + plan.streams + plan.mini_fat + plan.directory;
  const auto fits = [&] {
    const std::uint64_t placed = rest + plan.fat + plan.difat;
    plan.range_lock = placed > range_lock ? 1 : 0;
    return plan.fat * per >= placed + plan.range_lock;
  };
  while (!fits()) {
    ++plan.fat;
    plan.difat = plan.fat > kHeaderDifatCount ? Units(plan.fat - kHeaderDifatCount, per - 1) : 0;
  }
  return plan;
}

HRESULT WriteCompactedCopy(std::unique_ptr<os::File> source, os::File& dest,
                           const std::function<HRESULT()>& finish, std::string* reason) {
  std::shared_ptr<CompoundFile> loaded;
  if (HRESULT hr = CompoundFile::Open(std::move(source), false, &loaded, reason, nullptr, true);
      FAILED(hr)) {
    return hr;
  }
  if (HRESULT hr = Writer(*loaded, dest).Run(); FAILED(hr)) return hr;
  return finish();
}

}  // namespace morvanite::cfb
