#include "platform/own/objects/transacted_copy.h"

#include <cassert>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/own/api/errors.h"

namespace morvanite::stg {

namespace {

HRESULT CopyStreamData(cfb::CompoundFile& from, std::uint32_t from_id, cfb::CompoundFile& to,
                       std::uint32_t to_id) {
  std::shared_ptr<cfb::StreamState> source;
  if (const HRESULT hr = from.ShareStream(from_id, &source); FAILED(hr)) return hr;
  std::shared_ptr<cfb::StreamState> target;
  HRESULT hr = to.OpenStream(to_id, &target);
  if (SUCCEEDED(hr)) {
    std::uint64_t offset = 0;
    const cfb::CopySink sink = [&](std::span<const std::byte> bytes, std::size_t* taken) {
      const HRESULT written = to.WriteStream(*target, offset, bytes);
      if (FAILED(written)) return written;
      offset += bytes.size();
      *taken = bytes.size();
      return S_OK;
    };
    cfb::CopyProgress progress;
    hr = from.CopyStream(*source, 0, from.StreamSize(*source), sink, &progress);
    target.reset();
    to.CloseStream(to_id);
  }
  source.reset();
  from.CloseStream(from_id);
  return hr;
}

// The class, state bits and times of element from_id of from given to to_id of to. Directory
// only: it cannot fail in a writable engine.
HRESULT CopyAttributes(const cfb::CompoundFile& from, std::uint32_t from_id, cfb::CompoundFile& to,
                       std::uint32_t to_id) {
  const cfb::Element element = from.GetElement(from_id);
  HRESULT hr = to.SetClass(to_id, element.clsid);
  if (SUCCEEDED(hr)) hr = to.SetStateBits(to_id, element.state_bits, 0xFFFFFFFF);
  if (SUCCEEDED(hr)) hr = to.SetTimes(to_id, &element.created, &element.modified);
  return hr;
}

// Stream from_id of from, whole, as the new stream to_id of to.
HRESULT CopyStreamElement(cfb::CompoundFile& from, std::uint32_t from_id, cfb::CompoundFile& to,
                          std::uint32_t to_id) {
  const HRESULT hr = CopyStreamData(from, from_id, to, to_id);
  return FAILED(hr) ? hr : CopyAttributes(from, from_id, to, to_id);
}

// Element from_id of from, whole, as the new element to_id of to.
HRESULT CopyElement(cfb::CompoundFile& from, std::uint32_t from_id, cfb::CompoundFile& to,
                    std::uint32_t to_id) {
  if (!from.GetElement(from_id).IsStream()) return CopyStorageContent(from, from_id, to, to_id);
  return CopyStreamElement(from, from_id, to, to_id);
}

// CopyStorageChanges in two passes: Build makes the copies and plans the directory steps, then
// either Publish takes them or Discard throws them away.
class ChangesCopy {
 public:
  ChangesCopy(const ChangedStorage& from, const ChangedStorage& to) : m_from(from), m_to(to) {}

  // Goes through storage from_id of from and to_id of to, which both hold, and each pair below
  // that holds a change. Storages are gone through depth first, each one's children in the
  // tree's order of names, with a stack of its own: a file may nest storages far deeper than a
  // thread's stack would take.
  HRESULT Build(std::uint32_t from_id, std::uint32_t to_id) {
    std::vector<Pair> stack;
    stack.push_back(Open(from_id, to_id));
    while (!stack.empty()) {
      Pair& pair = stack.back();
      if (pair.mine == pair.ours.size() && pair.other == pair.theirs.size()) {
        // After every step in the storage, whose creations and destructions stamp its times.
        m_steps.push_back({Step::kAttributes, pair.to_id, {}, {}, pair.from_id});
        stack.pop_back();
        continue;
      }
      // Both lists are in the tree's order of names: one walk pairs them.
      const int order =
          pair.mine == pair.ours.size() ? 1
          : pair.other == pair.theirs.size()
              ? -1
              : cfb::CompareNames(pair.ours[pair.mine].name, pair.theirs[pair.other].name);
      if (order > 0) {
        m_steps.push_back({Step::kDestroy, pair.to_id, {}, pair.theirs[pair.other++].name});
        continue;
      }
      const cfb::Element& mine = pair.ours[pair.mine++];
      const cfb::Element* other = order == 0 ? &pair.theirs[pair.other++] : nullptr;
      HRESULT hr = S_OK;
      // Same-named elements are the same element only when neither side created or renamed its
      // own since the marks: else the children of a storage renamed onto the name or made anew
      // are other elements than theirs, though unchanged since the marks.
      if (other == nullptr || mine.type != other->type ||
          m_from.engine.PlacedSince(mine.id, m_from.mark) ||
          m_to.engine.PlacedSince(other->id, m_to.mark)) {
        hr = Replace(pair.from_id, mine, pair.to_id);
      } else if (mine.IsStream()) {
        if (m_from.engine.ChangedSince(mine.id, m_from.mark) ||
            m_to.engine.ChangedSince(other->id, m_to.mark)) {
          hr = Replace(pair.from_id, mine, pair.to_id);
        }
      } else if (m_from.engine.ChangedWithinSince(mine.id, m_from.mark) ||
                 m_to.engine.ChangedWithinSince(other->id, m_to.mark)) {
        // Last use of pair: the push may move it.
        stack.push_back(Open(mine.id, other->id));
      }
      if (FAILED(hr)) return hr;
    }
    return S_OK;
  }

  // The directory steps, in the order planned.
  void Publish() {
    cfb::CompoundFile& to = m_to.engine;
    for (const Step& step : m_steps) {
      HRESULT hr = S_OK;
      std::uint32_t old = 0;
      switch (step.kind) {
        case Step::kSwap:
          if (SUCCEEDED(to.Find(step.storage, step.name, &old))) {
            hr = to.DestroyElement(step.storage, step.name);
          }
          if (SUCCEEDED(hr)) hr = to.RenameElement(step.storage, step.built, step.name);
          break;
        case Step::kDestroy:
          hr = to.DestroyElement(step.storage, step.name);
          break;
        case Step::kAttributes:
          hr = CopyAttributes(m_from.engine, step.from, to, step.storage);
          break;
      }
      assert(SUCCEEDED(hr) && "a directory step of a built copy cannot fail");
      (void)hr;
    }
  }

  // The copies go, and the storages they were built in get their times back.
  void Discard() {
    cfb::CompoundFile& to = m_to.engine;
    for (const Step& step : m_steps) {
      if (step.kind == Step::kSwap) to.DestroyElement(step.storage, step.built);
    }
    for (const auto& [storage, times] : m_times) {
      to.SetTimes(storage, &times.created, &times.modified);
    }
  }

 private:
  struct Step {
    enum Kind : std::uint8_t { kSwap, kDestroy, kAttributes } kind;
    std::uint32_t storage;   // in to
    cfb::Name built;         // kSwap: the copy's name
    cfb::Name name;          // kSwap, kDestroy: the element's
    std::uint32_t from = 0;  // kAttributes: the storage in from
  };
  struct Times {
    FILETIME created;
    FILETIME modified;
  };
  // A storage of each side being gone through, and how far.
  struct Pair {
    std::uint32_t from_id;
    std::uint32_t to_id;
    std::vector<cfb::Element> ours;
    std::vector<cfb::Element> theirs;
    std::size_t mine = 0;
    std::size_t other = 0;
  };

  Pair Open(std::uint32_t from_id, std::uint32_t to_id) const {
    return {from_id, to_id, m_from.engine.Enumerate(from_id), m_to.engine.Enumerate(to_id)};
  }

  // A copy of element of from's storage from_id built in to's storage to_id, to take the
  // element's name there.
  HRESULT Replace(std::uint32_t from_id, const cfb::Element& element, std::uint32_t to_id) {
    cfb::CompoundFile& to = m_to.engine;
    if (!m_times.contains(to_id)) {
      const cfb::Element storage = to.GetElement(to_id);
      m_times.emplace(to_id, Times{storage.created, storage.modified});
    }
    const cfb::Name built = FreeName(from_id, to_id);
    std::uint32_t copy = 0;
    if (const HRESULT hr = to.CreateElement(to_id, built, element.type, false, &copy); FAILED(hr)) {
      return hr;
    }
    m_steps.push_back({Step::kSwap, to_id, built, element.name});
    return CopyElement(m_from.engine, element.id, to, copy);
  }

  // A name no child of either storage has, so that no swap's destruction meets another's copy.
  cfb::Name FreeName(std::uint32_t from_id, std::uint32_t to_id) {
    unsigned& next = m_next_name[to_id];
    for (;;) {
      cfb::Name name = u"!commit";
      for (const char digit : std::to_string(next++)) name += static_cast<char16_t>(digit);
      std::uint32_t found = 0;
      if (FAILED(m_to.engine.Find(to_id, name, &found)) &&
          FAILED(m_from.engine.Find(from_id, name, &found))) {
        return name;
      }
    }
  }

  const ChangedStorage& m_from;
  const ChangedStorage& m_to;
  std::vector<Step> m_steps;
  std::unordered_map<std::uint32_t, Times> m_times;  // of each storage a copy was built in
  std::unordered_map<std::uint32_t, unsigned> m_next_name;
};

}  // namespace

HRESULT CopyStorageContent(cfb::CompoundFile& from, std::uint32_t from_id, cfb::CompoundFile& to,
                           std::uint32_t to_id) {
  // Depth first with a stack of its own, as a file may nest storages far deeper than a thread's
  // stack would take: a storage of from, its copy in to, its children and how many are copied.
  struct Level {
    std::uint32_t from_id;
    std::uint32_t to_id;
    std::vector<cfb::Element> children;
    std::size_t next = 0;
  };
  std::vector<Level> stack;
  stack.push_back({from_id, to_id, from.Enumerate(from_id)});
  while (!stack.empty()) {
    Level& level = stack.back();
    if (level.next == level.children.size()) {
      // Last: each element created in the storage stamped it modified.
      if (const HRESULT hr = CopyAttributes(from, level.from_id, to, level.to_id); FAILED(hr)) {
        return hr;
      }
      stack.pop_back();
      continue;
    }
    const cfb::Element& element = level.children[level.next++];
    std::uint32_t id = 0;
    HRESULT hr = to.CreateElement(level.to_id, element.name, element.type, false, &id);
    if (SUCCEEDED(hr) && element.IsStream()) hr = CopyStreamElement(from, element.id, to, id);
    if (FAILED(hr)) return hr;
    // Last use of level: the push may move it.
    if (!element.IsStream()) stack.push_back({element.id, id, from.Enumerate(element.id)});
  }
  return S_OK;
}

HRESULT CopyStorageChanges(const ChangedStorage& from, const ChangedStorage& to) {
  ChangesCopy copy(from, to);
  if (const HRESULT hr = copy.Build(from.id, to.id); FAILED(hr)) {
    copy.Discard();
    return hr;
  }
  copy.Publish();
  return S_OK;
}

}  // namespace morvanite::stg
