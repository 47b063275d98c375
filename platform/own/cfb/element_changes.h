// Which elements of an engine changed since a mark, so that a copy between two engines that held
// the same at their marks moves only what changed (objects/transacted_copy.h). Nothing is kept
// before the first mark; from then on one entry per element that changed and per storage above
// one: memory per changed element, not per element of the file.
#pragma once

#include <cstdint>
#include <unordered_map>

namespace morvanite::cfb {

class ElementChanges {
 public:
  // A new mark; a change counts for a mark when its stamp is at or past it. Marks of several
  // holders live side by side.
  std::uint64_t Mark() {
    m_recording = true;
    return ++m_epoch;
  }
  bool Recording() const { return m_recording; }

  // Element id changed itself, and took its place (was created or renamed) if placed;
  // owner_of(id) gives the storage holding id, kNoStream above the root. Every storage above it
  // is stamped as holding a change. The rule the walk stops by: a storage stamped in this epoch
  // has every storage above it stamped too.
  template <typename OwnerOf>
  void Note(std::uint32_t id, bool placed, std::uint32_t no_owner, OwnerOf owner_of) {
    Stamps& stamps = m_stamps[id];
    stamps.itself = stamps.within = m_epoch;
    if (placed) stamps.placed = m_epoch;
    for (std::uint32_t at = owner_of(id); at != no_owner; at = owner_of(at)) {
      std::uint64_t& within = m_stamps[at].within;
      if (within == m_epoch) break;
      within = m_epoch;
    }
  }
  // The ids may name other elements now (the tables were read again): everything counts as
  // changed for every mark taken so far.
  void Forget() {
    m_everything_until = m_epoch;
    m_stamps.clear();
  }

  bool Itself(std::uint32_t id, std::uint64_t mark) const {
    return mark <= m_everything_until || Stamp(id).itself >= mark;
  }
  bool Within(std::uint32_t id, std::uint64_t mark) const {
    return mark <= m_everything_until || Stamp(id).within >= mark;
  }
  bool Placed(std::uint32_t id, std::uint64_t mark) const {
    return mark <= m_everything_until || Stamp(id).placed >= mark;
  }

 private:
  struct Stamps {
    std::uint64_t itself = 0;  // the element's own last change
    std::uint64_t within = 0;  // its own or one below it, whichever came last
    std::uint64_t placed = 0;  // its creation or last rename
  };

  Stamps Stamp(std::uint32_t id) const {
    const auto found = m_stamps.find(id);
    return found == m_stamps.end() ? Stamps{} : found->second;
  }

  bool m_recording = false;
  std::uint64_t m_epoch = 0;
  std::uint64_t m_everything_until = 0;
  std::unordered_map<std::uint32_t, Stamps> m_stamps;
};

}  // namespace morvanite::cfb
