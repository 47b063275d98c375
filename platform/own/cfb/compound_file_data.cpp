// Stream data: reads and writes over chains of sectors or mini sectors, the zeros of extension,
// and the move across the mini-stream cutoff. Sectors the committed state reaches are never
// written: a write to one moves it to a free sector first (a moved sector stays where it is
// until the next commit, so a stream written twice between commits is not moved twice).
#include <algorithm>
#include <array>
#include <cassert>
#include <cstring>

#include "platform/own/api/errors.h"
#include "platform/own/cfb/compound_file.h"
#include "platform/own/cfb/invariants.h"
#include "platform/own/cfb/tree.h"

namespace morvanite::cfb {
namespace {

constexpr std::size_t kZeroChunk = std::size_t{64} * 1024;
constexpr std::array<std::byte, kZeroChunk> kZeros{};
// A copy holds at most this much of a stream in memory at once.
constexpr std::size_t kCopyChunk = std::size_t{64} * 1024;

std::uint64_t Units(std::uint64_t bytes, std::uint64_t unit) { return (bytes + unit - 1) / unit; }

// The chain from start over table as its entries link it. Every chain followed here was checked
// (at the load, or by StreamChain); the bound only keeps a walk finite whatever happens. A run
// of adjacent sectors is scanned by index, not by following each entry to the next.
template <typename Table>
Chain Follow(const Table& table, std::uint32_t start, std::size_t hint) {
  const std::size_t n = table.size();
  Chain chain;
  for (std::uint32_t s = start; s < n && chain.size() < n;) {
    std::uint32_t last = s;
    while (last + std::size_t{1} < n && table.Next(last) == last + 1) ++last;
    chain.AppendRun(s, last - s + std::size_t{1}, hint);
    s = table.Next(last);
  }
  return chain;
}

}  // namespace

// The first open of a stream checks its FAT chain as the whole load does (tolerance.h): a loop,
// a sector of the FAT or of another chain, a link past the file or a special value within the
// part its size needs is STG_E_DOCFILECORRUPT, and a chain that goes on past that is cut there
// (its last entry becomes ENDOFCHAIN; the sectors only it reached stay out of use, where the
// whole load frees them). "Another chain" is any chain walked or grown this session (the FAT's
// marks, Fat::BlockOf), so a cross-linked stream is refused when it is opened second, and its
// writes never reach the first one's data.
HRESULT CompoundFile::StreamChain(std::uint32_t id, Chain* chain) {
  const Entry& entry = m_dir.Get(id);
  *chain = Chain();
  if (entry.size == 0) return S_OK;
  if (entry.size < kMiniStreamCutoff) {
    *chain = Follow(m_mini_fat, entry.start,
                    static_cast<std::size_t>(Units(entry.size, kMiniSectorSize)));
    return S_OK;
  }
  const auto need = static_cast<std::size_t>(Units(entry.size, SectorSize()));
  if (id < m_unchecked.size() && m_unchecked.Test(id)) {
    // Read first, marked after: an I/O error leaves no marks of a walk half done, which a
    // second attempt would take for sectors of another chain.
    if (HRESULT hr = ReadChainPages(entry.start, need); FAILED(hr)) return hr;
    std::size_t length = 0;
    WalkFault fault;
    WalkEnd end;
    if (HRESULT hr = WalkChain(m_fat, entry.start, &length, &fault, need, &end); FAILED(hr)) {
      return hr;
    }
    if (length < need) return STG_E_DOCFILECORRUPT;
    if (end.next != kEndOfChain) m_fat.EndChainAt(end.last);
    m_unchecked.Clear(id);
  }
  *chain = Follow(m_fat, entry.start, need);
  return S_OK;
}

HRESULT CompoundFile::CheckEveryChain() {
  for (std::uint32_t id = 0; id < m_unchecked.size(); ++id) {
    if (!m_unchecked.Test(id)) continue;
    Chain chain;
    // A damaged chain stays unchecked and refused at every open: nothing reads what it holds.
    if (HRESULT hr = StreamChain(id, &chain); FAILED(hr) && hr != STG_E_DOCFILECORRUPT) return hr;
  }
  return S_OK;
}

HRESULT CompoundFile::ReadChainPages(std::uint32_t start, std::size_t need) {
  std::uint32_t s = start;
  for (std::size_t i = 0; i < need && s < m_fat.Bound(); ++i) {
    if (HRESULT hr = m_fat.Need(s); FAILED(hr)) return hr;
    s = m_fat.Next(s);
  }
  return S_OK;
}

HRESULT CompoundFile::ReadTreeChains(std::uint32_t id) {
  std::vector<std::uint32_t> pending = {id};
  while (!pending.empty()) {
    const std::uint32_t at = pending.back();
    pending.pop_back();
    const Entry& entry = m_dir.Get(at);
    if (entry.IsStorage()) {
      for (const std::uint32_t child : ListChildren(m_dir, at)) pending.push_back(child);
    } else if (at < m_unchecked.size() && m_unchecked.Test(at)) {
      const auto need = static_cast<std::size_t>(Units(entry.size, SectorSize()));
      if (HRESULT hr = ReadChainPages(entry.start, need); FAILED(hr)) return hr;
    }
  }
  return S_OK;
}

HRESULT CompoundFile::LeavingChain(std::uint32_t id, Chain* chain) {
  const HRESULT hr = StreamChain(id, chain);
  // The entry may be reused by a new stream, whose chain needs no check.
  if (id < m_unchecked.size()) m_unchecked.Clear(id);
  return hr;
}

HRESULT CompoundFile::ReadStream(const StreamState& state, std::uint64_t offset,
                                 std::span<std::byte> out, std::size_t* read) {
  *read = 0;
  const std::uint64_t size = StreamSize(state);
  if (offset >= size || out.empty()) return S_OK;
  const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(out.size(), size - offset));
  if (const HRESULT hr = ReadData(state, offset, out.first(n)); FAILED(hr)) return hr;
  *read = n;
  return S_OK;
}

HRESULT CompoundFile::CopyStream(const StreamState& state, std::uint64_t offset,
                                 std::uint64_t count, const CopySink& sink,
                                 CopyProgress* progress) {
  *progress = {};
  std::vector<std::byte> buffer(
      static_cast<std::size_t>(std::min<std::uint64_t>(count, kCopyChunk)));
  for (std::uint64_t left = count; left > 0;) {
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(left, kCopyChunk));
    std::size_t read = 0;
    HRESULT hr = ReadStream(state, offset + progress->read, std::span(buffer).first(want), &read);
    if (FAILED(hr)) return hr;
    if (read == 0) break;
    progress->read += read;
    std::size_t taken = 0;
    hr = sink(std::span(buffer).first(read), &taken);
    progress->written += taken;
    if (FAILED(hr)) return hr;
    left -= read;
  }
  return S_OK;
}

HRESULT CompoundFile::ReadData(const StreamState& state, std::uint64_t offset,
                               std::span<std::byte> out) {
  return state.m_mini ? ReadMini(state.m_chain, offset, out)
                      : ReadRegular(state.m_chain, offset, out);
}

HRESULT CompoundFile::ReadRegular(const Chain& chain, std::uint64_t offset,
                                  std::span<std::byte> out) {
  const std::size_t ss = SectorSize();
  std::size_t done = 0;
  while (done < out.size()) {
    const std::uint64_t pos = offset + done;
    const std::size_t idx = static_cast<std::size_t>(pos / ss);
    if (idx >= chain.size()) return STG_E_DOCFILECORRUPT;
    // One read for the run of adjacent sectors from here.
    const std::size_t within = static_cast<std::size_t>(pos % ss);
    const std::size_t want = out.size() - done;
    const std::size_t run = chain.RunFrom(idx, (within + want + ss - 1) / ss);
    const std::size_t n = std::min(run * ss - within, want);
    const HRESULT hr = m_io.Read(m_io.Offset(chain[idx]) + within, out.subspan(done, n));
    if (FAILED(hr)) return hr;
    done += n;
  }
  return S_OK;
}

HRESULT CompoundFile::ReadMini(const Chain& chain, std::uint64_t offset, std::span<std::byte> out) {
  std::size_t done = 0;
  while (done < out.size()) {
    const std::uint64_t pos = offset + done;
    const std::size_t idx = static_cast<std::size_t>(pos / kMiniSectorSize);
    if (idx >= chain.size()) return STG_E_DOCFILECORRUPT;
    const std::size_t within = static_cast<std::size_t>(pos % kMiniSectorSize);
    const std::size_t want = out.size() - done;
    const std::size_t run =
        chain.RunFrom(idx, (within + want + kMiniSectorSize - 1) / kMiniSectorSize);
    const std::size_t n = std::min(run * kMiniSectorSize - within, want);
    const HRESULT hr =
        ReadMiniStream(std::uint64_t{chain[idx]} * kMiniSectorSize + within, out.subspan(done, n));
    if (FAILED(hr)) return hr;
    done += n;
  }
  return S_OK;
}

HRESULT CompoundFile::ReadMiniStream(std::uint64_t offset, std::span<std::byte> out) {
  const std::size_t ss = SectorSize();
  for (std::size_t done = 0; done < out.size();) {
    const std::uint64_t pos = offset + done;
    const auto index = static_cast<std::size_t>(pos / ss);
    const auto within = static_cast<std::size_t>(pos % ss);
    const std::size_t n = std::min(ss - within, out.size() - done);
    std::span<const std::byte> sector = m_mini_cache.Find(index);
    if (sector.empty()) sector = m_mini_ahead.Find(index);
    if (sector.empty()) {
      // Read ahead as far as the mini stream holds data.
      const auto end = static_cast<std::size_t>(Units(m_dir.Get(kRootId).size, ss));
      const std::size_t limit = std::min(end, m_mini_stream.size()) - std::min(end, index);
      const std::span<std::byte> block = m_mini_ahead.Start(index, limit);
      if (const HRESULT hr = ReadRegular(m_mini_stream, std::uint64_t{index} * ss, block);
          FAILED(hr)) {
        m_mini_ahead.Changed(index);
        return hr;
      }
      sector = m_mini_ahead.Find(index);
    }
    std::memcpy(out.data() + done, sector.data() + within, n);
    done += n;
  }
  return S_OK;
}

HRESULT CompoundFile::WriteRegular(Chain& chain, std::uint64_t valid, std::uint64_t offset,
                                   std::span<const std::byte> data) {
  const std::size_t ss = SectorSize();
  std::size_t done = 0;
  while (done < data.size()) {
    const std::uint64_t pos = offset + done;
    const std::size_t idx = static_cast<std::size_t>(pos / ss);
    const std::size_t within = static_cast<std::size_t>(pos % ss);
    const std::size_t remaining = data.size() - done;
    if (idx >= chain.size()) return STG_E_DOCFILECORRUPT;
    std::uint32_t moved = 0;
    if (within == 0 && remaining >= ss) {
      // Whole sectors: the run of adjacent ones from here in one write, straight from data. A
      // committed sector moves first and stays in the run when it moved next to the one before.
      const std::size_t whole = std::min(remaining / ss, chain.size() - idx);
      std::size_t k = 0;
      while (k < whole) {
        if (m_fat.IsCommitted(chain[idx + k])) {
          if (const HRESULT hr = chain.Move(m_fat, idx + k, &moved); FAILED(hr)) return hr;
        }
        if (k > 0 && chain[idx + k] != chain[idx] + k) break;
        // It and the adjacent sectors after it that need no move join the run at once.
        k += m_fat.UncommittedFrom(chain[idx + k], chain.RunFrom(idx + k, whole - k));
      }
      const HRESULT hr = m_io.WriteSectors(m_fat, chain[idx], data.subspan(done, k * ss));
      if (FAILED(hr)) return hr;
      done += k * ss;
      continue;
    }
    // Part of a sector: what it holds below valid and outside the write is kept, the rest of
    // it is written as zeros, so the tail of a last sector is always zero.
    const std::size_t n = std::min(ss - within, remaining);
    const std::uint64_t start = pos - within;
    const std::size_t keep =
        valid > start ? static_cast<std::size_t>(std::min<std::uint64_t>(valid - start, ss)) : 0;
    std::fill(m_scratch.begin(), m_scratch.end(), std::byte{0});
    if (keep > 0 && !(within == 0 && n >= keep)) {
      const HRESULT hr = m_io.Read(m_io.Offset(chain[idx]), std::span(m_scratch).first(keep));
      if (FAILED(hr)) {
        m_io.NoteWriteFailure(hr);
        return hr;
      }
    }
    if (m_fat.IsCommitted(chain[idx])) {
      if (const HRESULT hr = chain.Move(m_fat, idx, &moved); FAILED(hr)) return hr;
    }
    std::memcpy(m_scratch.data() + within, data.data() + done, n);
    if (const HRESULT hr = m_io.WriteSectors(m_fat, chain[idx], m_scratch); FAILED(hr)) return hr;
    done += n;
  }
  return S_OK;
}

HRESULT CompoundFile::WriteMini(const Chain& chain, std::uint64_t valid, std::uint64_t offset,
                                std::span<const std::byte> data) {
  // Into the held sectors of the mini stream: a mini sector lies within one sector.
  static_assert(kV3SectorSize % kMiniSectorSize == 0);
  HRESULT hr = S_OK;
  for (std::size_t done = 0; done < data.size();) {
    const std::uint64_t pos = offset + done;
    const auto idx = static_cast<std::size_t>(pos / kMiniSectorSize);
    const auto within = static_cast<std::size_t>(pos % kMiniSectorSize);
    if (idx >= chain.size()) return STG_E_DOCFILECORRUPT;
    std::span<std::byte> unit;
    std::size_t held = 0;
    hr = HoldMiniSector(chain[idx], &unit, &held);
    if (FAILED(hr)) break;
    // What the mini sector holds below valid and outside the write is kept, the rest of it is
    // zeros, so the tail of a last mini sector is always zero.
    const std::uint64_t start = pos - within;
    const std::size_t keep =
        valid > start
            ? static_cast<std::size_t>(std::min<std::uint64_t>(valid - start, kMiniSectorSize))
            : 0;
    const std::size_t n = std::min(kMiniSectorSize - within, data.size() - done);
    std::fill(unit.begin() + static_cast<std::ptrdiff_t>(keep), unit.end(), std::byte{0});
    std::memcpy(unit.data() + within, data.data() + done, n);
    done += n;
    // A sector the committed state reaches is moved at its first write, as a stream's are: it
    // is written at once, and held from its next write on, once it is the engine's own.
    if (m_fat.IsCommitted(m_mini_stream[held])) {
      hr = WriteRegular(m_mini_stream, m_dir.Get(kRootId).size, std::uint64_t{held} * SectorSize(),
                        m_mini_cache.Find(held));
      if (FAILED(hr)) break;
      m_mini_cache.Drop(held);
    }
  }
  SyncRoot();
  return hr;
}

HRESULT CompoundFile::HoldMiniSector(std::uint32_t mini_sector, std::span<std::byte>* bytes,
                                     std::size_t* index_out) {
  const std::size_t ss = SectorSize();
  const std::uint64_t at = std::uint64_t{mini_sector} * kMiniSectorSize;
  const auto index = static_cast<std::size_t>(at / ss);
  *index_out = index;
  m_mini_ahead.Changed(index);
  std::span<std::byte> sector = m_mini_cache.Find(index);
  if (sector.empty()) {
    if (m_mini_cache.Full()) {
      if (const HRESULT hr = FlushMiniStream(); FAILED(hr)) return hr;
    }
    // The mini stream holds data up to the root's size; past it, its last sector is zeros.
    const std::uint64_t start = std::uint64_t{index} * ss;
    const std::uint64_t valid = m_dir.Get(kRootId).size;
    const std::size_t keep =
        valid > start ? static_cast<std::size_t>(std::min<std::uint64_t>(valid - start, ss)) : 0;
    if (keep > 0) {
      if (const HRESULT hr = ReadRegular(m_mini_stream, start, std::span(m_scratch).first(keep));
          FAILED(hr)) {
        m_io.NoteWriteFailure(hr);
        return hr;
      }
    }
    sector = m_mini_cache.Hold(index);
    std::copy_n(m_scratch.begin(), keep, sector.begin());
  }
  // The mini sector is data of the mini stream from now on.
  if (at + kMiniSectorSize > m_dir.Get(kRootId).size)
    m_dir.Edit(kRootId).size = at + kMiniSectorSize;
  *bytes = sector.subspan(static_cast<std::size_t>(at % ss), kMiniSectorSize);
  return S_OK;
}

HRESULT CompoundFile::FlushMiniStream() {
  const std::uint64_t valid = m_dir.Get(kRootId).size;
  const std::size_t ss = SectorSize();
  const HRESULT hr =
      m_mini_cache.ForEachRun([&](std::size_t first, std::span<const std::byte> sectors) {
        // A block read ahead while these were held holds what the disk had before them.
        for (std::size_t k = 0; k < sectors.size() / ss; ++k) m_mini_ahead.Changed(first + k);
        return WriteRegular(m_mini_stream, valid, std::uint64_t{first} * ss, sectors);
      });
  SyncRoot();
  // A failed write keeps them held: reads still find what the streams hold.
  if (SUCCEEDED(hr)) m_mini_cache.Clear();
  return hr;
}

HRESULT CompoundFile::WriteData(StreamState& state, std::uint64_t valid, std::uint64_t offset,
                                std::span<const std::byte> data) {
  return state.m_mini ? WriteMini(state.m_chain, valid, offset, data)
                      : WriteRegular(state.m_chain, valid, offset, data);
}

HRESULT CompoundFile::ZeroData(StreamState& state, std::uint64_t from, std::uint64_t to) {
  for (std::uint64_t pos = from; pos < to;) {
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(kZeroChunk, to - pos));
    if (const HRESULT hr = WriteData(state, pos, pos, std::span(kZeros).first(n)); FAILED(hr)) {
      return hr;
    }
    pos += n;
  }
  return S_OK;
}

HRESULT CompoundFile::ResizeChain(StreamState& state, std::uint64_t size) {
  if (state.m_mini) {
    const HRESULT hr =
        state.m_chain.Resize(m_mini_fat, static_cast<std::size_t>(Units(size, kMiniSectorSize)));
    if (FAILED(hr)) return hr;
    return CoverMiniSectors(state.m_chain);
  }
  // A stream placed past the end of the file starts 16 KiB-aligned: the host's cache takes
  // 16 KiB writes (the codec's unit) far faster when they do not straddle its blocks, and a
  // small file loses at most 15.5 KiB to the gap, which later tables and streams fill.
  constexpr std::size_t kAlign = 16384;
  return state.m_chain.Resize(m_fat, static_cast<std::size_t>(Units(size, SectorSize())),
                              static_cast<std::uint32_t>(kAlign / SectorSize()));
}

HRESULT CompoundFile::CoverMiniSectors(const Chain& chain) {
  if (chain.empty()) return S_OK;
  std::uint32_t last = 0;
  for (std::size_t i = 0; i < chain.size(); ++i) last = std::max(last, chain[i]);
  const auto needed =
      static_cast<std::size_t>(Units((std::uint64_t{last} + 1) * kMiniSectorSize, SectorSize()));
  HRESULT hr = S_OK;
  if (m_mini_stream.size() < needed) hr = m_mini_stream.Resize(m_fat, needed);
  SyncRoot();
  return hr;
}

void CompoundFile::SetStreamSize(StreamState& state, std::uint64_t size) {
  assert(ChainCoversSize(state.m_chain, size, state.m_mini ? kMiniSectorSize : SectorSize()));
  if (m_dir.Get(state.m_entry).size != size) m_dir.Edit(state.m_entry).size = size;
}

void CompoundFile::SyncStart(StreamState& state) {
  if (m_dir.Get(state.m_entry).start != state.m_chain.Start()) {
    m_dir.Edit(state.m_entry).start = state.m_chain.Start();
  }
}

void CompoundFile::SyncRoot() {
  if (m_dir.Get(kRootId).start != m_mini_stream.Start()) {
    m_dir.Edit(kRootId).start = m_mini_stream.Start();
  }
}

HRESULT CompoundFile::MoveAcrossCutoff(StreamState& state, std::uint64_t size, std::uint64_t offset,
                                       std::span<const std::byte> data) {
  // The stream is rebuilt in the other kind of sectors and replaces the old chain only once
  // complete, so a failure leaves it as it was. Either way what is kept is under the cutoff.
  const std::uint64_t keep = std::min(StreamSize(state), size);
  std::vector<std::byte> kept(static_cast<std::size_t>(keep));
  if (const HRESULT hr = ReadData(state, 0, kept); FAILED(hr)) {
    m_io.NoteWriteFailure(hr);
    return hr;
  }
  StreamState moved;
  moved.m_entry = state.m_entry;
  moved.m_mini = size < kMiniStreamCutoff;
  HRESULT hr = ResizeChain(moved, size);
  if (SUCCEEDED(hr)) hr = WriteData(moved, 0, 0, kept);
  if (SUCCEEDED(hr) && offset > keep) hr = ZeroData(moved, keep, offset);
  if (SUCCEEDED(hr) && !data.empty()) hr = WriteData(moved, std::max(keep, offset), offset, data);
  if (SUCCEEDED(hr) && offset + data.size() < size) {
    hr = ZeroData(moved, std::max(keep, offset + data.size()), size);
  }
  const auto release = [&](StreamState& s) {
    if (s.m_mini) {
      s.m_chain.Release(m_mini_fat);
    } else {
      s.m_chain.Release(m_fat);
    }
  };
  if (FAILED(hr)) {
    release(moved);
    return hr;
  }
  release(state);
  state.m_mini = moved.m_mini;
  state.m_chain = std::move(moved.m_chain);
  SetStreamSize(state, size);
  SyncStart(state);
  return S_OK;
}

// At most how many sectors a write of bytes from offset to end takes that the file does not
// hold yet: the sectors it adds to the chain (or to the mini stream) and a fresh one for each
// sector it overwrites that the committed state reaches.
std::uint64_t CompoundFile::NewSectors(const StreamState& state, std::uint64_t offset,
                                       std::uint64_t end) const {
  const std::uint64_t ss = SectorSize();
  const std::uint64_t size = StreamSize(state);
  const bool mini = state.m_mini && end < kMiniStreamCutoff;
  if (mini) return Units(end - std::min(offset, end), ss) + 2 + Units(end, ss);
  const std::uint64_t chain = state.m_mini ? 0 : state.m_chain.size();
  const std::uint64_t grown = Units(end, ss) - std::min<std::uint64_t>(Units(end, ss), chain);
  const std::uint64_t from = std::min(offset, size);
  return grown + Units(std::min(end, size) - std::min(from, std::min(end, size)), ss) + 1;
}

// The commit needs sectors of its own beyond the data: a copy of each table sector that changed
// (the committed ones stay untouched) and new FAT and DIFAT sectors as the file grows. A write
// that leaves no room for them below the version's last sector would make the commit fail and
// lose the session (a version 3 file ends before 2 GiB), so it is refused at once. The bound
// counts the data's new sectors past the file's end and every table sector the commit may place
// anew: the FAT sectors changed so far and those the write changes, new FAT and DIFAT sectors,
// the whole directory and mini FAT and the held sectors of the mini stream.
HRESULT CompoundFile::CheckRoom(std::uint64_t data_sectors) const {
  const std::uint64_t ss = SectorSize();
  const std::uint64_t per = m_fat.PerSector();
  // The mini FAT's whole, and one sector more it may grow by for a write under the cutoff.
  const std::uint64_t fixed = Units(m_dir.size(), m_dir.PerSector()) +
                              Units(m_mini_fat.size(), per) + 1 + SectorCache::kBytes / ss;
  // Far below the limit, the usual case, no count is needed: the commit places at most a copy
  // of every table sector there is (all within end), the new ones of fixed, and FAT and DIFAT
  // sectors for less than a sixty-fourth of that. The table's length bounds the end in use
  // without a search for it, which a write loop would pay at every write.
  const std::uint64_t limit = MaxSectors(m_header);
  if (3 * (std::uint64_t{m_fat.size()} + data_sectors) + 2 * fixed < limit) return S_OK;
  const std::uint64_t end = std::uint64_t{m_fat.UsedEnd()} + data_sectors;
  if (3 * end + 2 * fixed < limit) return S_OK;
  const std::uint64_t changed = m_fat.Dirty().List().size() + Units(data_sectors, per) + 2;
  std::uint64_t tables = 0;
  // The FAT covers the tables too: each round adds what the last one's tables need, and after
  // three what is left out is less than a sector.
  for (int round = 0; round < 3; ++round) {
    const std::uint64_t fat = Units(end + tables, per);
    const std::uint64_t difat =
        fat > kHeaderDifatCount ? Units(fat - kHeaderDifatCount, DifatSlotsPer(ss)) : 0;
    tables = fixed +
             std::min(fat, changed + fat - std::min<std::uint64_t>(fat, m_fat_sectors.size())) +
             2 * difat;
  }
  // One more for the range-lock sector a version 4 file skips.
  return end + tables + 1 > limit ? STG_E_DOCFILETOOLARGE : S_OK;
}

HRESULT CompoundFile::WriteStream(StreamState& state, std::uint64_t offset,
                                  std::span<const std::byte> data) {
  if (!m_writable) return STG_E_ACCESSDENIED;
  if (data.empty()) return S_OK;
  NoteChange(state.m_entry);
  const std::uint64_t end = offset + data.size();
  if (end < offset) return STG_E_MEDIUMFULL;  // no 64-bit offset reaches the end
  if (end > std::uint64_t{MaxSectors(m_header)} * SectorSize()) return STG_E_DOCFILETOOLARGE;
  const std::uint64_t old = StreamSize(state);
  if (HRESULT hr = CheckRoom(NewSectors(state, offset, end)); FAILED(hr)) return hr;
  m_dirty = true;
  if (end > old && state.m_mini && end >= kMiniStreamCutoff) {
    return MoveAcrossCutoff(state, end, offset, data);
  }
  HRESULT hr = S_OK;
  std::uint64_t valid = old;
  if (end > old) {
    hr = ResizeChain(state, end);
    if (SUCCEEDED(hr) && offset > old) {
      hr = ZeroData(state, old, offset);
      valid = offset;
    }
  }
  if (SUCCEEDED(hr)) hr = WriteData(state, valid, offset, data);
  SyncStart(state);
  if (SUCCEEDED(hr) && end > old) SetStreamSize(state, end);
  return hr;
}

HRESULT CompoundFile::ResizeStream(StreamState& state, std::uint64_t size) {
  if (!m_writable) return STG_E_ACCESSDENIED;
  const std::uint64_t old = StreamSize(state);
  if (size == old) return S_OK;
  NoteChange(state.m_entry);
  if (size > std::uint64_t{MaxSectors(m_header)} * SectorSize()) return STG_E_DOCFILETOOLARGE;
  if (size > old) {
    if (HRESULT hr = CheckRoom(NewSectors(state, old, size)); FAILED(hr)) return hr;
  }
  m_dirty = true;
  if ((size < kMiniStreamCutoff) != state.m_mini) return MoveAcrossCutoff(state, size, size, {});
  HRESULT hr = ResizeChain(state, size);
  if (FAILED(hr) || size > old) {
    // A growing chain that failed part way is still long enough for the old size.
    if (SUCCEEDED(hr)) hr = ZeroData(state, old, size);
    SyncStart(state);
    if (SUCCEEDED(hr)) SetStreamSize(state, size);
    return hr;
  }
  SyncStart(state);
  SetStreamSize(state, size);
  // The tail of the new last sector is cleared.
  const std::uint64_t unit = state.m_mini ? kMiniSectorSize : SectorSize();
  if (size % unit == 0) return S_OK;
  const auto tail = static_cast<std::size_t>(unit - size % unit);
  hr = WriteData(state, size, size, std::span(kZeros).first(tail));
  SyncStart(state);
  return hr;
}

}  // namespace morvanite::cfb
