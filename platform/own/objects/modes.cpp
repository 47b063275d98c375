#include "platform/own/objects/modes.h"

#include <array>
#include <cassert>
#include <cstddef>
#include <optional>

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
     {{{kOk, kOk, kOk}, {kFlag, kOk, kOk}, {kOk, kOk, kOk}, {kOk, kOk, kOk}}}},
    {STGM_SHARE_DENY_WRITE,
     {{{kOk, kOk, kFlag},
       {kFlag, kFlag, kFlag},
       {kFlag, kFlag, kFlag},
       {kFunction, kFunction, kFunction}}}},
    {STGM_SHARE_DENY_READ,
     {{{kFlag, kFlag, kFlag},
       {kFlag, kFlag, kFlag},
       {kFlag, kFlag, kFlag},
       {kFunction, kFunction, kFunction}}}},
    {STGM_SHARE_DENY_NONE,
     {{{kFlag, kFlag, kFlag},
       {kFlag, kFlag, kFlag},
       {kFlag, kFlag, kFlag},
       {kFunction, kFunction, kFunction}}}},
    {0,
     {{{kFlag, kFlag, kFlag},
       {kFlag, kFlag, kFlag},
       {kFlag, kFlag, kFlag},
       {kFlag, kFlag, kFlag}}}},
};

// Windows' table of the root's other modes, per sharing mode and access (READ, WRITE,
// READWRITE): a transacted open or create (STGM_NOSCRATCH beside STGM_TRANSACTED changes
// nothing: the scratch is the file's free space), and a priority open, a read-only direct open
// with any sharing mode. A transacted file is written only by its opener's commits where
// nobody else can write it: exclusive or deny-write sharing. A new file is written, so it is
// never read-only.
struct FileModeRow {
  DWORD share;
  std::array<HRESULT, 3> open_transacted;
  std::array<HRESULT, 3> create_transacted;
  std::array<HRESULT, 3> open_priority;
};

constexpr FileModeRow kFileModeTable[] = {
    {STGM_SHARE_EXCLUSIVE, {kOk, kOk, kOk}, {kFlag, kOk, kOk}, {kOk, kFlag, kFlag}},
    {STGM_SHARE_DENY_WRITE, {kOk, kOk, kOk}, {kFlag, kOk, kOk}, {kOk, kFlag, kFlag}},
    {STGM_SHARE_DENY_READ, {kFlag, kFlag, kFlag}, {kFlag, kFlag, kFlag}, {kOk, kFlag, kFlag}},
    {STGM_SHARE_DENY_NONE, {kFlag, kFlag, kFlag}, {kFlag, kFlag, kFlag}, {kOk, kFlag, kFlag}},
    {0, {kFlag, kFlag, kFlag}, {kFlag, kFlag, kFlag}, {kOk, kFlag, kFlag}},
};

// The answer of kFileModeTable to a root's mode, or S_OK's absence (nullopt) where the direct
// table answers: a mode without STGM_TRANSACTED and, on an open, without STGM_PRIORITY. A
// create ignores STGM_PRIORITY; an open takes it only in direct mode.
std::optional<HRESULT> FileModeAnswer(DWORD mode, bool creating, DWORD share, DWORD access) {
  const bool transacted = (mode & STGM_TRANSACTED) != 0;
  const bool priority = !creating && (mode & STGM_PRIORITY) != 0;
  if (!transacted && !priority) return std::nullopt;
  if (transacted && priority) return kFlag;
  for (const FileModeRow& row : kFileModeTable) {
    if (row.share != share) continue;
    if (priority) return row.open_priority[access];
    return creating ? row.create_transacted[access] : row.open_transacted[access];
  }
  return kFlag;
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
DWORD KnownFlags(ModeTarget target, bool creating) {
  DWORD known = kAccessBits | kShareBits;
  if (!IsElement(target)) known |= STGM_TRANSACTED | STGM_NOSCRATCH | STGM_PRIORITY;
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
  if ((mode & ~KnownFlags(target, creating)) != 0) return STG_E_INVALIDFLAG;
  // STGM_NOSCRATCH qualifies transacted mode only.
  if ((mode & (STGM_NOSCRATCH | STGM_TRANSACTED)) == STGM_NOSCRATCH) return STG_E_INVALIDFLAG;
  if (!IsElement(target) && (mode & kSimpleConflict) == kSimpleConflict) return STG_E_INVALIDFLAG;
  if (target == ModeTarget::kCreateFile) {
    for (const DWORD conflict : kCreateFileConflicts) {
      if ((mode & conflict) == conflict) return STG_E_INVALIDFLAG;
    }
  }
  const DWORD access = mode & kAccessBits;
  if (access == kAccessBits) return STG_E_INVALIDFLAG;
  const DWORD share = mode & kShareBits;
  if (!IsElement(target)) {
    if (const auto answer = FileModeAnswer(mode, creating, share, access)) {
      if (FAILED(*answer)) return *answer;
      parsed->access = {access != STGM_WRITE, access != STGM_READ};
      parsed->later = S_OK;
      return S_OK;
    }
  }
  const ShareRow* row = nullptr;
  for (const ShareRow& candidate : kShareTable) {
    if (candidate.share == share) row = &candidate;
  }
  if (row == nullptr) return STG_E_INVALIDFLAG;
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
                        (!creating && (mode & STGM_PRIORITY) != 0);
  return S_OK;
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
