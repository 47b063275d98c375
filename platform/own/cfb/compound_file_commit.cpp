// The commit: changed table sectors go to sectors the committed state does not reach, then a
// sync, the header in place, a second sync. Until the header is durable the file reads as of the
// last commit; after it, sectors that only the old state reached become free, and the file loses
// the free sectors at its end.
#include <algorithm>

#include "platform/own/api/errors.h"
#include "platform/own/cfb/compound_file.h"

namespace morvanite::cfb {
namespace {

std::size_t Units(std::size_t count, std::size_t per) { return (count + per - 1) / per; }

}  // namespace

HRESULT CompoundFile::Commit() {
  if (!writable_) return S_OK;
  // The rule after a failure (compound_file.h): the session commits nothing more.
  if (FAILED(Failure())) return Failure();
  if (!dirty_) return S_OK;
  if (const HRESULT hr = CommitOnce(); FAILED(hr)) {
    failure_ = hr;
    return hr;
  }
  dirty_ = false;
  // Sectors freed by this commit are usable now: tables left at the end above them move down
  // in a second commit, so the file can shrink. If that one fails the first stands (it is what
  // the file holds, and what this call reports) and the tables stay marked, so the next commit
  // moves them again; until then the file keeps its length.
  if (RelocateTail() && FAILED(CommitOnce())) {
    io_.ForgetWriteFailure();
    dirty_ = true;
    return S_OK;
  }
  // The state is durable already: a failed trim only leaves free sectors at the end.
  GiveBackTail();
  return S_OK;
}

void CompoundFile::GiveBackTail() {
  // What lies past the committed state's end (free sectors after a commit, what a failed write
  // or commit left) is reached by nothing. Cutting it is safe at any instant, and a failed cut
  // leaves only unreachable sectors, as before.
  const std::uint64_t end = io_.Offset(fat_.CommittedEnd());
  if (io_.Size() > end) io_.Truncate(end);
}

HRESULT CompoundFile::CommitOnce() {
  if (HRESULT hr = TrimMiniStream(); FAILED(hr)) return hr;
  if (HRESULT hr = WriteMiniFat(); FAILED(hr)) return hr;
  if (HRESULT hr = WriteDirectory(); FAILED(hr)) return hr;
  if (HRESULT hr = PlaceFat(); FAILED(hr)) return hr;
  if (HRESULT hr = WriteFat(); FAILED(hr)) return hr;
  if (HRESULT hr = WriteDifat(); FAILED(hr)) return hr;
  if (HRESULT hr = io_.Sync(); FAILED(hr)) return hr;
  const Header header = NewHeader();
  HRESULT hr = WriteHeader(header);
  if (SUCCEEDED(hr)) hr = io_.Sync();
  if (FAILED(hr)) {
    // The new header may have landed. The previous one goes back (both states' sectors are
    // still untouched), so that the file is as of the last commit, as the failure says. If
    // that fails too, the file holds one of the two states whole, which one unknown: both stay
    // protected for the rest of the session and the file keeps the end of the longer.
    if (FAILED(RestoreHeader())) fat_.MarkBothCommitted();
    return hr;
  }
  header_ = header;
  has_header_ = true;
  fat_.MarkCommitted();
  dir_.ClearDirty();
  mini_fat_.ClearDirty();
  difat_dirty_.Clear();
  return S_OK;
}

bool CompoundFile::RelocateTail() {
  const std::uint32_t end = fat_.UsedEnd();
  Bitmap table(end);
  const auto note = [&](std::uint32_t s) {
    if (s < end) table.Set(s);
  };
  for (const std::uint32_t s : fat_sectors_) note(s);
  for (const std::uint32_t s : difat_sectors_) note(s);
  for (std::size_t k = 0; k < dir_.Sectors().size(); ++k) note(dir_.Sectors()[k]);
  for (std::size_t k = 0; k < mini_fat_chain_.size(); ++k) note(mini_fat_chain_[k]);
  // Above the last data sector only tables remain; they move down when there is room for them
  // among the free sectors below the end.
  std::uint32_t data_end = end;
  std::size_t tail = 0;
  while (data_end > 0 && (table.Test(data_end - 1) || fat_.Next(data_end - 1) == kFreeSect)) {
    if (table.Test(data_end - 1)) ++tail;
    --data_end;
  }
  if (tail == 0) return false;
  std::size_t room = 0;
  for (std::uint32_t s = 0; s < end && room < tail; ++s) {
    if (fat_.Next(s) == kFreeSect && !fat_.IsCommitted(s)) ++room;
  }
  if (room < tail) return false;
  const auto above = [&](std::uint32_t s) { return s >= data_end && s < end; };
  for (std::size_t k = 0; k < fat_sectors_.size(); ++k) {
    if (above(fat_sectors_[k])) fat_.MarkSectorDirty(k);
  }
  for (std::size_t j = 0; j < difat_sectors_.size(); ++j) {
    if (above(difat_sectors_[j])) difat_dirty_.Mark(j);
  }
  for (std::size_t k = 0; k < dir_.Sectors().size(); ++k) {
    if (above(dir_.Sectors()[k])) dir_.MarkSectorDirty(k);
  }
  for (std::size_t k = 0; k < mini_fat_chain_.size(); ++k) {
    if (above(mini_fat_chain_[k])) mini_fat_.MarkSectorDirty(k);
  }
  return true;
}

HRESULT CompoundFile::TrimMiniStream() {
  // The mini stream ends after its last mini sector in use.
  const std::uint64_t bytes = std::uint64_t{mini_fat_.UsedEnd()} * kMiniSectorSize;
  const std::size_t sectors = Units(static_cast<std::size_t>(bytes), sector_size_);
  if (mini_stream_.size() > sectors) {
    if (HRESULT hr = mini_stream_.Resize(fat_, sectors); FAILED(hr)) return hr;
  }
  if (dir_.Get(kRootId).size != bytes) dir_.Edit(kRootId).size = bytes;
  SyncRoot();
  return S_OK;
}

HRESULT CompoundFile::WriteTableSector(Chain& chain, std::size_t index,
                                       std::span<const std::byte> bytes) {
  if (chain.size() <= index) {
    if (HRESULT hr = chain.Resize(fat_, index + 1); FAILED(hr)) return hr;
  }
  if (fat_.IsCommitted(chain[index])) {
    std::uint32_t moved = 0;
    if (HRESULT hr = chain.Move(fat_, index, &moved); FAILED(hr)) return hr;
  }
  return io_.WriteSectors(fat_, chain[index], bytes);
}

HRESULT CompoundFile::WriteMiniFat() {
  const std::size_t per = sector_size_ / 4;
  const std::size_t needed = Units(mini_fat_.UsedEnd(), per);
  if (mini_fat_chain_.size() > needed) {
    if (HRESULT hr = mini_fat_chain_.Resize(fat_, needed); FAILED(hr)) return hr;
  }
  const std::size_t old_length = mini_fat_chain_.size();
  std::vector<std::byte> bytes(sector_size_);
  const auto write = [&](std::size_t k) {
    for (std::size_t e = 0; e < per; ++e) {
      Store32(bytes, 4 * e, mini_fat_.Next(static_cast<std::uint32_t>(k * per + e)));
    }
    return WriteTableSector(mini_fat_chain_, k, bytes);
  };
  for (const std::uint32_t k : mini_fat_.Dirty().List()) {
    if (k >= old_length) continue;
    if (HRESULT hr = write(k); FAILED(hr)) return hr;
  }
  for (std::size_t k = old_length; k < needed; ++k) {
    if (HRESULT hr = write(k); FAILED(hr)) return hr;
  }
  return S_OK;
}

HRESULT CompoundFile::WriteDirectory() {
  // Trailing sectors of unused entries go, as the mini FAT's do; the FAT keeps them from reuse
  // until this commit is durable.
  dir_.TrimUnused();
  const std::size_t per = dir_.PerSector();
  const std::size_t needed = Units(dir_.size(), per);
  Chain& chain = dir_.Sectors();
  if (chain.size() > needed) {
    if (HRESULT hr = chain.Resize(fat_, needed); FAILED(hr)) return hr;
  }
  const std::size_t old_length = chain.size();
  std::vector<std::byte> bytes(sector_size_);
  const Entry unused;
  const auto write = [&](std::size_t k) {
    for (std::size_t e = 0; e < per; ++e) {
      const std::size_t id = k * per + e;
      SerializeEntry(id < dir_.size() ? dir_.Get(static_cast<std::uint32_t>(id)) : unused,
                     std::span(bytes).subspan(e * kEntrySize, kEntrySize));
    }
    return WriteTableSector(chain, k, bytes);
  };
  for (const std::uint32_t k : dir_.Dirty().List()) {
    if (k >= old_length || k >= needed) continue;
    if (HRESULT hr = write(k); FAILED(hr)) return hr;
  }
  for (std::size_t k = old_length; k < needed; ++k) {
    if (HRESULT hr = write(k); FAILED(hr)) return hr;
  }
  return S_OK;
}

void CompoundFile::MarkDifatSlotDirty(std::size_t fat_index) {
  // The first FAT sectors are listed in the header, which every commit writes.
  if (fat_index < kHeaderDifatCount) return;
  difat_dirty_.Mark((fat_index - kHeaderDifatCount) / (fat_.PerSector() - 1));
}

HRESULT CompoundFile::PlaceFat() {
  // Placing a FAT or DIFAT sector changes the FAT, which may need another FAT sector or move
  // one more: repeat until nothing changes. Each sector moves at most once per commit, since
  // a moved one sits where the committed state does not reach.
  const std::size_t per = fat_.PerSector();
  const auto hint = [](const std::vector<std::uint32_t>& list, std::size_t i) {
    return i > 0 ? list[i - 1] + 1 : 0;
  };
  // FAT sectors at the end that describe only free sectors go.
  const auto all_free = [&](std::size_t k) {
    for (std::size_t i = k * per; i < (k + 1) * per; ++i) {
      if (fat_.Next(static_cast<std::uint32_t>(i)) != kFreeSect) return false;
    }
    return true;
  };
  while (fat_sectors_.size() > 1 && fat_.size() == fat_sectors_.size() * per &&
         all_free(fat_sectors_.size() - 1)) {
    fat_.Free(fat_sectors_.back());
    fat_sectors_.pop_back();
    fat_.Shrink(fat_sectors_.size() * per);
  }
  for (bool changed = true; changed;) {
    changed = false;
    while (fat_sectors_.size() < Units(fat_.size(), per)) {
      const std::size_t k = fat_sectors_.size();
      std::uint32_t sector = 0;
      if (HRESULT hr = fat_.Allocate(hint(fat_sectors_, k), kFatSect, &sector); FAILED(hr)) {
        return hr;
      }
      fat_sectors_.push_back(sector);
      fat_.MarkSectorDirty(k);
      MarkDifatSlotDirty(k);
      changed = true;
    }
    const std::size_t fat_count = fat_sectors_.size();
    const std::size_t difat_count =
        fat_count > kHeaderDifatCount ? Units(fat_count - kHeaderDifatCount, per - 1) : 0;
    while (difat_sectors_.size() < difat_count) {
      const std::size_t j = difat_sectors_.size();
      std::uint32_t sector = 0;
      if (HRESULT hr = fat_.Allocate(hint(difat_sectors_, j), kDifSect, &sector); FAILED(hr)) {
        return hr;
      }
      difat_sectors_.push_back(sector);
      difat_dirty_.Mark(j);
      if (j > 0) difat_dirty_.Mark(j - 1);
      changed = true;
    }
    const std::vector<std::uint32_t>& dirty = fat_.Dirty().List();
    for (std::size_t i = 0; i < dirty.size(); ++i) {
      const std::uint32_t k = dirty[i];
      if (k >= fat_sectors_.size() || !fat_.IsCommitted(fat_sectors_[k])) continue;
      std::uint32_t sector = 0;
      if (HRESULT hr = fat_.Allocate(hint(fat_sectors_, k), kFatSect, &sector); FAILED(hr)) {
        return hr;
      }
      fat_.Free(fat_sectors_[k]);
      fat_sectors_[k] = sector;
      MarkDifatSlotDirty(k);
      changed = true;
    }
    const std::vector<std::uint32_t>& difat_dirty = difat_dirty_.List();
    for (std::size_t i = 0; i < difat_dirty.size(); ++i) {
      const std::uint32_t j = difat_dirty[i];
      if (j >= difat_sectors_.size() || !fat_.IsCommitted(difat_sectors_[j])) continue;
      std::uint32_t sector = 0;
      if (HRESULT hr = fat_.Allocate(hint(difat_sectors_, j), kDifSect, &sector); FAILED(hr)) {
        return hr;
      }
      fat_.Free(difat_sectors_[j]);
      difat_sectors_[j] = sector;
      if (j > 0) difat_dirty_.Mark(j - 1);
      changed = true;
    }
  }
  return S_OK;
}

HRESULT CompoundFile::WriteFat() {
  // Adjacent FAT sectors are written together, a bounded piece at a time.
  const std::size_t per = fat_.PerSector();
  std::vector<std::uint32_t> order;
  for (const std::uint32_t k : fat_.Dirty().List()) {
    if (k < fat_sectors_.size()) order.push_back(k);
  }
  std::sort(order.begin(), order.end());
  constexpr std::size_t kPiece = 64;
  std::vector<std::byte> piece(kPiece * sector_size_);
  std::size_t i = 0;
  while (i < order.size()) {
    std::size_t n = 1;
    while (i + n < order.size() && n < kPiece && order[i + n] == order[i] + n &&
           fat_sectors_[order[i + n]] == fat_sectors_[order[i]] + n) {
      ++n;
    }
    for (std::size_t e = 0; e < n * per; ++e) {
      Store32(piece, 4 * e, fat_.Next(static_cast<std::uint32_t>(order[i] * per + e)));
    }
    const HRESULT hr =
        io_.WriteSectors(fat_, fat_sectors_[order[i]], std::span(piece).first(n * sector_size_));
    if (FAILED(hr)) return hr;
    i += n;
  }
  return S_OK;
}

HRESULT CompoundFile::WriteDifat() {
  const std::size_t slots = fat_.PerSector() - 1;
  std::vector<std::byte> bytes(sector_size_);
  for (const std::uint32_t j : difat_dirty_.List()) {
    if (j >= difat_sectors_.size()) continue;
    for (std::size_t e = 0; e < slots; ++e) {
      const std::size_t k = kHeaderDifatCount + j * slots + e;
      Store32(bytes, 4 * e, k < fat_sectors_.size() ? fat_sectors_[k] : kFreeSect);
    }
    Store32(bytes, 4 * slots, j + 1 < difat_sectors_.size() ? difat_sectors_[j + 1] : kEndOfChain);
    if (HRESULT hr = io_.WriteSectors(fat_, difat_sectors_[j], bytes); FAILED(hr)) return hr;
  }
  return S_OK;
}

Header CompoundFile::NewHeader() const {
  Header h = header_;
  h.minor_version = 0x003E;
  h.fat_sector_count = static_cast<std::uint32_t>(fat_sectors_.size());
  for (std::size_t i = 0; i < h.difat.size(); ++i) {
    h.difat[i] = i < fat_sectors_.size() ? fat_sectors_[i] : kFreeSect;
  }
  h.first_difat_sector = difat_sectors_.empty() ? kEndOfChain : difat_sectors_.front();
  h.difat_sector_count = static_cast<std::uint32_t>(difat_sectors_.size());
  h.first_directory_sector = dir_.Sectors().Start();
  // Some readers refuse a v3 file that counts its directory sectors.
  h.directory_sector_count =
      h.major_version == 3 ? 0 : static_cast<std::uint32_t>(dir_.Sectors().size());
  h.first_mini_fat_sector = mini_fat_chain_.Start();
  h.mini_fat_sector_count = static_cast<std::uint32_t>(mini_fat_chain_.size());
  return h;
}

HRESULT CompoundFile::WriteHeader(const Header& header) {
  // The whole first sector: in v4 the rest of it past the 512 header bytes is zero.
  std::vector<std::byte> bytes(sector_size_);
  SerializeHeader(header, bytes);
  return io_.WriteHeader(bytes);
}

HRESULT CompoundFile::RestoreHeader() {
  // The last committed header; a new file had none, and its first sector read as zeros.
  std::vector<std::byte> bytes(sector_size_);
  if (has_header_) SerializeHeader(header_, bytes);
  HRESULT hr = io_.WriteHeader(bytes);
  if (SUCCEEDED(hr)) hr = io_.Sync();
  return hr;
}

}  // namespace morvanite::cfb
