// The mini FAT in memory and the allocator of mini sectors. Mini sectors need no copy-on-write of
// their own: they live in the mini stream, whose sectors the FAT allocator already protects.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/own/api/types.h"
#include "platform/own/cfb/bitmap.h"
#include "platform/own/cfb/dirty_set.h"

namespace morvanite::cfb {

class MiniFat {
 public:
  void Reset(std::vector<std::uint32_t> entries, std::size_t per_sector);

  std::size_t size() const { return entries_.size(); }
  std::size_t PerSector() const { return per_sector_; }
  std::uint32_t Next(std::uint32_t sector) const {
    return sector < entries_.size() ? entries_[sector] : 0xFFFFFFFF;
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

  const DirtySet& Dirty() const { return dirty_; }
  void ClearDirty() { dirty_.Clear(); }
  void MarkSectorDirty(std::size_t index) { dirty_.Mark(index); }
  const std::vector<std::uint32_t>& Entries() const { return entries_; }

 private:
  void Grow(std::size_t size);

  std::vector<std::uint32_t> entries_;
  SearchBitmap free_;
  DirtySet dirty_;
  std::size_t per_sector_ = 128;
};

}  // namespace morvanite::cfb
