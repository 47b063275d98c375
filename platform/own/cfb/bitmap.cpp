#include "platform/own/cfb/bitmap.h"

#include <algorithm>
#include <bit>

namespace morvanite::cfb {

void SearchBitmap::Resize(std::size_t size) {
  // Bits past a shrinking end are cleared first, so the summary stays exact.
  for (std::size_t i = size; i < m_size && i % 64 != 0; ++i) Clear(i);
  m_words.resize((size + 63) / 64);
  m_summary.resize((m_words.size() + 63) / 64);
  if (!m_words.empty() && m_words.size() % 64 != 0) {
    m_summary.back() &= (std::uint64_t{1} << (m_words.size() % 64)) - 1;
  }
  m_size = size;
  m_low = std::min(m_low, size);
}

void SearchBitmap::Set(std::size_t i) {
  m_low = std::min(m_low, i);
  m_words[i / 64] |= std::uint64_t{1} << (i % 64);
  m_summary[i / 4096] |= std::uint64_t{1} << (i / 64 % 64);
}

void SearchBitmap::Clear(std::size_t i) {
  std::uint64_t& word = m_words[i / 64];
  word &= ~(std::uint64_t{1} << (i % 64));
  if (word == 0) m_summary[i / 4096] &= ~(std::uint64_t{1} << (i / 64 % 64));
}

std::size_t SearchBitmap::FindFrom(std::size_t from) const {
  if (from >= m_size) return kNone;
  std::size_t w = from / 64;
  const std::uint64_t first = m_words[w] & (~std::uint64_t{0} << (from % 64));
  if (first != 0) return w * 64 + static_cast<std::size_t>(std::countr_zero(first));
  ++w;
  std::size_t s = w / 64;
  if (s >= m_summary.size()) return kNone;
  std::uint64_t bits = w % 64 == 0 ? m_summary[s] : m_summary[s] & (~std::uint64_t{0} << (w % 64));
  while (bits == 0) {
    if (++s >= m_summary.size()) return kNone;
    bits = m_summary[s];
  }
  w = s * 64 + static_cast<std::size_t>(std::countr_zero(bits));
  return w * 64 + static_cast<std::size_t>(std::countr_zero(m_words[w]));
}

std::size_t SearchBitmap::FindFirst() {
  const std::size_t found = FindFrom(m_low);
  m_low = found == kNone ? m_size : found;
  return found;
}

}  // namespace morvanite::cfb
