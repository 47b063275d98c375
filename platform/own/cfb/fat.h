// The FAT in memory, and the allocator of sectors over it.
//
// Copy-on-write lives here: a sector is handed out only when it is free now and was free (or
// unreachable) in the last committed state, so nothing the committed header reaches is ever
// overwritten (SectorIo::WriteSectors, the one write of sectors, holds every write to that).
// Sectors freed since that commit become usable once the next commit is durable.
//
// The table is held in pages, one per FAT sector. A table read from a file may be held whole
// (Reset: the consistency check, which walks everything) or read a page at a time when first
// needed (ResetPaged: an open through the API, which reads only what its chains reach). Of a page
// not read yet nothing is known: its sectors count as reached by the committed state (never
// handed out, never written), and no entry of it may be read or changed before Load has read it
// (asserted). Free-space knowledge is per page read: the allocator looks only among pages read
// (and past the table's end), so it never needs the whole table; before a sector goes past the
// file's end it reads a few pages just below that end, where the last commit left its freed
// copies (Choose).
#pragma once

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/own/api/types.h"
#include "platform/own/cfb/bitmap.h"
#include "platform/own/cfb/chain.h"
#include "platform/own/cfb/dirty_set.h"
#include "platform/own/cfb/format.h"

namespace morvanite::cfb {

class Fat final : public WalkTable {
 public:
  // Reads FAT sector k's entries, one per four bytes of out.
  using PageReader = std::function<HRESULT(std::size_t k, std::span<std::uint32_t> out)>;
  // Checks every chain not walked yet; an I/O error when a page cannot be read.
  using Settler = std::function<HRESULT()>;

  // The whole table at once. entries: the table as read (or empty for a new file); committed:
  // which sectors the committed header reaches (everything not free, unless the loader freed
  // unreachable ones). max_sectors: the format's limit on sector numbers; range_lock: a sector
  // that must stay reserved (v4 files past 2 GiB), or kFreeSect for none.
  void Reset(std::vector<std::uint32_t> entries, const Bitmap& committed, std::size_t per_sector,
             std::uint32_t max_sectors, std::uint32_t range_lock);
  // A table of pages FAT sectors, each read by read when first needed. reserved and
  // difat_places: where the committed FAT's and DIFAT's own sectors lie, and the DIFAT's alone,
  // each sorted (no chain may run into them; a page read marks them FATSECT and DIFSECT where it
  // does not); bound: one past the
  // last sector a chain walked over this table may hold. The last page is read here, so that
  // where the table's use ends is known.
  // A sector below bound that a page marks FREESECT may still be the last one a chain not walked
  // yet needs (a chain ending in FREESECT is cut there, tolerance.h): handing it out would
  // cross-link that chain with the new one in the next commit. So such sectors are held back
  // until settle has checked every chain left (it marks the ends it cuts with EndChainAt), which
  // an allocation calls once they are worth the pages it reads (Settle).
  HRESULT ResetPaged(std::size_t pages, std::size_t per_sector, std::uint32_t max_sectors,
                     std::uint32_t range_lock, PageReader read, std::vector<std::uint32_t> reserved,
                     std::vector<std::uint32_t> difat_places, std::size_t bound, Settler settle);

  std::size_t size() const { return m_size; }
  std::size_t PerSector() const { return m_per_sector; }
  // Whether the entries of FAT sector k are in memory (a page past the table counts as read).
  bool Loaded(std::size_t k) const { return k >= Pages() || Find(k) != nullptr; }
  // Reads FAT sector k's page unless it is in memory already; the page of sector, for Need.
  HRESULT Load(std::size_t k);
  HRESULT Need(std::uint32_t sector) { return Load(sector >> m_shift); }
  // Every page: for the walks that reach every sector (a consolidation).
  HRESULT LoadAll();

  std::uint32_t Next(std::uint32_t sector) const {
    if (sector >= m_size) return kFreeSect;
    const Page* page = Find(sector >> m_shift);
    assert(page != nullptr && "an entry is read only once its page is");
    return page->entries[sector & m_mask];
  }
  void Set(std::uint32_t sector, std::uint32_t value);
  bool IsCommitted(std::uint32_t sector) const {
    const std::size_t k = sector >> m_shift;
    const Page* page = Find(k);
    if (page == nullptr) return k < Pages();
    return page->committed.Test(sector & m_mask);
  }
  // Free now and free in the committed state: what the allocator may hand out.
  bool IsAllocatable(std::uint32_t sector) const {
    return sector < m_allocatable.size() && m_allocatable.Test(sector);
  }
  // How many of count sectors from first on come before the first one the committed state
  // reaches (count when none does; a page not read counts as reached): a word of the bitmap at
  // a time.
  std::size_t UncommittedFrom(std::uint32_t first, std::size_t count) const;
  // One past the highest of the count lowest allocatable sectors (count > 0), or
  // SearchBitmap::kNone when fewer are.
  std::size_t PastLowestAllocatable(std::size_t count) const;
  // Whether every entry of FAT sector k is free (false for a page not read: it may hold any).
  bool AllFree(std::size_t k) const;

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
  // A chain of the committed state whose walk stopped at sector, its size's last (its link
  // past that is cut off, or a table's chain ended in FREESECT): the entry becomes ENDOFCHAIN,
  // and the sector stays reached by the committed state whatever the page said of it.
  void EndChainAt(std::uint32_t sector);

  // While set, every sector goes to the lowest free one, whatever its hint: the tables left at
  // the file's end move down as far as they can, so that the file can shrink.
  void SetLowestFirst(bool lowest_first) { m_lowest_first = lowest_first; }

  // FAT sectors (by index in the table) changed since the last commit, in no order. Their pages
  // stay in memory until the commit is durable.
  const DirtySet& Dirty() const { return m_dirty; }
  // A FAT sector to be written at the next commit although no entry of it changed; its page is
  // in memory (Load).
  void MarkSectorDirty(std::size_t index);
  // The new state is durable: it becomes the committed one.
  void MarkCommitted();
  // The header write may or may not have landed: both states count as committed.
  void MarkBothCommitted();

  // A commit attempt that may have to be undone (a transacted file's): from BeginUndo until
  // KeepChanges or Undo, the first change of each page keeps a copy of the page as it was, so
  // that what an attempt costs in memory and time follows what it changed, not the table's
  // length. Undo puts back every page changed since BeginUndo (and drops those made), with the
  // table's length, its changed sectors and its end; pages read meanwhile stay as read.
  void BeginUndo();
  void KeepChanges();
  void Undo();

  // Drops entries from size on, all free: the table may end sooner than before. Sectors there
  // that the committed state reaches stay protected until the next commit is durable.
  void Shrink(std::size_t size);

  // One past the last sector in use: where the file may end (a page not read counts as used
  // to its last entry).
  std::uint32_t UsedEnd() const;
  // One past the last sector the committed state reaches (both states' after MarkBothCommitted),
  // or the end held below if later: the file can be cut there at any time without changing what
  // a reader finds.
  std::uint32_t CommittedEnd() const { return m_committed_end; }
  // The committed state ends at end at the earliest, whatever sectors it reaches: a loaded
  // file's own end, held until the next commit is durable (the loader's rule, beside its call).
  void HoldCommittedEnd(std::uint32_t end) { m_committed_end = std::max(m_committed_end, end); }

  // A walk over the table (WalkTable), for chains first checked after the open. Its visited
  // marks are those of every chain this session has walked or handed sectors to, never cleared
  // until the table is read again: a chain checked later that runs into any of them (a sector
  // another chain holds or held, freed or handed out anew since) is refused as sharing it, so
  // one stream's writes never reach another's data, even in a cross-linked file.
  std::size_t Bound() const override { return m_bound; }
  HRESULT BlockOf(std::uint32_t sector, Block* block) override;
  std::uint32_t Reserved(std::uint32_t first, std::size_t count) const override;
  const char* Holder(std::uint32_t sector) const override;

 private:
  // The entries of one FAT sector, and of its sectors which the committed state reaches and
  // which the walks have marked. A page past a shrunk table is kept until the next commit is
  // durable: its sectors may still be reached by the committed state.
  struct Page {
    std::vector<std::uint32_t> entries;
    Bitmap committed;
    Bitmap reached;
    Bitmap held;  // FREESECT as read, held back until every chain is checked (ResetPaged)
  };

  std::size_t Pages() const { return (m_size + m_mask) >> m_shift; }
  // Page k about to change: its copy is kept first while an attempt may be undone.
  Page& Touch(std::size_t k);
  // The allocatable bits of page k's sectors, from its entries and committed marks.
  void Resurvey(std::size_t k);
  const Page* Find(std::size_t k) const;
  Page* Find(std::size_t k) { return const_cast<Page*>(std::as_const(*this).Find(k)); }
  Page& Fresh(std::size_t k);
  void SetPer(std::size_t per_sector);
  void Grow(std::size_t size);
  // The committed and allocatable bits of page k, from its entries as read.
  void Survey(std::size_t k, Page& page);
  std::uint32_t& At(std::size_t sector) {
    return Find(sector >> m_shift)->entries[sector & m_mask];
  }
  std::uint32_t At(std::size_t sector) const {
    return Find(sector >> m_shift)->entries[sector & m_mask];
  }
  std::size_t Place(std::uint32_t hint, bool single);
  // Place, after reading the pages below the committed end if it would go past that end.
  HRESULT Choose(std::uint32_t hint, bool single, std::size_t* found);
  // Reads the next page not read below the committed end, going down; read: false when none
  // is left to read in this session.
  HRESULT ReadTailPage(bool* read);
  // An allocatable sector among those FAT sector index describes, or SearchBitmap::kNone.
  std::size_t FreeUnder(std::size_t index) const;
  HRESULT Take(std::size_t found, std::size_t count, std::uint32_t value, std::uint32_t* first,
               std::size_t* taken);
  void MarkDirty(std::uint32_t sector);
  void MarkDirty(std::size_t first, std::size_t count);
  // Whether the committed state reaches sector, which lies in no page not read.
  bool CommittedAt(std::size_t sector) const;
  // Before an allocation: checks every chain left when sectors are held back, and frees them.
  HRESULT Settle();
  // UsedEnd, kept as entries change so that a write loop does not search for it at every
  // write: a sector now in use past it moves it, the last one freed makes it unknown, and so
  // does every change of the table's length or of which pages are read.
  std::uint32_t SearchUsedEnd() const;
  void NoteUsed(std::size_t sector);
  void NoteFreed(std::size_t sector);
  static constexpr std::uint32_t kUnknownEnd = UINT32_MAX;
  mutable std::uint32_t m_used_end = kUnknownEnd;

  // The pages read (or made), by FAT sector: memory follows what was read, not the table's
  // length, which a damaged header may claim huge. The last page looked up is remembered, as
  // walks and writes go through one page at a time.
  // The last page looked up, and the table it was looked up in: a copy of the table (or one
  // moved from) finds its own.
  struct Recent {
    const Fat* owner = nullptr;
    const Page* page = nullptr;
    std::size_t k = SIZE_MAX;
  };
  std::unordered_map<std::uint32_t, Page> m_pages;
  mutable Recent m_recent;
  // What BeginUndo keeps: the pages as they were before their first change (none for a page
  // made since), and the rest of the table's state.
  struct Saved {
    bool active = false;
    std::unordered_map<std::uint32_t, std::optional<Page>> pages;
    std::size_t size = 0;
    std::size_t least_size = 0;  // the shortest the table was meanwhile
    DirtySet dirty;
    std::uint32_t committed_end = 0;
  };
  Saved m_saved;
  std::size_t m_size = 0;  // entries the table covers
  PageReader m_read;
  Settler m_settle;
  std::size_t m_held = 0;      // sectors held back in the pages read
  SearchBitmap m_allocatable;  // free now and free in the committed state (of pages read)
  std::vector<std::uint32_t> m_reserved;      // the committed FAT's and DIFAT's sectors, sorted
  std::vector<std::uint32_t> m_difat_places;  // the committed DIFAT's sectors, sorted
  std::size_t m_bound = 0;
  DirtySet m_dirty;
  std::size_t m_per_sector = SectorNumbersPer(kV3SectorSize);
  std::size_t m_shift = 7;
  std::size_t m_mask = 127;
  std::uint32_t m_max_sectors = 0;
  std::uint32_t m_range_lock = kFreeSect;
  std::uint32_t m_committed_end = 0;
  bool m_lowest_first = false;
  // The tail search (Choose): the page below which it reads next, and how many more it may read.
  static constexpr std::size_t kTailPages = 4;
  std::size_t m_tail_next = 0;
  std::size_t m_tail_left = 0;
};

}  // namespace morvanite::cfb
