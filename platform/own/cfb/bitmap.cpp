#include "platform/own/cfb/bitmap.h"

#include <algorithm>
#include <bit>

namespace morvanite::cfb {

void SearchBitmap::Resize(std::size_t size) {
  // Bits past a shrinking end are cleared first, so the summary stays exact.
  for (std::size_t i = size; i < size_ && i % 64 != 0; ++i) Clear(i);
  words_.resize((size + 63) / 64);
  summary_.resize((words_.size() + 63) / 64);
  if (!words_.empty() && words_.size() % 64 != 0) {
    summary_.back() &= (std::uint64_t{1} << (words_.size() % 64)) - 1;
  }
  size_ = size;
  low_ = std::min(low_, size);
}

void SearchBitmap::Set(std::size_t i) {
  low_ = std::min(low_, i);
  words_[i / 64] |= std::uint64_t{1} << (i % 64);
  summary_[i / 4096] |= std::uint64_t{1} << (i / 64 % 64);
}

void SearchBitmap::Clear(std::size_t i) {
  std::uint64_t& word = words_[i / 64];
  word &= ~(std::uint64_t{1} << (i % 64));
  if (word == 0) summary_[i / 4096] &= ~(std::uint64_t{1} << (i / 64 % 64));
}

std::size_t SearchBitmap::FindFrom(std::size_t from) const {
  if (from >= size_) return kNone;
  std::size_t w = from / 64;
  const std::uint64_t first = words_[w] & (~std::uint64_t{0} << (from % 64));
  if (first != 0) return w * 64 + static_cast<std::size_t>(std::countr_zero(first));
  ++w;
  std::size_t s = w / 64;
  if (s >= summary_.size()) return kNone;
  std::uint64_t bits = w % 64 == 0 ? summary_[s] : summary_[s] & (~std::uint64_t{0} << (w % 64));
  while (bits == 0) {
    if (++s >= summary_.size()) return kNone;
    bits = summary_[s];
  }
  w = s * 64 + static_cast<std::size_t>(std::countr_zero(bits));
  return w * 64 + static_cast<std::size_t>(std::countr_zero(words_[w]));
}

std::size_t SearchBitmap::FindFirst() {
  const std::size_t found = FindFrom(low_);
  low_ = found == kNone ? size_ : found;
  return found;
}

}  // namespace morvanite::cfb
