/*
 * Keeps the directory's records, their parents and their owners in parallel tables indexed by
 * entry id, beside a bitmap of unused ids. Add and TrimUnused resize all four together, so one id
 * fits them all. Add and Remove change records through Edit, which marks the sector for the next
 * commit.
 */
#include "platform/own/cfb/directory.h"

namespace morvanite::cfb {

void Directory::Reset(std::vector<Entry> entries, std::vector<std::uint32_t> parents,
                      std::vector<std::uint32_t> owners, std::size_t per_sector) {
  m_entries.Reset(std::move(entries));
  m_parents.Reset(std::move(parents));
  m_owners.Reset(std::move(owners));
  m_per_sector = per_sector;
  m_finger = kNoStream;
  m_unused.Resize(0);
  m_unused.Resize(m_entries.size());
  for (std::size_t i = 0; i < m_entries.size(); ++i) {
    if (m_entries[i].type == EntryType::kUnused) m_unused.Set(i);
  }
  m_dirty.Clear();
}

std::uint32_t Directory::Add(Entry entry, std::uint32_t owner) {
  std::size_t id = m_unused.FindFirst();
  if (id == SearchBitmap::kNone) {
    id = m_entries.size();
    const std::size_t grown = id + m_per_sector;
    m_entries.Resize(grown, Entry{});
    m_parents.Resize(grown, kNoStream);
    m_owners.Resize(grown, kNoStream);
    m_unused.Resize(grown);
    // The whole new sector must be written, so it is marked even though only its first slot is
    // taken now.
    for (std::size_t i = id; i < grown; ++i) {
      m_unused.Set(i);
      m_dirty.Mark(i / m_per_sector);
    }
  }
  m_unused.Clear(id);
  const auto slot = static_cast<std::uint32_t>(id);
  Edit(slot) = entry;
  m_parents[id] = kNoStream;
  m_owners[id] = owner;
  return slot;
}

void Directory::Remove(std::uint32_t id) {
  // Add may hand this id out again, so the hint must not keep naming it.
  if (m_finger == id) m_finger = kNoStream;
  Edit(id) = Entry{};
  m_parents[id] = kNoStream;
  m_owners[id] = kNoStream;
  m_unused.Set(id);
}

void Directory::TrimUnused() {
  const auto unused_from = [&](std::size_t start, std::size_t end) {
    for (std::size_t i = start; i < end; ++i) {
      if (m_entries[i].type != EntryType::kUnused) return false;
    }
    return true;
  };
  std::size_t end = m_entries.size();
  while (end > m_per_sector) {
    // Start of the last, perhaps partial, sector: with 4 per sector, end 10 gives 8, then end 8
    // gives 4, where the loop stops.
    const std::size_t start = (end - 1) / m_per_sector * m_per_sector;
    if (!unused_from(start, end)) break;
    end = start;
  }
  if (end == m_entries.size()) return;
  m_entries.Resize(end, Entry{});
  m_parents.Resize(end, kNoStream);
  m_owners.Resize(end, kNoStream);
  m_unused.Resize(end);
}

}  // namespace morvanite::cfb
