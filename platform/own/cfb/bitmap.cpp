/*
 * Keeps a sparse bit set at three levels: bits in words, words in chunks made on first use, and a
 * summary bit for each word that is not zero. The setting methods raise summary bits and the
 * clearing ones drop them once a word becomes zero, so searches can trust the summary without
 * reading the words. Setting also lowers m_low, which FindFirst alone raises. Indexes are not
 * checked, so Resize must have made room before a bit is set or cleared.
 */
#include "platform/own/cfb/bitmap.h"

#include <algorithm>
#include <bit>

namespace morvanite::cfb {

SearchBitmap::SearchBitmap(const SearchBitmap& other)
    : m_summary(other.m_summary), m_words(other.m_words), m_size(other.m_size), m_low(other.m_low) {
  m_chunks.reserve(other.m_chunks.size());
  for (const auto& chunk : other.m_chunks) {
    m_chunks.push_back(chunk == nullptr ? nullptr : std::make_unique<Chunk>(*chunk));
  }
}

// Copies into a temporary and then moves it in, so a failed allocation leaves this set unchanged.
SearchBitmap& SearchBitmap::operator=(const SearchBitmap& other) {
  if (this != &other) *this = SearchBitmap(other);
  return *this;
}

void SearchBitmap::Resize(std::size_t size) {
  // Bits past a shrinking end are cleared first, so the summary stays exact.
  for (std::size_t i = size; i < m_size && i % 64 != 0; ++i) Clear(i);
  m_words = (size + 63) / 64;
  m_chunks.resize((m_words + kChunkWords - 1) / kChunkWords);
  // The last chunk may keep words past the new end; they are zeroed so that growing again starts
  // from clear bits.
  if (m_words % kChunkWords != 0 && m_chunks.back() != nullptr) {
    std::fill(m_chunks.back()->begin() + static_cast<std::ptrdiff_t>(m_words % kChunkWords),
              m_chunks.back()->end(), 0);
  }
  m_summary.resize(m_chunks.size());
  if (m_words % 64 != 0) m_summary.back() &= (std::uint64_t{1} << (m_words % 64)) - 1;
  m_size = size;
  m_low = std::min(m_low, size);
}

// A chunk made here stays held when its bits are cleared; Resize drops it once it lies past the
// end.
std::uint64_t& SearchBitmap::WordToSet(std::size_t w) {
  std::unique_ptr<Chunk>& chunk = m_chunks[w / kChunkWords];
  if (chunk == nullptr) chunk = std::make_unique<Chunk>(Chunk{});
  return (*chunk)[w % kChunkWords];
}

void SearchBitmap::Set(std::size_t i) {
  m_low = std::min(m_low, i);
  WordToSet(i / 64) |= std::uint64_t{1} << (i % 64);
  m_summary[i / 4096] |= std::uint64_t{1} << (i / 64 % 64);
}

void SearchBitmap::Clear(std::size_t i) {
  std::uint64_t* word = WordToClear(i / 64);
  if (word == nullptr) return;
  *word &= ~(std::uint64_t{1} << (i % 64));
  if (*word == 0) m_summary[i / 4096] &= ~(std::uint64_t{1} << (i / 64 % 64));
}

namespace {

// Bits lo to lo + n - 1 of a word, n from 1 to 64.
std::uint64_t Bits(std::size_t lo, std::size_t n) {
  // A shift by 64 is undefined, so a full word is a case of its own, with lo then 0.
  return (n == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << n) - 1) << lo;
}

}  // namespace

void SearchBitmap::SetRange(std::size_t first, std::size_t count) {
  if (count == 0) return;
  m_low = std::min(m_low, first);
  // Each step ends at a word boundary or the range's end: first 60 and count 10 give 4 bits of
  // word 0, then 6 of word 1.
  for (std::size_t i = first, end = first + count; i < end;) {
    const std::size_t n = std::min<std::size_t>(64 - i % 64, end - i);
    WordToSet(i / 64) |= Bits(i % 64, n);
    m_summary[i / 4096] |= std::uint64_t{1} << (i / 64 % 64);
    i += n;
  }
}

void SearchBitmap::ClearRange(std::size_t first, std::size_t count) {
  for (std::size_t i = first, end = first + count; i < end;) {
    const std::size_t n = std::min<std::size_t>(64 - i % 64, end - i);
    if (std::uint64_t* word = WordToClear(i / 64); word != nullptr) {
      *word &= ~Bits(i % 64, n);
      if (*word == 0) m_summary[i / 4096] &= ~(std::uint64_t{1} << (i / 64 % 64));
    }
    i += n;
  }
}

std::size_t SearchBitmap::RunFrom(std::size_t from, std::size_t max) const {
  // Limits max before adding, so a max of SIZE_MAX cannot overflow.
  const std::size_t end = from >= m_size ? from : from + std::min(max, m_size - from);
  std::size_t i = from;
  while (i < end) {
    const std::size_t n = std::min<std::size_t>(64 - i % 64, end - i);
    const auto ones = static_cast<std::size_t>(std::countr_one(Word(i / 64) >> (i % 64)));
    if (ones < n) return i + ones - from;
    i += n;
  }
  return i - from;
}

std::size_t SearchBitmap::FindFrom(std::size_t from) const {
  if (from >= m_size) return kNone;
  std::size_t w = from / 64;
  const std::uint64_t first = Word(w) & (~std::uint64_t{0} << (from % 64));
  if (first != 0) return w * 64 + static_cast<std::size_t>(std::countr_zero(first));
  ++w;
  std::size_t s = w / 64;
  if (s >= m_summary.size()) return kNone;
  // Keeps only words from w on. With bit 5000 alone set, a search from 0 finds summary word 1, bit
  // 14, so word 78, whose bit 8 gives 78 * 64 + 8 = 5000.
  std::uint64_t bits = w % 64 == 0 ? m_summary[s] : m_summary[s] & (~std::uint64_t{0} << (w % 64));
  while (bits == 0) {
    if (++s >= m_summary.size()) return kNone;
    bits = m_summary[s];
  }
  w = s * 64 + static_cast<std::size_t>(std::countr_zero(bits));
  return w * 64 + static_cast<std::size_t>(std::countr_zero(Word(w)));
}

std::size_t SearchBitmap::FindFirst() {
  const std::size_t found = FindFrom(m_low);
  // With nothing found the mark goes to the end, so repeated searches return at once until a bit
  // is set.
  m_low = found == kNone ? m_size : found;
  return found;
}

}  // namespace morvanite::cfb
