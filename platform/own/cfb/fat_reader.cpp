#include "platform/own/cfb/fat_reader.h"

#include <algorithm>

#include "platform/own/cfb/format.h"

namespace morvanite::cfb {

HRESULT FatReader::BlockOf(std::uint32_t sector, Block* block) {
  const std::size_t k = sector / per_;
  if (slot_[k] == kUnread) {
    if (HRESULT hr = ReadAhead(k); FAILED(hr)) return hr;
  }
  const std::size_t at = std::size_t{slot_[k]} * per_;
  *block = Block{std::span<const std::uint32_t>(entries_).subspan(at, per_), k * per_, &marks_, at};
  return S_OK;
}

HRESULT FatReader::Finish(std::vector<std::uint32_t>* table, Bitmap* used) {
  // Read in the table's order (as the walks of a file written in order read it), the store
  // already is the table's start, and its marks those of the sectors.
  std::size_t in_order = 0;
  while (in_order < slot_.size() && slot_[in_order] == in_order) ++in_order;
  if (in_order * per_ == entries_.size()) {
    *table = std::move(entries_);
    *used = std::move(marks_);
    table->resize(sectors_.size() * per_);
    used->Resize(bound_);
    for (const std::uint32_t s : reserved_) used->Set(s);
    return read_(sectors_.subspan(in_order), std::span(*table).subspan(in_order * per_));
  }
  table->resize(sectors_.size() * per_);
  *used = Bitmap(bound_);
  for (std::size_t k = 0; k < sectors_.size();) {
    std::size_t n = 0;
    while (k + n < sectors_.size() && slot_[k + n] == kUnread) ++n;
    if (n > 0) {
      const auto out = std::span(*table).subspan(k * per_, n * per_);
      if (HRESULT hr = read_(sectors_.subspan(k, n), out); FAILED(hr)) return hr;
      k += n;
      continue;
    }
    const std::size_t at = std::size_t{slot_[k]} * per_;
    std::copy_n(entries_.begin() + static_cast<std::ptrdiff_t>(at), per_,
                table->begin() + static_cast<std::ptrdiff_t>(k * per_));
    for (std::size_t i = 0; i < per_ && k * per_ + i < bound_; ++i) {
      if (marks_.Test(at + i)) used->Set(k * per_ + i);
    }
    ++k;
  }
  for (const std::uint32_t s : reserved_) used->Set(s);
  entries_ = {};
  marks_ = Bitmap();
  return S_OK;
}

HRESULT FatReader::ReadAhead(std::size_t k) {
  const std::size_t most = std::max<std::size_t>(1, kReadAhead / (per_ * 4));
  std::size_t n = 1;
  while (n < most && k + n < sectors_.size() && slot_[k + n] == kUnread &&
         sectors_[k + n] == sectors_[k] + n) {
    ++n;
  }
  // The store grows with what is read; doubling keeps it within twice that, and never past
  // the whole table, which it becomes when read in order.
  const std::size_t at = entries_.size();
  if (entries_.capacity() < at + n * per_) {
    entries_.reserve(
        std::min(sectors_.size() * per_, std::max(at + n * per_, 2 * entries_.capacity())));
  }
  entries_.resize(at + n * per_);
  marks_.Resize(at + n * per_);
  if (HRESULT hr = read_(sectors_.subspan(k, n), std::span(entries_).subspan(at, n * per_));
      FAILED(hr)) {
    entries_.resize(at);
    marks_.Resize(at);
    return hr;
  }
  for (std::size_t i = 0; i < n; ++i) slot_[k + i] = static_cast<std::uint32_t>(at / per_ + i);
  return S_OK;
}

std::uint32_t FatReader::Reserved(std::uint32_t first, std::size_t count) const {
  const auto it = std::lower_bound(reserved_.begin(), reserved_.end(), first);
  return it != reserved_.end() && *it - first < count ? *it : kNoStream;
}

const char* FatReader::Holder(std::uint32_t sector) const {
  return std::find(difat_.begin(), difat_.end(), sector) != difat_.end() ? "the DIFAT" : "the FAT";
}
}  // namespace morvanite::cfb
