// One value per directory entry, in a table that grows without moving what it holds: what the
// loader gives stays in its one block, and growth adds blocks of a fixed size. A growing
// directory of a million entries is then never copied, nor its pages touched again, and its
// slack is at most one block.
#pragma once

#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

namespace morvanite::cfb {

template <typename T>
class EntryTable {
 public:
  void Reset(std::vector<T> base) {
    m_base = std::move(base);
    m_blocks.clear();
    m_size = m_base.size();
  }

  std::size_t size() const { return m_size; }
  T& operator[](std::size_t i) { return i < m_base.size() ? m_base[i] : *InBlocks(i); }
  const T& operator[](std::size_t i) const { return i < m_base.size() ? m_base[i] : *InBlocks(i); }

  // Grows with copies of value, or shrinks.
  void Resize(std::size_t size, const T& value) {
    if (size < m_base.size()) {
      m_base.resize(size);
      m_blocks.clear();
    } else {
      const std::size_t blocks = (size - m_base.size() + kBlock - 1) / kBlock;
      if (m_blocks.size() > blocks) m_blocks.resize(blocks);
      while (m_blocks.size() < blocks) m_blocks.push_back(std::make_unique<T[]>(kBlock));
    }
    for (std::size_t i = m_size; i < size; ++i) (*this)[i] = value;
    m_size = size;
  }

 private:
  static constexpr std::size_t kBlock = 4096;

  T* InBlocks(std::size_t i) const {
    const std::size_t at = i - m_base.size();
    return m_blocks[at / kBlock].get() + at % kBlock;
  }

  std::vector<T> m_base;
  std::vector<std::unique_ptr<T[]>> m_blocks;
  std::size_t m_size = 0;
};

}  // namespace morvanite::cfb
