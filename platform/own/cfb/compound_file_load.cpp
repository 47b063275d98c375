// Loading a file: every table read once, every chain walked once with a visited bitmap shared by
// all walks of one table (loops and chains sharing sectors both show as a sector seen twice), and
// nothing allocated beyond what the file's size holds.
#include <algorithm>
#include <bit>

#include "platform/own/api/errors.h"
#include "platform/own/cfb/compound_file.h"
#include "platform/own/cfb/names.h"
#include "platform/own/cfb/tree.h"

namespace morvanite::cfb {
namespace {

HRESULT Damaged(std::string* reason, const char* what, HRESULT hr = STG_E_DOCFILECORRUPT) {
  if (reason != nullptr) *reason = what;
  return hr;
}

// How many sectors of unit bytes hold size bytes (only a hint for a walk's reservation).
std::size_t Sectors(std::uint64_t size, std::uint64_t unit) {
  return static_cast<std::size_t>(std::min<std::uint64_t>((size + unit - 1) / unit, SIZE_MAX));
}

}  // namespace

HRESULT CompoundFile::ReadSectors(std::span<const std::uint32_t> sectors,
                                  std::span<std::byte> out) {
  // Runs of adjacent sectors are read in one call.
  std::size_t i = 0;
  while (i < sectors.size()) {
    std::size_t j = i + 1;
    while (j < sectors.size() && sectors[j] == sectors[j - 1] + 1) ++j;
    const HRESULT hr =
        io_.Read(io_.Offset(sectors[i]), out.subspan(i * sector_size_, (j - i) * sector_size_));
    if (FAILED(hr)) return hr;
    i = j;
  }
  return S_OK;
}

HRESULT CompoundFile::ReadTable(std::span<const std::uint32_t> sectors,
                                std::span<std::uint32_t> out) {
  // Straight into the table: on a little-endian host the bytes already are the entries.
  if (HRESULT hr = ReadSectors(sectors, std::as_writable_bytes(out)); FAILED(hr)) return hr;
  if constexpr (std::endian::native != std::endian::little) {
    for (std::uint32_t& e : out) e = Load32(std::as_bytes(std::span(&e, 1)), 0);
  }
  return S_OK;
}

HRESULT CompoundFile::Load(std::string* reason) {
  sector_size_ = header_.SectorSize();
  io_.SetSectorSize(sector_size_);
  scratch_.assign(sector_size_, std::byte{0});
  const std::uint64_t size = io_.Size();
  // A short last sector still counts: it reads as zeros past the end.
  std::uint64_t limit = size <= sector_size_ ? 0 : (size - 1) / sector_size_;
  limit = std::min<std::uint64_t>(limit, MaxSectors(header_));
  Bitmap used(static_cast<std::size_t>(limit));
  std::vector<std::uint32_t> fat;
  if (HRESULT hr = LoadFat(limit, &used, &fat, reason); FAILED(hr)) return hr;
  if (HRESULT hr = LoadDirectory(fat, limit, &used, reason); FAILED(hr)) return hr;
  if (HRESULT hr = LoadStreams(fat, limit, &used, reason); FAILED(hr)) return hr;

  // What no chain reaches is free; the FAT's own sectors carry their marks.
  const std::size_t per = sector_size_ / 4;
  DirtySet repaired;
  const auto mark = [&](std::size_t sector, std::uint32_t value) {
    if (fat[sector] != value) {
      fat[sector] = value;
      repaired.Mark(sector / per);
    }
  };
  used.ForEachClear(fat.size(), [&](std::size_t i) { mark(i, kFreeSect); });
  for (const std::uint32_t s : fat_sectors_) mark(s, kFatSect);
  for (const std::uint32_t s : difat_sectors_) mark(s, kDifSect);
  // In a v4 file the sector covering the byte-range locks at 0x7FFFFF00 never holds data.
  const std::uint32_t range_lock = header_.major_version == 4
                                       ? static_cast<std::uint32_t>(0x7FFFFF00 / sector_size_ - 1)
                                       : kFreeSect;
  fat_.Reset(std::move(fat), used, per, MaxSectors(header_), range_lock);
  for (const std::uint32_t k : repaired.List()) fat_.MarkSectorDirty(k);

  // Lookups need ordered trees and changes need valid ones: other writers' trees are relinked.
  // Every element must be reachable through the API by its name: a name the API refuses, or
  // two equal names in one storage (side by side once ordered), is damage.
  for (std::uint32_t id = 0; id < dir_.size(); ++id) {
    if (!dir_.Get(id).IsStorage()) continue;
    if (!IsValidTree(dir_, id)) RebuildTree(dir_, id);
    const std::vector<std::uint32_t> sorted = ListChildren(dir_, id);
    for (std::size_t i = 0; i < sorted.size(); ++i) {
      const Name& name = dir_.Get(sorted[i]).name;
      if (Name checked; CheckName(name.c_str(), &checked) != S_OK) {
        return Damaged(reason, "an element's name is empty or holds a character names may not");
      }
      if (i > 0 && CompareNames(dir_.Get(sorted[i - 1]).name, name) == 0) {
        return Damaged(reason, "two elements of one storage have the same name");
      }
    }
  }
  return S_OK;
}

HRESULT CompoundFile::LoadFat(std::uint64_t limit, Bitmap* used, std::vector<std::uint32_t>* fat,
                              std::string* reason) {
  const std::uint32_t count = header_.fat_sector_count;
  if (count > limit) return Damaged(reason, "more FAT sectors than the file holds");
  if (header_.difat_sector_count > limit) {
    return Damaged(reason, "more DIFAT sectors than the file holds");
  }
  const std::size_t per = sector_size_ / 4;
  std::vector<std::uint32_t> sectors;
  sectors.reserve(count);
  for (std::size_t i = 0; i < count && i < kHeaderDifatCount; ++i) {
    sectors.push_back(header_.difat[i]);
  }
  std::uint32_t next = header_.first_difat_sector;
  for (std::uint32_t j = 0; j < header_.difat_sector_count && sectors.size() < count; ++j) {
    if (next >= limit) return Damaged(reason, "DIFAT sector past the end of the file");
    if (used->TestAndSet(next)) return Damaged(reason, "DIFAT chain loops");
    difat_sectors_.push_back(next);
    if (HRESULT hr = io_.Read(io_.Offset(next), scratch_); FAILED(hr)) return hr;
    for (std::size_t k = 0; k + 1 < per && sectors.size() < count; ++k) {
      sectors.push_back(Load32(scratch_, 4 * k));
    }
    next = Load32(scratch_, 4 * (per - 1));
  }
  if (sectors.size() < count) return Damaged(reason, "DIFAT lists fewer FAT sectors than counted");
  for (const std::uint32_t s : sectors) {
    if (s >= limit) return Damaged(reason, "FAT sector past the end of the file");
    if (used->TestAndSet(s)) return Damaged(reason, "FAT sector listed twice");
  }
  fat->resize(std::size_t{count} * per);
  if (HRESULT hr = ReadTable(sectors, *fat); FAILED(hr)) return hr;
  fat_sectors_ = std::move(sectors);
  return S_OK;
}

HRESULT CompoundFile::LoadDirectory(std::span<const std::uint32_t> fat, std::uint64_t limit,
                                    Bitmap* used, std::string* reason) {
  std::vector<std::uint32_t> chain;
  if (FAILED(WalkChain(fat, header_.first_directory_sector, limit, used, &chain))) {
    return Damaged(reason, "directory chain broken, looping or past the end");
  }
  if (chain.empty()) return Damaged(reason, "no directory");
  const std::size_t per = sector_size_ / kEntrySize;
  const std::size_t count = chain.size() * per;
  std::vector<Entry> entries(count);
  {
    std::vector<std::byte> bytes(chain.size() * sector_size_);
    if (HRESULT hr = ReadSectors(chain, bytes); FAILED(hr)) return hr;
    const bool v3 = header_.major_version == 3;
    for (std::size_t i = 0; i < count; ++i) {
      const auto slot = std::span<const std::byte>(bytes).subspan(i * kEntrySize, kEntrySize);
      if (FAILED(ParseEntry(slot, v3, &entries[i]))) {
        return Damaged(reason, "directory entry of unknown type or bad name length");
      }
    }
  }
  if (entries[0].type != EntryType::kRoot) return Damaged(reason, "first entry is not the root");

  // Each storage's tree, walked with one visited bitmap: a cycle or a shared child is an entry
  // seen twice.
  std::vector<std::uint32_t> parents(count, kNoStream);
  std::vector<std::uint32_t> owners(count, kNoStream);
  Bitmap seen(count);
  seen.Set(0);
  std::vector<std::uint32_t> storages = {0};
  std::vector<std::pair<std::uint32_t, std::uint32_t>> nodes;  // node, its parent in the tree
  while (!storages.empty()) {
    const std::uint32_t storage = storages.back();
    storages.pop_back();
    if (entries[storage].child != kNoStream) nodes.emplace_back(entries[storage].child, kNoStream);
    while (!nodes.empty()) {
      const auto [node, parent] = nodes.back();
      nodes.pop_back();
      if (node >= count) return Damaged(reason, "directory link past the directory");
      if (seen.TestAndSet(node)) return Damaged(reason, "directory tree loops or shares an entry");
      Entry& e = entries[node];
      if (e.type == EntryType::kUnused || e.type == EntryType::kRoot) {
        return Damaged(reason, "directory tree reaches an unused or second root entry");
      }
      parents[node] = parent;
      owners[node] = storage;
      if (e.left != kNoStream) nodes.emplace_back(e.left, node);
      if (e.right != kNoStream) nodes.emplace_back(e.right, node);
      if (e.type == EntryType::kStorage) {
        storages.push_back(node);
      } else {
        e.child = kNoStream;
      }
    }
  }
  for (std::size_t i = 1; i < count; ++i) {
    if (!seen.Test(i)) entries[i] = Entry{};
  }
  dir_.Reset(std::move(entries), std::move(parents), std::move(owners), per);
  dir_.Sectors() = Chain(std::move(chain));
  return S_OK;
}

HRESULT CompoundFile::LoadStreams(std::span<const std::uint32_t> fat, std::uint64_t limit,
                                  Bitmap* used, std::string* reason) {
  const std::uint64_t file_size = io_.Size();
  // The mini stream: the root's chain.
  const Entry& root = dir_.Get(kRootId);
  std::vector<std::uint32_t> chain;
  if (root.size > file_size) return Damaged(reason, "mini stream larger than the file");
  if (root.size > 0) {
    if (FAILED(WalkChain(fat, root.start, limit, used, &chain, Sectors(root.size, sector_size_)))) {
      return Damaged(reason, "mini stream chain broken, looping or past the end");
    }
    if (chain.size() * sector_size_ < root.size) {
      return Damaged(reason, "mini stream shorter than its size");
    }
  }
  const std::size_t mini_limit = static_cast<std::size_t>(
      (std::min<std::uint64_t>(root.size, chain.size() * sector_size_) + kMiniSectorSize - 1) /
      kMiniSectorSize);
  mini_stream_ = Chain(std::move(chain));
  if (root.size == 0 && root.start != kEndOfChain) dir_.Edit(kRootId).start = kEndOfChain;

  // The mini FAT.
  std::vector<std::uint32_t> mini_chain;
  const std::uint32_t mini_start = header_.first_mini_fat_sector;
  if (mini_start != kFreeSect || header_.mini_fat_sector_count != 0) {
    if (FAILED(
            WalkChain(fat, mini_start, limit, used, &mini_chain, header_.mini_fat_sector_count))) {
      return Damaged(reason, "mini FAT chain broken, looping or past the end");
    }
  }
  const std::size_t per = sector_size_ / 4;
  std::vector<std::uint32_t> mini(mini_chain.size() * per);
  if (HRESULT hr = ReadTable(mini_chain, mini); FAILED(hr)) return hr;

  // Every stream's chain, against its size.
  Bitmap mini_used(std::min(mini.size(), mini_limit));
  for (std::uint32_t id = 1; id < dir_.size(); ++id) {
    const Entry& e = dir_.Get(id);
    if (e.type != EntryType::kStream) continue;
    if (e.size == 0) {
      if (e.start != kEndOfChain) dir_.Edit(id).start = kEndOfChain;
      continue;
    }
    // Only checked here: a stream's chain is walked again when it is opened.
    std::size_t length = 0;
    std::uint64_t capacity = 0;
    if (e.size < kMiniStreamCutoff) {
      if (FAILED(WalkChain(mini, e.start, mini_used.size(), &mini_used, &length))) {
        return Damaged(reason, "mini chain broken, shared or past the mini stream");
      }
      capacity = std::uint64_t{length} * kMiniSectorSize;
    } else {
      if (e.size > file_size) return Damaged(reason, "stream larger than the file");
      if (FAILED(WalkChain(fat, e.start, limit, used, &length))) {
        return Damaged(reason, "stream chain broken, shared or past the end");
      }
      capacity = std::uint64_t{length} * sector_size_;
    }
    if (capacity < e.size) return Damaged(reason, "stream larger than its chain");
  }
  for (std::size_t i = 0; i < mini.size(); ++i) {
    if (i >= mini_used.size() || !mini_used.Test(i)) mini[i] = kFreeSect;
  }
  mini_fat_.Reset(std::move(mini), per);
  mini_fat_chain_ = Chain(std::move(mini_chain));
  return S_OK;
}

}  // namespace morvanite::cfb
