// Opening and creating a compound file, and the elements of its storages.
#include "platform/own/cfb/compound_file.h"

#include <algorithm>
#include <array>
#include <functional>

#include "platform/own/api/errors.h"
#include "platform/own/cfb/clock.h"
#include "platform/own/cfb/tree.h"

namespace morvanite::cfb {

CompoundFile::CompoundFile(std::unique_ptr<os::File> file, std::uint64_t size, bool writable)
    : m_io(std::move(file), size, m_header),
      m_writable(writable),
      m_mini_cache(m_header),
      m_mini_ahead(m_header) {}

CompoundFile::~CompoundFile() {
  if (!m_writable) return;
  if (m_dirty && !m_transacted) Commit();
  if (m_transacted || FAILED(Failure())) GiveBackTail();
}

HRESULT CompoundFile::Open(std::unique_ptr<os::File> file, bool writable,
                           std::shared_ptr<CompoundFile>* out, std::string* reason,
                           std::vector<std::string>* warnings, bool whole) {
  out->reset();
  std::uint64_t size = 0;
  if (const HRESULT hr = file->Size(&size); FAILED(hr)) return hr;
  std::array<std::byte, kHeaderSize> bytes{};
  std::shared_ptr<CompoundFile> cf(new CompoundFile(std::move(file), size, writable));
  if (const HRESULT hr = cf->m_io.Read(0, bytes); FAILED(hr)) return hr;
  if (size < kHeaderSize || !HasSignature(bytes)) {
    if (reason != nullptr) *reason = size < kHeaderSize ? "shorter than a header" : "no signature";
    return STG_E_FILEALREADYEXISTS;
  }
  if (const HRESULT hr = ParseHeader(bytes, &cf->m_header, reason, warnings); FAILED(hr)) return hr;
  cf->m_whole = whole;
  if (const HRESULT hr = cf->Load(reason, warnings); FAILED(hr)) return hr;
  cf->m_has_header = true;
  *out = std::move(cf);
  return S_OK;
}

HRESULT CompoundFile::Create(std::unique_ptr<os::File> file, std::shared_ptr<CompoundFile>* out,
                             std::uint16_t major_version) {
  out->reset();
  if (const HRESULT hr = file->Truncate(0); FAILED(hr)) return hr;
  os::File* const published = file.get();
  std::shared_ptr<CompoundFile> cf(new CompoundFile(std::move(file), 0, true));
  cf->InitEmpty(major_version);
  // The commit syncs, so the file is whole before it appears at its path.
  HRESULT hr = cf->Commit();
  if (SUCCEEDED(hr)) hr = published->Publish();
  if (FAILED(hr)) {
    cf->m_writable = false;  // no second attempt from the destructor
    return hr;
  }
  *out = std::move(cf);
  return S_OK;
}

HRESULT CompoundFile::Revert() {
  assert(m_transacted && "direct mode has nothing to go back to");
  // Nothing past the committed end is reached by the state read again. A failed cut changes
  // nothing yet: the call fails as a whole, and may be tried again. Without the commit lock
  // (another open holds it past its patience) the cut is left for the next commit, as a
  // release leaves it: the load holds the file's length as committed until then.
  if (m_writable) {
    const std::uint64_t end = m_io.Offset(m_fat.CommittedEnd());
    if (m_io.Size() > end) {
      // A cut, as a commit's is (GiveBackTail).
      const os::CommitLock held(m_io.Target(), os::CommitLockKind::kExclusive);
      if (SUCCEEDED(held.Result())) {
        if (const HRESULT hr = m_io.Truncate(end); FAILED(hr)) return hr;
      }
    }
  }
  const auto revert_all = [](auto& registry) {
    for (auto& [id, slot] : registry) {
      if (const auto state = slot.lock()) state->m_reverted = true;
    }
    registry.clear();
  };
  revert_all(m_open_streams);
  revert_all(m_open_storages);
  m_changes.Forget();
  if (!m_writable) return S_OK;
  m_io.ForgetWriteFailure();
  m_failure = S_OK;
  m_dirty = false;
  // The loader's entry on the same file, as Open runs it; what it appends to starts empty.
  m_fat_sectors.clear();
  m_difat_sectors.clear();
  m_difat_dirty.Clear();
  m_mini_cache.Clear();
  m_mini_ahead = ReadAhead(m_header);
  std::array<std::byte, kHeaderSize> bytes{};
  HRESULT hr = m_io.Read(0, bytes);
  if (SUCCEEDED(hr)) hr = ParseHeader(bytes, &m_header, nullptr, nullptr);
  if (SUCCEEDED(hr)) hr = Load(nullptr, nullptr);
  if (FAILED(hr)) {
    // Half-read tables must not be written or cut by: nothing more reaches the file.
    m_writable = false;
    InitEmpty(m_header.major_version);
    m_dirty = false;
    m_failure = hr;
  }
  return hr;
}

void CompoundFile::Consolidate() {
  bool moved = false;
  const HRESULT hr = MoveDataDown(&moved);
  if (moved) {
    m_dirty = true;
    if (SUCCEEDED(hr) && FAILED(CommitChanges())) m_failure = S_OK;
  }
  // Whichever state the file holds, it holds the committed elements: the session goes on, and
  // moves not yet committed are committed with the next change.
  m_io.ForgetWriteFailure();
}

HRESULT CompoundFile::MoveDataDown(bool* moved) {
  assert(m_mini_cache.empty() && "the commit wrote the held mini-stream sectors");
  // Every data chain as a list, and each of its sectors, highest first.
  struct Held {
    std::vector<std::uint32_t> sectors;
    std::shared_ptr<StreamState> open;  // the open stream whose chain it is, if any
    std::uint32_t entry = kNoStream;    // its entry, or the root's for the mini stream
  };
  std::vector<Held> chains;
  // Every sector moves down into the lowest free one: every page of the FAT is needed.
  if (const HRESULT hr = m_fat.LoadAll(); FAILED(hr)) return hr;
  const auto list = [](const Chain& chain) {
    std::vector<std::uint32_t> sectors(chain.size());
    for (std::size_t i = 0; i < chain.size(); ++i) sectors[i] = chain[i];
    return sectors;
  };
  chains.push_back({list(m_mini_stream), nullptr, kRootId});
  for (std::uint32_t id = 0; id < m_dir.size(); ++id) {
    const Entry& entry = m_dir.Get(id);
    if (entry.type != EntryType::kStream || entry.size < kMiniStreamCutoff) continue;
    std::shared_ptr<StreamState> open;
    if (const auto found = m_open_streams.find(id); found != m_open_streams.end()) {
      open = found->second.lock();
    }
    Chain stored;
    if (open == nullptr) {
      if (const HRESULT hr = StreamChain(id, &stored); FAILED(hr)) return hr;
    }
    chains.push_back({list(open != nullptr ? open->m_chain : stored), open, id});
  }
  std::vector<std::pair<std::uint32_t, std::pair<std::size_t, std::size_t>>> order;
  for (std::size_t c = 0; c < chains.size(); ++c) {
    for (std::size_t i = 0; i < chains[c].sectors.size(); ++i) {
      order.push_back({chains[c].sectors[i], {c, i}});
    }
  }
  std::sort(order.begin(), order.end(), std::greater<>());
  const std::uint32_t range_lock = RangeLockSector(m_header);
  const auto free_below = [&](std::uint32_t s) {
    return m_fat.Next(s) == kFreeSect && !m_fat.IsCommitted(s) && s != range_lock;
  };
  std::vector<std::byte> bytes(SectorSize());
  std::uint32_t target = 0;
  HRESULT hr = S_OK;
  for (const auto& [sector, at] : order) {
    while (target < sector && !free_below(target)) ++target;
    if (target >= sector) break;
    std::vector<std::uint32_t>& sectors = chains[at.first].sectors;
    const std::size_t i = at.second;
    const std::uint32_t next = i + 1 < sectors.size() ? sectors[i + 1] : kEndOfChain;
    std::uint32_t taken = 0;
    if (hr = m_fat.Allocate(target, next, &taken); FAILED(hr)) break;
    if (taken != target) {
      m_fat.Free(taken);
      break;
    }
    hr = m_io.Read(m_io.Offset(sector), bytes);
    if (SUCCEEDED(hr)) hr = m_io.WriteSectors(m_fat, target, bytes);
    if (FAILED(hr)) {
      m_fat.Free(target);
      break;
    }
    if (i > 0) m_fat.Set(sectors[i - 1], target);
    m_fat.Free(sector);
    sectors[i] = target;
    *moved = true;
  }
  // The moved chains go back where they are kept, linked as the FAT now links them.
  for (Held& held : chains) {
    if (held.sectors.empty()) continue;
    if (held.entry == kRootId) {
      m_mini_stream = Chain(std::move(held.sectors));
      SyncRoot();
    } else if (held.open != nullptr) {
      held.open->m_chain = Chain(std::move(held.sectors));
      SyncStart(*held.open);
    } else if (m_dir.Get(held.entry).start != held.sectors.front()) {
      m_dir.Edit(held.entry).start = held.sectors.front();
    }
  }
  return hr;
}

void CompoundFile::InitEmpty(std::uint16_t major_version) {
  m_header = NewFileHeader(major_version);
  m_scratch.assign(SectorSize(), std::byte{0});
  const std::size_t per = SectorNumbersPer(SectorSize());
  m_fat.Reset({}, Bitmap(), per, MaxSectors(m_header), RangeLockSector(m_header));
  m_mini_fat.Reset({}, per);
  Entry root;
  root.name = kRootEntryName;
  root.type = EntryType::kRoot;
  m_dir.Reset({}, {}, {}, SectorSize() / kEntrySize);
  m_dir.Add(root, kNoStream);
  m_dirty = true;
}

Element CompoundFile::GetElement(std::uint32_t id) const {
  const Entry& entry = m_dir.Get(id);
  Element element;
  element.id = id;
  element.name = entry.name;
  const bool stream = entry.type == EntryType::kStream;
  element.type = stream ? ElementType::kStream : ElementType::kStorage;
  // A storage's size field is the root's mini stream or nothing: no size of the element.
  element.size = stream ? entry.size : 0;
  element.clsid = entry.clsid;
  element.state_bits = entry.state_bits;
  element.created = entry.created;
  element.modified = entry.modified;
  return element;
}

HRESULT CompoundFile::Find(std::uint32_t storage, const Name& name, std::uint32_t* id) const {
  const std::uint32_t found = FindChild(m_dir, storage, name);
  if (found == kNoStream) return STG_E_FILENOTFOUND;
  *id = found;
  return S_OK;
}

HRESULT CompoundFile::CreateElement(std::uint32_t storage, const Name& name, ElementType type,
                                    bool replace, std::uint32_t* id) {
  if (!m_writable) return STG_E_ACCESSDENIED;
  const std::uint32_t existing = FindChild(m_dir, storage, name);
  if (existing != kNoStream) {
    if (!replace) return STG_E_FILEALREADYEXISTS;
    if (const HRESULT hr = ReadTreeChains(existing); FAILED(hr)) return hr;
    RevertOpen(existing);
    EraseChild(m_dir, storage, existing);
    DestroyTree(existing);
  }
  Entry entry;
  entry.name = name;
  entry.type = type == ElementType::kStream ? EntryType::kStream : EntryType::kStorage;
  if (entry.type == EntryType::kStorage) {
    entry.start = 0;
    entry.created = entry.modified = FileTimeNow();
  }
  const std::uint32_t added = m_dir.Add(entry, storage);
  InsertChild(m_dir, storage, added);
  Modified(storage);
  NoteChange(storage);
  NoteChange(added, true);
  m_dirty = true;
  *id = added;
  return S_OK;
}

HRESULT CompoundFile::DestroyElement(std::uint32_t storage, const Name& name) {
  if (!m_writable) return STG_E_ACCESSDENIED;
  const std::uint32_t id = FindChild(m_dir, storage, name);
  if (id == kNoStream) return STG_E_FILENOTFOUND;
  if (const HRESULT hr = ReadTreeChains(id); FAILED(hr)) return hr;
  RevertOpen(id);
  EraseChild(m_dir, storage, id);
  DestroyTree(id);
  Modified(storage);
  NoteChange(storage);
  m_dirty = true;
  return S_OK;
}

HRESULT CompoundFile::RenameElement(std::uint32_t storage, const Name& from, const Name& to) {
  // Windows' order: the new name taken (by any element, the renamed one too), then access, then
  // the element itself.
  if (FindChild(m_dir, storage, to) != kNoStream) return STG_E_FILEALREADYEXISTS;
  if (!m_writable) return STG_E_ACCESSDENIED;
  const std::uint32_t id = FindChild(m_dir, storage, from);
  if (id == kNoStream) return STG_E_FILENOTFOUND;
  if (InUse(id)) return STG_E_ACCESSDENIED;
  EraseChild(m_dir, storage, id);
  m_dir.Edit(id).name = to;
  InsertChild(m_dir, storage, id);
  Modified(storage);
  NoteChange(storage);
  NoteChange(id, true);
  m_dirty = true;
  return S_OK;
}

bool CompoundFile::Contains(std::uint32_t storage, std::uint32_t id) const {
  for (std::uint32_t at = id; at != kNoStream; at = m_dir.Owner(at)) {
    if (at == storage) return true;
  }
  return false;
}

std::vector<std::uint32_t> CompoundFile::Children(std::uint32_t storage) const {
  return ListChildren(m_dir, storage);
}

std::vector<Element> CompoundFile::Enumerate(std::uint32_t storage) const {
  const std::vector<std::uint32_t> ids = ListChildren(m_dir, storage);
  std::vector<Element> elements;
  elements.reserve(ids.size());
  for (const std::uint32_t id : ids) elements.push_back(GetElement(id));
  return elements;
}

std::optional<Element> CompoundFile::NextElement(std::uint32_t storage,
                                                 const std::optional<Name>& after) const {
  // An enumerator does not keep its storage open: the storage may be gone and its entry freed,
  // or dropped from the directory's end by a commit.
  if (storage >= m_dir.size() || !m_dir.Get(storage).IsStorage()) return std::nullopt;
  const std::uint32_t id =
      NextChild(m_dir, storage, after ? std::optional<std::u16string_view>(*after) : std::nullopt);
  if (id == kNoStream) return std::nullopt;
  return GetElement(id);
}

HRESULT CompoundFile::SetClass(std::uint32_t id, const CLSID& clsid) {
  if (!m_writable) return STG_E_ACCESSDENIED;
  m_dir.Edit(id).clsid = clsid;
  NoteChange(id);
  m_dirty = true;
  return S_OK;
}

HRESULT CompoundFile::SetStateBits(std::uint32_t id, std::uint32_t bits, std::uint32_t mask) {
  if (!m_writable) return STG_E_ACCESSDENIED;
  Entry& entry = m_dir.Edit(id);
  entry.state_bits = (entry.state_bits & ~mask) | (bits & mask);
  NoteChange(id);
  m_dirty = true;
  return S_OK;
}

HRESULT CompoundFile::SetTimes(std::uint32_t id, const FILETIME* created,
                               const FILETIME* modified) {
  if (!m_writable) return STG_E_ACCESSDENIED;
  Entry& entry = m_dir.Edit(id);
  if (created != nullptr) entry.created = *created;
  if (modified != nullptr) entry.modified = *modified;
  NoteChange(id);
  m_dirty = true;
  return S_OK;
}

HRESULT CompoundFile::OpenStream(std::uint32_t id, std::shared_ptr<StreamState>* state) {
  if (id >= m_dir.size() || m_dir.Get(id).type != EntryType::kStream) return STG_E_FILENOTFOUND;
  if (const auto open = m_open_streams.find(id);
      open != m_open_streams.end() && !open->second.expired()) {
    return STG_E_ACCESSDENIED;
  }
  auto opened = std::make_shared<StreamState>();
  opened->m_entry = id;
  opened->m_mini = m_dir.Get(id).size < kMiniStreamCutoff;
  if (const HRESULT hr = StreamChain(id, &opened->m_chain); FAILED(hr)) return hr;
  m_open_streams[id] = opened;
  *state = std::move(opened);
  return S_OK;
}

HRESULT CompoundFile::ShareStream(std::uint32_t id, std::shared_ptr<StreamState>* state) {
  if (const auto open = m_open_streams.find(id); open != m_open_streams.end()) {
    if (auto shared = open->second.lock()) {
      *state = std::move(shared);
      return S_OK;
    }
  }
  return OpenStream(id, state);
}

void CompoundFile::CloseStream(std::uint32_t id) {
  // The slot may hold another stream by now: a reverted one's id can be an element's again.
  const auto open = m_open_streams.find(id);
  if (open != m_open_streams.end() && open->second.expired()) m_open_streams.erase(open);
}

HRESULT CompoundFile::OpenStorage(std::uint32_t id, std::shared_ptr<StorageState>* state) {
  if (id >= m_dir.size() || !m_dir.Get(id).IsStorage()) return STG_E_FILENOTFOUND;
  auto& slot = m_open_storages[id];
  if (!slot.expired()) return STG_E_ACCESSDENIED;
  auto opened = std::make_shared<StorageState>();
  opened->m_entry = id;
  slot = opened;
  *state = std::move(opened);
  return S_OK;
}

void CompoundFile::CloseStorage(std::uint32_t id) {
  const auto open = m_open_storages.find(id);
  if (open != m_open_storages.end() && open->second.expired()) m_open_storages.erase(open);
}

void CompoundFile::RevertOpen(std::uint32_t id, bool keep_id) {
  // Walks up from each open element: cheaper than walking down a large storage.
  const auto revert = [&](auto& registry) {
    std::erase_if(registry, [&](auto& slot) {
      if ((keep_id && slot.first == id) || !Contains(id, slot.first)) return false;
      if (const auto state = slot.second.lock()) state->m_reverted = true;
      return true;
    });
  };
  revert(m_open_streams);
  revert(m_open_storages);
}

void CompoundFile::Modified(std::uint32_t storage) {
  if (storage != kRootId) m_dir.Edit(storage).modified = FileTimeNow();
}

bool CompoundFile::InUse(std::uint32_t id) const {
  // Walks up from each open element: cheaper than walking down a large storage.
  for (const auto& [open, state] : m_open_streams) {
    if (!state.expired() && Contains(id, open)) return true;
  }
  for (const auto& [open, state] : m_open_storages) {
    if (!state.expired() && Contains(id, open)) return true;
  }
  return false;
}

void CompoundFile::FreeElementData(std::uint32_t id) {
  const Entry& entry = m_dir.Get(id);
  if (entry.type != EntryType::kStream) return;
  // A chain that fails its check is left as the file has it: its sectors stay out of use
  // rather than go to another stream.
  Chain chain;
  if (FAILED(LeavingChain(id, &chain))) return;
  if (entry.size < kMiniStreamCutoff) {
    chain.Release(m_mini_fat);
  } else {
    chain.Release(m_fat);
  }
}

void CompoundFile::DestroyTree(std::uint32_t id) {
  // The element and, for a storage, everything below it; an explicit stack for deep nesting.
  std::vector<std::uint32_t> pending = {id};
  while (!pending.empty()) {
    const std::uint32_t at = pending.back();
    pending.pop_back();
    if (m_dir.Get(at).IsStorage()) {
      for (const std::uint32_t child : ListChildren(m_dir, at)) pending.push_back(child);
    }
    FreeElementData(at);
    m_dir.Remove(at);
  }
}

}  // namespace morvanite::cfb
