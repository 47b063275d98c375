/*
 * Holds whole sectors of a chain in memory, for writing and for reading ahead. SectorCache keeps a
 * sorted list of indices and the sectors' bytes in the same order, so one binary search finds
 * both, and each change must touch both alike. ReadAhead holds a single block of adjacent sectors:
 * Start sizes it for the caller to fill, Find looks into it and Changed drops it.
 */
#include "platform/own/cfb/sector_cache.h"

#include <algorithm>
#include <cassert>

namespace morvanite::cfb {

std::span<std::byte> SectorCache::Find(std::size_t index) {
  const auto at = std::lower_bound(m_indices.begin(), m_indices.end(), index);
  if (at == m_indices.end() || *at != index) return {};
  const std::size_t ss = SectorSize();
  return std::span(m_bytes).subspan(static_cast<std::size_t>(at - m_indices.begin()) * ss, ss);
}

std::span<std::byte> SectorCache::Hold(std::size_t index) {
  assert(!Full() && Find(index).empty());
  const std::size_t ss = SectorSize();
  // Reserved whole once: filling the cache allocates once.
  if (m_bytes.capacity() < kBytes) m_bytes.reserve(kBytes);
  const auto at = std::lower_bound(m_indices.begin(), m_indices.end(), index);
  const auto slot = static_cast<std::size_t>(at - m_indices.begin());
  m_indices.insert(at, index);
  // With 512-byte sectors 3 and 9 held, holding 5 gives slot 1: its zeros go in at byte 512 and
  // sector 9 moves to 1024.
  m_bytes.insert(m_bytes.begin() + static_cast<std::ptrdiff_t>(slot * ss), ss, std::byte{0});
  return std::span(m_bytes).subspan(slot * ss, ss);
}

void SectorCache::Drop(std::size_t index) {
  const auto at = std::lower_bound(m_indices.begin(), m_indices.end(), index);
  assert(at != m_indices.end() && *at == index);
  const std::size_t ss = SectorSize();
  const auto slot =
      static_cast<std::ptrdiff_t>(static_cast<std::size_t>(at - m_indices.begin()) * ss);
  m_bytes.erase(m_bytes.begin() + slot, m_bytes.begin() + slot + static_cast<std::ptrdiff_t>(ss));
  m_indices.erase(at);
}

void SectorCache::DropFrom(std::size_t end) {
  const auto at = std::lower_bound(m_indices.begin(), m_indices.end(), end);
  // The sectors to forget are the tail of both vectors. The bytes are cut first, while at is still
  // valid.
  m_bytes.resize(static_cast<std::size_t>(at - m_indices.begin()) * SectorSize());
  m_indices.erase(at, m_indices.end());
}

void SectorCache::Clear() {
  m_indices.clear();
  m_bytes.clear();
}

std::span<const std::byte> ReadAhead::Find(std::size_t index) const {
  if (index < m_first || index >= m_first + m_count) return {};
  const std::size_t ss = SectorSize();
  return std::span(m_bytes).subspan((index - m_first) * ss, ss);
}

std::span<std::byte> ReadAhead::Start(std::size_t index, std::size_t limit) {
  const std::size_t most = SectorCache::kBytes / SectorSize();
  const bool follows = m_count > 0 && index == m_first + m_count;
  // Blocks read in sequence double, 1, 2, 4, up to 128 sectors of 512 bytes or 16 of 4096.
  m_next = follows ? std::min(m_next * 2, most) : 1;
  m_first = index;
  // A short limit trims this block but not m_next, from which the next one doubles.
  m_count = std::max<std::size_t>(1, std::min(m_next, limit));
  m_bytes.resize(m_count * SectorSize());
  return m_bytes;
}

void ReadAhead::Changed(std::size_t index) {
  // A zero count makes Find miss and the next Start begin again from one sector.
  if (index >= m_first && index < m_first + m_count) m_count = 0;
}

}  // namespace morvanite::cfb
