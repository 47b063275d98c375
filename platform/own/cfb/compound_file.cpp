// Opening and creating a compound file, and the elements of its storages.
#include "platform/own/cfb/compound_file.h"

#include <array>

#include "platform/own/api/errors.h"
#include "platform/own/cfb/tree.h"

namespace morvanite::cfb {

CompoundFile::CompoundFile(std::unique_ptr<os::File> file, std::uint64_t size, bool writable)
    : io_(std::move(file), size, 512), writable_(writable) {}

CompoundFile::~CompoundFile() {
  if (!writable_) return;
  if (dirty_) Commit();
  if (FAILED(Failure())) GiveBackTail();
}

HRESULT CompoundFile::Open(std::unique_ptr<os::File> file, bool writable,
                           std::shared_ptr<CompoundFile>* out, std::string* reason,
                           std::vector<std::string>* warnings) {
  out->reset();
  std::uint64_t size = 0;
  if (const HRESULT hr = file->Size(&size); FAILED(hr)) return hr;
  std::array<std::byte, kHeaderSize> bytes{};
  std::shared_ptr<CompoundFile> cf(new CompoundFile(std::move(file), size, writable));
  if (const HRESULT hr = cf->io_.Read(0, bytes); FAILED(hr)) return hr;
  if (size < kHeaderSize || !HasSignature(bytes)) {
    if (reason != nullptr) *reason = size < kHeaderSize ? "shorter than a header" : "no signature";
    return STG_E_FILEALREADYEXISTS;
  }
  if (const HRESULT hr = ParseHeader(bytes, &cf->header_, reason); FAILED(hr)) return hr;
  if (const HRESULT hr = cf->Load(reason, warnings); FAILED(hr)) return hr;
  cf->has_header_ = true;
  *out = std::move(cf);
  return S_OK;
}

HRESULT CompoundFile::Create(std::unique_ptr<os::File> file, std::shared_ptr<CompoundFile>* out) {
  out->reset();
  if (const HRESULT hr = file->Truncate(0); FAILED(hr)) return hr;
  os::File* const published = file.get();
  std::shared_ptr<CompoundFile> cf(new CompoundFile(std::move(file), 0, true));
  cf->InitEmpty();
  // The commit syncs, so the file is whole before it appears at its path.
  HRESULT hr = cf->Commit();
  if (SUCCEEDED(hr)) hr = published->Publish();
  if (FAILED(hr)) {
    cf->writable_ = false;  // no second attempt from the destructor
    return hr;
  }
  *out = std::move(cf);
  return S_OK;
}

void CompoundFile::InitEmpty() {
  header_ = Header{};
  sector_size_ = header_.SectorSize();
  io_.SetSectorSize(sector_size_);
  scratch_.assign(sector_size_, std::byte{0});
  const std::size_t per = sector_size_ / 4;
  fat_.Reset({}, Bitmap(), per, MaxSectors(header_), kFreeSect);
  mini_fat_.Reset({}, per);
  Entry root;
  root.name = u"Root Entry";
  root.type = EntryType::kRoot;
  dir_.Reset({}, {}, {}, sector_size_ / kEntrySize);
  dir_.Add(std::move(root), kNoStream);
  dirty_ = true;
}

HRESULT CompoundFile::Find(std::uint32_t storage, const Name& name, std::uint32_t* id) const {
  const std::uint32_t found = FindChild(dir_, storage, name);
  if (found == kNoStream) return STG_E_FILENOTFOUND;
  *id = found;
  return S_OK;
}

HRESULT CompoundFile::CreateElement(std::uint32_t storage, const Name& name, EntryType type,
                                    bool replace, std::uint32_t* id) {
  if (!writable_) return STG_E_ACCESSDENIED;
  const std::uint32_t existing = FindChild(dir_, storage, name);
  if (existing != kNoStream) {
    if (!replace) return STG_E_FILEALREADYEXISTS;
    if (InUse(existing)) return STG_E_ACCESSDENIED;
    EraseChild(dir_, storage, existing);
    DestroyTree(existing);
  }
  Entry entry;
  entry.name = name;
  entry.type = type;
  if (type == EntryType::kStorage) entry.start = 0;
  const std::uint32_t added = dir_.Add(std::move(entry), storage);
  InsertChild(dir_, storage, added);
  dirty_ = true;
  *id = added;
  return S_OK;
}

HRESULT CompoundFile::DestroyElement(std::uint32_t storage, const Name& name) {
  if (!writable_) return STG_E_ACCESSDENIED;
  const std::uint32_t id = FindChild(dir_, storage, name);
  if (id == kNoStream) return STG_E_FILENOTFOUND;
  if (InUse(id)) return STG_E_ACCESSDENIED;
  EraseChild(dir_, storage, id);
  DestroyTree(id);
  dirty_ = true;
  return S_OK;
}

HRESULT CompoundFile::RenameElement(std::uint32_t storage, const Name& from, const Name& to) {
  if (!writable_) return STG_E_ACCESSDENIED;
  const std::uint32_t id = FindChild(dir_, storage, from);
  if (id == kNoStream) return STG_E_FILENOTFOUND;
  const std::uint32_t clash = FindChild(dir_, storage, to);
  if (clash != kNoStream && clash != id) return STG_E_ACCESSDENIED;
  if (InUse(id)) return STG_E_ACCESSDENIED;
  EraseChild(dir_, storage, id);
  dir_.Edit(id).name = to;
  InsertChild(dir_, storage, id);
  dirty_ = true;
  return S_OK;
}

std::vector<std::uint32_t> CompoundFile::Children(std::uint32_t storage) const {
  return ListChildren(dir_, storage);
}

void CompoundFile::SetClass(std::uint32_t id, const CLSID& clsid) {
  if (!writable_) return;
  dir_.Edit(id).clsid = clsid;
  dirty_ = true;
}

void CompoundFile::SetStateBits(std::uint32_t id, std::uint32_t bits, std::uint32_t mask) {
  if (!writable_) return;
  Entry& entry = dir_.Edit(id);
  entry.state_bits = (entry.state_bits & ~mask) | (bits & mask);
  dirty_ = true;
}

void CompoundFile::SetTimes(std::uint32_t id, const FILETIME* created, const FILETIME* modified) {
  if (!writable_) return;
  Entry& entry = dir_.Edit(id);
  if (created != nullptr) entry.created = *created;
  if (modified != nullptr) entry.modified = *modified;
  dirty_ = true;
}

HRESULT CompoundFile::OpenStream(std::uint32_t id, std::shared_ptr<StreamState>* state) {
  if (id >= dir_.size() || dir_.Get(id).type != EntryType::kStream) return STG_E_FILENOTFOUND;
  auto& slot = open_streams_[id];
  if (!slot.expired()) return STG_E_ACCESSDENIED;
  auto opened = std::make_shared<StreamState>();
  opened->entry = id;
  opened->mini = dir_.Get(id).size < kMiniStreamCutoff;
  opened->chain = WalkStored(dir_.Get(id));
  slot = opened;
  *state = std::move(opened);
  return S_OK;
}

void CompoundFile::CloseStream(std::uint32_t id) { open_streams_.erase(id); }

HRESULT CompoundFile::OpenStorage(std::uint32_t id) {
  if (id >= dir_.size() || !dir_.Get(id).IsStorage()) return STG_E_FILENOTFOUND;
  int& count = open_storages_[id];
  if (count > 0) return STG_E_ACCESSDENIED;
  ++count;
  return S_OK;
}

void CompoundFile::CloseStorage(std::uint32_t id) { open_storages_.erase(id); }

bool CompoundFile::InUse(std::uint32_t id) const {
  // Walks up from each open element: cheaper than walking down a large storage.
  const auto reaches = [&](std::uint32_t open) {
    for (std::uint32_t at = open; at != kNoStream; at = dir_.Owner(at)) {
      if (at == id) return true;
    }
    return false;
  };
  for (const auto& [open, state] : open_streams_) {
    if (!state.expired() && reaches(open)) return true;
  }
  for (const auto& [open, count] : open_storages_) {
    if (count > 0 && reaches(open)) return true;
  }
  return false;
}

void CompoundFile::FreeElementData(std::uint32_t id) {
  const Entry& entry = dir_.Get(id);
  if (entry.type != EntryType::kStream) return;
  Chain chain = WalkStored(entry);
  if (entry.size < kMiniStreamCutoff) {
    chain.Release(mini_fat_);
  } else {
    chain.Release(fat_);
  }
}

void CompoundFile::DestroyTree(std::uint32_t id) {
  // The element and, for a storage, everything below it; an explicit stack for deep nesting.
  std::vector<std::uint32_t> pending = {id};
  while (!pending.empty()) {
    const std::uint32_t at = pending.back();
    pending.pop_back();
    if (dir_.Get(at).IsStorage()) {
      for (const std::uint32_t child : ListChildren(dir_, at)) pending.push_back(child);
    }
    FreeElementData(at);
    dir_.Remove(at);
  }
}

}  // namespace morvanite::cfb
