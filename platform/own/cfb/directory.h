// The directory in memory: its entries, where each sits in its storage's tree, and which of its
// sectors changed since the last commit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/own/api/types.h"
#include "platform/own/cfb/bitmap.h"
#include "platform/own/cfb/chain.h"
#include "platform/own/cfb/dirty_set.h"
#include "platform/own/cfb/entry.h"

namespace morvanite::cfb {

class Directory {
 public:
  // entries as loaded, with unreachable ones already unused; parents and owners as the loader
  // found them (kNoStream for the root).
  void Reset(std::vector<Entry> entries, std::vector<std::uint32_t> parents,
             std::vector<std::uint32_t> owners, std::size_t per_sector);

  std::size_t size() const { return entries_.size(); }
  std::size_t PerSector() const { return per_sector_; }
  const Entry& Get(std::uint32_t id) const { return entries_[id]; }
  // The entry, to be changed: its sector is written at the next commit.
  Entry& Edit(std::uint32_t id) {
    dirty_.Mark(id / per_sector_);
    return entries_[id];
  }
  // The entry above id in its storage's tree, or kNoStream at the tree's root.
  std::uint32_t& Parent(std::uint32_t id) { return parents_[id]; }
  // The storage id belongs to, or kNoStream for the root.
  std::uint32_t Owner(std::uint32_t id) const { return owners_[id]; }

  // Takes an unused entry (the directory grows by a sector's worth when none is left).
  std::uint32_t Add(Entry entry, std::uint32_t owner);
  void Remove(std::uint32_t id);
  // Drops the trailing sectors' worth of entries that are all unused (the root's sector stays),
  // so the directory's chain can shrink; the ids of the entries kept do not change.
  void TrimUnused();

  // The sectors holding the directory, managed by the commit.
  Chain& Sectors() { return chain_; }
  const Chain& Sectors() const { return chain_; }
  const DirtySet& Dirty() const { return dirty_; }
  void ClearDirty() { dirty_.Clear(); }
  void MarkAllDirty();
  // A sector to be written (elsewhere) at the next commit although no entry in it changed.
  void MarkSectorDirty(std::size_t index) { dirty_.Mark(index); }

 private:
  std::vector<Entry> entries_;
  std::vector<std::uint32_t> parents_;
  std::vector<std::uint32_t> owners_;
  SearchBitmap unused_;
  DirtySet dirty_;
  Chain chain_;
  std::size_t per_sector_ = 4;
};

}  // namespace morvanite::cfb
