/*
 * Serves chain walks the FAT one FAT sector at a time, then hands over the full table. BlockOf
 * fetches what a walk needs through ReadAhead, which appends to a store kept in reading order;
 * m_slot tells where in it each FAT sector landed, and the visited marks follow the same order.
 * Finish puts both into table order and gives the store away, so it must come after the last walk.
 */
#include "platform/own/cfb/fat_reader.h"

#include <algorithm>

#include "platform/own/cfb/format.h"

namespace morvanite::cfb {

// The block points into m_entries, which a later read may move: it holds only until the next
// BlockOf that has to read.
HRESULT FatReader::BlockOf(std::uint32_t sector, Block* block) {
  const std::size_t k = sector / m_per;
  if (m_slot[k] == kUnread) {
    if (HRESULT hr = ReadAhead(k); FAILED(hr)) return hr;
  }
  const std::size_t at = std::size_t{m_slot[k]} * m_per;
  *block =
      Block{std::span<const std::uint32_t>(m_entries).subspan(at, m_per), k * m_per, &m_marks, at};
  return S_OK;
}

HRESULT FatReader::Finish(std::vector<std::uint32_t>* table, Bitmap* used) {
  // Read in the table's order (as the walks of a file written in order read it), the store
  // already is the table's start, and its marks those of the sectors.
  std::size_t in_order = 0;
  while (in_order < m_slot.size() && m_slot[in_order] == in_order) ++in_order;
  // True when the FAT sectors read are exactly the first in_order ones. With m_per 128 and slots
  // 0, 1, 2, kUnread, kUnread, the store has 3 * 128 = 384 entries and only the last two FAT
  // sectors are still to be read.
  if (in_order * m_per == m_entries.size()) {
    *table = std::move(m_entries);
    *used = std::move(m_marks);
    table->resize(m_sectors.size() * m_per);
    used->Resize(m_bound);
    for (const std::uint32_t s : m_reserved) used->Set(s);
    return m_read(m_sectors.subspan(in_order), std::span(*table).subspan(in_order * m_per));
  }
  table->resize(m_sectors.size() * m_per);
  *used = Bitmap(m_bound);
  for (std::size_t k = 0; k < m_sectors.size();) {
    std::size_t n = 0;
    while (k + n < m_sectors.size() && m_slot[k + n] == kUnread) ++n;
    if (n > 0) {
      const auto out = std::span(*table).subspan(k * m_per, n * m_per);
      if (HRESULT hr = m_read(m_sectors.subspan(k, n), out); FAILED(hr)) return hr;
      k += n;
      continue;
    }
    const std::size_t at = std::size_t{m_slot[k]} * m_per;
    std::copy_n(m_entries.begin() + static_cast<std::ptrdiff_t>(at), m_per,
                table->begin() + static_cast<std::ptrdiff_t>(k * m_per));
    // m_bound can fall inside a FAT sector, and used has no bits from there on.
    for (std::size_t i = 0; i < m_per && k * m_per + i < m_bound; ++i) {
      if (m_marks.Test(at + i)) used->Set(k * m_per + i);
    }
    ++k;
  }
  for (const std::uint32_t s : m_reserved) used->Set(s);
  m_entries = {};
  m_marks = Bitmap();
  return S_OK;
}

HRESULT FatReader::ReadAhead(std::size_t k) {
  const std::size_t most = std::max<std::size_t>(1, kReadAhead / (m_per * kSectorNumberSize));
  std::size_t n = 1;
  // One read covers only unread FAT sectors that lie side by side in the file: places 10, 11, 12,
  // 40 give n = 3 from k = 0.
  while (n < most && k + n < m_sectors.size() && m_slot[k + n] == kUnread &&
         m_sectors[k + n] == m_sectors[k] + n) {
    ++n;
  }
  // The store grows with what is read; doubling keeps it within twice that, and never past
  // the whole table, which it becomes when read in order.
  const std::size_t at = m_entries.size();
  if (m_entries.capacity() < at + n * m_per) {
    m_entries.reserve(
        std::min(m_sectors.size() * m_per, std::max(at + n * m_per, 2 * m_entries.capacity())));
  }
  m_entries.resize(at + n * m_per);
  m_marks.Resize(at + n * m_per);
  if (HRESULT hr = m_read(m_sectors.subspan(k, n), std::span(m_entries).subspan(at, n * m_per));
      FAILED(hr)) {
    // The slots are still kUnread, so with the store cut back a later attempt starts afresh.
    m_entries.resize(at);
    m_marks.Resize(at);
    return hr;
  }
  for (std::size_t i = 0; i < n; ++i) m_slot[k + i] = static_cast<std::uint32_t>(at / m_per + i);
  return S_OK;
}

std::uint32_t FatReader::Reserved(std::uint32_t first, std::size_t count) const {
  const auto it = std::lower_bound(m_reserved.begin(), m_reserved.end(), first);
  // The subtraction cannot wrap, as *it is at least first. With 5 and 9 reserved, first 6 and
  // count 3 find nothing (9 - 6 is not below 3); count 4 finds 9.
  return it != m_reserved.end() && *it - first < count ? *it : kNoStream;
}

const char* FatReader::Holder(std::uint32_t sector) const {
  return std::find(m_difat.begin(), m_difat.end(), sector) != m_difat.end() ? "the DIFAT"
                                                                            : "the FAT";
}
}  // namespace morvanite::cfb
