// The mini FAT in memory and the allocator of mini sectors. Mini sectors need no copy-on-write of
// their own: they live in the mini stream, whose sectors the FAT allocator already protects.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/own/api/types.h"
#include "platform/own/cfb/bitmap.h"
#include "platform/own/cfb/dirty_set.h"
#include "platform/own/cfb/format.h"

namespace morvanite::cfb {

class MiniFat {
 public:
  void Reset(std::vector<std::uint32_t> entries, std::size_t per_sector);

  std::size_t size() const { return m_entries.size(); }
  std::size_t PerSector() const { return m_per_sector; }
  std::uint32_t Next(std::uint32_t sector) const {
    return sector < m_entries.size() ? m_entries[sector] : kFreeSect;
  }
  void Set(std::uint32_t sector, std::uint32_t value);
  // The lowest free mini sector (hint when it is free); its entry becomes value.
  HRESULT Allocate(std::uint32_t hint, std::uint32_t value, std::uint32_t* sector);
  // The first mini sector of a chain: no alignment matters inside the mini stream.
  HRESULT AllocateStart(std::uint32_t, std::uint32_t value, std::uint32_t* sector) {
    return Allocate(0, value, sector);
  }
  void Free(std::uint32_t sector);
  // One past the last mini sector in use.
  std::uint32_t UsedEnd() const;

  const DirtySet& Dirty() const { return m_dirty; }
  void ClearDirty() { m_dirty.Clear(); }
  void MarkSectorDirty(std::size_t index) { m_dirty.Mark(index); }
  const std::vector<std::uint32_t>& Entries() const { return m_entries; }

 private:
  void Grow(std::size_t size);

  std::vector<std::uint32_t> m_entries;
  SearchBitmap m_free;
  DirtySet m_dirty;
  std::size_t m_per_sector = SectorNumbersPer(kV3SectorSize);
};

}  // namespace morvanite::cfb
