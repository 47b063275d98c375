// Chains of sectors: walking one from a file with every check the format needs, and keeping one
// in memory while it grows, shrinks and moves (over the FAT or the mini FAT alike).
#pragma once

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/own/api/errors.h"
#include "platform/own/api/types.h"
#include "platform/own/cfb/bitmap.h"
#include "platform/own/cfb/format.h"

namespace morvanite::cfb {

// A table as walks read it, in blocks of entries, each sector with a visited mark the walk sets:
// a FAT is read a sector at a time as walks first need its entries, so what a damaged file
// claims is never read or held ahead of the damage; a mini FAT is held whole, one block.
class WalkTable {
 public:
  struct Block {
    std::span<const std::uint32_t> entries;  // the entries of sectors first, first + 1, ...
    std::size_t first = 0;
    Bitmap* marks = nullptr;  // the visited mark of sector first + i is bit at + i
    std::size_t at = 0;
  };
  // One past the last sector a chain may hold.
  virtual std::size_t Bound() const = 0;
  // The block holding sector, which is below Bound(); an I/O error when reading it fails.
  virtual HRESULT BlockOf(std::uint32_t sector, Block* block) = 0;
  // The first of count sectors from first on that holds the table itself (no chain may hold
  // it), or kNoStream.
  virtual std::uint32_t Reserved(std::uint32_t first, std::size_t count) const = 0;
  // What a sector Reserved gave holds, for a reason ("the FAT").
  virtual const char* Holder(std::uint32_t sector) const = 0;

 protected:
  WalkTable() = default;
  WalkTable(const WalkTable&) = default;
  WalkTable& operator=(const WalkTable&) = default;
  ~WalkTable() = default;
};

// A table held whole, its marks in one bitmap (bit i for sector i).
class WholeTable final : public WalkTable {
 public:
  WholeTable(std::span<const std::uint32_t> entries, std::size_t bound, Bitmap* marks)
      : m_entries(entries),
        m_bound(std::min({bound, entries.size(), marks->size()})),
        m_marks(marks) {}
  std::size_t Bound() const override { return m_bound; }
  HRESULT BlockOf(std::uint32_t, Block* block) override {
    *block = Block{m_entries, 0, m_marks, 0};
    return S_OK;
  }
  std::uint32_t Reserved(std::uint32_t, std::size_t) const override { return kNoStream; }
  const char* Holder(std::uint32_t) const override { return "nothing"; }

 private:
  std::span<const std::uint32_t> m_entries;
  std::size_t m_bound;
  Bitmap* m_marks;
};

// Where and why a walk stopped short of a sound chain.
struct WalkFault {
  enum class Kind {
    kPastBound,   // a sector number at or past the table's bound
    kNotASector,  // a special value (FREESECT, FATSECT, ...) where the next sector belongs
    kLoop,        // a sector this chain already holds
    kShared,      // a sector an earlier walk of this table reached
    kReserved,    // a sector holding the table itself
  };
  Kind kind = Kind::kPastBound;
  std::uint32_t from = kNoStream;  // the sector whose entry led there, kNoStream at the start
  std::uint32_t to = 0;            // the sector (or value) it led to
};

// Where a walk that stopped at the sectors needed left the chain: its last sector walked and
// that sector's link, ENDOFCHAIN when the chain ends there (or kNoStream and ENDOFCHAIN for an
// empty walk). A link elsewhere is the file's chain running on past what its size needs.
struct WalkEnd {
  std::uint32_t last = kNoStream;
  std::uint32_t next = kEndOfChain;
};

// Follows the chain from start, marking every sector visited: a sector seen before (a loop, or
// a chain sharing sectors with another) stops the walk, so it costs time linear in the table.
// ENDOFCHAIN as start gives an empty chain; a chain of exactly free_end sectors may also end in
// FREESECT, as some writers end a table's chain. The walk stops after need sectors, the part of
// the chain a size needs: what the link after them says is not checked (end tells it). So a
// chain that runs on into another chain, or into anything, past its size reads as its size
// says. STG_E_DOCFILECORRUPT with fault filled, or the table's I/O error. Nothing is reserved
// by what a header or an entry claims: the list grows with the sectors walked, each of which had
// its entry read.
HRESULT WalkChain(WalkTable& table, std::uint32_t start, std::vector<std::uint32_t>* chain,
                  WalkFault* fault, std::size_t free_end = SIZE_MAX, std::size_t need = SIZE_MAX,
                  WalkEnd* end = nullptr);
// The same checks, keeping only the chain's length: for chains read again only when opened.
HRESULT WalkChain(WalkTable& table, std::uint32_t start, std::size_t* length, WalkFault* fault,
                  std::size_t need = SIZE_MAX, WalkEnd* end = nullptr);

// A chain held in memory, in order. Table is Fat or MiniFat. A chain of adjacent sectors (what
// large streams written in order are) is held as its first sector and length, with no list:
// a 1 GiB stream would need 8 MiB of one. It turns into a list once it stops being one run.
class Chain {
 public:
  Chain() = default;
  explicit Chain(std::vector<std::uint32_t> sectors) {
    for (const std::uint32_t s : sectors) {
      if (!Extends(s)) {
        m_list = std::move(sectors);
        m_run = 0;
        return;
      }
      Append(s);
    }
  }

  std::size_t size() const { return m_run > 0 ? m_run : m_list.size(); }
  bool empty() const { return size() == 0; }
  std::uint32_t operator[](std::size_t i) const {
    return m_run > 0 ? m_first + static_cast<std::uint32_t>(i) : m_list[i];
  }
  std::uint32_t Start() const { return empty() ? kEndOfChain : (*this)[0]; }
  std::uint32_t Back() const { return (*this)[size() - 1]; }
  // How many sectors from i on, at most max, follow each other in the file.
  std::size_t RunFrom(std::size_t i, std::size_t max) const {
    const std::size_t n = std::min(max, size() - i);
    if (m_run > 0) return n;
    std::size_t k = 1;
    while (k < n && m_list[i + k] == m_list[i] + k) ++k;
    return k;
  }

  // Adds a sector at the end (the table is not touched). hint: the length the chain is
  // expected to reach, reserved when it turns into a list.
  void Append(std::uint32_t sector, std::size_t hint = 0) {
    if (Extends(sector)) {
      if (m_run++ == 0) m_first = sector;
      return;
    }
    if (m_run > 0) ToList();
    if (m_list.size() == m_list.capacity()) {
      // Growth by a quarter rather than doubling: a list of a large stream is megabytes.
      m_list.reserve(
          std::max({hint, m_list.size() + 1, m_list.capacity() + m_list.capacity() / 4}));
    }
    m_list.push_back(sector);
  }

  // Adds count sectors from first on.
  void AppendRun(std::uint32_t first, std::size_t count, std::size_t hint = 0) {
    if (count > 0 && Extends(first)) {
      if (m_run == 0) m_first = first;
      m_run += count;
      return;
    }
    for (std::size_t i = 0; i < count; ++i) Append(first + static_cast<std::uint32_t>(i), hint);
  }

  // Grows or shrinks the chain to count sectors; new sectors follow the last one where the
  // table allows, and a first one is placed as the table's AllocateStart says. On failure the
  // chain holds what was allocated so far, still well formed. Either way the table links the
  // changed end as the chain holds it (asserted).
  template <typename Table>
  HRESULT Resize(Table& table, std::size_t count, std::uint32_t align = 1) {
    const std::size_t old = size();
    if (count < old) {
      for (std::size_t i = count; i < old; ++i) table.Free((*this)[i]);
      if (m_run > 0) {
        m_run = count;
      } else {
        m_list.resize(count);
      }
      if (count > 0) table.Set(Back(), kEndOfChain);
      assert(Linked(table, count > 0 ? count - 1 : 0, count) && "the table links the chain held");
      return S_OK;
    }
    HRESULT hr = S_OK;
    while (size() < count) {
      std::uint32_t sector = 0;
      std::size_t taken = 1;
      hr = empty() ? table.AllocateStart(align, kEndOfChain, &sector)
                   : TakeAfter(table, count - size(), &sector, &taken);
      if (FAILED(hr)) break;
      if (!empty()) table.Set(Back(), sector);
      AppendRun(sector, taken, count);
    }
    assert(Linked(table, old > 0 ? old - 1 : 0, size()) && "the table links the chain held");
    return hr;
  }

  // Moves sector i to a fresh one, keeping the links; the old one is freed. Returns the new one.
  template <typename Table>
  HRESULT Move(Table& table, std::size_t i, std::uint32_t* moved) {
    const std::uint32_t hint = i > 0 ? (*this)[i - 1] + 1 : (*this)[i];
    const std::uint32_t next = i + 1 < size() ? (*this)[i + 1] : kEndOfChain;
    std::uint32_t sector = 0;
    const HRESULT hr = table.Allocate(hint, next, &sector);
    if (FAILED(hr)) return hr;
    if (i > 0) table.Set((*this)[i - 1], sector);
    table.Free((*this)[i]);
    if (m_run > 0) ToList();
    m_list[i] = sector;
    *moved = sector;
    assert(Linked(table, i > 0 ? i - 1 : i, std::min(i + 2, size())) &&
           "the table links the chain held");
    return S_OK;
  }

  template <typename Table>
  void Release(Table& table) {
    for (std::size_t i = 0; i < size(); ++i) table.Free((*this)[i]);
    m_run = 0;
    m_list.clear();
  }

 private:
  // Up to count sectors in a row for after the last one, linked to ENDOFCHAIN: in one step
  // from a table that hands out runs (the FAT, for large streams), else one sector.
  template <typename Table>
  HRESULT TakeAfter(Table& table, std::size_t count, std::uint32_t* first, std::size_t* taken) {
    if constexpr (requires { table.AllocateRun(Back() + 1, count, first, taken); }) {
      return table.AllocateRun(Back() + 1, count, first, taken);
    } else {
      *taken = 1;
      return table.Allocate(Back() + 1, kEndOfChain, first);
    }
  }
  // Whether sector keeps the chain one run.
  bool Extends(std::uint32_t sector) const {
    return m_list.empty() && (m_run == 0 || sector == m_first + m_run);
  }
  void ToList() {
    m_list.reserve(m_run + 1);
    for (std::size_t i = 0; i < m_run; ++i)
      m_list.push_back(m_first + static_cast<std::uint32_t>(i));
    m_run = 0;
  }
  // Whether the table links sectors from to end - 1 of the chain as it holds them, its last one
  // to ENDOFCHAIN: the chain in memory is the one in the file's table. Checked over the part a
  // change touched, so the check costs what the change does.
  template <typename Table>
  bool Linked(const Table& table, std::size_t from, std::size_t end) const {
    for (std::size_t i = from; i < end; ++i) {
      const std::uint32_t next = i + 1 < size() ? (*this)[i + 1] : kEndOfChain;
      if (table.Next((*this)[i]) != next) return false;
    }
    return true;
  }

  std::uint32_t m_first = 0;
  std::size_t m_run = 0;  // when not zero, the chain is m_first, m_first + 1, ...; m_list is empty
  std::vector<std::uint32_t> m_list;
};

}  // namespace morvanite::cfb
