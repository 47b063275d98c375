// The sectors of one table (FAT, mini FAT, directory, DIFAT) changed since the last commit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace morvanite::cfb {

class DirtySet {
 public:
  void Mark(std::size_t index) {
    if (index >= marks_.size()) marks_.resize(index + 1, false);
    if (!marks_[index]) {
      marks_[index] = true;
      list_.push_back(static_cast<std::uint32_t>(index));
    }
  }
  bool Test(std::size_t index) const { return index < marks_.size() && marks_[index]; }
  // In the order marked; marking while walking it by index is allowed.
  const std::vector<std::uint32_t>& List() const { return list_; }
  bool Empty() const { return list_.empty(); }
  void Clear() {
    for (const std::uint32_t i : list_) marks_[i] = false;
    list_.clear();
  }

 private:
  std::vector<bool> marks_;
  std::vector<std::uint32_t> list_;
};

}  // namespace morvanite::cfb
