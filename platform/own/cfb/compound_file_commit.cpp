// The commit: changed table sectors go to sectors the committed state does not reach, then a
// sync, the header in place, a second sync. Until the header is durable the file reads as of the
// last commit; after it, sectors that only the old state reached become free, and the file loses
// the free sectors at its end.
#include <algorithm>
#include <cassert>

#include "platform/own/api/errors.h"
#include "platform/own/cfb/compound_file.h"
#include "platform/own/cfb/invariants.h"

namespace morvanite::cfb {
namespace {

std::size_t Units(std::size_t count, std::size_t per) { return (count + per - 1) / per; }

}  // namespace

HRESULT CompoundFile::Commit(CommitOptions options) {
  if (!m_writable) return S_OK;
  // The rule after a failure (compound_file.h): the session commits nothing more.
  if (FAILED(Failure())) return Failure();
  if (!m_dirty && !options.consolidate && !options.count) return S_OK;
  // Other opens of the file neither commit nor read a committed state until the whole commit is
  // done: its writes, syncs and header, a second commit, the moves of a consolidation, the cut.
  const os::CommitLock held(m_io.Target(), os::CommitLockKind::kExclusive);
  if (FAILED(held.Result())) return held.Result();
  m_io.SetSyncs(options.sync);
  m_counting = options.count;
  const HRESULT hr = m_dirty || m_counting ? CommitChanges() : S_OK;
  m_counting = false;
  if (SUCCEEDED(hr) && options.consolidate) Consolidate();
  m_io.SetSyncs(true);
  return hr;
}

HRESULT CompoundFile::CommitChanges() {
  bool unknown = false;
  if (const HRESULT hr = CommitAttempt(&unknown); FAILED(hr)) {
    // The rule after a failure (compound_file.h).
    if (!m_transacted || unknown) m_failure = hr;
    return hr;
  }
  m_dirty = false;
  // Sectors freed by this commit are usable now: tables left at the end above them move down
  // in a second commit, so the file can shrink. If that one fails the first stands (it is what
  // the file holds, and what this call reports) and the tables stay marked, so the next commit
  // moves them again; until then the file keeps its length.
  if (RelocateTail()) {
    m_fat.SetLowestFirst(true);
    const HRESULT moved = CommitAttempt(&unknown);
    m_fat.SetLowestFirst(false);
    if (FAILED(moved)) {
      m_io.ForgetWriteFailure();
      m_dirty = true;
      return S_OK;
    }
  }
  // The state is durable already: a failed trim only leaves free sectors at the end.
  GiveBackTail();
  return S_OK;
}

void CompoundFile::GiveBackTail() {
  // What lies past the committed state's end (free sectors after a commit, what a failed write
  // or commit left) is reached by nothing while no other open commits: the cut holds the commit
  // lock, as a commit does. A failed cut leaves only unreachable sectors, as before.
  const std::uint64_t end = m_io.Offset(m_fat.CommittedEnd());
  if (m_io.Size() <= end) return;
  const os::CommitLock held(m_io.Target(), os::CommitLockKind::kExclusive);
  if (SUCCEEDED(held.Result())) m_io.Truncate(end);
}

HRESULT CompoundFile::CommitAttempt(bool* unknown) {
  *unknown = false;
  if (!m_transacted) return CommitOnce(unknown);
  // Everything a commit changes in memory before its header is durable. Of the directory only
  // its sectors and the root's entry (the mini stream's start and size): the entries it drops
  // at the end are unused either way. The data of the elements is not among it: the commit
  // moves no stream's sectors.
  // The FAT keeps a copy of each page the attempt changes (Fat::BeginUndo), not of the table.
  struct Tables {
    std::vector<std::uint32_t> fat_sectors;
    std::vector<std::uint32_t> difat_sectors;
    DirtySet difat_dirty;
    MiniFat mini_fat;
    Chain mini_fat_chain;
    Chain dir_sectors;
    Entry root;
    Chain mini_stream;
    SectorCache mini_cache;
  };
  Tables before{m_fat_sectors,   m_difat_sectors,    m_difat_dirty, m_mini_fat,  m_mini_fat_chain,
                m_dir.Sectors(), m_dir.Get(kRootId), m_mini_stream, m_mini_cache};
  assert(SUCCEEDED(m_io.WriteFailure()) && "a commit starts with no failed write");
  m_fat.BeginUndo();
  const HRESULT hr = CommitOnce(unknown);
  if (SUCCEEDED(hr) || *unknown) {
    m_fat.KeepChanges();
    return hr;
  }
  m_fat.Undo();
  m_fat_sectors = std::move(before.fat_sectors);
  m_difat_sectors = std::move(before.difat_sectors);
  m_difat_dirty = std::move(before.difat_dirty);
  m_mini_fat = std::move(before.mini_fat);
  m_mini_fat_chain = std::move(before.mini_fat_chain);
  m_dir.Sectors() = std::move(before.dir_sectors);
  m_dir.Edit(kRootId) = before.root;
  m_mini_stream = std::move(before.mini_stream);
  m_mini_cache = std::move(before.mini_cache);
  // The mini stream's sectors read ahead may be the failed attempt's copies.
  m_mini_ahead = ReadAhead(m_header);
  // The failed attempt's writes are forgotten with it: they reached only sectors that are free
  // again, and no data of an element.
  m_io.ForgetWriteFailure();
  return hr;
}

HRESULT CompoundFile::CommitOnce(bool* unknown) {
  if (HRESULT hr = TrimMiniStream(); FAILED(hr)) return hr;
  if (HRESULT hr = FlushMiniStream(); FAILED(hr)) return hr;
  if (HRESULT hr = WriteMiniFat(); FAILED(hr)) return hr;
  if (HRESULT hr = WriteDirectory(); FAILED(hr)) return hr;
  if (HRESULT hr = PlaceFat(); FAILED(hr)) return hr;
  if (HRESULT hr = WriteFat(); FAILED(hr)) return hr;
  if (HRESULT hr = WriteDifat(); FAILED(hr)) return hr;
  assert((TablesHold({m_fat, m_mini_fat, m_dir, m_fat_sectors, m_difat_sectors, m_mini_fat_chain,
                      m_mini_stream, SectorSize(), &m_unchecked})));
  if (HRESULT hr = m_io.Sync(); FAILED(hr)) return hr;
  const Header header = NewHeader();
  HRESULT hr = WriteHeader(header);
  if (SUCCEEDED(hr)) hr = m_io.Sync();
  if (FAILED(hr)) {
    // The new header may have landed. The previous one goes back (both states' sectors are
    // still untouched), so that the file is as of the last commit, as the failure says. If
    // that fails too, the file holds one of the two states whole, which one unknown: both stay
    // protected for the rest of the session and the file keeps the end of the longer.
    if (FAILED(RestoreHeader())) {
      m_fat.MarkBothCommitted();
      *unknown = true;
    }
    return hr;
  }
  m_header = header;
  m_has_header = true;
  m_counting = false;  // counted once: a second commit of the same call keeps the count
  m_fat.MarkCommitted();
  m_dir.ClearDirty();
  m_mini_fat.ClearDirty();
  m_difat_dirty.Clear();
  return S_OK;
}

bool CompoundFile::RelocateTail() {
  const std::uint32_t end = m_fat.UsedEnd();
  // The FAT's and the DIFAT's own sectors carry their marks (in a page read); the directory's
  // and the mini FAT's are listed, far fewer.
  std::vector<std::uint32_t> chained;
  for (std::size_t k = 0; k < m_dir.Sectors().size(); ++k) chained.push_back(m_dir.Sectors()[k]);
  for (std::size_t k = 0; k < m_mini_fat_chain.size(); ++k) chained.push_back(m_mini_fat_chain[k]);
  std::sort(chained.begin(), chained.end());
  const auto is_table = [&](std::uint32_t s) {
    const std::uint32_t mark = m_fat.Next(s);
    return mark == kFatSect || mark == kDifSect ||
           std::binary_search(chained.begin(), chained.end(), s);
  };
  // Above the last data sector only tables remain; they move down, in a second commit as large
  // as the first, when that gives the file back more than twice what it rewrites: else the
  // move gives back little more than the copies just written (a small change's tables moving
  // into the room its own commit freed), and the next change takes that room again. A FAT page
  // not read may hold data: the search stops there. The tables go to the lowest free sectors
  // (SetLowestFirst), so the file then ends past the last of them or at its last data sector.
  const std::size_t per = m_fat.PerSector();
  std::uint32_t data_end = end;
  std::size_t tail = 0;
  while (data_end > 0 && m_fat.Loaded((data_end - 1) / per) &&
         (is_table(data_end - 1) || m_fat.Next(data_end - 1) == kFreeSect)) {
    if (is_table(data_end - 1)) ++tail;
    --data_end;
  }
  if (tail == 0) return false;
  const std::size_t landing = m_fat.PastLowestAllocatable(tail);
  if (landing == SearchBitmap::kNone || landing >= end) return false;
  const std::size_t new_end = std::max<std::size_t>(data_end, landing);
  if (end - new_end <= 2 * tail) return false;
  const auto above = [&](std::uint32_t s) { return s >= data_end && s < end; };
  for (std::size_t k = 0; k < m_fat_sectors.size(); ++k) {
    if (!above(m_fat_sectors[k])) continue;
    // Its page is written from memory; one that cannot be read stays where it is.
    if (FAILED(m_fat.Load(k))) return false;
    m_fat.MarkSectorDirty(k);
  }
  for (std::size_t j = 0; j < m_difat_sectors.size(); ++j) {
    if (above(m_difat_sectors[j])) m_difat_dirty.Mark(j);
  }
  for (std::size_t k = 0; k < m_dir.Sectors().size(); ++k) {
    if (above(m_dir.Sectors()[k])) m_dir.MarkSectorDirty(k);
  }
  for (std::size_t k = 0; k < m_mini_fat_chain.size(); ++k) {
    if (above(m_mini_fat_chain[k])) m_mini_fat.MarkSectorDirty(k);
  }
  return true;
}

HRESULT CompoundFile::TrimMiniStream() {
  // The mini stream ends after its last mini sector in use.
  const std::uint64_t bytes = std::uint64_t{m_mini_fat.UsedEnd()} * kMiniSectorSize;
  const std::size_t sectors = Units(static_cast<std::size_t>(bytes), SectorSize());
  if (m_mini_stream.size() > sectors) {
    m_mini_cache.DropFrom(sectors);
    if (HRESULT hr = m_mini_stream.Resize(m_fat, sectors); FAILED(hr)) return hr;
  }
  if (m_dir.Get(kRootId).size != bytes) m_dir.Edit(kRootId).size = bytes;
  SyncRoot();
  return S_OK;
}

HRESULT CompoundFile::WriteTable(Chain& chain, std::size_t length,
                                 const std::vector<std::uint32_t>& dirty, const TableFill& fill) {
  if (chain.size() > length) {
    if (HRESULT hr = chain.Resize(m_fat, length); FAILED(hr)) return hr;
  }
  // Changed sectors the committed state reaches move first, in the order marked; then the
  // chain grows, and every new sector is written.
  const std::size_t old_length = chain.size();
  std::vector<std::uint32_t> order;
  for (const std::uint32_t k : dirty) {
    if (k >= old_length) continue;
    order.push_back(k);
    if (m_fat.IsCommitted(chain[k])) {
      std::uint32_t moved = 0;
      if (HRESULT hr = chain.Move(m_fat, k, &moved); FAILED(hr)) return hr;
    }
  }
  if (chain.size() < length) {
    if (HRESULT hr = chain.Resize(m_fat, length); FAILED(hr)) return hr;
  }
  for (std::size_t k = old_length; k < length; ++k) order.push_back(static_cast<std::uint32_t>(k));
  std::sort(order.begin(), order.end());
  return WriteRuns(
      order, [&](std::uint32_t k) { return chain[k]; }, fill);
}

HRESULT CompoundFile::WriteRuns(std::span<const std::uint32_t> order,
                                const std::function<std::uint32_t(std::uint32_t k)>& place,
                                const TableFill& fill) {
  // Runs of adjacent sectors go in one write, a bounded piece at a time: a directory of a
  // million entries is a quarter of a million sectors.
  constexpr std::size_t kPieceBytes = std::size_t{256} * 1024;
  const std::size_t ss = SectorSize();
  const std::size_t most = kPieceBytes / ss;
  std::vector<std::byte> piece(std::min(order.size(), most) * ss);
  for (std::size_t i = 0; i < order.size();) {
    const std::uint32_t first = place(order[i]);
    std::size_t n = 1;
    while (i + n < order.size() && n < most && place(order[i + n]) == first + n) ++n;
    for (std::size_t j = 0; j < n; ++j) fill(order[i + j], std::span(piece).subspan(j * ss, ss));
    if (HRESULT hr = m_io.WriteSectors(m_fat, first, std::span(piece).first(n * ss)); FAILED(hr)) {
      return hr;
    }
    i += n;
  }
  return S_OK;
}

HRESULT CompoundFile::WriteMiniFat() {
  const std::size_t per = SectorNumbersPer(SectorSize());
  return WriteTable(m_mini_fat_chain, Units(m_mini_fat.UsedEnd(), per), m_mini_fat.Dirty().List(),
                    [&](std::size_t k, std::span<std::byte> bytes) {
                      for (std::size_t e = 0; e < per; ++e) {
                        Store32(bytes, SectorNumberAt(e),
                                m_mini_fat.Next(static_cast<std::uint32_t>(k * per + e)));
                      }
                    });
}

HRESULT CompoundFile::WriteDirectory() {
  // Trailing sectors of unused entries go, as the mini FAT's do; the FAT keeps them from reuse
  // until this commit is durable.
  m_dir.TrimUnused();
  const std::size_t per = m_dir.PerSector();
  const Entry unused;
  return WriteTable(m_dir.Sectors(), Units(m_dir.size(), per), m_dir.Dirty().List(),
                    [&](std::size_t k, std::span<std::byte> bytes) {
                      for (std::size_t e = 0; e < per; ++e) {
                        const std::size_t id = k * per + e;
                        SerializeEntry(
                            id < m_dir.size() ? m_dir.Get(static_cast<std::uint32_t>(id)) : unused,
                            bytes.subspan(e * kEntrySize, kEntrySize));
                      }
                    });
}

void CompoundFile::MarkDifatSlotDirty(std::size_t fat_index) {
  // The first FAT sectors are listed in the header, which every commit writes.
  if (fat_index < kHeaderDifatCount) return;
  m_difat_dirty.Mark((fat_index - kHeaderDifatCount) / DifatSlotsPer(SectorSize()));
}

HRESULT CompoundFile::PlaceFat() {
  // Placing a FAT or DIFAT sector changes the FAT, which may need another FAT sector or move
  // one more: repeat until nothing changes. Each sector moves at most once per commit, since
  // a moved one sits where the committed state does not reach.
  //
  // Where they go (Fat::Place takes a free sector that a FAT sector being rewritten describes
  // before any other): FAT sector k among the sectors it describes itself, so that moving it
  // changes no other FAT sector (its old and new place are both its own entries, and the copy
  // freed now is its place next time); a moved DIFAT sector near its old place, whose FAT
  // sector changes anyway as that place is freed.
  const std::size_t per = m_fat.PerSector();
  const auto own = [&](std::size_t k) {
    return static_cast<std::uint32_t>(std::min<std::size_t>(k * per, kMaxRegSect));
  };
  const auto hint = [](const std::vector<std::uint32_t>& list, std::size_t i) {
    return i > 0 ? list[i - 1] + 1 : 0;
  };
  // FAT sectors at the end that describe only free sectors go. The entry of a table sector's
  // place may lie in a page not read yet: it is read before the place is freed.
  while (m_fat_sectors.size() > 1 && m_fat.size() == m_fat_sectors.size() * per &&
         m_fat.AllFree(m_fat_sectors.size() - 1)) {
    if (HRESULT hr = m_fat.Need(m_fat_sectors.back()); FAILED(hr)) return hr;
    m_fat.Free(m_fat_sectors.back());
    m_fat_sectors.pop_back();
    m_fat.Shrink(m_fat_sectors.size() * per);
  }
  for (bool changed = true; changed;) {
    changed = false;
    while (m_fat_sectors.size() < Units(m_fat.size(), per)) {
      const std::size_t k = m_fat_sectors.size();
      std::uint32_t sector = 0;
      if (HRESULT hr = m_fat.Allocate(own(k), kFatSect, &sector); FAILED(hr)) return hr;
      m_fat_sectors.push_back(sector);
      m_fat.MarkSectorDirty(k);
      MarkDifatSlotDirty(k);
      changed = true;
    }
    const std::size_t fat_count = m_fat_sectors.size();
    const std::size_t difat_count =
        fat_count > kHeaderDifatCount
            ? Units(fat_count - kHeaderDifatCount, DifatSlotsPer(SectorSize()))
            : 0;
    while (m_difat_sectors.size() < difat_count) {
      const std::size_t j = m_difat_sectors.size();
      std::uint32_t sector = 0;
      if (HRESULT hr = m_fat.Allocate(hint(m_difat_sectors, j), kDifSect, &sector); FAILED(hr)) {
        return hr;
      }
      m_difat_sectors.push_back(sector);
      m_difat_dirty.Mark(j);
      if (j > 0) m_difat_dirty.Mark(j - 1);
      changed = true;
    }
    const std::vector<std::uint32_t>& dirty = m_fat.Dirty().List();
    for (std::size_t i = 0; i < dirty.size(); ++i) {
      const std::uint32_t k = dirty[i];
      if (k >= m_fat_sectors.size() || !m_fat.IsCommitted(m_fat_sectors[k])) continue;
      if (HRESULT hr = m_fat.Need(m_fat_sectors[k]); FAILED(hr)) return hr;
      std::uint32_t sector = 0;
      if (HRESULT hr = m_fat.Allocate(own(k), kFatSect, &sector); FAILED(hr)) return hr;
      m_fat.Free(m_fat_sectors[k]);
      m_fat_sectors[k] = sector;
      MarkDifatSlotDirty(k);
      changed = true;
    }
    const std::vector<std::uint32_t>& difat_dirty = m_difat_dirty.List();
    for (std::size_t i = 0; i < difat_dirty.size(); ++i) {
      const std::uint32_t j = difat_dirty[i];
      if (j >= m_difat_sectors.size() || !m_fat.IsCommitted(m_difat_sectors[j])) continue;
      if (HRESULT hr = m_fat.Need(m_difat_sectors[j]); FAILED(hr)) return hr;
      std::uint32_t sector = 0;
      if (HRESULT hr = m_fat.Allocate(m_difat_sectors[j], kDifSect, &sector); FAILED(hr)) {
        return hr;
      }
      m_fat.Free(m_difat_sectors[j]);
      m_difat_sectors[j] = sector;
      if (j > 0) m_difat_dirty.Mark(j - 1);
      changed = true;
    }
  }
  return S_OK;
}

HRESULT CompoundFile::WriteFat() {
  // Adjacent FAT sectors are written together, a bounded piece at a time.
  const std::size_t per = m_fat.PerSector();
  std::vector<std::uint32_t> order;
  for (const std::uint32_t k : m_fat.Dirty().List()) {
    if (k < m_fat_sectors.size()) order.push_back(k);
  }
  std::sort(order.begin(), order.end());
  constexpr std::size_t kPiece = 64;
  std::vector<std::byte> piece(kPiece * SectorSize());
  std::size_t i = 0;
  while (i < order.size()) {
    std::size_t n = 1;
    while (i + n < order.size() && n < kPiece && order[i + n] == order[i] + n &&
           m_fat_sectors[order[i + n]] == m_fat_sectors[order[i]] + n) {
      ++n;
    }
    for (std::size_t e = 0; e < n * per; ++e) {
      Store32(piece, SectorNumberAt(e), m_fat.Next(static_cast<std::uint32_t>(order[i] * per + e)));
    }
    const HRESULT hr =
        m_io.WriteSectors(m_fat, m_fat_sectors[order[i]], std::span(piece).first(n * SectorSize()));
    if (FAILED(hr)) return hr;
    i += n;
  }
  return S_OK;
}

HRESULT CompoundFile::WriteDifat() {
  const std::size_t slots = DifatSlotsPer(SectorSize());
  std::vector<std::uint32_t> order;
  for (const std::uint32_t j : m_difat_dirty.List()) {
    if (j < m_difat_sectors.size()) order.push_back(j);
  }
  // A chain the commit moved lies mostly in a row (each copy was placed from the last one back,
  // PlaceFat): in the order of their places it goes in few writes.
  std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
    return m_difat_sectors[a] < m_difat_sectors[b];
  });
  return WriteRuns(
      order, [&](std::uint32_t j) { return m_difat_sectors[j]; },
      [&](std::size_t j, std::span<std::byte> bytes) {
        for (std::size_t e = 0; e < slots; ++e) {
          const std::size_t k = kHeaderDifatCount + j * slots + e;
          Store32(bytes, SectorNumberAt(e),
                  k < m_fat_sectors.size() ? m_fat_sectors[k] : kFreeSect);
        }
        Store32(bytes, DifatNextAt(SectorSize()),
                j + 1 < m_difat_sectors.size() ? m_difat_sectors[j + 1] : kEndOfChain);
      });
}

Header CompoundFile::NewHeader() const {
  Header h = m_header;
  h.minor_version = kMinorVersion;
  if (m_counting) ++h.transaction_signature;
  h.fat_sector_count = static_cast<std::uint32_t>(m_fat_sectors.size());
  for (std::size_t i = 0; i < h.difat.size(); ++i) {
    h.difat[i] = i < m_fat_sectors.size() ? m_fat_sectors[i] : kFreeSect;
  }
  h.first_difat_sector = m_difat_sectors.empty() ? kEndOfChain : m_difat_sectors.front();
  h.difat_sector_count = static_cast<std::uint32_t>(m_difat_sectors.size());
  h.first_directory_sector = m_dir.Sectors().Start();
  // Some readers refuse a v3 file that counts its directory sectors.
  h.directory_sector_count =
      h.major_version == kMajorVersion3 ? 0 : static_cast<std::uint32_t>(m_dir.Sectors().size());
  h.first_mini_fat_sector = m_mini_fat_chain.Start();
  h.mini_fat_sector_count = static_cast<std::uint32_t>(m_mini_fat_chain.size());
  return h;
}

HRESULT CompoundFile::WriteHeader(const Header& header) {
  // The whole first sector: in v4 the rest of it past the header's bytes is zero.
  std::vector<std::byte> bytes(SectorSize());
  SerializeHeader(header, bytes);
  return m_io.WriteHeader(bytes);
}

HRESULT CompoundFile::RestoreHeader() {
  // The last committed header; a new file had none, and its first sector read as zeros.
  std::vector<std::byte> bytes(SectorSize());
  if (m_has_header) SerializeHeader(m_header, bytes);
  HRESULT hr = m_io.WriteHeader(bytes);
  if (SUCCEEDED(hr)) hr = m_io.Sync();
  return hr;
}

}  // namespace morvanite::cfb
