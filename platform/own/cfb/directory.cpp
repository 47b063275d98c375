#include "platform/own/cfb/directory.h"

namespace morvanite::cfb {

void Directory::Reset(std::vector<Entry> entries, std::vector<std::uint32_t> parents,
                      std::vector<std::uint32_t> owners, std::size_t per_sector) {
  entries_ = std::move(entries);
  parents_ = std::move(parents);
  owners_ = std::move(owners);
  per_sector_ = per_sector;
  unused_.Resize(0);
  unused_.Resize(entries_.size());
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    if (entries_[i].type == EntryType::kUnused) unused_.Set(i);
  }
  dirty_.Clear();
}

std::uint32_t Directory::Add(Entry entry, std::uint32_t owner) {
  std::size_t id = unused_.FindFirst();
  if (id == SearchBitmap::kNone) {
    id = entries_.size();
    const std::size_t grown = id + per_sector_;
    entries_.resize(grown);
    parents_.resize(grown, kNoStream);
    owners_.resize(grown, kNoStream);
    unused_.Resize(grown);
    for (std::size_t i = id; i < grown; ++i) {
      unused_.Set(i);
      dirty_.Mark(i / per_sector_);
    }
  }
  unused_.Clear(id);
  const auto slot = static_cast<std::uint32_t>(id);
  Edit(slot) = std::move(entry);
  parents_[id] = kNoStream;
  owners_[id] = owner;
  return slot;
}

void Directory::Remove(std::uint32_t id) {
  Edit(id) = Entry{};
  parents_[id] = kNoStream;
  owners_[id] = kNoStream;
  unused_.Set(id);
}

void Directory::TrimUnused() {
  const auto unused_from = [&](std::size_t start, std::size_t end) {
    for (std::size_t i = start; i < end; ++i) {
      if (entries_[i].type != EntryType::kUnused) return false;
    }
    return true;
  };
  std::size_t end = entries_.size();
  while (end > per_sector_) {
    const std::size_t start = (end - 1) / per_sector_ * per_sector_;
    if (!unused_from(start, end)) break;
    end = start;
  }
  if (end == entries_.size()) return;
  entries_.resize(end);
  parents_.resize(end);
  owners_.resize(end);
  unused_.Resize(end);
}

void Directory::MarkAllDirty() {
  for (std::size_t k = 0; k * per_sector_ < entries_.size(); ++k) dirty_.Mark(k);
}

}  // namespace morvanite::cfb
