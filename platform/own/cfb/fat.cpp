#include "platform/own/cfb/fat.h"

#include <algorithm>
#include <bit>
#include <cassert>

#include "platform/own/api/errors.h"
#include "platform/own/cfb/format.h"

namespace morvanite::cfb {

void Fat::SetPer(std::size_t per_sector) {
  assert(std::has_single_bit(per_sector) && "a sector holds a power of two of entries");
  m_per_sector = per_sector;
  m_shift = static_cast<std::size_t>(std::countr_zero(per_sector));
  m_mask = per_sector - 1;
}

const Fat::Page* Fat::Find(std::size_t k) const {
  if (k == m_recent.k && m_recent.owner == this) return m_recent.page;
  const auto found = m_pages.find(static_cast<std::uint32_t>(k));
  if (found == m_pages.end()) return nullptr;
  m_recent = Recent{this, &found->second, k};
  return m_recent.page;
}

// A page of free entries, none committed or marked; the old one at k, if any, goes.
Fat::Page& Fat::Fresh(std::size_t k) {
  Page& page = m_pages[static_cast<std::uint32_t>(k)];
  page.entries.assign(m_per_sector, kFreeSect);
  page.committed = Bitmap(m_per_sector);
  page.reached = Bitmap(m_per_sector);
  page.held = Bitmap(m_per_sector);
  return page;
}

void Fat::Reset(std::vector<std::uint32_t> entries, const Bitmap& committed, std::size_t per_sector,
                std::uint32_t max_sectors, std::uint32_t range_lock) {
  SetPer(per_sector);
  m_pages.clear();
  m_recent = Recent();
  m_used_end = kUnknownEnd;
  m_size = entries.size();
  for (std::size_t k = 0; k < Pages(); ++k) {
    Page& page = Fresh(k);
    const std::size_t first = k << m_shift;
    for (std::size_t i = 0; i < m_per_sector && first + i < m_size; ++i) {
      page.entries[i] = entries[first + i];
      if (first + i < committed.size() && committed.Test(first + i)) page.committed.Set(i);
    }
  }
  entries = {};
  m_read = nullptr;
  m_settle = nullptr;
  m_held = 0;
  m_dirty.Clear();
  m_max_sectors = max_sectors;
  m_range_lock = range_lock;
  m_reserved.clear();
  m_difat_places.clear();
  // Every chain was checked when the table was read whole: nothing walks it again.
  m_bound = 0;
  m_tail_left = 0;
  std::size_t end = std::min(committed.size(), m_size);
  while (end > 0 && !committed.Test(end - 1)) --end;
  m_committed_end = static_cast<std::uint32_t>(end);
  if (m_range_lock < m_size && Next(m_range_lock) != kEndOfChain) {
    At(m_range_lock) = kEndOfChain;
    MarkDirty(m_range_lock);
  }
  m_allocatable.Resize(0);
  m_allocatable.Resize(m_size);
  for (std::size_t i = 0; i < m_size; ++i) {
    if (At(i) == kFreeSect && !CommittedAt(i)) m_allocatable.Set(i);
  }
}

HRESULT Fat::ResetPaged(std::size_t pages, std::size_t per_sector, std::uint32_t max_sectors,
                        std::uint32_t range_lock, PageReader read,
                        std::vector<std::uint32_t> reserved,
                        std::vector<std::uint32_t> difat_places, std::size_t bound,
                        Settler settle) {
  assert(std::is_sorted(reserved.begin(), reserved.end()) &&
         std::is_sorted(difat_places.begin(), difat_places.end()) && "the places come sorted");
  SetPer(per_sector);
  m_pages.clear();
  m_recent = Recent();
  m_used_end = kUnknownEnd;
  m_size = pages * m_per_sector;
  m_read = std::move(read);
  m_settle = std::move(settle);
  m_held = 0;
  m_dirty.Clear();
  m_max_sectors = max_sectors;
  m_range_lock = range_lock;
  m_reserved = std::move(reserved);
  m_difat_places = std::move(difat_places);
  m_bound = std::min(bound, m_size);
  m_allocatable.Resize(0);
  m_allocatable.Resize(m_size);
  // Where the table's use ends is known once the page holding the file's last sector is: the
  // file may be cut there. What lies past the file's end no chain reaches (no walk passes its
  // bound), though its entries may say otherwise: pages wholly past it count as unused.
  if (m_bound > 0) {
    if (HRESULT hr = Load((m_bound - 1) >> m_shift); FAILED(hr)) return hr;
  }
  m_committed_end = UsedEnd();
  m_tail_next = (m_committed_end + m_mask) >> m_shift;
  m_tail_left = kTailPages;
  return S_OK;
}

HRESULT Fat::Load(std::size_t k) {
  if (Loaded(k)) return S_OK;
  assert(m_read && "a table held whole has every page");
  // A page not read counted as used to its last entry.
  m_used_end = kUnknownEnd;
  Page& page = Fresh(k);
  if (HRESULT hr = m_read(k, page.entries); FAILED(hr)) {
    m_pages.erase(static_cast<std::uint32_t>(k));
    m_recent = Recent();
    return hr;
  }
  Survey(k, page);
  return S_OK;
}

HRESULT Fat::LoadAll() {
  for (std::size_t k = 0; k < Pages(); ++k) {
    if (HRESULT hr = Load(k); FAILED(hr)) return hr;
  }
  return S_OK;
}

// A page as the committed state has it: what is not FREESECT is reached (what a chain no longer
// reaches stays so: only the consistency check, which walks every chain, knows it is junk, and
// a sector kept from reuse is never a fault). The FAT's and DIFAT's own sectors are reached and
// carry their marks: a mark missing or misplaced leaves no doubt (the DIFAT says where the FAT
// is), so it is mended, and a write open's next commit writes it mended. (A stream's chain whose
// last sector is marked FREESECT is cut there, tolerance.h: below the walks' bound such a sector
// is held back until every chain is checked, ResetPaged, so no new chain takes a damaged
// stream's last sector.) In a v4 file the sector covering the byte-range locks never holds data
// and is kept marked ENDOFCHAIN.
void Fat::Survey(std::size_t k, Page& page) {
  const std::size_t first = k << m_shift;
  const std::size_t end = std::min(m_size, first + m_per_sector);
  // The table sectors among this page's, in order, found with one search.
  auto reserved = std::lower_bound(m_reserved.begin(), m_reserved.end(), first);
  for (std::size_t s = first; s < end; ++s) {
    std::uint32_t& e = page.entries[s - first];
    if (reserved != m_reserved.end() && *reserved == s) {
      ++reserved;
      const std::uint32_t mark =
          std::binary_search(m_difat_places.begin(), m_difat_places.end(), s) ? kDifSect : kFatSect;
      if (e != mark) {
        e = mark;
        MarkDirty(static_cast<std::uint32_t>(s));
      }
      page.committed.Set(s - first);
      continue;
    }
    // A FATSECT or DIFSECT mark where the DIFAT lists no table sector holds nothing: free.
    if ((e == kFatSect || e == kDifSect) && s != m_range_lock) {
      e = kFreeSect;
      MarkDirty(static_cast<std::uint32_t>(s));
    }
    if (e != kFreeSect) page.committed.Set(s - first);
    if (s == m_range_lock) {
      if (e != kEndOfChain) {
        e = kEndOfChain;
        MarkDirty(static_cast<std::uint32_t>(s));
      }
    } else if (e == kFreeSect) {
      // No chain holds a sector at or past the walks' bound: those are free for certain.
      if (m_settle && s < m_bound) {
        page.held.Set(s - first);
        ++m_held;
      } else {
        m_allocatable.Set(s);
      }
    }
  }
}

// Held sectors are worth a walk of every chain left once they are as many as the FAT pages not
// read yet, which is what the walk reads: the room the hold leaves unused stays within what
// settling costs, so a small change in a large file takes sectors past its end rather than read
// the whole FAT, and a small file settles at its first allocation. A consolidation reads every
// page first, so it settles too.
HRESULT Fat::Settle() {
  if (m_held == 0 || !m_settle) return S_OK;
  if (m_held < Pages() - std::min(Pages(), m_pages.size())) return S_OK;
  // The walks read pages meanwhile: they hold back their free sectors too, until the end.
  if (HRESULT hr = m_settle(); FAILED(hr)) return hr;
  m_settle = nullptr;
  m_held = 0;
  for (auto& [k, page] : m_pages) {
    if (k >= Pages()) continue;
    for (std::size_t i = 0; i < m_per_sector; ++i) {
      const std::size_t s = (std::size_t{k} << m_shift) + i;
      if (page.held.Test(i) && s < m_size && page.entries[i] == kFreeSect &&
          !page.committed.Test(i) && s != m_range_lock) {
        m_allocatable.Set(s);
      }
    }
    page.held = Bitmap(m_per_sector);
  }
  return S_OK;
}

bool Fat::CommittedAt(std::size_t sector) const {
  const Page* page = Find(sector >> m_shift);
  return page != nullptr && page->committed.Test(sector & m_mask);
}

void Fat::MarkDirty(std::uint32_t sector) { m_dirty.Mark(sector >> m_shift); }

// One mark per FAT sector the entries of a run fall in.
void Fat::MarkDirty(std::size_t first, std::size_t count) {
  for (std::size_t k = first >> m_shift; k <= (first + count - 1) >> m_shift; ++k) {
    m_dirty.Mark(k);
  }
}

void Fat::Grow(std::size_t size) {
  const std::size_t old = m_size;
  m_size = size;
  // Whole new pages: the pages held so far are not copied as the table grows. A page kept past
  // a shrunk table comes back with the sectors the committed state reaches there, which stay
  // unallocatable.
  for (std::size_t k = old >> m_shift; k < Pages(); ++k) {
    if (Find(k) != nullptr) continue;
    if (m_saved.active) m_saved.pages.try_emplace(static_cast<std::uint32_t>(k));
    Fresh(k);
  }
  m_allocatable.Resize(size);
  for (std::size_t i = old; i < size; ++i) {
    if (!CommittedAt(i)) m_allocatable.Set(i);
  }
  if (m_range_lock >= old && m_range_lock < size && !CommittedAt(m_range_lock)) {
    Touch(m_range_lock >> m_shift).entries[m_range_lock & m_mask] = kEndOfChain;
    m_allocatable.Clear(m_range_lock);
    MarkDirty(m_range_lock);
  }
}

// A FAT sector is rewritten by the next commit only when one of its entries changed.
void Fat::Set(std::uint32_t sector, std::uint32_t value) {
  if (sector >= m_size) Grow(((sector >> m_shift) + 1) << m_shift);
  assert(Loaded(sector >> m_shift) && "an entry is changed only once its page is read");
  if (At(sector) == value) return;
  Touch(sector >> m_shift).entries[sector & m_mask] = value;
  if (value == kFreeSect) {
    NoteFreed(sector);
  } else {
    NoteUsed(sector);
  }
  MarkDirty(sector);
}

void Fat::EndChainAt(std::uint32_t sector) {
  assert(sector < m_size && Loaded(sector >> m_shift) && "a walked chain's page is read");
  // A table's chain or a stream cut at its size may end in a sector marked FREESECT, which the
  // page counted free: the committed state reaches it all the same.
  Page& page = Touch(sector >> m_shift);
  page.committed.Set(sector & m_mask);
  if (page.held.Test(sector & m_mask)) {
    page.held.Clear(sector & m_mask);
    --m_held;
  }
  m_allocatable.Clear(sector);
  Set(sector, kEndOfChain);
}

std::size_t Fat::UncommittedFrom(std::uint32_t first, std::size_t count) const {
  const std::size_t end = std::size_t{first} + count;
  for (std::size_t i = first; i < end;) {
    const std::size_t k = i >> m_shift;
    const std::size_t page_end = std::min(end, (k + 1) << m_shift);
    const Page* page = Find(k);
    if (page == nullptr) {
      if (k < Pages()) return i - first;
    } else if (const std::size_t found = page->committed.FirstSetIn(i & m_mask, page_end - i);
               found != SIZE_MAX) {
      return (k << m_shift) + found - first;
    }
    i = page_end;
  }
  return count;
}

std::size_t Fat::PastLowestAllocatable(std::size_t count) const {
  std::size_t i = SearchBitmap::kNone;
  for (std::size_t n = 0; n < count; ++n) {
    i = m_allocatable.FindFrom(n == 0 ? 0 : i + 1);
    if (i == SearchBitmap::kNone) return i;
  }
  return i + 1;
}

bool Fat::AllFree(std::size_t k) const {
  const Page* page = Find(k);
  if (page == nullptr) return false;
  const std::size_t end = std::min(m_size, (k + 1) << m_shift);
  for (std::size_t s = k << m_shift; s < end; ++s) {
    if (page->entries[s & m_mask] != kFreeSect) return false;
  }
  return true;
}

// The hint when it is free, or when it is the table's end, so a chain at the end grows on
// there and stays contiguous. For a single sector (a moved one, a table's) then a free sector
// that a FAT sector rewritten by the next commit anyway describes, so a small change dirties few
// FAT sectors: the hint's own (a moved sector's hint follows the sector whose link changes),
// then the last ones changed; of those only one inside the committed file while any free sector
// lies there, so that a change does not grow the file. Else the lowest free sector among the
// pages read, whose FAT sector is most likely among the first ones, listed in the header rather
// than in a DIFAT sector (and a run fills the holes from the bottom); else the table's end.
// While the tables move down, only the lowest. (Before a sector goes past the committed end,
// Choose reads the pages below it: a previous session's freed copies lie there.)
std::size_t Fat::Place(std::uint32_t hint, bool single) {
  const auto lowest = [&] {
    const std::size_t found = m_allocatable.FindFirst();
    return found == SearchBitmap::kNone ? m_size : found;
  };
  if (m_lowest_first) return lowest();
  if ((hint < m_allocatable.size() && m_allocatable.Test(hint)) || hint == m_size) {
    return hint;
  }
  if (!single) return lowest();
  const bool room_inside = lowest() < m_committed_end;
  const auto fits = [&](std::size_t found) {
    return found != SearchBitmap::kNone && (found < m_committed_end || !room_inside);
  };
  if (hint < m_allocatable.size()) {
    if (const std::size_t found = FreeUnder(hint >> m_shift); fits(found)) return found;
  }
  // A few of the latest, so that a large change (whose allocations follow their hints) pays
  // a bounded search for each sector it moves.
  constexpr std::size_t kDirtyLooked = 4;
  const std::vector<std::uint32_t>& dirty = m_dirty.List();
  for (std::size_t i = dirty.size(); i > 0 && dirty.size() - i < kDirtyLooked; --i) {
    if (const std::size_t found = FreeUnder(dirty[i - 1]); fits(found)) return found;
  }
  return lowest();
}

// A file packed full keeps, after a commit, the copies that commit freed near its end, in pages
// a later session need not read: a sector about to go past the committed end first reads the
// pages just below that end which no walk read (kTailPages at most in a session, from the end
// down), and takes a free sector there if one turns up. A page that cannot be read fails the
// allocation, as any page a call needs does.
HRESULT Fat::Choose(std::uint32_t hint, bool single, std::size_t* found) {
  *found = Place(hint, single);
  while (*found >= m_committed_end && *found != hint) {
    bool read = false;
    if (HRESULT hr = ReadTailPage(&read); FAILED(hr)) return hr;
    if (!read) break;
    *found = Place(hint, single);
  }
  return S_OK;
}

HRESULT Fat::ReadTailPage(bool* read) {
  *read = false;
  while (m_tail_left > 0 && m_tail_next > 0) {
    const std::size_t k = --m_tail_next;
    if (Loaded(k)) continue;
    --m_tail_left;
    *read = true;
    return Load(k);
  }
  return S_OK;
}

std::size_t Fat::FreeUnder(std::size_t index) const {
  const std::size_t found = m_allocatable.FindFrom(index << m_shift);
  return found < ((index + 1) << m_shift) ? found : SearchBitmap::kNone;
}

HRESULT Fat::Allocate(std::uint32_t hint, std::uint32_t value, std::uint32_t* sector) {
  if (HRESULT hr = Settle(); FAILED(hr)) return hr;
  std::size_t found = 0;
  if (HRESULT hr = Choose(hint, true, &found); FAILED(hr)) return hr;
  std::size_t taken = 0;
  return Take(found, 1, value, sector, &taken);
}

HRESULT Fat::AllocateRun(std::uint32_t hint, std::size_t count, std::uint32_t* first,
                         std::size_t* taken) {
  if (HRESULT hr = Settle(); FAILED(hr)) return hr;
  std::size_t found = 0;
  if (HRESULT hr = Choose(hint, false, &found); FAILED(hr)) return hr;
  return Take(found, count, kEndOfChain, first, taken);
}

// Past the end in use, the pages are read as the search reaches them, so that a new chain
// starts where the file ends rather than past the table.
HRESULT Fat::AllocateStart(std::uint32_t align, std::uint32_t value, std::uint32_t* sector) {
  if (HRESULT hr = Settle(); FAILED(hr)) return hr;
  std::size_t found = m_allocatable.FindFirst();
  const std::size_t end = UsedEnd();
  if (found == SearchBitmap::kNone || found >= end) {
    // Sector n starts at (n + 1) sectors: n + 1 is made a multiple of align.
    std::size_t at = std::max<std::size_t>(end, found == SearchBitmap::kNone ? 0 : found);
    at = (at + align) / align * align - 1;
    for (; at < m_size; at += align) {
      if (HRESULT hr = Load(at >> m_shift); FAILED(hr)) return hr;
      if (m_allocatable.Test(at)) break;
    }
    found = at;
  }
  std::size_t taken = 0;
  return Take(found, 1, value, sector, &taken);
}

// Takes a sector that is allocatable or past the table's end (the table then grows by whole
// FAT sectors), and up to count - 1 after it in a row: allocatable ones inside the table, and
// past its end those growth makes allocatable. Their entries link them, the last one's is value.
// They join the walks' marks: a chain checked later may not run into them.
HRESULT Fat::Take(std::size_t found, std::size_t count, std::uint32_t value, std::uint32_t* first,
                  std::size_t* taken) {
  const std::size_t size = m_size;
  if (found >= size) {
    if (found == m_range_lock) ++found;
    if (found >= m_max_sectors) return STG_E_DOCFILETOOLARGE;
  }
  std::size_t n = 1;
  if (count > 1 && found + 1 < m_allocatable.size()) {
    n += m_allocatable.RunFrom(found + 1, count - 1);
  }
  if (n < count && found + n >= size) {
    const std::size_t from = found + n;
    std::size_t end = std::min<std::size_t>(found + count, m_max_sectors);
    if (m_range_lock >= from && m_range_lock < end) end = m_range_lock;
    // Pages kept past a shrunk table may hold sectors the committed state reaches.
    for (std::size_t i = from; i < end; ++i) {
      if (CommittedAt(i)) {
        end = i;
        break;
      }
      if (Find(i >> m_shift) == nullptr) i = (((i >> m_shift) + 1) << m_shift) - 1;
    }
    n = std::max(end, from) - found;
  }
  const std::size_t last = found + n - 1;
  if (last >= size) {
    Grow(std::min<std::size_t>(m_max_sectors, ((last >> m_shift) + 1) << m_shift));
  }
  for (std::size_t i = found; i <= last; ++i) {
    Page& page = Touch(i >> m_shift);
    assert(page.entries[i & m_mask] == kFreeSect && "the allocator hands out only free sectors");
    page.entries[i & m_mask] = i < last ? static_cast<std::uint32_t>(i + 1) : value;
    page.reached.Set(i & m_mask);
  }
  m_allocatable.ClearRange(found, n);
  NoteUsed(last);
  MarkDirty(found, n);
  *first = static_cast<std::uint32_t>(found);
  *taken = n;
  return S_OK;
}

void Fat::Free(std::uint32_t sector) {
  if (sector >= m_size || sector == m_range_lock) return;
  assert(Loaded(sector >> m_shift) && "an entry is changed only once its page is read");
  if (At(sector) != kFreeSect) {
    Touch(sector >> m_shift).entries[sector & m_mask] = kFreeSect;
    NoteFreed(sector);
    MarkDirty(sector);
  }
  if (!CommittedAt(sector)) m_allocatable.Set(sector);
}

void Fat::MarkCommitted() {
  // Checked once a commit, not at each call: a write loop asks at every write.
  assert((m_used_end == kUnknownEnd || m_used_end == SearchUsedEnd()) &&
         "the end in use is kept as entries change");
  m_used_end = kUnknownEnd;
  // Past a shrunk table nothing is reached any more.
  std::erase_if(m_pages, [&](const auto& page) { return page.first >= Pages(); });
  m_recent = Recent();
  for (const std::uint32_t k : m_dirty.List()) {
    Page* page = Find(k);
    if (page == nullptr) continue;
    const std::size_t end = std::min(m_size, (k + std::size_t{1}) << m_shift);
    for (std::size_t i = std::size_t{k} << m_shift; i < end; ++i) {
      if (page->entries[i & m_mask] == kFreeSect) {
        page->committed.Clear(i & m_mask);
        if (i != m_range_lock && !page->held.Test(i & m_mask)) m_allocatable.Set(i);
      } else {
        page->committed.Set(i & m_mask);
      }
    }
  }
  m_dirty.Clear();
  m_committed_end = UsedEnd();
}

void Fat::Shrink(std::size_t size) {
  m_size = size;
  m_used_end = kUnknownEnd;
  m_saved.least_size = std::min(m_saved.least_size, size);
  m_allocatable.Resize(std::min(m_allocatable.size(), size));
}

void Fat::MarkBothCommitted() {
  for (const std::uint32_t k : m_dirty.List()) {
    Page* page = Find(k);
    if (page == nullptr) continue;
    const std::size_t end = std::min(m_size, (k + std::size_t{1}) << m_shift);
    for (std::size_t i = std::size_t{k} << m_shift; i < end; ++i) {
      if (page->entries[i & m_mask] != kFreeSect) page->committed.Set(i & m_mask);
    }
  }
  m_committed_end = std::max(m_committed_end, UsedEnd());
}

Fat::Page& Fat::Touch(std::size_t k) {
  Page& page = *Find(k);
  if (m_saved.active) m_saved.pages.try_emplace(static_cast<std::uint32_t>(k), page);
  return page;
}

void Fat::BeginUndo() {
  m_saved.pages.clear();
  m_saved.size = m_saved.least_size = m_size;
  m_saved.dirty = m_dirty;
  m_saved.committed_end = m_committed_end;
  m_saved.active = true;
}

void Fat::KeepChanges() {
  m_saved.active = false;
  m_saved.pages.clear();
}

void Fat::Undo() {
  assert(m_saved.active && "an undo follows BeginUndo");
  m_saved.active = false;
  m_recent = Recent();
  m_used_end = kUnknownEnd;
  m_size = m_saved.size;
  m_dirty = std::move(m_saved.dirty);
  m_committed_end = m_saved.committed_end;
  m_allocatable.Resize(std::min(m_allocatable.size(), m_saved.least_size));
  m_allocatable.Resize(m_size);
  for (auto& [k, page] : m_saved.pages) {
    if (page.has_value()) {
      m_pages[k] = std::move(*page);
    } else {
      m_pages.erase(k);
    }
  }
  for (const auto& [k, page] : m_saved.pages) {
    if (k < Pages()) Resurvey(k);
  }
  // Bits dropped while the table was shorter come back from their pages.
  for (std::size_t k = m_saved.least_size >> m_shift; k < Pages(); ++k) Resurvey(k);
  m_saved.pages.clear();
}

void Fat::Resurvey(std::size_t k) {
  const Page* page = Find(k);
  if (page == nullptr) return;
  const std::size_t first = k << m_shift;
  const std::size_t end = std::min(m_size, first + m_per_sector);
  for (std::size_t s = first; s < end; ++s) {
    if (page->entries[s - first] == kFreeSect && !page->committed.Test(s - first) &&
        !page->held.Test(s - first) && s != m_range_lock) {
      m_allocatable.Set(s);
    } else {
      m_allocatable.Clear(s);
    }
  }
}

void Fat::MarkSectorDirty(std::size_t index) {
  assert(Loaded(index) && "a FAT sector is written from its page");
  m_dirty.Mark(index);
}

std::uint32_t Fat::UsedEnd() const {
  if (m_used_end == kUnknownEnd) m_used_end = SearchUsedEnd();
  return m_used_end;
}

void Fat::NoteUsed(std::size_t sector) {
  if (m_used_end != kUnknownEnd && sector != m_range_lock && sector >= m_used_end) {
    m_used_end = static_cast<std::uint32_t>(sector + 1);
  }
}

void Fat::NoteFreed(std::size_t sector) {
  if (sector + 1 == m_used_end) m_used_end = kUnknownEnd;
}

std::uint32_t Fat::SearchUsedEnd() const {
  // The range-lock sector holds no data: the file may end before it. A page not read may hold
  // anything below the walks' bound (the file's end when it was read): the end stays after it.
  std::size_t end = m_size;
  while (end > 0) {
    const std::size_t s = end - 1;
    const Page* page = Find(s >> m_shift);
    if (page == nullptr) {
      if (s < m_bound) break;
      end = std::max(m_bound, s & ~m_mask);
      continue;
    }
    if (page->entries[s & m_mask] != kFreeSect && s != m_range_lock) break;
    --end;
  }
  return static_cast<std::uint32_t>(end);
}

HRESULT Fat::BlockOf(std::uint32_t sector, Block* block) {
  const std::size_t k = sector >> m_shift;
  if (HRESULT hr = Load(k); FAILED(hr)) return hr;
  Page* page = Find(k);
  *block = Block{page->entries, k << m_shift, &page->reached, 0};
  return S_OK;
}

std::uint32_t Fat::Reserved(std::uint32_t first, std::size_t count) const {
  const auto it = std::lower_bound(m_reserved.begin(), m_reserved.end(), first);
  return it != m_reserved.end() && *it - first < count ? *it : kNoStream;
}

const char* Fat::Holder(std::uint32_t sector) const {
  return std::binary_search(m_difat_places.begin(), m_difat_places.end(), sector) ? "the DIFAT"
                                                                                  : "the FAT";
}

}  // namespace morvanite::cfb
