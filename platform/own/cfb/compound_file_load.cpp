// Loading a file. Every table read is read once and every chain walked is walked once (a
// stream's only as far as its size needs, tolerance.h) with visited marks shared by all walks of
// one table (loops and chains sharing sectors both show as a sector seen twice).
//
// Two depths. The consistency check (and the tools' readers) load the file whole: every chain is
// walked and every FAT sector read, and what no chain reaches is freed. An open through the API
// reads the header, the DIFAT, the directory, the mini FAT and the chains of the directory, the
// mini FAT and the mini stream, and checks every mini stream chain; the FAT is read a page at a
// time as chains need it (Fat::ResetPaged), and a stream's FAT chain is checked when the stream
// is first opened (StreamChain), with the same errors. So an open costs what the file's tables
// for its small streams and its directory cost, not its size; what the whole load mends across
// the FAT (sectors no chain reaches but not marked free) stays as it is, kept from reuse.
//
// Memory follows what is read, never what a header or an entry claims: no allocation while
// opening is larger than twice the bytes the open has read (counting the sectors an allocation
// is about to receive) plus 64 KiB, apart from the paged FAT's bit per sector (a sixteenth of
// what its FAT sectors hold, for sectors the DIFAT lists). The FAT is read a sector at a time as
// walks first need its entries, and the whole table is assembled only once every walk has
// passed; the bitmaps and lists are sized by the FAT sectors read, not by the file's length.
#include <algorithm>
#include <bit>
#include <unordered_set>

#include "platform/own/api/errors.h"
#include "platform/own/cfb/compound_file.h"
#include "platform/own/cfb/fat_reader.h"
#include "platform/own/cfb/names.h"
#include "platform/own/cfb/tolerance.h"
#include "platform/own/cfb/tree.h"

namespace morvanite::cfb {
namespace {

HRESULT Damaged(std::string* reason, const std::string& what) {
  if (reason != nullptr) *reason = what;
  return STG_E_DOCFILECORRUPT;
}

std::string Number(std::uint64_t n) { return std::to_string(n); }

// Sorted, in about one pass for a list nearly in order already, as table sectors' places are
// (a FAT sector lies among the sectors it describes, but for those a commit moved): what breaks
// the order is sorted on its own and merged back.
std::vector<std::uint32_t> Sorted(const std::vector<std::uint32_t>& places) {
  std::vector<std::uint32_t> in_order;
  std::vector<std::uint32_t> rest;
  in_order.reserve(places.size());
  for (const std::uint32_t s : places) {
    if (in_order.empty() || s >= in_order.back()) {
      in_order.push_back(s);
    } else {
      rest.push_back(s);
    }
  }
  std::sort(rest.begin(), rest.end());
  std::vector<std::uint32_t> sorted(places.size());
  std::merge(in_order.begin(), in_order.end(), rest.begin(), rest.end(), sorted.begin());
  return sorted;
}

std::uint64_t Units(std::uint64_t bytes, std::uint64_t unit) { return (bytes + unit - 1) / unit; }

// How many sectors a file of size bytes holds after its header. A short last sector still
// counts: it reads as zeros past the end.
std::uint64_t FileSectors(std::uint64_t size, std::size_t sector_size) {
  return size <= sector_size ? 0 : (size - 1) / sector_size;
}

// A sector number, or the name of the special value in its place.
std::string SectorText(std::uint32_t v, const char* unit = "sector") {
  switch (v) {
    case kFreeSect:
      return "FREESECT";
    case kEndOfChain:
      return "ENDOFCHAIN";
    case kFatSect:
      return "FATSECT";
    case kDifSect:
      return "DIFSECT";
    default:
      return v > kMaxRegSect ? "the reserved value " + Number(v) : unit + (" " + Number(v));
  }
}

// A name as reasons show it: printable ASCII as it is, any other unit as \uXXXX.
std::string NameText(std::u16string_view name) {
  std::string out = "\"";
  for (const char16_t u : name) {
    if (u >= 0x20 && u < 0x7F && u != u'"' && u != u'\\') {
      out += static_cast<char>(u);
    } else {
      static constexpr char kHex[] = "0123456789ABCDEF";
      out += "\\u";
      for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(u >> shift) & 0xF];
    }
  }
  return out + "\"";
}

std::string EntryText(std::uint32_t id, std::u16string_view name) {
  return "directory entry " + Number(id) + " (" + NameText(name) + ")";
}

// What lies at and past a walk's bound, for the reason: the end of the file (or mini stream) or
// only the end of what the table covers.
struct Bounds {
  std::uint64_t outer;     // sectors past this one are past the end of the container
  const char* past_outer;  // "the end of the file"
  const char* past_table;  // "what the FAT covers"
};

// Which chain failed where, and the rule it broke.
std::string WalkReason(const std::string& chain, const WalkFault& f, const Bounds& bounds,
                       const char* unit, const WalkTable& table) {
  const std::string at = f.from == kNoStream
                             ? chain + " starts at "
                             : chain + " links " + SectorText(f.from, unit) + " to ";
  switch (f.kind) {
    case WalkFault::Kind::kNotASector:
      return at + SectorText(f.to, unit) + ", not a sector or ENDOFCHAIN";
    case WalkFault::Kind::kPastBound:
      return at + SectorText(f.to, unit) + ", past " +
             (f.to >= bounds.outer ? bounds.past_outer : bounds.past_table);
    case WalkFault::Kind::kLoop:
      return chain + " loops at " + SectorText(f.to, unit);
    case WalkFault::Kind::kShared:
      return chain + " runs into " + SectorText(f.to, unit) + ", which another chain holds";
    case WalkFault::Kind::kReserved:
      return chain + " runs into " + SectorText(f.to, unit) + ", which holds " + table.Holder(f.to);
  }
  return chain + " is damaged";
}

// One warning line for a kind of oddity (a row of tolerance.h) seen count times, the first at
// first.
void Warn(std::vector<std::string>* warnings, Oddity oddity, const std::string& first,
          std::size_t count = 1, const char* more = "") {
  if (count == 0) return;
  Tolerate(warnings, oddity,
           count > 1 ? first + " (and " + Number(count - 1) + " more " + more + ")" : first);
}

// Why a directory entry does not decode.
std::string EntryReason(std::uint32_t id, std::span<const std::byte> slot) {
  const auto type = std::to_integer<std::uint8_t>(slot[kEntryType.at]);
  const std::uint16_t length = Load16(slot, kEntryNameLength);
  std::u16string name;
  for (std::size_t i = 0; i < kMaxNameUnits; ++i) {
    const char16_t unit = Load16(slot, kEntryName.at + sizeof(char16_t) * i);
    if (unit == 0) break;
    name += unit;
  }
  if (!IsKnownEntryType(type)) {
    return EntryText(id, name) + " has unknown type " + Number(type);
  }
  return EntryText(id, name) + " has a name length of " + Number(length) +
         " bytes, not an even count up to " + Number(kEntryName.size);
}

const char* TypeText(EntryType type) {
  switch (type) {
    case EntryType::kUnused:
      return "unused";
    case EntryType::kStorage:
      return "a storage";
    case EntryType::kStream:
      return "a stream";
    case EntryType::kRoot:
      return "a root entry";
  }
  return "of no known type";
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
        m_io.Read(m_io.Offset(sectors[i]), out.subspan(i * SectorSize(), (j - i) * SectorSize()));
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

HRESULT CompoundFile::Load(std::string* reason, std::vector<std::string>* warnings) {
  m_scratch.assign(SectorSize(), std::byte{0});
  const std::uint64_t limit =
      std::min<std::uint64_t>(FileSectors(m_io.Size(), SectorSize()), MaxSectors(m_header));
  if (HRESULT hr = LoadFatSectors(limit, reason, warnings); FAILED(hr)) return hr;

  const std::size_t per = SectorNumbersPer(SectorSize());
  // The FAT's and the DIFAT's sectors, sorted: no chain may run into them, and none is listed
  // twice.
  std::vector<std::uint32_t> reserved;
  reserved.reserve(m_fat_sectors.size() + m_difat_sectors.size());
  reserved.insert(reserved.end(), m_fat_sectors.begin(), m_fat_sectors.end());
  reserved.insert(reserved.end(), m_difat_sectors.begin(), m_difat_sectors.end());
  reserved = Sorted(reserved);
  if (const auto twice = std::adjacent_find(reserved.begin(), reserved.end());
      twice != reserved.end()) {
    const auto role = [&](std::size_t nth) {
      std::size_t seen = 0;
      for (std::size_t k = 0; k < m_fat_sectors.size(); ++k) {
        if (m_fat_sectors[k] == *twice && seen++ == nth) return "FAT sector " + Number(k);
      }
      for (std::size_t j = 0; j < m_difat_sectors.size(); ++j) {
        if (m_difat_sectors[j] == *twice && seen++ == nth) return "DIFAT sector " + Number(j);
      }
      return std::string("a table sector");
    };
    return Damaged(reason, "sector " + Number(*twice) + " is listed twice, as " + role(0) +
                               " and as " + role(1));
  }
  const std::uint32_t range_lock = RangeLockSector(m_header);
  const auto bound = static_cast<std::size_t>(
      std::min<std::uint64_t>(limit, std::uint64_t{m_fat_sectors.size()} * per));
  std::vector<std::uint32_t> cuts;
  m_unchecked = Bitmap();
  if (!m_whole) {
    // A page not read was never changed, so its FAT sector is still where the committed DIFAT
    // lists it. One that cannot be read fails the call that needed it and, as a failed write
    // does, ends the session's commits (the rule beside Commit): the call may have been one
    // step of a change the caller meant as a whole, and no commit publishes half of it. (While
    // the file opens, the failed open says it.)
    if (HRESULT hr = m_fat.ResetPaged(
            m_fat_sectors.size(), per, MaxSectors(m_header), range_lock,
            [this](std::size_t k, std::span<std::uint32_t> out) {
              const HRESULT read = ReadTable(std::span(m_fat_sectors).subspan(k, 1), out);
              if (FAILED(read) && m_has_header) m_io.NoteWriteFailure(read);
              return read;
            },
            std::move(reserved), Sorted(m_difat_sectors), bound,
            [this] { return CheckEveryChain(); });
        FAILED(hr)) {
      return hr;
    }
    if (HRESULT hr = LoadDirectory(m_fat, reason, warnings); FAILED(hr)) return hr;
    if (HRESULT hr = LoadStreams(m_fat, &cuts, reason, warnings); FAILED(hr)) return hr;
    for (const std::uint32_t last : cuts) m_fat.EndChainAt(last);
    for (const Chain* table : {&m_dir.Sectors(), &m_mini_fat_chain}) {
      if (!table->empty() && m_fat.Next(table->Back()) == kFreeSect) {
        m_fat.EndChainAt(table->Back());
      }
    }
    // The file's length belongs to the committed state: the rule beside the whole load's call.
    m_fat.HoldCommittedEnd(static_cast<std::uint32_t>(limit));
    return LoadTrees(reason, warnings);
  }
  FatReader loading([this](std::span<const std::uint32_t> sectors,
                           std::span<std::uint32_t> out) { return ReadTable(sectors, out); },
                    m_fat_sectors, reserved, m_difat_sectors, per, bound);
  if (HRESULT hr = LoadDirectory(loading, reason, warnings); FAILED(hr)) return hr;
  if (HRESULT hr = LoadStreams(loading, &cuts, reason, warnings); FAILED(hr)) return hr;
  std::vector<std::uint32_t> fat;
  Bitmap used;
  if (HRESULT hr = loading.Finish(&fat, &used); FAILED(hr)) return hr;

  // What no chain reaches is free; the FAT's own sectors carry their marks. A mark missing or
  // misplaced leaves no doubt (the DIFAT says where the FAT is), so it is mended, with a warning.
  DirtySet repaired;
  const auto mark = [&](std::size_t sector, std::uint32_t value) {
    if (fat[sector] != value) {
      fat[sector] = value;
      repaired.Mark(sector / per);
    }
  };
  // A chain that runs on past its size ends where its size does.
  for (const std::uint32_t last : cuts) mark(last, kEndOfChain);
  // In a v4 file the sector covering the byte-range locks never holds data (and is no junk).
  std::size_t stray = 0;
  std::string first_stray;
  std::size_t junk = 0;
  std::string first_junk;
  used.ForEachClear(fat.size(), [&](std::size_t i) {
    // The range-lock sector keeps its mark (Fat::Reset puts ENDOFCHAIN there if it lacks it):
    // freeing it here would rewrite its FAT sector at every commit for an entry that is the same.
    if (i == range_lock) return;
    if (fat[i] == kFatSect || fat[i] == kDifSect) {
      if (stray++ == 0) {
        first_stray = "sector " + Number(i) + " is marked " + SectorText(fat[i]) +
                      " but holds no FAT or DIFAT sector";
      }
    } else if (fat[i] != kFreeSect && junk++ == 0) {
      first_junk = "sector " + Number(i) + " is in no chain but the FAT marks it " +
                   SectorText(fat[i]) + ", not FREESECT";
    }
    mark(i, kFreeSect);
  });
  Warn(warnings, Oddity::kTableMarks, first_stray, stray, "sectors");
  Warn(warnings, Oddity::kUnreachableNotFree, first_junk, junk, "sectors");
  // A table's chain that ends in FREESECT where the header's count ends is ended properly, so
  // the sector stays in use once the table is written back.
  for (const Chain* table : {&m_dir.Sectors(), &m_mini_fat_chain}) {
    if (!table->empty() && fat[table->Back()] == kFreeSect) mark(table->Back(), kEndOfChain);
  }
  const auto check_marks = [&](const std::vector<std::uint32_t>& sectors, std::uint32_t value,
                               const char* table) {
    std::size_t wrong = 0;
    std::string first;
    for (std::size_t k = 0; k < sectors.size(); ++k) {
      const std::uint32_t s = sectors[k];
      if (fat[s] != value && wrong++ == 0) {
        first = "sector " + Number(s) + " holds " + table + " sector " + Number(k) +
                " but the FAT marks it " + SectorText(fat[s]) + ", not " + SectorText(value);
      }
      mark(s, value);
    }
    Warn(warnings, Oddity::kTableMarks, first, wrong, "sectors");
  };
  check_marks(m_fat_sectors, kFatSect, "FAT");
  check_marks(m_difat_sectors, kDifSect, "DIFAT");
  m_fat.Reset(std::move(fat), used, per, MaxSectors(m_header), range_lock);
  // The file's length belongs to the committed state until a commit replaces its header: the
  // checks above weigh the header against it (a DIFAT count past what the FAT needs is read, one
  // past the file's sectors refused), so a cut to the last sector in use could turn the file
  // this open read into one that Revert, or the next open, refuses. A session gives back only
  // what it grew; a commit's own header agrees with its tables, and its end is theirs.
  m_fat.HoldCommittedEnd(static_cast<std::uint32_t>(limit));
  for (const std::uint32_t k : repaired.List()) m_fat.MarkSectorDirty(k);
  return LoadTrees(reason, warnings);
}

HRESULT CompoundFile::LoadTrees(std::string* reason, std::vector<std::string>* warnings) {
  // Lookups need ordered trees and changes need valid ones: other writers' trees are relinked.
  // Two equal names in one storage (side by side once ordered) leave a lookup ambiguous, which
  // is damage; a name the API refuses (empty, or with a character names may not hold) is one the
  // format holds: kept as it is and opened by that name.
  std::size_t refused = 0;
  std::string first_refused;
  for (std::uint32_t id = 0; id < m_dir.size(); ++id) {
    if (!m_dir.Get(id).IsStorage()) continue;
    if (!IsValidTree(m_dir, id)) RebuildTree(m_dir, id);
    const std::vector<std::uint32_t> sorted = ListChildren(m_dir, id);
    for (std::size_t i = 0; i < sorted.size(); ++i) {
      const EntryName& name = m_dir.Get(sorted[i]).name;
      if (Name checked; CheckName(name.c_str(), &checked) != S_OK && refused++ == 0) {
        first_refused = EntryText(sorted[i], name) +
                        " has a name that is empty or holds a character names may not (/ \\ : "
                        "!): it opens by that name, but no new element can take it";
      }
      if (i > 0 && CompareNames(m_dir.Get(sorted[i - 1]).name, name) == 0) {
        return Damaged(reason, EntryText(sorted[i - 1], m_dir.Get(sorted[i - 1]).name) + " and " +
                                   EntryText(sorted[i], name) + " of storage entry " + Number(id) +
                                   " have the same name");
      }
    }
  }
  Warn(warnings, Oddity::kNameApiRefuses, first_refused, refused, "entries");
  return S_OK;
}

HRESULT CompoundFile::LoadFatSectors(std::uint64_t limit, std::string* reason,
                                     std::vector<std::string>* warnings) {
  const std::uint32_t count = m_header.fat_sector_count;
  const std::uint32_t difat_count = m_header.difat_sector_count;
  if (count > limit) {
    return Damaged(reason, "header counts " + Number(count) + " FAT sectors, more than the " +
                               Number(limit) + " sectors the file holds");
  }
  if (difat_count > limit) {
    return Damaged(reason, "header counts " + Number(difat_count) +
                               " DIFAT sectors, more than the " + Number(limit) +
                               " sectors the file holds");
  }
  const std::size_t per = SectorNumbersPer(SectorSize());
  // Every table sector must lie in the file and among the sectors the FAT covers, or the FAT
  // could not mark it.
  const std::uint64_t covered = std::uint64_t{count} * per;
  const auto misplaced = [&](std::uint32_t s) -> const char* {
    if (s > kMaxRegSect) return "not a sector";
    if (s >= limit) return "past the end of the file";
    if (s >= covered) return "past what the FAT covers";
    return nullptr;
  };
  // The list grows with the DIFAT read: four bytes for each four read.
  std::vector<std::uint32_t> sectors;
  sectors.reserve(std::min<std::size_t>(count, kHeaderDifatCount));
  std::size_t extra = 0;
  std::string first_extra;
  // where says which slot, only once one is worth a warning.
  const auto take = [&](std::uint32_t s, const auto& where) {
    if (sectors.size() < count) {
      sectors.push_back(s);
    } else if (s != kFreeSect && extra++ == 0) {
      first_extra = where() + " lists " + SectorText(s) + " past the " + Number(count) +
                    " FAT sectors the header counts";
    }
  };
  for (std::size_t i = 0; i < kHeaderDifatCount; ++i) {
    take(m_header.difat[i], [&] { return "the header's DIFAT slot " + Number(i); });
  }
  std::unordered_set<std::uint32_t> seen;  // one per DIFAT sector read
  std::uint32_t next = m_header.first_difat_sector;
  std::uint32_t from = kNoStream;
  std::size_t j = 0;
  for (; j < difat_count && sectors.size() < count; ++j) {
    const std::string at = from == kNoStream ? "DIFAT chain starts at "
                                             : "DIFAT chain links sector " + Number(from) + " to ";
    if (next == kEndOfChain || next == kFreeSect) {
      return Damaged(reason, "DIFAT chain ends after " + Number(j) + " sectors, before the " +
                                 Number(difat_count) + " the header counts");
    }
    if (const char* why = misplaced(next))
      return Damaged(reason, at + SectorText(next) + ", " + why);
    if (!seen.insert(next).second)
      return Damaged(reason, "DIFAT chain loops at sector " + Number(next));
    m_difat_sectors.push_back(next);
    if (HRESULT hr = m_io.Read(m_io.Offset(next), m_scratch); FAILED(hr)) return hr;
    for (std::size_t k = 0; k < DifatSlotsPer(SectorSize()); ++k) {
      take(Load32(m_scratch, SectorNumberAt(k)), [&] {
        return "DIFAT sector " + Number(j) + " (sector " + Number(next) + ") slot " + Number(k);
      });
    }
    from = next;
    next = Load32(m_scratch, DifatNextAt(SectorSize()));
  }
  if (sectors.size() < count) {
    return Damaged(reason, "DIFAT lists " + Number(sectors.size()) + " FAT sectors in the " +
                               Number(difat_count) + " DIFAT sectors the header counts, not the " +
                               Number(count) + " FAT sectors it counts");
  }
  for (std::size_t k = 0; k < sectors.size(); ++k) {
    if (const char* why = misplaced(sectors[k])) {
      return Damaged(reason,
                     "FAT sector " + Number(k) + " is " + SectorText(sectors[k]) + ", " + why);
    }
  }
  // The count of FAT sectors decides how much of the DIFAT is read: where the DIFAT's own
  // count or chain says otherwise, nothing is in doubt.
  Warn(warnings, Oddity::kCountsDisagree, first_extra, extra, "slots");
  if (j < difat_count) {
    Warn(warnings, Oddity::kCountsDisagree,
         "header counts " + Number(difat_count) + " DIFAT sectors, but its " + Number(count) +
             " FAT sectors need only " + Number(j));
  } else if (j > 0 && next != kEndOfChain && next != kFreeSect) {
    Warn(warnings, Oddity::kCountsDisagree,
         "DIFAT chain goes on past the " + Number(difat_count) +
             " sectors the header counts: sector " + Number(from) + " links to " +
             SectorText(next));
  } else if (difat_count == 0 && next != kEndOfChain && next != kFreeSect) {
    Warn(warnings, Oddity::kCountsDisagree,
         "header counts no DIFAT sector but starts the DIFAT chain at " + SectorText(next));
  }
  m_fat_sectors = std::move(sectors);
  return S_OK;
}

HRESULT CompoundFile::LoadDirectory(WalkTable& fat, std::string* reason,
                                    std::vector<std::string>* warnings) {
  const std::uint64_t file_sectors = FileSectors(m_io.Size(), SectorSize());
  const Bounds bounds{file_sectors, "the end of the file", "what the FAT covers"};
  const bool v3 = m_header.major_version == kMajorVersion3;
  std::vector<std::uint32_t> chain;
  WalkFault fault;
  // A v4 header counts the directory's sectors; a v3 one keeps that count zero.
  const std::size_t counted = v3 ? SIZE_MAX : m_header.directory_sector_count;
  if (HRESULT hr = WalkChain(fat, m_header.first_directory_sector, &chain, &fault, counted);
      FAILED(hr)) {
    if (hr != STG_E_DOCFILECORRUPT) return hr;
    return Damaged(reason, WalkReason("directory chain", fault, bounds, "sector", fat));
  }
  if (chain.empty()) {
    return Damaged(reason, "directory chain is empty: the header starts it at " +
                               SectorText(m_header.first_directory_sector));
  }
  if (v3 && m_header.directory_sector_count != 0) {
    Warn(warnings, Oddity::kCountsDisagree,
         "header counts " + Number(m_header.directory_sector_count) +
             " directory sectors, where a v3 file keeps that count 0");
  } else if (!v3 && chain.size() != counted) {
    Warn(warnings, Oddity::kCountsDisagree,
         "directory chain holds " + Number(chain.size()) + " sectors, the header counts " +
             Number(counted));
  }
  const std::size_t per = SectorSize() / kEntrySize;
  const std::size_t count = chain.size() * per;
  std::vector<Entry> entries(count);
  {
    // A piece of the directory at a time: only the entries are held whole.
    constexpr std::size_t kPieceBytes = std::size_t{256} * 1024;
    const std::size_t piece = kPieceBytes / SectorSize();
    std::vector<std::byte> bytes(std::min(chain.size(), piece) * SectorSize());
    for (std::size_t first = 0; first < chain.size(); first += piece) {
      const std::size_t n = std::min(piece, chain.size() - first);
      if (HRESULT hr = ReadSectors(std::span(chain).subspan(first, n),
                                   std::span(bytes).first(n * SectorSize()));
          FAILED(hr)) {
        return hr;
      }
      for (std::size_t i = first * per; i < (first + n) * per; ++i) {
        const auto slot =
            std::span<const std::byte>(bytes).subspan((i - first * per) * kEntrySize, kEntrySize);
        if (FAILED(ParseEntry(slot, v3, &entries[i]))) {
          return Damaged(reason, EntryReason(static_cast<std::uint32_t>(i), slot));
        }
      }
    }
  }
  if (entries[0].type != EntryType::kRoot) {
    return Damaged(reason, EntryText(0, entries[0].name) + " is " + TypeText(entries[0].type) +
                               ", not the root entry");
  }

  // Each storage's tree, walked with one visited bitmap: a cycle or a shared child is an entry
  // seen twice.
  std::vector<std::uint32_t> parents(count, kNoStream);
  std::vector<std::uint32_t> owners(count, kNoStream);
  Bitmap seen(count);
  seen.Set(0);
  std::vector<std::uint32_t> storages = {0};
  std::vector<std::pair<std::uint32_t, std::uint32_t>> nodes;  // node, the entry linking to it
  while (!storages.empty()) {
    const std::uint32_t storage = storages.back();
    storages.pop_back();
    if (entries[storage].child != kNoStream) nodes.emplace_back(entries[storage].child, storage);
    while (!nodes.empty()) {
      const auto [node, link] = nodes.back();
      nodes.pop_back();
      const std::string linked =
          EntryText(link, entries[link].name) + " links to entry " + Number(node);
      if (node >= count) {
        return Damaged(reason, linked + ", past the directory's " + Number(count) + " entries");
      }
      if (seen.TestAndSet(node)) {
        return Damaged(reason, linked +
                                   ", which the tree reached before (a cycle or an entry "
                                   "in two places)");
      }
      Entry& e = entries[node];
      if (e.type == EntryType::kUnused || e.type == EntryType::kRoot) {
        return Damaged(reason, linked + ", which is " + TypeText(e.type));
      }
      parents[node] = link == storage ? kNoStream : link;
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
  m_dir.Reset(std::move(entries), std::move(parents), std::move(owners), per);
  m_dir.Sectors() = Chain(std::move(chain));
  return S_OK;
}

HRESULT CompoundFile::LoadStreams(WalkTable& fat, std::vector<std::uint32_t>* cuts,
                                  std::string* reason, std::vector<std::string>* warnings) {
  const std::uint64_t file_size = m_io.Size();
  const std::uint64_t file_sectors = FileSectors(file_size, SectorSize());
  const Bounds bounds{file_sectors, "the end of the file", "what the FAT covers"};
  WalkFault fault;
  const auto failed = [&](HRESULT hr, const std::string& chain) {
    return hr != STG_E_DOCFILECORRUPT
               ? hr
               : Damaged(reason, WalkReason(chain, fault, bounds, "sector", fat));
  };
  // Each chain is walked as far as its size needs. One that links on past that (into another
  // chain, a free marker, anything) reads as its size says and is cut there: its last entry
  // becomes ENDOFCHAIN in the FAT or mini FAT, and the sectors only it reached are freed.
  std::size_t cut = 0;
  std::string first_cut;
  // chain and whose name it, for the warning only (built only then: opens of 100,000 streams).
  const auto past_size = [&](const char* chain, const std::string& whose, const WalkEnd& end,
                             std::size_t length, std::uint64_t size, const char* unit) {
    if (end.next == kEndOfChain) return false;
    if (cut++ == 0) {
      first_cut = chain + whose + " goes on past the " + Number(length) + " " + unit + "s its " +
                  Number(size) + " bytes need: " + SectorText(end.last, unit) + " links to " +
                  SectorText(end.next, unit);
    }
    return true;
  };
  // The mini stream: the root's chain.
  const Entry& root = m_dir.Get(kRootId);
  std::vector<std::uint32_t> chain;
  WalkEnd end;
  if (root.size > file_size) {
    return Damaged(reason, "mini stream is " + Number(root.size) +
                               " bytes (the root entry's "
                               "size), more than the file's " +
                               Number(file_size));
  }
  if (root.size > 0) {
    const std::size_t need = static_cast<std::size_t>(Units(root.size, SectorSize()));
    if (HRESULT hr = WalkChain(fat, root.start, &chain, &fault, SIZE_MAX, need, &end); FAILED(hr)) {
      return failed(hr, "mini stream");
    }
    if (chain.size() < need) {
      return Damaged(reason, "mini stream holds " + Number(chain.size()) +
                                 " sectors, too few for its " + Number(root.size) + " bytes");
    }
    if (past_size("mini stream", "", end, need, root.size, "sector")) cuts->push_back(end.last);
  }
  const std::size_t mini_limit = static_cast<std::size_t>(
      (std::min<std::uint64_t>(root.size, chain.size() * SectorSize()) + kMiniSectorSize - 1) /
      kMiniSectorSize);
  m_mini_stream = Chain(std::move(chain));
  if (root.size == 0 && root.start != kEndOfChain) m_dir.Edit(kRootId).start = kEndOfChain;

  // The mini FAT: its chain may end in FREESECT where the header's count ends.
  std::vector<std::uint32_t> mini_chain;
  const std::uint32_t counted = m_header.mini_fat_sector_count;
  if (HRESULT hr = WalkChain(fat, m_header.first_mini_fat_sector, &mini_chain, &fault, counted);
      FAILED(hr)) {
    return failed(hr, "mini FAT chain");
  }
  if (mini_chain.size() != counted) {
    Warn(warnings, Oddity::kCountsDisagree,
         "mini FAT chain holds " + Number(mini_chain.size()) + " sectors, the header counts " +
             Number(counted));
  }
  const std::size_t per = SectorNumbersPer(SectorSize());
  std::vector<std::uint32_t> mini(mini_chain.size() * per);
  if (HRESULT hr = ReadTable(mini_chain, mini); FAILED(hr)) return hr;

  // Every stream's chain, against its size.
  Bitmap mini_used(std::min(mini.size(), mini_limit));
  WholeTable mini_table(mini, mini_used.size(), &mini_used);
  std::vector<std::uint32_t> mini_cuts;
  const Bounds mini_bounds{mini_limit, "the end of the mini stream", "what the mini FAT covers"};
  for (std::uint32_t id = 1; id < m_dir.size(); ++id) {
    const Entry& e = m_dir.Get(id);
    if (e.type != EntryType::kStream) continue;
    if (e.size == 0) {
      if (e.start != kEndOfChain) m_dir.Edit(id).start = kEndOfChain;
      continue;
    }
    const std::string whose = " of stream " + NameText(e.name) + " (entry " + Number(id) + ")";
    // Only checked here: a stream's chain is walked again when it is opened.
    std::size_t length = 0;
    std::uint64_t capacity = 0;
    if (e.size < kMiniStreamCutoff) {
      const auto need = static_cast<std::size_t>(Units(e.size, kMiniSectorSize));
      if (FAILED(WalkChain(mini_table, e.start, &length, &fault, need, &end))) {
        return Damaged(reason, WalkReason("mini FAT chain" + whose, fault, mini_bounds,
                                          "mini sector", mini_table));
      }
      if (length == need && past_size("mini FAT chain", whose, end, need, e.size, "mini sector")) {
        mini_cuts.push_back(end.last);
      }
      capacity = std::uint64_t{length} * kMiniSectorSize;
    } else {
      if (e.size > file_size) {
        return Damaged(reason, EntryText(id, e.name) + " claims " + Number(e.size) +
                                   " bytes, more than the file's " + Number(file_size));
      }
      // An open through the API checks a FAT chain when the stream is first opened.
      if (!m_whole) {
        if (m_unchecked.size() < m_dir.size()) m_unchecked.Resize(m_dir.size());
        m_unchecked.Set(id);
        continue;
      }
      const auto need = static_cast<std::size_t>(Units(e.size, SectorSize()));
      if (HRESULT hr = WalkChain(fat, e.start, &length, &fault, need, &end); FAILED(hr)) {
        return failed(hr, "FAT chain" + whose);
      }
      if (length == need && past_size("FAT chain", whose, end, need, e.size, "sector")) {
        cuts->push_back(end.last);
      }
      capacity = std::uint64_t{length} * SectorSize();
    }
    if (capacity < e.size) {
      return Damaged(reason, std::string(e.size < kMiniStreamCutoff ? "mini FAT" : "FAT") +
                                 " chain" + whose + " holds " + Number(length) +
                                 " sectors, too few for its " + Number(e.size) + " bytes");
    }
  }
  Warn(warnings, Oddity::kChainPastSize, first_cut, cut, "chains");
  // Mini sectors no chain reaches are free, as FAT sectors are.
  DirtySet repaired;
  std::size_t junk = 0;
  std::string first_junk;
  for (std::size_t i = 0; i < mini.size(); ++i) {
    if (i < mini_used.size() && mini_used.Test(i)) continue;
    if (mini[i] != kFreeSect) {
      if (junk++ == 0) {
        first_junk = "mini sector " + Number(i) + " is in no chain but the mini FAT marks it " +
                     SectorText(mini[i], "mini sector") + ", not FREESECT";
      }
      mini[i] = kFreeSect;
      repaired.Mark(i / per);
    }
  }
  Warn(warnings, Oddity::kUnreachableNotFree, first_junk, junk, "mini sectors");
  for (const std::uint32_t last : mini_cuts) {
    mini[last] = kEndOfChain;
    repaired.Mark(last / per);
  }
  m_mini_fat.Reset(std::move(mini), per);
  for (const std::uint32_t k : repaired.List()) m_mini_fat.MarkSectorDirty(k);
  m_mini_fat_chain = Chain(std::move(mini_chain));
  return S_OK;
}

}  // namespace morvanite::cfb
