// One open compound file: the tables in memory, the elements and their data, and the commit
// that makes a new state durable. The API objects (storages, streams, enumerators) are a thin
// layer over this; the consistency check of the tools uses its loader.
#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/own/api/types.h"
#include "platform/own/cfb/chain.h"
#include "platform/own/cfb/directory.h"
#include "platform/own/cfb/element.h"
#include "platform/own/cfb/element_changes.h"
#include "platform/own/cfb/fat.h"
#include "platform/own/cfb/header.h"
#include "platform/own/cfb/mini_fat.h"
#include "platform/own/cfb/sector_cache.h"
#include "platform/own/cfb/sector_io.h"
#include "platform/own/os/file.h"

namespace morvanite::cfb {

class FatReader;

inline constexpr std::uint32_t kRootId = 0;

// What the engine keeps of every open element, shared by its holders: which element it is, and
// whether it was reverted. Once the element (or a storage above it) is destroyed or created over
// under its holders, the state is reverted: it names no element any more, and the engine's calls
// must not be given it.
class OpenState {
 public:
  std::uint32_t Id() const { return m_entry; }
  bool Reverted() const { return m_reverted; }

 private:
  friend class CompoundFile;

  std::uint32_t m_entry = kNoStream;
  bool m_reverted = false;
};

// One open storage below the root, shared by its storage object and the enumerators made from
// it.
class StorageState final : public OpenState {};

// The data of one open stream, shared by the stream object and its clones. Where the data lies
// is the engine's own: callers hold the state and hand it back to the engine's stream calls.
class StreamState final : public OpenState {
 private:
  friend class CompoundFile;

  bool m_mini = true;  // the chain is of mini sectors (the stream is under the cutoff)
  Chain m_chain;
};

// How a commit is made. The engine never overwrites what the committed state reaches, so
// Windows' STGC_OVERWRITE is every commit, and STGC_ONLYIFCURRENT has nothing to check where
// nobody else can write the file.
struct CommitOptions {
  // STGC_DANGEROUSLYCOMMITMERELYTODISKCACHE: the same ordered writes without the syncs.
  bool sync = true;
  // STGC_CONSOLIDATE: after the commit the data above the first free sector moves down into the
  // free ones (copy-on-write, as every change) and a second commit publishes the moves; the
  // tables then follow as after every commit, and the file is cut after the last sector in use.
  // Both states hold the same elements, so a crash or a failure of the moves leaves the same
  // contents either way: the call reports the first commit's result.
  bool consolidate = false;
  // A transacted root's commit, which Windows counts in the header's transaction signature
  // (header.h) even when nothing changed, once however many commits of the engine it takes: the
  // file's other openers tell by the count, whatever its times, that someone committed.
  bool count = false;
};

class CompoundFile {
 public:
  // Loads and checks a whole file. STG_E_FILEALREADYEXISTS when it is not a compound file at
  // all (empty, short or another signature), STG_E_INVALIDHEADER or STG_E_DOCFILECORRUPT when it
  // is a damaged one (reason says which structure, where and why), or an I/O error. warnings,
  // when given, gets one line for each disagreement between the header and the tables that the
  // open tolerates because the data stays unambiguous.
  // whole: every chain is checked and the whole FAT read now (the consistency check, the tools'
  // readers); else a stream's FAT chain is checked when the stream is first opened, whose open
  // then gives the error (compound_file_load.cpp).
  static HRESULT Open(std::unique_ptr<os::File> file, bool writable,
                      std::shared_ptr<CompoundFile>* out, std::string* reason = nullptr,
                      std::vector<std::string>* warnings = nullptr, bool whole = false);
  // Writes a new empty file of major version 3 or 4 over whatever the file holds, commits it,
  // then publishes the file (a new one from FileSystem::Create appears at its path only now,
  // whole).
  static HRESULT Create(std::unique_ptr<os::File> file, std::shared_ptr<CompoundFile>* out,
                        std::uint16_t major_version = kMajorVersion3);

  CompoundFile(const CompoundFile&) = delete;
  CompoundFile& operator=(const CompoundFile&) = delete;
  // Commits what is still pending (errors cannot be reported any more; in a transacted file
  // nothing: its changes are lost unless committed) and closes the file. After a failed write or
  // commit, and in a transacted file always, the file is cut back to the committed state's end:
  // it does not stay grown by sectors that nothing reaches.
  ~CompoundFile();

  // Transacted mode: from now on the file commits only when Commit is called, and Revert goes
  // back to the last commit. Nothing else changes: every change already goes to sectors the
  // committed header does not reach (the write rule, sector_io.h), so uncommitted changes are
  // the in-memory tables and sectors only they reach.
  void SetTransacted() { m_transacted = true; }
  bool Transacted() const { return m_transacted; }

  bool Writable() const { return m_writable; }
  const Header& FileHeader() const { return m_header; }

  // Makes the current state durable: new tables to free sectors, sync, header, sync; then the
  // file loses the free sectors at its end. Nothing to do when nothing changed.
  // The rule after a failure. The file always stays as of the last successful commit, which is
  // what a failure reports.
  // - Direct mode: once a write of stream data or a commit has failed, nothing more is
  //   committed in this session. Every later Commit returns that first failure and the
  //   destructor commits nothing. (A failed write leaves the changes incomplete; a failed
  //   commit leaves a caller that has been told "not saved", and the release would otherwise
  //   commit behind its back.)
  // - Transacted mode: a failed commit leaves the transaction pending, as Windows does. The
  //   tables in memory go back to what they were before that Commit (the elements and their
  //   data as the caller made them, the held mini-stream sectors too), so the next Commit is a
  //   new attempt from scratch; what the failed one wrote lies in sectors the committed header
  //   does not reach, which the tables put back count as free. Only when the previous header
  //   could not be put back (the file holds one of two states, which one unknown) does the
  //   session commit nothing more, as in direct mode. A failed write of stream data still ends
  //   the session's commits until Revert: the write reports its failure, and the stream may
  //   hold any part of what it was given, which the caller cannot tell, so it is not published.
  HRESULT Commit(CommitOptions options = {});
  // The Commit of an element (a stream, a storage below the root): the file's commit in direct
  // mode; in a transacted file nothing, as only the root's Commit ends its transaction.
  HRESULT ElementCommit() { return m_transacted ? S_OK : Commit(); }
  // Transacted mode: back to the last committed state. Every open element is reverted (its
  // holders answer STG_E_REVERTED), the sectors past the committed end are given back, and the
  // tables are read again from the file as the committed header reaches them; a failure after a
  // failed write or commit is forgotten, since nothing of that session is kept. A failed cut
  // fails the call before anything changes. If the file cannot be read again, its result is
  // returned and the file is left read-only and empty in memory (the file itself stays as of
  // its last commit).
  HRESULT Revert();

  // Elements of a storage. Names are already checked; ids are those Find, CreateElement,
  // Children and Enumerate give.
  Element GetElement(std::uint32_t id) const;
  HRESULT Find(std::uint32_t storage, const Name& name, std::uint32_t* id) const;
  // A new empty stream or storage; with replace, an element of that name (of either kind) goes
  // first as DestroyElement removes it, without it the name must be new (STG_E_FILEALREADYEXISTS).
  HRESULT CreateElement(std::uint32_t storage, const Name& name, ElementType type, bool replace,
                        std::uint32_t* id);
  // Removes the element and everything below it. What is open there is reverted, not refused:
  // its holders keep their objects, which answer STG_E_REVERTED from then on.
  HRESULT DestroyElement(std::uint32_t storage, const Name& name);
  // Onto another element's name STG_E_FILEALREADYEXISTS; while the element or anything below it
  // is open STG_E_ACCESSDENIED (Windows refuses it rather than reverting the holders).
  HRESULT RenameElement(std::uint32_t storage, const Name& from, const Name& to);
  // Whether element id is storage or lies below it.
  bool Contains(std::uint32_t storage, std::uint32_t id) const;
  // The elements of a storage in the tree's order (by CompareNames), as ids or as elements.
  std::vector<std::uint32_t> Children(std::uint32_t storage) const;
  std::vector<Element> Enumerate(std::uint32_t storage) const;
  // The element of the storage whose name follows after in that order (the first without
  // after), in the tree's depth of steps; none past the last, or once id is no storage's.
  std::optional<Element> NextElement(std::uint32_t storage, const std::optional<Name>& after) const;
  // Every change of an element, like every other change, is STG_E_ACCESSDENIED in a file
  // opened for reading.
  HRESULT SetClass(std::uint32_t id, const CLSID& clsid);
  HRESULT SetStateBits(std::uint32_t id, std::uint32_t bits, std::uint32_t mask);
  // A null time is left as it is. Any element's times may be set; the engine itself stamps only
  // storages' (Modified).
  HRESULT SetTimes(std::uint32_t id, const FILETIME* created, const FILETIME* modified);

  // The change record (element_changes.h): MarkChanges gives a mark (the first starts the
  // record); ChangedSince says whether element id changed itself since it (was created or
  // renamed; its data, size, class, state bits or times; a storage's set of children), and
  // ChangedWithinSince whether it or anything below it did, PlacedSince whether it was created
  // or renamed since: an element that was not is the one that had its name at the mark, so
  // two engines' same-named elements are the same element only then. Reading the tables again
  // (Revert) counts as changing everything.
  std::uint64_t MarkChanges() { return m_changes.Mark(); }
  bool ChangedSince(std::uint32_t id, std::uint64_t mark) const {
    return m_changes.Itself(id, mark);
  }
  bool ChangedWithinSince(std::uint32_t id, std::uint64_t mark) const {
    return m_changes.Within(id, mark);
  }
  bool PlacedSince(std::uint32_t id, std::uint64_t mark) const {
    return m_changes.Placed(id, mark);
  }
  // Reverts and forgets every open element below storage, the storage itself left open.
  void RevertOpenBelow(std::uint32_t storage) { RevertOpen(storage, true); }

  // Open elements: a stream or storage is open at most once (STG_E_ACCESSDENIED the second
  // time; clones share the stream state). The engine keeps each open element's state by weak
  // reference, to revert it; Close forgets id once its last holder has let go of the state, so
  // the holder calls it after dropping its own reference.
  HRESULT OpenStream(std::uint32_t id, std::shared_ptr<StreamState>* state);
  // The state of stream id for a copy of its data: the open stream's own when it is open, so the
  // copy reads what it holds now, else a newly opened one.
  HRESULT ShareStream(std::uint32_t id, std::shared_ptr<StreamState>* state);
  void CloseStream(std::uint32_t id);
  HRESULT OpenStorage(std::uint32_t id, std::shared_ptr<StorageState>* state);
  void CloseStorage(std::uint32_t id);

  // Stream data. Reads stop at the stream's end; writes past it extend it with zeros first.
  // A write or size past what the file's version can hold is STG_E_DOCFILETOOLARGE; a write
  // whose end is past the 64-bit offsets is STG_E_MEDIUMFULL.
  std::uint64_t StreamSize(const StreamState& state) const {
    assert(!state.m_reverted && "a reverted stream names no element");
    return m_dir.Get(state.m_entry).size;
  }
  HRESULT ReadStream(const StreamState& state, std::uint64_t offset, std::span<std::byte> out,
                     std::size_t* read);
  HRESULT WriteStream(StreamState& state, std::uint64_t offset, std::span<const std::byte> data);
  HRESULT ResizeStream(StreamState& state, std::uint64_t size);
  // Hands up to count bytes of the stream from offset to sink, a chunk at a time, until the
  // stream ends, count is reached or a read or the sink fails (whose result it returns).
  // progress says how far it got either way.
  HRESULT CopyStream(const StreamState& state, std::uint64_t offset, std::uint64_t count,
                     const CopySink& sink, CopyProgress* progress);

 private:
  // The engine's whole-layout readers and white-box tests read the directory records themselves
  // (directory_probe.h).
  friend struct DirectoryProbe;

  explicit CompoundFile(std::unique_ptr<os::File> file, std::uint64_t size, bool writable);

  // Loading and validation (compound_file_load.cpp).
  HRESULT Load(std::string* reason, std::vector<std::string>* warnings);
  HRESULT LoadFatSectors(std::uint64_t sector_limit, std::string* reason,
                         std::vector<std::string>* warnings);
  HRESULT LoadDirectory(WalkTable& fat, std::string* reason, std::vector<std::string>* warnings);
  // cuts: the last sectors of chains that run on past their size, to be ended there.
  HRESULT LoadStreams(WalkTable& fat, std::vector<std::uint32_t>* cuts, std::string* reason,
                      std::vector<std::string>* warnings);
  HRESULT LoadTrees(std::string* reason, std::vector<std::string>* warnings);
  HRESULT ReadSectors(std::span<const std::uint32_t> sectors, std::span<std::byte> out);
  // The entries of a FAT or mini FAT held in sectors, one per four bytes of out.
  HRESULT ReadTable(std::span<const std::uint32_t> sectors, std::span<std::uint32_t> out);
  void InitEmpty(std::uint16_t major_version);

  // Commit steps (compound_file_commit.cpp).
  HRESULT CommitChanges();
  // One commit; in a transacted file a failure puts the tables back as they were before it
  // (the rule beside Commit). unknown: the header's outcome is not known after a failure.
  HRESULT CommitAttempt(bool* unknown);
  HRESULT CommitOnce(bool* unknown);
  HRESULT TrimMiniStream();
  HRESULT WriteMiniFat();
  HRESULT WriteDirectory();
  HRESULT PlaceFat();
  HRESULT WriteFat();
  HRESULT WriteDifat();
  Header NewHeader() const;
  HRESULT WriteHeader(const Header& header);
  HRESULT RestoreHeader();
  HRESULT Failure() const { return FAILED(m_failure) ? m_failure : m_io.WriteFailure(); }
  void GiveBackTail();
  // STGC_CONSOLIDATE's step after the commit (compound_file.cpp).
  void Consolidate();
  // Moves each data sector (regular streams' and the mini stream's) that lies above a free one
  // into the lowest free one: moved says whether any moved.
  HRESULT MoveDataDown(bool* moved);
  // Fills the bytes of a table's sector k.
  using TableFill = std::function<void(std::size_t k, std::span<std::byte> bytes)>;
  // Writes a table of length sectors over chain: the sectors marked dirty and every new one.
  HRESULT WriteTable(Chain& chain, std::size_t length, const std::vector<std::uint32_t>& dirty,
                     const TableFill& fill);
  // Writes the table sectors order lists, sector k at place(k): each run of them whose places
  // follow one another goes in one write.
  HRESULT WriteRuns(std::span<const std::uint32_t> order,
                    const std::function<std::uint32_t(std::uint32_t k)>& place,
                    const TableFill& fill);
  void MarkDifatSlotDirty(std::size_t fat_index);
  bool RelocateTail();

  // Data of chains (compound_file_data.cpp). valid: how many bytes of the chain hold data that a
  // partial write of a sector must keep; everything past it in that sector is written as zeros.
  HRESULT ReadRegular(const Chain& chain, std::uint64_t offset, std::span<std::byte> out);
  HRESULT WriteRegular(Chain& chain, std::uint64_t valid, std::uint64_t offset,
                       std::span<const std::byte> data);
  HRESULT ReadMini(const Chain& chain, std::uint64_t offset, std::span<std::byte> out);
  HRESULT WriteMini(const Chain& chain, std::uint64_t valid, std::uint64_t offset,
                    std::span<const std::byte> data);
  // The mini stream's bytes, from the sectors held in memory where they are held.
  HRESULT ReadMiniStream(std::uint64_t offset, std::span<std::byte> out);
  // The bytes of a mini sector in the held sector of the mini stream that holds it, and that
  // sector's index in the mini stream.
  HRESULT HoldMiniSector(std::uint32_t mini_sector, std::span<std::byte>* bytes,
                         std::size_t* index);
  // Writes the held sectors of the mini stream and forgets them.
  HRESULT FlushMiniStream();
  HRESULT ReadData(const StreamState& state, std::uint64_t offset, std::span<std::byte> out);
  HRESULT WriteData(StreamState& state, std::uint64_t valid, std::uint64_t offset,
                    std::span<const std::byte> data);
  HRESULT ZeroData(StreamState& state, std::uint64_t from, std::uint64_t to);
  HRESULT ResizeChain(StreamState& state, std::uint64_t size);
  // The stream becomes size bytes in the other kind of sectors: what it held up to size kept,
  // zeros up to offset, then data.
  HRESULT MoveAcrossCutoff(StreamState& state, std::uint64_t size, std::uint64_t offset,
                           std::span<const std::byte> data);
  HRESULT CoverMiniSectors(const Chain& chain);
  std::uint64_t NewSectors(const StreamState& state, std::uint64_t offset, std::uint64_t end) const;
  // STG_E_DOCFILETOOLARGE when data_sectors more would leave the commit no room for its tables.
  HRESULT CheckRoom(std::uint64_t data_sectors) const;
  // The chain of stream id as the FAT or mini FAT links it; a FAT chain not checked yet is
  // checked first (STG_E_DOCFILECORRUPT, or the error reading the FAT).
  HRESULT StreamChain(std::uint32_t id, Chain* chain);
  // The same for a stream about to go: afterwards its id names no chain to check.
  HRESULT LeavingChain(std::uint32_t id, Chain* chain);
  // Checks every FAT chain not checked yet (Fat::ResetPaged's settle): only an I/O error fails.
  HRESULT CheckEveryChain();
  // Reads the FAT pages that the first need sectors of the chain from start lie in, as far as
  // its links stay below the walks' bound.
  HRESULT ReadChainPages(std::uint32_t start, std::size_t need);
  // The same for every stream not checked yet at element id or below it: a destruction that
  // cannot read them fails before it changes anything.
  HRESULT ReadTreeChains(std::uint32_t id);
  void SetStreamSize(StreamState& state, std::uint64_t size);
  void SyncStart(StreamState& state);
  void SyncRoot();

  // The header says how large a sector is; nothing else keeps it.
  std::size_t SectorSize() const { return m_header.SectorSize(); }

  // Elements (compound_file.cpp).
  void FreeElementData(std::uint32_t id);
  void DestroyTree(std::uint32_t id);
  // Reverts and forgets every open element at id (unless keep_id) or below it.
  void RevertOpen(std::uint32_t id, bool keep_id = false);
  // Records a change of element id itself (placed: it was created or renamed), once a mark is
  // taken.
  void NoteChange(std::uint32_t id, bool placed = false) {
    if (m_changes.Recording()) {
      m_changes.Note(id, placed, kNoStream, [&](std::uint32_t at) { return m_dir.Owner(at); });
    }
  }
  bool InUse(std::uint32_t id) const;
  // The times a storage keeps, as Windows keeps them: a new storage is created and modified now,
  // and a storage is modified whenever an element is created, destroyed or renamed in it. Writes
  // to its streams, its class, state bits and times, and anything deeper down leave them. The
  // root's are not stamped: Windows reports the file's own times for it, and the format wants
  // its creation time zero. Streams keep none.
  void Modified(std::uint32_t storage);

  Header m_header;  // before m_io, which reads the sector size from it
  SectorIo m_io;
  bool m_writable;
  bool m_transacted = false;
  bool m_dirty = false;
  bool m_counting = false;    // the next header written counts one more commit (CommitOptions)
  HRESULT m_failure = S_OK;   // the first failed commit of the session
  bool m_has_header = false;  // m_header is on the file (a new file has none until its commit)
  bool m_whole = false;       // every chain checked and the whole FAT read at the load
  Fat m_fat;
  Bitmap m_unchecked;  // the streams whose FAT chains no walk has checked yet, by entry
  std::vector<std::uint32_t> m_fat_sectors;    // where each FAT sector lives
  std::vector<std::uint32_t> m_difat_sectors;  // where each DIFAT sector lives
  DirtySet m_difat_dirty;
  MiniFat m_mini_fat;
  Chain m_mini_fat_chain;
  Directory m_dir;
  Chain m_mini_stream;               // the root entry's chain
  SectorCache m_mini_cache;          // sectors of m_mini_stream being filled
  ReadAhead m_mini_ahead;            // sectors of m_mini_stream read ahead
  std::vector<std::byte> m_scratch;  // one sector, for partial-sector writes
  std::unordered_map<std::uint32_t, std::weak_ptr<StreamState>> m_open_streams;
  std::unordered_map<std::uint32_t, std::weak_ptr<StorageState>> m_open_storages;
  ElementChanges m_changes;
};

}  // namespace morvanite::cfb
