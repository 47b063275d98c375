/*
 * Keeps the mini FAT's links in a vector, beside a bitmap of its free entries and a set of the
 * table sectors that changed. Allocating and freeing both go through Set, which updates all three
 * together, so the allocator's view cannot drift from the links.
 */
#include "platform/own/cfb/mini_fat.h"

#include <cassert>

#include "platform/own/api/errors.h"
#include "platform/own/cfb/format.h"

namespace morvanite::cfb {

void MiniFat::Reset(std::vector<std::uint32_t> entries, std::size_t per_sector) {
  m_entries = std::move(entries);
  m_per_sector = per_sector;
  // The loop below only sets bits, so those of the former table must go first.
  m_free.Resize(0);
  m_free.Resize(m_entries.size());
  for (std::size_t i = 0; i < m_entries.size(); ++i) {
    if (m_entries[i] == kFreeSect) m_free.Set(i);
  }
  m_dirty.Clear();
}

void MiniFat::Grow(std::size_t size) {
  const std::size_t old = m_entries.size();
  m_entries.resize(size, kFreeSect);
  m_free.Resize(size);
  for (std::size_t i = old; i < size; ++i) m_free.Set(i);
}

void MiniFat::Set(std::uint32_t sector, std::uint32_t value) {
  // Grows by whole table sectors: with 128 entries in each, setting entry 130 makes the size 256.
  if (sector >= m_entries.size()) Grow((sector / m_per_sector + 1) * m_per_sector);
  m_entries[sector] = value;
  if (value == kFreeSect) {
    m_free.Set(sector);
  } else {
    m_free.Clear(sector);
  }
  m_dirty.Mark(sector / m_per_sector);
}

HRESULT MiniFat::Allocate(std::uint32_t hint, std::uint32_t value, std::uint32_t* sector) {
  std::size_t found = hint < m_free.size() && m_free.Test(hint) ? hint : m_free.FindFirst();
  if (found == SearchBitmap::kNone) {
    // Nothing is free: take the entry just past the end, and Set grows the table to hold it.
    found = m_entries.size();
    if (found >= kMaxRegSect) return STG_E_DOCFILETOOLARGE;
  }
  assert((found >= m_entries.size() || m_entries[found] == kFreeSect) &&
         "the allocator hands out only free mini sectors");
  Set(static_cast<std::uint32_t>(found), value);
  *sector = static_cast<std::uint32_t>(found);
  return S_OK;
}

void MiniFat::Free(std::uint32_t sector) {
  // Past the end there is nothing to free, and Set would grow the table.
  if (sector < m_entries.size()) Set(sector, kFreeSect);
}

std::uint32_t MiniFat::UsedEnd() const {
  // Zero when the table is empty or wholly free.
  std::size_t end = m_entries.size();
  while (end > 0 && m_entries[end - 1] == kFreeSect) --end;
  return static_cast<std::uint32_t>(end);
}

}  // namespace morvanite::cfb
