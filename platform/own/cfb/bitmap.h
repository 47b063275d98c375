// Bit sets over sector and entry numbers: a plain one for the visited marks of a walk, and one
// that finds the next set bit quickly for the allocators.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace morvanite::cfb {

class Bitmap {
 public:
  explicit Bitmap(std::size_t size = 0) : m_words((size + 63) / 64), m_size(size) {}
  std::size_t size() const { return m_size; }
  bool Test(std::size_t i) const { return (m_words[i / 64] >> (i % 64) & 1) != 0; }
  void Set(std::size_t i) { m_words[i / 64] |= std::uint64_t{1} << (i % 64); }
  void Clear(std::size_t i) { m_words[i / 64] &= ~(std::uint64_t{1} << (i % 64)); }
  // Sets bit i and returns whether it was set before: the visited check of a walk.
  bool TestAndSet(std::size_t i) {
    const bool was = Test(i);
    Set(i);
    return was;
  }
  // The first set bit from first on, of count, or SIZE_MAX: a word at a time, as a walk checks a
  // run of sectors for one visited before.
  std::size_t FirstSetIn(std::size_t first, std::size_t count) const {
    for (std::size_t i = first, end = first + count; i < end;) {
      const std::size_t n = std::min<std::size_t>(64 - i % 64, end - i);
      const std::uint64_t bits = m_words[i / 64] >> (i % 64) & Mask(n);
      if (bits != 0) return i + static_cast<std::size_t>(std::countr_zero(bits));
      i += n;
    }
    return SIZE_MAX;
  }
  // Sets bits first to first + count - 1, a word at a time.
  void SetRange(std::size_t first, std::size_t count) {
    for (std::size_t i = first, end = first + count; i < end;) {
      const std::size_t n = std::min<std::size_t>(64 - i % 64, end - i);
      m_words[i / 64] |= Mask(n) << (i % 64);
      i += n;
    }
  }
  // Calls f(i) for every clear bit below end (bits at or past size() count as clear), skipping
  // full words: a loader's bitmap over millions of sectors is nearly all set.
  template <typename F>
  void ForEachClear(std::size_t end, F&& f) const {
    for (std::size_t w = 0; w * 64 < end; ++w) {
      const std::uint64_t bits = w < m_words.size() ? m_words[w] : 0;
      if (bits == ~std::uint64_t{0}) continue;
      for (std::size_t i = w * 64; i < std::min(end, w * 64 + 64); ++i) {
        if (i >= m_size || (bits >> (i % 64) & 1) == 0) f(i);
      }
    }
  }
  // Bits past a shrinking end are cleared, so growing again starts from zeros.
  void Resize(std::size_t size) {
    m_words.resize((size + 63) / 64);
    if (size < m_size && size % 64 != 0) m_words.back() &= (std::uint64_t{1} << (size % 64)) - 1;
    m_size = size;
  }

 private:
  static std::uint64_t Mask(std::size_t n) {
    return n == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << n) - 1;
  }

  std::vector<std::uint64_t> m_words;
  std::size_t m_size;
};

// A bit set with a summary word per 64 words, so the next set bit is found in a few steps even
// in a table of millions of sectors. The words under one summary word (4096 bits) are held only
// once one of them is set: a table read a page at a time holds bits for the pages read, not for
// the whole length its header claims.
class SearchBitmap {
 public:
  static constexpr std::size_t kNone = SIZE_MAX;

  SearchBitmap() = default;
  SearchBitmap(const SearchBitmap& other);
  SearchBitmap& operator=(const SearchBitmap& other);
  SearchBitmap(SearchBitmap&&) noexcept = default;
  SearchBitmap& operator=(SearchBitmap&&) noexcept = default;
  ~SearchBitmap() = default;

  void Resize(std::size_t size);
  std::size_t size() const { return m_size; }
  bool Test(std::size_t i) const { return (Word(i / 64) >> (i % 64) & 1) != 0; }
  void Set(std::size_t i);
  void Clear(std::size_t i);
  // Bits first to first + count - 1, a word at a time: allocators take and give back runs.
  void SetRange(std::size_t first, std::size_t count);
  void ClearRange(std::size_t first, std::size_t count);
  // How many bits from from on, at most max, are set in a row (none at or past size()).
  std::size_t RunFrom(std::size_t from, std::size_t max) const;
  // The first set bit at or after from, or kNone.
  std::size_t FindFrom(std::size_t from) const;
  // The first set bit, or kNone. Amortised: a low-water mark skips the cleared prefix.
  std::size_t FindFirst();

 private:
  static constexpr std::size_t kChunkWords = 64;  // the words under one summary word
  using Chunk = std::array<std::uint64_t, kChunkWords>;

  std::uint64_t Word(std::size_t w) const {
    const Chunk* chunk = m_chunks[w / kChunkWords].get();
    return chunk == nullptr ? 0 : (*chunk)[w % kChunkWords];
  }
  // The word, its chunk made when it had none.
  std::uint64_t& WordToSet(std::size_t w);
  // The word when its chunk is held, else null (nothing to clear).
  std::uint64_t* WordToClear(std::size_t w) {
    Chunk* chunk = m_chunks[w / kChunkWords].get();
    return chunk == nullptr ? nullptr : &(*chunk)[w % kChunkWords];
  }

  std::vector<std::unique_ptr<Chunk>> m_chunks;
  std::vector<std::uint64_t> m_summary;  // bit w % 64 of word w / 64 set when word w is not zero
  std::size_t m_words = 0;
  std::size_t m_size = 0;
  std::size_t m_low = 0;  // no bit below this one is set
};

}  // namespace morvanite::cfb
