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
#include "platform/own/cfb/entry_table.h"

namespace morvanite::cfb {

class Directory {
 public:
  // entries as loaded, with unreachable ones already unused; parents and owners as the loader
  // found them (kNoStream for the root).
  void Reset(std::vector<Entry> entries, std::vector<std::uint32_t> parents,
             std::vector<std::uint32_t> owners, std::size_t per_sector);

  std::size_t size() const { return m_entries.size(); }
  std::size_t PerSector() const { return m_per_sector; }
  const Entry& Get(std::uint32_t id) const { return m_entries[id]; }
  // The entry, to be changed: its sector is written at the next commit.
  Entry& Edit(std::uint32_t id) {
    m_dirty.Mark(id / m_per_sector);
    return m_entries[id];
  }
  // The entry above id in its storage's tree, or kNoStream at the tree's root.
  std::uint32_t& Parent(std::uint32_t id) { return m_parents[id]; }
  std::uint32_t Parent(std::uint32_t id) const { return m_parents[id]; }
  // The storage id belongs to, or kNoStream for the root.
  std::uint32_t Owner(std::uint32_t id) const { return m_owners[id]; }
  // The child last found or linked in a storage's tree, where the tree's functions look first
  // (tree.cpp), or kNoStream. A hint only: they check that it is still in the tree they walk.
  std::uint32_t Finger() const { return m_finger; }
  void SetFinger(std::uint32_t id) const { m_finger = id; }

  // Takes an unused entry (the directory grows by a sector's worth when none is left).
  std::uint32_t Add(Entry entry, std::uint32_t owner);
  void Remove(std::uint32_t id);
  // Drops the trailing sectors' worth of entries that are all unused (the root's sector stays),
  // so the directory's chain can shrink; the ids of the entries kept do not change.
  void TrimUnused();

  // The sectors holding the directory, managed by the commit.
  Chain& Sectors() { return m_chain; }
  const Chain& Sectors() const { return m_chain; }
  const DirtySet& Dirty() const { return m_dirty; }
  void ClearDirty() { m_dirty.Clear(); }
  // A sector to be written (elsewhere) at the next commit although no entry in it changed.
  void MarkSectorDirty(std::size_t index) { m_dirty.Mark(index); }

 private:
  EntryTable<Entry> m_entries;
  EntryTable<std::uint32_t> m_parents;
  EntryTable<std::uint32_t> m_owners;
  SearchBitmap m_unused;
  DirtySet m_dirty;
  Chain m_chain;
  std::size_t m_per_sector = kV3SectorSize / kEntrySize;
  mutable std::uint32_t m_finger = kNoStream;
};

}  // namespace morvanite::cfb
