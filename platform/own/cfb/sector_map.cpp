// The map reads the tables again, through the file the loaded compound file holds: the loader
// has checked every chain by then (none loops, leaves the file or runs into another), so one
// plain walk of each gives its sectors. The loaded file is read-only and stays open meanwhile,
// so nothing changes the file between the check and the map.
#include "platform/own/cfb/sector_map.h"

#include <algorithm>
#include <cassert>
#include <span>

#include "platform/own/api/errors.h"
#include "platform/own/cfb/compacted_copy.h"
#include "platform/own/cfb/compound_file.h"
#include "platform/own/cfb/directory_probe.h"

namespace morvanite::cfb {
namespace {

std::uint64_t Sectors(std::uint64_t bytes, std::uint64_t sector_size) {
  return (bytes + sector_size - 1) / sector_size;
}

class Mapper {
 public:
  Mapper(os::File& file, const CompoundFile& loaded, std::uint64_t size, SectorMap* map)
      : m_file(file),
        m_header(loaded.FileHeader()),
        m_dir(DirectoryProbe::Of(loaded)),
        m_map(map),
        m_sector_size(m_header.SectorSize()),
        m_per(m_sector_size / 4),
        m_holder(size <= m_sector_size ? 0 : (size - 1) / m_sector_size, kFreeRun) {}

  HRESULT Run();

 private:
  HRESULT ReadSector(std::uint32_t sector, std::vector<std::uint32_t>* entries);
  HRESULT ReadFatSectors(std::vector<std::uint32_t>* fat_sectors,
                         std::vector<std::uint32_t>* difat_sectors);
  std::uint32_t AddOwner(SectorUse use);
  void Hold(std::uint32_t owner, std::uint32_t sector);
  // The chain from start through table, each sector given to visit.
  template <typename Visit>
  static void Walk(std::span<const std::uint32_t> table, std::uint32_t start, Visit visit);
  void MapMiniSectors(std::span<const std::uint32_t> mini_fat);
  void MakeRuns();

  os::File& m_file;
  const Header& m_header;
  const Directory& m_dir;
  SectorMap* m_map;
  std::size_t m_sector_size;
  std::size_t m_per;                    // table entries a sector holds
  std::vector<std::uint32_t> m_holder;  // per sector of the file: its owner, or kFreeRun
  std::vector<std::uint32_t> m_last;    // per owner: the sector it was given last
};

HRESULT Mapper::ReadSector(std::uint32_t sector, std::vector<std::uint32_t>* entries) {
  std::vector<std::byte> bytes(m_sector_size);
  std::size_t read = 0;
  const std::uint64_t offset = (std::uint64_t{sector} + 1) * m_sector_size;
  if (HRESULT hr = m_file.ReadAt(offset, bytes, &read); FAILED(hr)) return hr;
  // A short last sector reads as zeros past the end, as the engine reads it.
  for (std::size_t k = 0; k < m_per; ++k) entries->push_back(Load32(bytes, 4 * k));
  return S_OK;
}

HRESULT Mapper::ReadFatSectors(std::vector<std::uint32_t>* fat_sectors,
                               std::vector<std::uint32_t>* difat_sectors) {
  const std::size_t count = m_header.fat_sector_count;
  for (std::size_t i = 0; i < kHeaderDifatCount && fat_sectors->size() < count; ++i) {
    fat_sectors->push_back(m_header.difat[i]);
  }
  std::uint32_t next = m_header.first_difat_sector;
  while (fat_sectors->size() < count) {
    difat_sectors->push_back(next);
    std::vector<std::uint32_t> slots;
    if (HRESULT hr = ReadSector(next, &slots); FAILED(hr)) return hr;
    for (std::size_t k = 0; k + 1 < m_per && fat_sectors->size() < count; ++k) {
      fat_sectors->push_back(slots[k]);
    }
    next = slots[m_per - 1];
  }
  return S_OK;
}

std::uint32_t Mapper::AddOwner(SectorUse use) {
  SectorOwner owner;
  owner.use = use;
  m_map->owners.push_back(std::move(owner));
  m_last.push_back(kFreeRun);
  return static_cast<std::uint32_t>(m_map->owners.size() - 1);
}

void Mapper::Hold(std::uint32_t owner, std::uint32_t sector) {
  SectorOwner& o = m_map->owners[owner];
  ++o.sectors;
  if (m_last[owner] == kFreeRun || sector != m_last[owner] + 1) ++o.pieces;
  m_last[owner] = sector;
  // The loader's checks leave every sector of a chain inside the file, held once.
  assert(sector < m_holder.size() && m_holder[sector] == kFreeRun);
  if (sector < m_holder.size()) m_holder[sector] = owner;
}

template <typename Visit>
void Mapper::Walk(std::span<const std::uint32_t> table, std::uint32_t start, Visit visit) {
  // Bounded by the table's length as well, which a sound chain never reaches.
  std::size_t steps = 0;
  for (std::uint32_t s = start; s <= kMaxRegSect && s < table.size() && steps <= table.size();
       s = table[s], ++steps) {
    visit(s);
  }
}

void Mapper::MapMiniSectors(std::span<const std::uint32_t> mini_fat) {
  const Entry& root = m_dir.Get(kRootId);
  m_map->mini_sectors = Sectors(root.size, kMiniSectorSize);
  std::vector<bool> held(static_cast<std::size_t>(m_map->mini_sectors));
  std::uint64_t in_use = 0;
  for (std::uint32_t id = 1; id < m_dir.size(); ++id) {
    const Entry& e = m_dir.Get(id);
    if (e.type != EntryType::kStream || e.size == 0 || e.size >= kMiniStreamCutoff) continue;
    Walk(mini_fat.first(std::min(mini_fat.size(), held.size())), e.start, [&](std::uint32_t s) {
      if (!held[s]) ++in_use;
      held[s] = true;
    });
  }
  m_map->free_mini_sectors = m_map->mini_sectors - in_use;
}

void Mapper::MakeRuns() {
  for (std::size_t s = 0; s < m_holder.size();) {
    std::size_t end = s + 1;
    while (end < m_holder.size() && m_holder[end] == m_holder[s]) ++end;
    m_map->runs.push_back(
        SectorRun{static_cast<std::uint32_t>(s), static_cast<std::uint32_t>(end - s), m_holder[s]});
    s = end;
  }
}

HRESULT Mapper::Run() {
  m_map->major_version = m_header.major_version;
  m_map->minor_version = m_header.minor_version;
  m_map->sector_size = static_cast<std::uint32_t>(m_sector_size);
  std::vector<std::uint32_t> fat_sectors;
  std::vector<std::uint32_t> difat_sectors;
  if (HRESULT hr = ReadFatSectors(&fat_sectors, &difat_sectors); FAILED(hr)) return hr;
  std::vector<std::uint32_t> fat;
  fat.reserve(fat_sectors.size() * m_per);
  for (const std::uint32_t s : fat_sectors) {
    if (HRESULT hr = ReadSector(s, &fat); FAILED(hr)) return hr;
  }
  const auto held_by = [&](SectorUse use) {
    const std::uint32_t owner = AddOwner(use);
    return [this, owner](std::uint32_t s) { Hold(owner, s); };
  };
  for (const auto& [use, list] :
       {std::pair{SectorUse::kFat, &fat_sectors}, std::pair{SectorUse::kDifat, &difat_sectors}}) {
    if (!list->empty()) std::ranges::for_each(*list, held_by(use));
  }
  // The mini FAT's chain, however many sectors the header counts: the loader takes the chain.
  std::vector<std::uint32_t> mini_fat_sectors;
  Walk(fat, m_header.first_mini_fat_sector,
       [&](std::uint32_t s) { mini_fat_sectors.push_back(s); });
  if (!mini_fat_sectors.empty()) {
    std::ranges::for_each(mini_fat_sectors, held_by(SectorUse::kMiniFat));
  }
  std::vector<std::uint32_t> mini_fat;
  for (const std::uint32_t s : mini_fat_sectors) {
    if (HRESULT hr = ReadSector(s, &mini_fat); FAILED(hr)) return hr;
  }
  Walk(fat, m_header.first_directory_sector, held_by(SectorUse::kDirectory));
  const Entry& root = m_dir.Get(kRootId);
  if (root.size > 0) Walk(fat, root.start, held_by(SectorUse::kMiniStream));
  for (std::uint32_t id = 0; id < m_dir.size(); ++id) {
    const Entry& e = m_dir.Get(id);
    if (e.type != EntryType::kStream || e.size < kMiniStreamCutoff) continue;
    const std::uint32_t owner = AddOwner(SectorUse::kStream);
    SectorOwner& stream = m_map->owners[owner];
    stream.size = e.size;
    for (std::uint32_t at = id; at != kRootId && at != kNoStream; at = m_dir.Owner(at)) {
      stream.path.emplace_back(m_dir.Get(at).name);
    }
    std::reverse(stream.path.begin(), stream.path.end());
    Walk(fat, e.start, [this, owner](std::uint32_t s) { Hold(owner, s); });
  }
  MapMiniSectors(mini_fat);
  MakeRuns();
  m_map->compacted_size = PlanCompaction(m_header, m_dir).FileSize();
  return S_OK;
}

}  // namespace

HRESULT MapSectors(std::unique_ptr<os::File> file, SectorMap* map, std::string* reason) {
  *map = SectorMap{};
  os::File& raw = *file;
  std::uint64_t size = 0;
  if (HRESULT hr = raw.Size(&size); FAILED(hr)) return hr;
  std::shared_ptr<CompoundFile> loaded;
  if (HRESULT hr = CompoundFile::Open(std::move(file), false, &loaded, reason, nullptr, true);
      FAILED(hr)) {
    return hr;
  }
  map->file_size = size;
  return Mapper(raw, *loaded, size, map).Run();
}

}  // namespace morvanite::cfb
