#include "platform/own/objects/modes.h"

#include <array>
#include <cassert>
#include <cstddef>

#include "platform/own/api/constants.h"
#include "platform/own/api/errors.h"

namespace morvanite::stg {

namespace {

constexpr DWORD kAccessBits = 0x3;
constexpr DWORD kShareBits = 0x70;

constexpr HRESULT kOk = S_OK;
constexpr HRESULT kFlag = STG_E_INVALIDFLAG;
constexpr HRESULT kFunction = STG_E_INVALIDFUNCTION;

// One sharing mode's answers, per target (ModeTarget's order) and access (READ, WRITE,
// READWRITE).
struct ShareRow {
  DWORD share;
  bool transacted;  // the row of the sharing mode with STGM_TRANSACTED
  std::array<std::array<HRESULT, 3>, 4> answers;
};

// Windows' direct-mode table. A file opened for writing is shared with nobody else who could
// write or read through the API (READWRITE wants exclusive; WRITE takes deny-write too, as every
// reader the table admits denies writers); a new file is written, so it is never read-only; a
// stream is always exclusive; a storage's other sharing modes are a function direct mode does
// not have. Without a sharing mode nothing opens; other values of the sharing bits are no mode.
constexpr ShareRow kShareTable[] = {
    // Each row: open file, create file, stream, storage; each for READ, WRITE, READWRITE.
    {STGM_SHARE_EXCLUSIVE,
     false,
     {{{kOk, kOk, kOk}, {kFlag, kOk, kOk}, {kOk, kOk, kOk}, {kOk, kOk, kOk}}}},
    {STGM_SHARE_DENY_WRITE,
     false,
     {{{kOk, kOk, kFlag},
       {kFlag, kFlag, kFlag},
       {kFlag, kFlag, kFlag},
       {kFunction, kFunction, kFunction}}}},
    {STGM_SHARE_DENY_READ,
     false,
     {{{kFlag, kFlag, kFlag},
       {kFlag, kFlag, kFlag},
       {kFlag, kFlag, kFlag},
       {kFunction, kFunction, kFunction}}}},
    {STGM_SHARE_DENY_NONE,
     false,
     {{{kFlag, kFlag, kFlag},
       {kFlag, kFlag, kFlag},
       {kFlag, kFlag, kFlag},
       {kFunction, kFunction, kFunction}}}},
    {0,
     false,
     {{{kFlag, kFlag, kFlag},
       {kFlag, kFlag, kFlag},
       {kFlag, kFlag, kFlag},
       {kFlag, kFlag, kFlag}}}},
    // Transacted mode. A file is opened to read or to write (a new one only to write): where
    // nobody else may write it (exclusive, deny-write) it is transacted in place, its changes in
    // the file's free space until its commit; beside other openers (deny-read, deny-none, and no
    // sharing mode, which Windows takes for deny-none) it is a shared root on a snapshot of its
    // own (transacted_root.h). A stream is never transacted (exclusively a function streams lack,
    // otherwise no mode); a storage is, exclusively, and any other sharing mode, none included,
    // is a function storages lack.
    {STGM_SHARE_EXCLUSIVE,
     true,
     {{{kOk, kOk, kOk}, {kFlag, kOk, kOk}, {kFunction, kFunction, kFunction}, {kOk, kOk, kOk}}}},
    {STGM_SHARE_DENY_WRITE,
     true,
     {{{kOk, kOk, kOk},
       {kFlag, kOk, kOk},
       {kFlag, kFlag, kFlag},
       {kFunction, kFunction, kFunction}}}},
    {STGM_SHARE_DENY_READ,
     true,
     {{{kOk, kOk, kOk},
       {kFlag, kOk, kOk},
       {kFlag, kFlag, kFlag},
       {kFunction, kFunction, kFunction}}}},
    {STGM_SHARE_DENY_NONE,
     true,
     {{{kOk, kOk, kOk},
       {kFlag, kOk, kOk},
       {kFlag, kFlag, kFlag},
       {kFunction, kFunction, kFunction}}}},
    {0,
     true,
     {{{kOk, kOk, kOk},
       {kFlag, kOk, kOk},
       {kFlag, kFlag, kFlag},
       {kFunction, kFunction, kFunction}}}},
};

// The flags transacted mode adds beside access and sharing, per target (ModeTarget's order).
// STGM_NOSCRATCH changes nothing: a root transacted in place keeps its changes in the file's free
// space, a shared root and a storage work on a copy whatever it says (a stream takes it too, to
// refuse transacted mode as its row says). NOSNAPSHOT asks for no snapshot of what other openers
// may write, so it goes only with a sharing mode that lets them write (NoSnapshotRefused); our
// shared root takes a snapshot whatever it says, which keeps the session apart from the others'
// commits alike.
constexpr DWORD kTransactedFlags = STGM_NOSCRATCH | STGM_NOSNAPSHOT;

// NOSNAPSHOT where nobody else may write (exclusive or deny-write) is no mode: STG_E_INVALIDFLAG.
bool NoSnapshotRefused(DWORD mode) {
  const DWORD share = mode & kShareBits;
  return (mode & STGM_NOSNAPSHOT) != 0 &&
         (share == STGM_SHARE_EXCLUSIVE || share == STGM_SHARE_DENY_WRITE);
}

// A priority open is a direct, read-only open of the file with any sharing mode, which keeps
// writers out until released (ParseFileMode); it is no transacted mode. A create ignores
// STGM_PRIORITY, as Windows does.
HRESULT PriorityAnswer(DWORD mode, DWORD access) {
  if ((mode & STGM_TRANSACTED) != 0) return kFlag;
  return access == STGM_READ ? kOk : kFlag;
}

// What an element call does with a flag direct mode has no use for in an element, as Windows
// answers: take it and ignore it, refuse it as no flag of the call (STG_E_INVALIDFLAG), or refuse
// it with STG_E_INVALIDFUNCTION, at once (before the parent's access and the name are looked at)
// or late, where a storage's sharing mode is refused.
enum class FlagAnswer { kIgnore, kFlag, kFunction, kLateFunction };

struct ElementFlag {
  DWORD flag;
  std::array<FlagAnswer, 3> answers;  // a stream (created or opened), CreateStorage, OpenStorage
};

constexpr ElementFlag kElementFlags[] = {
    {STGM_CONVERT, {FlagAnswer::kIgnore, FlagAnswer::kIgnore, FlagAnswer::kIgnore}},
    {STGM_DIRECT_SWMR, {FlagAnswer::kIgnore, FlagAnswer::kIgnore, FlagAnswer::kIgnore}},
    {STGM_SIMPLE, {FlagAnswer::kIgnore, FlagAnswer::kIgnore, FlagAnswer::kIgnore}},
    {STGM_PRIORITY, {FlagAnswer::kIgnore, FlagAnswer::kLateFunction, FlagAnswer::kLateFunction}},
    {STGM_DELETEONRELEASE, {FlagAnswer::kFunction, FlagAnswer::kFlag, FlagAnswer::kLateFunction}},
};

// The flags StgCreateDocfile takes beside access, sharing and STGM_CREATE: a conversion of the
// file there (STGM_CONVERT) and deletion at the root's release (STGM_DELETEONRELEASE). A
// conversion keeps what the file held, so it neither replaces it outright nor deletes it at the
// end: each pair is no mode (STG_E_INVALIDFLAG), checked with the flags no call takes.
constexpr DWORD kCreateFileFlags = STGM_CONVERT | STGM_DELETEONRELEASE;
constexpr std::array<DWORD, 2> kCreateFileConflicts = {STGM_CONVERT | STGM_CREATE,
                                                       STGM_CONVERT | STGM_DELETEONRELEASE};
// Simple mode (STGM_SIMPLE), which both file entry points take, writes in place and so is never
// transacted.
constexpr DWORD kSimpleConflict = STGM_SIMPLE | STGM_TRANSACTED;

// Single-writer/multiple-reader mode (STGM_DIRECT_SWMR) on an open of a file: the writer and its
// readers share the file, so the open must let others read and denies writing at most (deny-write
// or deny-none, with any access, transacted or simple too); a priority open ignores it. A create
// ignores it, as Windows does.
bool SwmrShareRefused(DWORD mode) {
  const DWORD share = mode & kShareBits;
  return share != STGM_SHARE_DENY_WRITE && share != STGM_SHARE_DENY_NONE;
}

bool IsElement(ModeTarget target) {
  return target == ModeTarget::kStream || target == ModeTarget::kStorage;
}

// The answer of row's flag to a call on target.
FlagAnswer AnswerOf(const ElementFlag& row, ModeTarget target, bool creating) {
  if (target == ModeTarget::kStream) return row.answers[0];
  return row.answers[creating ? 1 : 2];
}

// The flags each target takes beside access and sharing. Element opens take STGM_CREATE and
// ignore it, as Windows does; element calls take the flags of kElementFlags they do not refuse
// as no flag of theirs.
DWORD KnownFlags(ModeTarget target, bool creating, bool transacted) {
  DWORD known = kAccessBits | kShareBits | STGM_TRANSACTED;
  if (!IsElement(target)) known |= STGM_PRIORITY | STGM_DIRECT_SWMR;
  if (transacted) known |= kTransactedFlags;
  if (target == ModeTarget::kOpenFile) return known | STGM_SIMPLE;
  known |= STGM_CREATE;
  if (target == ModeTarget::kCreateFile) return known | kCreateFileFlags | STGM_SIMPLE;
  for (const ElementFlag& row : kElementFlags) {
    if (AnswerOf(row, target, creating) != FlagAnswer::kFlag) known |= row.flag;
  }
  return known;
}

}  // namespace

HRESULT ParseMode(DWORD mode, ModeTarget target, bool creating, ParsedMode* parsed) {
  const bool transacted = (mode & STGM_TRANSACTED) != 0;
  if ((mode & ~KnownFlags(target, creating, transacted)) != 0) return STG_E_INVALIDFLAG;
  if (!IsElement(target) && (mode & kSimpleConflict) == kSimpleConflict) return STG_E_INVALIDFLAG;
  if (target == ModeTarget::kCreateFile) {
    for (const DWORD conflict : kCreateFileConflicts) {
      if ((mode & conflict) == conflict) return STG_E_INVALIDFLAG;
    }
  }
  const DWORD access = mode & kAccessBits;
  if (access == kAccessBits) return STG_E_INVALIDFLAG;
  const DWORD share = mode & kShareBits;
  if (target == ModeTarget::kOpenFile && (mode & STGM_PRIORITY) != 0) {
    if (const HRESULT answer = PriorityAnswer(mode, access); FAILED(answer)) return answer;
    parsed->access = {true, false};
    parsed->later = S_OK;
    return S_OK;
  }
  if (target == ModeTarget::kOpenFile && (mode & STGM_DIRECT_SWMR) != 0) {
    if (SwmrShareRefused(mode) || NoSnapshotRefused(mode)) return STG_E_INVALIDFLAG;
    parsed->access = {access != STGM_WRITE, access != STGM_READ};
    parsed->later = S_OK;
    return S_OK;
  }
  const ShareRow* row = nullptr;
  for (const ShareRow& candidate : kShareTable) {
    if (candidate.share == share && candidate.transacted == transacted) row = &candidate;
  }
  if (row == nullptr || NoSnapshotRefused(mode)) return STG_E_INVALIDFLAG;
  const HRESULT answer = row->answers[static_cast<std::size_t>(target)][access];
  if (answer == STG_E_INVALIDFLAG) return answer;
  HRESULT later = answer;
  if (IsElement(target)) {
    for (const ElementFlag& flag : kElementFlags) {
      if ((mode & flag.flag) == 0) continue;
      const FlagAnswer taken = AnswerOf(flag, target, creating);
      assert(taken != FlagAnswer::kFlag && "KnownFlags refused it");
      if (taken == FlagAnswer::kFunction) return kFunction;
      if (taken == FlagAnswer::kLateFunction && SUCCEEDED(later)) later = kFunction;
    }
  }
  parsed->access = {access != STGM_WRITE, access != STGM_READ};
  parsed->later = later;
  return S_OK;
}

HRESULT ParseFileMode(DWORD mode, bool creating, Access* access, os::FileOpenOptions* options) {
  ParsedMode parsed;
  if (const HRESULT hr = ParseMode(mode, creating ? ModeTarget::kCreateFile : ModeTarget::kOpenFile,
                                   creating, &parsed);
      FAILED(hr)) {
    return hr;
  }
  // The table leaves no late refusal for files.
  assert(SUCCEEDED(parsed.later));
  *access = parsed.access;
  const DWORD share = mode & kShareBits;
  *options = {};
  options->write = access->write;
  options->deny_read = share == STGM_SHARE_EXCLUSIVE || share == STGM_SHARE_DENY_READ;
  // A priority open keeps writers out until it is released, whatever its sharing mode.
  options->deny_write = share == STGM_SHARE_EXCLUSIVE || share == STGM_SHARE_DENY_WRITE ||
                        (!creating && (mode & STGM_PRIORITY) != 0) || IsSwmrWriter(mode);
  return S_OK;
}

HRESULT ParseLockBytesMode(DWORD mode, Access* access) {
  const bool transacted = (mode & STGM_TRANSACTED) != 0;
  if ((mode & ~KnownFlags(ModeTarget::kCreateFile, true, transacted)) != 0) {
    return STG_E_INVALIDFLAG;
  }
  if ((mode & kSimpleConflict) == kSimpleConflict || NoSnapshotRefused(mode)) {
    return STG_E_INVALIDFLAG;
  }
  const DWORD rights = mode & kAccessBits;
  if (rights == kAccessBits) return STG_E_INVALIDFLAG;
  // Every sharing mode takes no locks, the array being the caller's; none given is no mode,
  // except in transacted mode, which takes it for deny-none as a file's does (IsSharedRoot).
  const DWORD share = mode & kShareBits;
  const bool known_share = share == STGM_SHARE_EXCLUSIVE || share == STGM_SHARE_DENY_WRITE ||
                           share == STGM_SHARE_DENY_READ || share == STGM_SHARE_DENY_NONE ||
                           (share == 0 && transacted);
  if (!known_share) return STG_E_INVALIDFLAG;
  *access = {rights != STGM_WRITE, rights != STGM_READ};
  return S_OK;
}

bool IsSwmrWriter(DWORD mode) {
  constexpr DWORD kNotDirect = STGM_TRANSACTED | STGM_PRIORITY;
  return (mode & STGM_DIRECT_SWMR) != 0 && (mode & kNotDirect) == 0 && (mode & kAccessBits) != 0;
}

bool IsSwmrReader(DWORD mode) {
  constexpr DWORD kNotDirect = STGM_TRANSACTED | STGM_PRIORITY;
  return (mode & STGM_DIRECT_SWMR) != 0 && (mode & kNotDirect) == 0 &&
         (mode & kAccessBits) == STGM_READ && (mode & kShareBits) == STGM_SHARE_DENY_NONE;
}

bool OffersWriterLock(DWORD mode) {
  constexpr DWORD kWriter = STGM_DIRECT_SWMR | STGM_READWRITE | STGM_SHARE_DENY_WRITE;
  return IsSwmrWriter(mode) && (mode & (kAccessBits | kShareBits | STGM_DIRECT_SWMR)) == kWriter;
}

bool IsSharedRoot(DWORD mode) {
  const DWORD share = mode & kShareBits;
  return (mode & STGM_TRANSACTED) != 0 && share != STGM_SHARE_EXCLUSIVE &&
         share != STGM_SHARE_DENY_WRITE;
}

DWORD CreatedFileMode(DWORD mode) {
  const bool unshared = (mode & STGM_TRANSACTED) != 0 && (mode & kShareBits) == 0;
  return unshared ? mode | STGM_SHARE_DENY_NONE : mode;
}

HRESULT CheckChildAccess(Access parent, Access child, ModeTarget target, bool creating) {
  if (creating && target == ModeTarget::kStream && !parent.write) return STG_E_ACCESSDENIED;
  // Windows orders the access modes READ < WRITE < READWRITE and hands out none above the
  // parent's: a write-only storage gives read-only and write-only children, not read-write ones.
  const auto rank = [](Access access) {
    return access.read && access.write ? 2 : access.write ? 1 : 0;
  };
  if (rank(child) <= rank(parent)) return S_OK;
  return target == ModeTarget::kStream && !creating ? STG_E_INVALIDFLAG : STG_E_ACCESSDENIED;
}

HRESULT CheckCreate(Access parent, const ParsedMode& parsed, [[maybe_unused]] ModeTarget target,
                    bool exists, bool replace) {
  // CheckChildAccess refused a stream in a parent that cannot write.
  assert(target == ModeTarget::kStorage || parent.write);
  // Only a parent that writes replaces what it holds.
  if (exists && !(replace && parent.write)) return STG_E_FILEALREADYEXISTS;
  if (!parent.write) return STG_E_ACCESSDENIED;
  return parsed.later;
}

HRESULT CheckCommitFlags(DWORD flags) {
  constexpr DWORD kKnown = STGC_OVERWRITE | STGC_ONLYIFCURRENT |
                           STGC_DANGEROUSLYCOMMITMERELYTODISKCACHE | STGC_CONSOLIDATE;
  return (flags & ~kKnown) == 0 ? S_OK : STG_E_INVALIDFLAG;
}

HRESULT CheckStatFlag(DWORD flag) {
  return flag == STATFLAG_DEFAULT || flag == STATFLAG_NONAME ? S_OK : STG_E_INVALIDFLAG;
}

}  // namespace morvanite::stg
