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

// The flags each target takes beside access and sharing. Element opens take STGM_CREATE and
// ignore it, as Windows does.
DWORD KnownFlags(ModeTarget target) {
  const DWORD create = target == ModeTarget::kOpenFile ? 0 : STGM_CREATE;
  return kAccessBits | kShareBits | create;
}

}  // namespace

HRESULT ParseMode(DWORD mode, ModeTarget target, ParsedMode* parsed) {
  if ((mode & ~KnownFlags(target)) != 0) return STG_E_INVALIDFLAG;
  const DWORD access = mode & kAccessBits;
  if (access == kAccessBits) return STG_E_INVALIDFLAG;
  const DWORD share = mode & kShareBits;
  const ShareRow* row = nullptr;
  for (const ShareRow& candidate : kShareTable) {
    if (candidate.share == share) row = &candidate;
  }
  if (row == nullptr) return STG_E_INVALIDFLAG;
  const HRESULT answer = row->answers[static_cast<std::size_t>(target)][access];
  if (answer == STG_E_INVALIDFLAG) return answer;
  parsed->access = {access != STGM_WRITE, access != STGM_READ};
  parsed->later = answer;
  return S_OK;
}

HRESULT ParseFileMode(DWORD mode, bool creating, Access* access, os::FileOpenOptions* options) {
  ParsedMode parsed;
  if (const HRESULT hr =
          ParseMode(mode, creating ? ModeTarget::kCreateFile : ModeTarget::kOpenFile, &parsed);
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

HRESULT CheckChildAccess(Access parent, Access child, ModeTarget target, bool creating) {
  if (creating && !parent.write) return STG_E_ACCESSDENIED;
  // Windows orders the access modes READ < WRITE < READWRITE and hands out none above the
  // parent's: a write-only storage gives read-only and write-only children, not read-write ones.
  const auto rank = [](Access access) {
    return access.read && access.write ? 2 : access.write ? 1 : 0;
  };
  if (rank(child) <= rank(parent)) return S_OK;
  return target == ModeTarget::kStream && !creating ? STG_E_INVALIDFLAG : STG_E_ACCESSDENIED;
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
