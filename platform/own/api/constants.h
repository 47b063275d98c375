// Flag and enumeration values of the storage, stream, activation and variant APIs (Windows values).
#pragma once

#include "platform/own/api/types.h"

// Storage and stream modes.
inline constexpr DWORD STGM_DIRECT = 0x00000000;
// STGM_DIRECT is zero, so direct mode is just this bit's absence. Under it, changes wait for
// Commit and are lost on Revert or release. A shared transacted root is opened with 0x00010000 |
// 0x2 | 0x40 = 0x00010042.
inline constexpr DWORD STGM_TRANSACTED = 0x00010000;
inline constexpr DWORD STGM_SIMPLE = 0x08000000;
// Access is a small number, not a bit set: STGM_READ is zero, so masking with it proves nothing,
// and STGM_READWRITE is 2, not STGM_READ | STGM_WRITE.
inline constexpr DWORD STGM_READ = 0x00000000;
inline constexpr DWORD STGM_WRITE = 0x00000001;
inline constexpr DWORD STGM_READWRITE = 0x00000002;
// The sharing modes are values of one field, mask 0x70. STGM_SHARE_DENY_READ (0x30) contains the
// bits of both STGM_SHARE_DENY_WRITE (0x20) and STGM_SHARE_EXCLUSIVE (0x10), so mask the field and
// compare; a plain bit test mistakes one mode for another.
inline constexpr DWORD STGM_SHARE_DENY_NONE = 0x00000040;
inline constexpr DWORD STGM_SHARE_DENY_READ = 0x00000030;
inline constexpr DWORD STGM_SHARE_DENY_WRITE = 0x00000020;
inline constexpr DWORD STGM_SHARE_EXCLUSIVE = 0x00000010;
inline constexpr DWORD STGM_PRIORITY = 0x00040000;
inline constexpr DWORD STGM_DELETEONRELEASE = 0x04000000;
inline constexpr DWORD STGM_NOSCRATCH = 0x00100000;
inline constexpr DWORD STGM_CREATE = 0x00001000;
inline constexpr DWORD STGM_CONVERT = 0x00020000;
inline constexpr DWORD STGM_FAILIFTHERE = 0x00000000;
inline constexpr DWORD STGM_NOSNAPSHOT = 0x00200000;
inline constexpr DWORD STGM_DIRECT_SWMR = 0x00400000;

// Commit flags.
inline constexpr DWORD STGC_DEFAULT = 0;
inline constexpr DWORD STGC_OVERWRITE = 1;
// Refuses the commit with STG_E_NOTCURRENT when another opener has committed since this root's
// snapshot.
inline constexpr DWORD STGC_ONLYIFCURRENT = 2;
inline constexpr DWORD STGC_DANGEROUSLYCOMMITMERELYTODISKCACHE = 4;
inline constexpr DWORD STGC_CONSOLIDATE = 8;

// IStorage::MoveElementTo's flags.
inline constexpr DWORD STGMOVE_MOVE = 0;
inline constexpr DWORD STGMOVE_COPY = 1;
inline constexpr DWORD STGMOVE_SHALLOWCOPY = 2;

// Element types reported by Stat and EnumElements.
inline constexpr DWORD STGTY_STORAGE = 1;
inline constexpr DWORD STGTY_STREAM = 2;
inline constexpr DWORD STGTY_LOCKBYTES = 3;
inline constexpr DWORD STGTY_PROPERTY = 4;

// Seek origins.
inline constexpr DWORD STREAM_SEEK_SET = 0;
inline constexpr DWORD STREAM_SEEK_CUR = 1;
inline constexpr DWORD STREAM_SEEK_END = 2;

// Stat flags.
inline constexpr DWORD STATFLAG_DEFAULT = 0;
// No name is allocated, so the caller has no pwcsName to release with CoTaskMemFree.
inline constexpr DWORD STATFLAG_NONAME = 1;
inline constexpr DWORD STATFLAG_NOOPEN = 2;

// Region lock types.
inline constexpr DWORD LOCK_WRITE = 1;
inline constexpr DWORD LOCK_EXCLUSIVE = 2;
inline constexpr DWORD LOCK_ONLYONCE = 4;

// GlobalAlloc and GlobalReAlloc flags.
inline constexpr UINT GMEM_FIXED = 0x0000;
// The handle of a moveable block is not its address: GlobalLock gives the pointer and GlobalUnlock
// ends its use.
inline constexpr UINT GMEM_MOVEABLE = 0x0002;
inline constexpr UINT GMEM_ZEROINIT = 0x0040;
inline constexpr UINT GHND = GMEM_MOVEABLE | GMEM_ZEROINIT;

// Activation contexts.
inline constexpr DWORD CLSCTX_INPROC_SERVER = 0x1;
inline constexpr DWORD CLSCTX_INPROC_HANDLER = 0x2;
inline constexpr DWORD CLSCTX_LOCAL_SERVER = 0x4;
inline constexpr DWORD CLSCTX_REMOTE_SERVER = 0x10;
inline constexpr DWORD CLSCTX_INPROC = CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER;
inline constexpr DWORD CLSCTX_SERVER =
    CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER;
// Adds the in-process handler to CLSCTX_SERVER: 0x15 | 0x2 = 0x17.
inline constexpr DWORD CLSCTX_ALL = CLSCTX_INPROC | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER;

// Variant types used by the system.
inline constexpr VARTYPE VT_EMPTY = 0;
inline constexpr VARTYPE VT_NULL = 1;
inline constexpr VARTYPE VT_I4 = 3;
inline constexpr VARTYPE VT_UNKNOWN = 13;

// Storage formats of StgCreateStorageEx and StgOpenStorageEx.
inline constexpr DWORD STGFMT_STORAGE = 0;
inline constexpr DWORD STGFMT_NATIVE = 1;
inline constexpr DWORD STGFMT_FILE = 3;
inline constexpr DWORD STGFMT_ANY = 4;
inline constexpr DWORD STGFMT_DOCFILE = 5;
// Same value as STGFMT_STORAGE, so a switch cannot have a case for both.
inline constexpr DWORD STGFMT_DOCUMENT = 0;
// Standard clipboard formats.
inline constexpr CLIPFORMAT CF_TEXT = 1;
inline constexpr CLIPFORMAT CF_BITMAP = 2;
inline constexpr CLIPFORMAT CF_METAFILEPICT = 3;
inline constexpr CLIPFORMAT CF_DIB = 8;
inline constexpr CLIPFORMAT CF_UNICODETEXT = 13;
inline constexpr CLIPFORMAT CF_ENHMETAFILE = 14;
