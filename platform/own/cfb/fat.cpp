#include "platform/own/cfb/fat.h"

#include <algorithm>
#include <cassert>

#include "platform/own/api/errors.h"
#include "platform/own/cfb/format.h"

namespace morvanite::cfb {

void Fat::Reset(std::vector<std::uint32_t> entries, const Bitmap& committed, std::size_t per_sector,
                std::uint32_t max_sectors, std::uint32_t range_lock) {
  m_entries = std::move(entries);
  m_dirty.Clear();
  m_per_sector = per_sector;
  m_max_sectors = max_sectors;
  m_range_lock = range_lock;
  m_committed = committed;
  m_committed.Resize(m_entries.size());
  std::size_t end = m_committed.size();
  while (end > 0 && !m_committed.Test(end - 1)) --end;
  m_committed_end = static_cast<std::uint32_t>(end);
  if (m_range_lock < m_entries.size() && m_entries[m_range_lock] != kEndOfChain) {
    m_entries[m_range_lock] = kEndOfChain;
    MarkDirty(m_range_lock);
  }
  m_allocatable.Resize(0);
  m_allocatable.Resize(m_entries.size());
  m_committed.ForEachClear(m_entries.size(), [&](std::size_t i) {
    if (m_entries[i] == kFreeSect) m_allocatable.Set(i);
  });
}

void Fat::MarkDirty(std::uint32_t sector) { m_dirty.Mark(sector / m_per_sector); }

// One mark per FAT sector the entries of a run fall in.
void Fat::MarkDirty(std::size_t first, std::size_t count) {
  for (std::size_t k = first / m_per_sector; k <= (first + count - 1) / m_per_sector; ++k) {
    m_dirty.Mark(k);
  }
}

void Fat::Grow(std::size_t size) {
  const std::size_t old = m_entries.size();
  // Growth by a quarter rather than doubling: the table of a large file is megabytes.
  if (size > m_entries.capacity()) {
    m_entries.reserve(std::max(size, m_entries.capacity() + m_entries.capacity() / 4));
  }
  m_entries.resize(size, kFreeSect);
  // Sectors past the old end may still be reached by the committed state when the table
  // covered them before (its bitmap never shrinks between commits): they stay unallocatable.
  m_committed.Resize(std::max(m_committed.size(), size));
  m_allocatable.Resize(size);
  m_allocatable.SetRange(old, size - old);
  for (std::size_t i = m_committed.FirstSetIn(old, size - old); i != SIZE_MAX;
       i = m_committed.FirstSetIn(i + 1, size - i - 1)) {
    m_allocatable.Clear(i);
  }
  if (m_range_lock >= old && m_range_lock < size && !m_committed.Test(m_range_lock)) {
    m_entries[m_range_lock] = kEndOfChain;
    m_allocatable.Clear(m_range_lock);
    MarkDirty(m_range_lock);
  }
}

// A FAT sector is rewritten by the next commit only when one of its entries changed.
void Fat::Set(std::uint32_t sector, std::uint32_t value) {
  if (sector >= m_entries.size()) Grow((sector / m_per_sector + 1) * m_per_sector);
  if (m_entries[sector] == value) return;
  m_entries[sector] = value;
  MarkDirty(sector);
}

// The hint when it is free, or when it is the table's end, so a chain at the end grows on
// there and stays contiguous. For a single sector (a moved one, a table's) then a free sector
// that a FAT sector rewritten by the next commit anyway describes, so a small change dirties few
// FAT sectors: the hint's own (a moved sector's hint follows the sector whose link changes),
// then the last ones changed. Else the lowest free sector, whose FAT sector is most likely among
// the first ones, listed in the header rather than in a DIFAT sector (and a run fills the holes
// from the bottom); else the table's end. While the tables move down, only the lowest.
std::size_t Fat::Place(std::uint32_t hint, bool single) {
  const auto lowest = [&] {
    const std::size_t found = m_allocatable.FindFirst();
    return found == SearchBitmap::kNone ? m_entries.size() : found;
  };
  if (m_lowest_first) return lowest();
  if ((hint < m_allocatable.size() && m_allocatable.Test(hint)) || hint == m_entries.size()) {
    return hint;
  }
  if (!single) return lowest();
  if (hint < m_entries.size()) {
    if (const std::size_t found = FreeUnder(hint / m_per_sector); found != SearchBitmap::kNone) {
      return found;
    }
  }
  // A few of the latest, so that a large change (whose allocations follow their hints) pays
  // a bounded search for each sector it moves.
  constexpr std::size_t kDirtyLooked = 4;
  const std::vector<std::uint32_t>& dirty = m_dirty.List();
  for (std::size_t i = dirty.size(); i > 0 && dirty.size() - i < kDirtyLooked; --i) {
    if (const std::size_t found = FreeUnder(dirty[i - 1]); found != SearchBitmap::kNone) {
      return found;
    }
  }
  return lowest();
}

std::size_t Fat::FreeUnder(std::size_t index) const {
  const std::size_t found = m_allocatable.FindFrom(index * m_per_sector);
  return found < (index + 1) * m_per_sector ? found : SearchBitmap::kNone;
}

HRESULT Fat::Allocate(std::uint32_t hint, std::uint32_t value, std::uint32_t* sector) {
  std::size_t taken = 0;
  return Take(Place(hint, true), 1, value, sector, &taken);
}

HRESULT Fat::AllocateRun(std::uint32_t hint, std::size_t count, std::uint32_t* first,
                         std::size_t* taken) {
  return Take(Place(hint, false), count, kEndOfChain, first, taken);
}

HRESULT Fat::AllocateStart(std::uint32_t align, std::uint32_t value, std::uint32_t* sector) {
  std::size_t found = m_allocatable.FindFirst();
  const std::size_t end = UsedEnd();
  if (found == SearchBitmap::kNone || found >= end) {
    // Sector n starts at (n + 1) sectors: n + 1 is made a multiple of align.
    std::size_t at = std::max<std::size_t>(end, found == SearchBitmap::kNone ? 0 : found);
    at = (at + align) / align * align - 1;
    while (at < m_entries.size() && !m_allocatable.Test(at)) at += align;
    found = at;
  }
  std::size_t taken = 0;
  return Take(found, 1, value, sector, &taken);
}

// Takes a sector that is allocatable or past the table's end (the table then grows by whole
// FAT sectors), and up to count - 1 after it in a row: allocatable ones inside the table, and
// past its end those growth makes allocatable. Their entries link them, the last one's is value.
HRESULT Fat::Take(std::size_t found, std::size_t count, std::uint32_t value, std::uint32_t* first,
                  std::size_t* taken) {
  const std::size_t size = m_entries.size();
  if (found >= size) {
    if (found == m_range_lock) ++found;
    if (found >= m_max_sectors) return STG_E_DOCFILETOOLARGE;
  }
  std::size_t n = 1;
  if (count > 1 && found + 1 < size) n += m_allocatable.RunFrom(found + 1, count - 1);
  if (n < count && found + n >= size) {
    const std::size_t from = found + n;
    std::size_t end = std::min<std::size_t>(found + count, m_max_sectors);
    if (m_range_lock >= from && m_range_lock < end) end = m_range_lock;
    if (from < end && from < m_committed.size()) {
      const std::size_t reached =
          m_committed.FirstSetIn(from, std::min(end, m_committed.size()) - from);
      if (reached != SIZE_MAX) end = reached;
    }
    n = std::max(end, from) - found;
  }
  const std::size_t last = found + n - 1;
  if (last >= size) {
    Grow(std::min<std::size_t>(m_max_sectors, (last / m_per_sector + 1) * m_per_sector));
  }
  for (std::size_t i = found; i < last; ++i) {
    assert(m_entries[i] == kFreeSect && "the allocator hands out only free sectors");
    m_entries[i] = static_cast<std::uint32_t>(i + 1);
  }
  assert(m_entries[last] == kFreeSect && "the allocator hands out only free sectors");
  m_entries[last] = value;
  m_allocatable.ClearRange(found, n);
  MarkDirty(found, n);
  *first = static_cast<std::uint32_t>(found);
  *taken = n;
  return S_OK;
}

void Fat::Free(std::uint32_t sector) {
  if (sector >= m_entries.size() || sector == m_range_lock) return;
  if (m_entries[sector] != kFreeSect) {
    m_entries[sector] = kFreeSect;
    MarkDirty(sector);
  }
  if (!m_committed.Test(sector)) m_allocatable.Set(sector);
}

void Fat::MarkCommitted() {
  // Past a shrunk table nothing is reached any more.
  if (m_committed.size() > m_entries.size()) m_committed.Resize(m_entries.size());
  for (const std::uint32_t k : m_dirty.List()) {
    const std::size_t end = std::min(m_entries.size(), (k + std::size_t{1}) * m_per_sector);
    for (std::size_t i = k * m_per_sector; i < end; ++i) {
      if (m_entries[i] == kFreeSect) {
        m_committed.Clear(i);
        if (i != m_range_lock) m_allocatable.Set(i);
      } else {
        m_committed.Set(i);
      }
    }
  }
  m_dirty.Clear();
  m_committed_end = UsedEnd();
}

void Fat::Shrink(std::size_t size) {
  m_entries.resize(size);
  m_allocatable.Resize(size);
}

void Fat::MarkBothCommitted() {
  for (const std::uint32_t k : m_dirty.List()) {
    const std::size_t end = std::min(m_entries.size(), (k + std::size_t{1}) * m_per_sector);
    for (std::size_t i = k * m_per_sector; i < end; ++i) {
      if (m_entries[i] != kFreeSect) m_committed.Set(i);
    }
  }
  m_committed_end = std::max(m_committed_end, UsedEnd());
}

void Fat::MarkSectorDirty(std::size_t index) { m_dirty.Mark(index); }

std::uint32_t Fat::UsedEnd() const {
  std::size_t end = m_entries.size();
  // The range-lock sector holds no data: the file may end before it.
  while (end > 0 && (m_entries[end - 1] == kFreeSect || end - 1 == m_range_lock)) --end;
  return static_cast<std::uint32_t>(end);
}

}  // namespace morvanite::cfb
