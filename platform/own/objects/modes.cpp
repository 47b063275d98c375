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
    // Transacted mode. A file that others may write is shared transacted (transacted_root.h):
    // opened to read or to write (a new one only to write) beside other openers, each session on
    // a snapshot of its own. A file that only this open may write is transacted in place, which
    // is not offered here. A stream is never transacted (exclusively a function streams lack,
    // otherwise no mode); a storage is, exclusively, and any other sharing mode, none included,
    // is a function storages lack.
    {STGM_SHARE_EXCLUSIVE,
     true,
     {{{kFlag, kFlag, kFlag},
       {kFlag, kFlag, kFlag},
       {kFunction, kFunction, kFunction},
       {kOk, kOk, kOk}}}},
    {STGM_SHARE_DENY_WRITE,
     true,
     {{{kFlag, kFlag, kFlag},
       {kFlag, kFlag, kFlag},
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
     {{{kFlag, kFlag, kFlag},
       {kFlag, kFlag, kFlag},
       {kFlag, kFlag, kFlag},
       {kFunction, kFunction, kFunction}}}},
};

// The flags transacted mode adds beside access and sharing, per target (ModeTarget's order). A
// storage works on a copy whatever NOSCRATCH says (a stream takes it too, to refuse transacted
// mode as its row says). NOSNAPSHOT asks for no snapshot of what other openers may write, so it
// goes only with a sharing mode that lets them write (NoSnapshotRefused); our shared root takes a
// snapshot whatever it says, which keeps the session apart from the others' commits alike.
constexpr std::array<DWORD, 4> kTransactedFlags = {STGM_NOSNAPSHOT, STGM_NOSNAPSHOT,
                                                   STGM_NOSCRATCH | STGM_NOSNAPSHOT,
                                                   STGM_NOSCRATCH | STGM_NOSNAPSHOT};

// NOSNAPSHOT where nobody else may write (exclusive or deny-write) is no mode: STG_E_INVALIDFLAG.
bool NoSnapshotRefused(DWORD mode) {
  const DWORD share = mode & kShareBits;
  return (mode & STGM_NOSNAPSHOT) != 0 &&
         (share == STGM_SHARE_EXCLUSIVE || share == STGM_SHARE_DENY_WRITE);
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
  if (transacted) known |= kTransactedFlags[static_cast<std::size_t>(target)];
  if (target == ModeTarget::kOpenFile) return known;
  known |= STGM_CREATE;
  if (!IsElement(target)) return known;
  for (const ElementFlag& row : kElementFlags) {
    if (AnswerOf(row, target, creating) != FlagAnswer::kFlag) known |= row.flag;
  }
  return known;
}

}  // namespace

HRESULT ParseMode(DWORD mode, ModeTarget target, bool creating, ParsedMode* parsed) {
  const bool transacted = (mode & STGM_TRANSACTED) != 0;
  if ((mode & ~KnownFlags(target, creating, transacted)) != 0) return STG_E_INVALIDFLAG;
  const DWORD access = mode & kAccessBits;
  if (access == kAccessBits) return STG_E_INVALIDFLAG;
  const DWORD share = mode & kShareBits;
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
  options->deny_write = share == STGM_SHARE_EXCLUSIVE || share == STGM_SHARE_DENY_WRITE;
  return S_OK;
}

bool IsSharedRoot(DWORD mode) {
  const DWORD share = mode & kShareBits;
  return (mode & STGM_TRANSACTED) != 0 &&
         (share == STGM_SHARE_DENY_NONE || share == STGM_SHARE_DENY_READ);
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
