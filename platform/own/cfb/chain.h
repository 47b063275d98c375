// Chains of sectors: walking one from a file with every check the format needs, and keeping one
// in memory while it grows, shrinks and moves (over the FAT or the mini FAT alike).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/own/api/errors.h"
#include "platform/own/api/types.h"
#include "platform/own/cfb/bitmap.h"
#include "platform/own/cfb/format.h"

namespace morvanite::cfb {

// Follows the chain from start through table. Every sector must be below limit and not yet set
// in visited (which the walk sets): that rules out loops and chains sharing sectors, and bounds
// the walk by the table. ENDOFCHAIN as start gives an empty chain. STG_E_DOCFILECORRUPT
// otherwise. expected: how many sectors the chain should hold, reserved up front.
HRESULT WalkChain(std::span<const std::uint32_t> table, std::uint32_t start, std::size_t limit,
                  Bitmap* visited, std::vector<std::uint32_t>* chain, std::size_t expected = 0);
// The same checks, keeping only the chain's length: for chains read again only when opened.
HRESULT WalkChain(std::span<const std::uint32_t> table, std::uint32_t start, std::size_t limit,
                  Bitmap* visited, std::size_t* length);

// A chain held in memory, in order. Table is Fat or MiniFat.
class Chain {
 public:
  Chain() = default;
  explicit Chain(std::vector<std::uint32_t> sectors) : sectors_(std::move(sectors)) {}

  std::size_t size() const { return sectors_.size(); }
  bool empty() const { return sectors_.empty(); }
  std::uint32_t operator[](std::size_t i) const { return sectors_[i]; }
  std::uint32_t Start() const { return sectors_.empty() ? kEndOfChain : sectors_.front(); }
  std::span<const std::uint32_t> Sectors() const { return sectors_; }

  // Grows or shrinks the chain to count sectors; new sectors follow the last one where the
  // table allows, and a first one is placed as the table's AllocateStart says. On failure the
  // chain holds what was allocated so far, still well formed.
  template <typename Table>
  HRESULT Resize(Table& table, std::size_t count, std::uint32_t align = 1) {
    if (count < sectors_.size()) {
      for (std::size_t i = count; i < sectors_.size(); ++i) table.Free(sectors_[i]);
      sectors_.resize(count);
      if (count > 0) table.Set(sectors_.back(), kEndOfChain);
      return S_OK;
    }
    // Growth by a quarter rather than doubling: a chain of a large stream is megabytes.
    if (count > sectors_.capacity()) {
      sectors_.reserve(std::max(count, sectors_.capacity() + sectors_.capacity() / 4));
    }
    while (sectors_.size() < count) {
      std::uint32_t sector = 0;
      const HRESULT hr = sectors_.empty()
                             ? table.AllocateStart(align, kEndOfChain, &sector)
                             : table.Allocate(sectors_.back() + 1, kEndOfChain, &sector);
      if (FAILED(hr)) return hr;
      if (!sectors_.empty()) table.Set(sectors_.back(), sector);
      sectors_.push_back(sector);
    }
    return S_OK;
  }

  // Moves sector i to a fresh one, keeping the links; the old one is freed. Returns the new one.
  template <typename Table>
  HRESULT Move(Table& table, std::size_t i, std::uint32_t* moved) {
    const std::uint32_t hint = i > 0 ? sectors_[i - 1] + 1 : sectors_[i];
    const std::uint32_t next = i + 1 < sectors_.size() ? sectors_[i + 1] : kEndOfChain;
    std::uint32_t sector = 0;
    const HRESULT hr = table.Allocate(hint, next, &sector);
    if (FAILED(hr)) return hr;
    if (i > 0) table.Set(sectors_[i - 1], sector);
    table.Free(sectors_[i]);
    sectors_[i] = sector;
    *moved = sector;
    return S_OK;
  }

  template <typename Table>
  void Release(Table& table) {
    for (const std::uint32_t s : sectors_) table.Free(s);
    sectors_.clear();
  }

 private:
  std::vector<std::uint32_t> sectors_;
};

}  // namespace morvanite::cfb
