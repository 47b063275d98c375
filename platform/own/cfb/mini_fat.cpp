#include "platform/own/cfb/mini_fat.h"

#include "platform/own/api/errors.h"
#include "platform/own/cfb/format.h"

namespace morvanite::cfb {

void MiniFat::Reset(std::vector<std::uint32_t> entries, std::size_t per_sector) {
  entries_ = std::move(entries);
  per_sector_ = per_sector;
  free_.Resize(0);
  free_.Resize(entries_.size());
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    if (entries_[i] == kFreeSect) free_.Set(i);
  }
  dirty_.Clear();
}

void MiniFat::Grow(std::size_t size) {
  const std::size_t old = entries_.size();
  entries_.resize(size, kFreeSect);
  free_.Resize(size);
  for (std::size_t i = old; i < size; ++i) free_.Set(i);
}

void MiniFat::Set(std::uint32_t sector, std::uint32_t value) {
  if (sector >= entries_.size()) Grow((sector / per_sector_ + 1) * per_sector_);
  entries_[sector] = value;
  if (value == kFreeSect) {
    free_.Set(sector);
  } else {
    free_.Clear(sector);
  }
  dirty_.Mark(sector / per_sector_);
}

HRESULT MiniFat::Allocate(std::uint32_t hint, std::uint32_t value, std::uint32_t* sector) {
  std::size_t found = hint < free_.size() && free_.Test(hint) ? hint : free_.FindFirst();
  if (found == SearchBitmap::kNone) {
    found = entries_.size();
    if (found >= kMaxRegSect) return STG_E_DOCFILETOOLARGE;
  }
  Set(static_cast<std::uint32_t>(found), value);
  *sector = static_cast<std::uint32_t>(found);
  return S_OK;
}

void MiniFat::Free(std::uint32_t sector) {
  if (sector < entries_.size()) Set(sector, kFreeSect);
}

std::uint32_t MiniFat::UsedEnd() const {
  std::size_t end = entries_.size();
  while (end > 0 && entries_[end - 1] == kFreeSect) --end;
  return static_cast<std::uint32_t>(end);
}

}  // namespace morvanite::cfb
