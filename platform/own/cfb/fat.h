// The FAT in memory, and the allocator of sectors over it.
//
// Copy-on-write lives here: a sector is handed out only when it is free now and was free (or
// unreachable) in the last committed state, so nothing the committed header reaches is ever
// overwritten (SectorIo::WriteSectors, the one write of sectors, holds every write to that).
// Sectors freed since that commit become usable once the next commit is durable.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/own/api/types.h"
#include "platform/own/cfb/bitmap.h"
#include "platform/own/cfb/dirty_set.h"
#include "platform/own/cfb/format.h"

namespace morvanite::cfb {

class Fat {
 public:
  // entries: the table as read (or empty for a new file); committed: which sectors the
  // committed header reaches (everything not free, unless the loader freed unreachable ones).
  // max_sectors: the format's limit on sector numbers; range_lock: a sector that must stay
  // reserved (v4 files past 2 GiB), or kFreeSect for none.
  void Reset(std::vector<std::uint32_t> entries, const Bitmap& committed, std::size_t per_sector,
             std::uint32_t max_sectors, std::uint32_t range_lock);

  std::size_t size() const { return m_entries.size(); }
  std::size_t PerSector() const { return m_per_sector; }
  std::uint32_t Next(std::uint32_t sector) const {
    return sector < m_entries.size() ? m_entries[sector] : kFreeSect;
  }
  void Set(std::uint32_t sector, std::uint32_t value);
  bool IsCommitted(std::uint32_t sector) const {
    return sector < m_committed.size() && m_committed.Test(sector);
  }
  // How many of count sectors from first on come before the first one the committed state
  // reaches (count when none does): a word of the bitmap at a time.
  std::size_t UncommittedFrom(std::uint32_t first, std::size_t count) const {
    if (first >= m_committed.size()) return count;
    const std::size_t n = std::min<std::size_t>(count, m_committed.size() - first);
    const std::size_t found = m_committed.FirstSetIn(first, n);
    return found == SIZE_MAX ? count : found - first;
  }

  // A sector free now and in the committed state, preferring hint; its entry becomes value.
  // STG_E_DOCFILETOOLARGE past the format's limit.
  HRESULT Allocate(std::uint32_t hint, std::uint32_t value, std::uint32_t* sector);
  // Up to count sectors in a row, linked as a chain that ends in ENDOFCHAIN: the first where
  // Allocate would place it, then as many of those after it as Allocate would hand out one by
  // one with each last one as the hint. taken: how many (at least one).
  HRESULT AllocateRun(std::uint32_t hint, std::size_t count, std::uint32_t* first,
                      std::size_t* taken);
  // The first sector of a new chain of sectors: the lowest free one inside the file, or past
  // its end the next one whose offset is a multiple of align sectors.
  HRESULT AllocateStart(std::uint32_t align, std::uint32_t value, std::uint32_t* sector);
  // Marks the sector free; it is reused at once unless the committed state still reaches it.
  void Free(std::uint32_t sector);

  // While set, every sector goes to the lowest free one, whatever its hint: the tables left at
  // the file's end move down as far as they can, so that the file can shrink.
  void SetLowestFirst(bool lowest_first) { m_lowest_first = lowest_first; }

  // FAT sectors (by index in the table) changed since the last commit, in no order.
  const DirtySet& Dirty() const { return m_dirty; }
  // A FAT sector to be written at the next commit although no entry of it changed.
  void MarkSectorDirty(std::size_t index);
  // The new state is durable: it becomes the committed one.
  void MarkCommitted();
  // The header write may or may not have landed: both states count as committed.
  void MarkBothCommitted();

  // Drops entries from size on, all free: the table may end sooner than before. Sectors there
  // that the committed state reaches stay protected until the next commit is durable.
  void Shrink(std::size_t size);

  // One past the last sector in use: where the file may end.
  std::uint32_t UsedEnd() const;
  // One past the last sector the committed state reaches (both states' after MarkBothCommitted),
  // or the end held below if later: the file can be cut there at any time without changing what
  // a reader finds.
  std::uint32_t CommittedEnd() const { return m_committed_end; }
  // The committed state ends at end at the earliest, whatever sectors it reaches: a loaded
  // file's own end, held until the next commit is durable (the loader's rule, beside its call).
  void HoldCommittedEnd(std::uint32_t end) { m_committed_end = std::max(m_committed_end, end); }

  const std::vector<std::uint32_t>& Entries() const { return m_entries; }

 private:
  void Grow(std::size_t size);
  std::size_t Place(std::uint32_t hint, bool single);
  // An allocatable sector among those FAT sector index describes, or SearchBitmap::kNone.
  std::size_t FreeUnder(std::size_t index) const;
  HRESULT Take(std::size_t found, std::size_t count, std::uint32_t value, std::uint32_t* first,
               std::size_t* taken);
  void MarkDirty(std::uint32_t sector);
  void MarkDirty(std::size_t first, std::size_t count);

  std::vector<std::uint32_t> m_entries;
  Bitmap m_committed;
  SearchBitmap m_allocatable;  // free now and free in the committed state
  DirtySet m_dirty;
  std::size_t m_per_sector = SectorNumbersPer(kV3SectorSize);
  std::uint32_t m_max_sectors = 0;
  std::uint32_t m_range_lock = kFreeSect;
  std::uint32_t m_committed_end = 0;
  bool m_lowest_first = false;
};

}  // namespace morvanite::cfb
