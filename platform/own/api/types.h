// Basic COM types with the widths and layouts Windows gives them, so that on-disk structures and
// method tables mean the same on every platform (ULONG is 32-bit here too, never `unsigned long`).
#pragma once

#include <cstddef>
#include <cstdint>

using HRESULT = std::int32_t;
using ULONG = std::uint32_t;
using LONG = std::int32_t;
using DWORD = std::uint32_t;
using WORD = std::uint16_t;
using BYTE = std::uint8_t;
using BOOL = std::int32_t;
using USHORT = std::uint16_t;
using SHORT = std::int16_t;
using VARTYPE = std::uint16_t;
using ULONGLONG = std::uint64_t;
using LONGLONG = std::int64_t;

// Only QuadPart is offered: the halves of the Windows unions need anonymous structs, which are
// not standard C++, and nothing above the platform layer uses them.
struct LARGE_INTEGER {
  LONGLONG QuadPart;
};
struct ULARGE_INTEGER {
  ULONGLONG QuadPart;
};

struct FILETIME {
  DWORD dwLowDateTime;
  DWORD dwHighDateTime;
};

using OLECHAR = char16_t;
using WCHAR = char16_t;
using LPOLESTR = OLECHAR*;
using LPCOLESTR = const OLECHAR*;
using SNB = OLECHAR**;
// Opaque here: the storage functions take one only to pass it on or to refuse it.
using PSECURITY_DESCRIPTOR = void*;

#define OLESTR(str) u##str

#define STDMETHODCALLTYPE
#define STDAPI extern "C" HRESULT

static_assert(sizeof(HRESULT) == 4 && sizeof(ULONG) == 4 && sizeof(DWORD) == 4);
static_assert(sizeof(ULARGE_INTEGER) == 8 && sizeof(LARGE_INTEGER) == 8 && sizeof(FILETIME) == 8);
static_assert(sizeof(OLECHAR) == 2 && sizeof(WCHAR) == 2);
static_assert(sizeof(LONG) == 4 && sizeof(BOOL) == 4 && sizeof(ULONGLONG) == 8);
static_assert(sizeof(WORD) == 2 && sizeof(SHORT) == 2 && sizeof(VARTYPE) == 2);

constexpr bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
constexpr bool FAILED(HRESULT hr) { return hr < 0; }

// How StgCreateStorageEx makes a compound file. Version 1 has the first three members; version 2
// adds pwcsTemplateFile, which the structure holds whichever version a caller passes.
struct STGOPTIONS {
  USHORT usVersion;
  USHORT reserved;
  ULONG ulSectorSize;
  const WCHAR* pwcsTemplateFile;
};
// Memory from GlobalAlloc: for fixed memory the block's address, for moveable memory a handle
// that GlobalLock turns into one.
using HGLOBAL = void*;
using SIZE_T = std::size_t;
using UINT = std::uint32_t;
static_assert(sizeof(UINT) == 4);

// A clipboard format: below 0xC000 a standard format's number, from 0xC000 a registered one.
using CLIPFORMAT = WORD;

inline constexpr BOOL TRUE = 1;
inline constexpr BOOL FALSE = 0;
