// The sectors of one table (FAT, mini FAT, directory, DIFAT) changed since the last commit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace morvanite::cfb {

class DirtySet {
 public:
  void Mark(std::size_t index) {
    if (index >= m_marks.size()) m_marks.resize(index + 1, false);
    if (!m_marks[index]) {
      m_marks[index] = true;
      m_list.push_back(static_cast<std::uint32_t>(index));
    }
  }
  // In the order marked; marking while walking it by index is allowed.
  const std::vector<std::uint32_t>& List() const { return m_list; }
  void Clear() {
    for (const std::uint32_t i : m_list) m_marks[i] = false;
    m_list.clear();
  }

 private:
  std::vector<bool> m_marks;
  std::vector<std::uint32_t> m_list;
};

}  // namespace morvanite::cfb
