#include "platform/own/cfb/fat.h"

#include <algorithm>

#include "platform/own/api/errors.h"
#include "platform/own/cfb/format.h"

namespace morvanite::cfb {

void Fat::Reset(std::vector<std::uint32_t> entries, const Bitmap& committed, std::size_t per_sector,
                std::uint32_t max_sectors, std::uint32_t range_lock) {
  entries_ = std::move(entries);
  dirty_.Clear();
  per_sector_ = per_sector;
  max_sectors_ = max_sectors;
  range_lock_ = range_lock;
  committed_ = committed;
  committed_.Resize(entries_.size());
  std::size_t end = committed_.size();
  while (end > 0 && !committed_.Test(end - 1)) --end;
  committed_end_ = static_cast<std::uint32_t>(end);
  if (range_lock_ < entries_.size() && entries_[range_lock_] != kEndOfChain) {
    entries_[range_lock_] = kEndOfChain;
    MarkDirty(range_lock_);
  }
  allocatable_.Resize(0);
  allocatable_.Resize(entries_.size());
  committed_.ForEachClear(entries_.size(), [&](std::size_t i) {
    if (entries_[i] == kFreeSect) allocatable_.Set(i);
  });
}

void Fat::MarkDirty(std::uint32_t sector) { dirty_.Mark(sector / per_sector_); }

void Fat::Grow(std::size_t size) {
  const std::size_t old = entries_.size();
  // Growth by a quarter rather than doubling: the table of a large file is megabytes.
  if (size > entries_.capacity()) {
    entries_.reserve(std::max(size, entries_.capacity() + entries_.capacity() / 4));
  }
  entries_.resize(size, kFreeSect);
  // Sectors past the old end may still be reached by the committed state when the table
  // covered them before (its bitmap never shrinks between commits).
  committed_.Resize(std::max(committed_.size(), size));
  allocatable_.Resize(size);
  for (std::size_t i = old; i < size; ++i) {
    if (committed_.Test(i)) continue;
    if (i == range_lock_) {
      entries_[i] = kEndOfChain;
      MarkDirty(static_cast<std::uint32_t>(i));
    } else {
      allocatable_.Set(i);
    }
  }
}

void Fat::Set(std::uint32_t sector, std::uint32_t value) {
  if (sector >= entries_.size()) Grow((sector / per_sector_ + 1) * per_sector_);
  entries_[sector] = value;
  MarkDirty(sector);
}

HRESULT Fat::Allocate(std::uint32_t hint, std::uint32_t value, std::uint32_t* sector) {
  // The hint when it is free, or when it is the table's end, so a chain at the end grows on
  // there and stays contiguous; else the lowest free sector.
  const bool take_hint =
      (hint < allocatable_.size() && allocatable_.Test(hint)) || hint == entries_.size();
  const std::size_t found = take_hint ? hint : allocatable_.FindFirst();
  return Take(found == SearchBitmap::kNone ? entries_.size() : found, value, sector);
}

HRESULT Fat::AllocateStart(std::uint32_t align, std::uint32_t value, std::uint32_t* sector) {
  std::size_t found = allocatable_.FindFirst();
  const std::size_t end = UsedEnd();
  if (found == SearchBitmap::kNone || found >= end) {
    // Sector n starts at (n + 1) sectors: n + 1 is made a multiple of align.
    std::size_t at = std::max<std::size_t>(end, found == SearchBitmap::kNone ? 0 : found);
    at = (at + align) / align * align - 1;
    while (at < entries_.size() && !allocatable_.Test(at)) at += align;
    found = at;
  }
  return Take(found, value, sector);
}

// Takes a sector that is allocatable or past the table's end (the table then grows).
HRESULT Fat::Take(std::size_t found, std::uint32_t value, std::uint32_t* sector) {
  if (found >= entries_.size()) {
    if (found == range_lock_) ++found;
    if (found >= max_sectors_) return STG_E_DOCFILETOOLARGE;
    // The table grows by whole FAT sectors.
    Grow(std::min<std::size_t>(max_sectors_, (found / per_sector_ + 1) * per_sector_));
  }
  allocatable_.Clear(found);
  entries_[found] = value;
  MarkDirty(static_cast<std::uint32_t>(found));
  *sector = static_cast<std::uint32_t>(found);
  return S_OK;
}

void Fat::Free(std::uint32_t sector) {
  if (sector >= entries_.size() || sector == range_lock_) return;
  entries_[sector] = kFreeSect;
  MarkDirty(sector);
  if (!committed_.Test(sector)) allocatable_.Set(sector);
}

void Fat::MarkCommitted() {
  // Past a shrunk table nothing is reached any more.
  if (committed_.size() > entries_.size()) committed_.Resize(entries_.size());
  for (const std::uint32_t k : dirty_.List()) {
    const std::size_t end = std::min(entries_.size(), (k + std::size_t{1}) * per_sector_);
    for (std::size_t i = k * per_sector_; i < end; ++i) {
      if (entries_[i] == kFreeSect) {
        committed_.Clear(i);
        if (i != range_lock_) allocatable_.Set(i);
      } else {
        committed_.Set(i);
      }
    }
  }
  dirty_.Clear();
  committed_end_ = UsedEnd();
}

void Fat::Shrink(std::size_t size) {
  entries_.resize(size);
  allocatable_.Resize(size);
}

void Fat::MarkBothCommitted() {
  for (const std::uint32_t k : dirty_.List()) {
    const std::size_t end = std::min(entries_.size(), (k + std::size_t{1}) * per_sector_);
    for (std::size_t i = k * per_sector_; i < end; ++i) {
      if (entries_[i] != kFreeSect) committed_.Set(i);
    }
  }
  committed_end_ = std::max(committed_end_, UsedEnd());
}

void Fat::MarkSectorDirty(std::size_t index) { dirty_.Mark(index); }

std::uint32_t Fat::UsedEnd() const {
  std::size_t end = entries_.size();
  // The range-lock sector holds no data: the file may end before it.
  while (end > 0 && (entries_[end - 1] == kFreeSect || end - 1 == range_lock_)) --end;
  return static_cast<std::uint32_t>(end);
}

}  // namespace morvanite::cfb
