// Result codes with their Windows values, so a code seen in a log means what it means there.
#pragma once

#include "platform/own/api/types.h"

// Turns the unsigned hexadecimal spelling of a result code into an HRESULT, and names the failure
// codes through it. COM's HRESULT is a signed 32-bit number whose top bit marks failure, so
// 0x80004005 does not fit it as a positive value and needs the explicit cast. The cast adds no
// severity or facility: the caller passes the whole code, and a small value such as 1 would come
// out as a success. Success codes fit as they are and are written without it.
constexpr HRESULT MakeHresult(std::uint32_t value) { return static_cast<HRESULT>(value); }

inline constexpr HRESULT S_OK = 0;
// Also a success, so a test for failure lets it through. An enumerator's Next answers it when
// fewer elements are left than were asked for, which is why loops compare with S_OK.
inline constexpr HRESULT S_FALSE = 1;
// StgCreateDocfile with STGM_CONVERT kept the file it replaced as the stream "CONTENTS".
inline constexpr HRESULT STG_S_CONVERTED = 0x00030200;

inline constexpr HRESULT E_NOTIMPL = MakeHresult(0x80004001);
inline constexpr HRESULT E_NOINTERFACE = MakeHresult(0x80004002);
inline constexpr HRESULT E_POINTER = MakeHresult(0x80004003);
inline constexpr HRESULT E_ABORT = MakeHresult(0x80004004);
inline constexpr HRESULT E_FAIL = MakeHresult(0x80004005);
inline constexpr HRESULT E_UNEXPECTED = MakeHresult(0x8000FFFF);
// Facility 7 wraps a Win32 error, here error 5. STG_E_ACCESSDENIED carries the same 5 under
// facility 3, so the two codes are unequal and a caller that expects either must compare with
// both.
inline constexpr HRESULT E_ACCESSDENIED = MakeHresult(0x80070005);
inline constexpr HRESULT E_HANDLE = MakeHresult(0x80070006);
inline constexpr HRESULT E_OUTOFMEMORY = MakeHresult(0x8007000E);
inline constexpr HRESULT E_INVALIDARG = MakeHresult(0x80070057);

// Storage codes have facility 3 in the upper half, and the lower ones keep the DOS error number:
// 0x80030002 is error 2, file not found.
inline constexpr HRESULT STG_E_INVALIDFUNCTION = MakeHresult(0x80030001);
inline constexpr HRESULT STG_E_FILENOTFOUND = MakeHresult(0x80030002);
inline constexpr HRESULT STG_E_PATHNOTFOUND = MakeHresult(0x80030003);
inline constexpr HRESULT STG_E_TOOMANYOPENFILES = MakeHresult(0x80030004);
inline constexpr HRESULT STG_E_ACCESSDENIED = MakeHresult(0x80030005);
inline constexpr HRESULT STG_E_INVALIDHANDLE = MakeHresult(0x80030006);
inline constexpr HRESULT STG_E_INSUFFICIENTMEMORY = MakeHresult(0x80030008);
inline constexpr HRESULT STG_E_INVALIDPOINTER = MakeHresult(0x80030009);
inline constexpr HRESULT STG_E_NOMOREFILES = MakeHresult(0x80030012);
inline constexpr HRESULT STG_E_DISKISWRITEPROTECTED = MakeHresult(0x80030013);
inline constexpr HRESULT STG_E_SEEKERROR = MakeHresult(0x80030019);
inline constexpr HRESULT STG_E_WRITEFAULT = MakeHresult(0x8003001D);
inline constexpr HRESULT STG_E_READFAULT = MakeHresult(0x8003001E);
inline constexpr HRESULT STG_E_SHAREVIOLATION = MakeHresult(0x80030020);
inline constexpr HRESULT STG_E_LOCKVIOLATION = MakeHresult(0x80030021);
// Opening, not only creating, can answer this: StgOpenStorage gives it for a file that exists but
// is not a compound file.
inline constexpr HRESULT STG_E_FILEALREADYEXISTS = MakeHresult(0x80030050);
inline constexpr HRESULT STG_E_INVALIDPARAMETER = MakeHresult(0x80030057);
inline constexpr HRESULT STG_E_MEDIUMFULL = MakeHresult(0x80030070);
inline constexpr HRESULT STG_E_ABNORMALAPIEXIT = MakeHresult(0x800300FA);
inline constexpr HRESULT STG_E_INVALIDHEADER = MakeHresult(0x800300FB);
inline constexpr HRESULT STG_E_INVALIDNAME = MakeHresult(0x800300FC);
inline constexpr HRESULT STG_E_UNKNOWN = MakeHresult(0x800300FD);
inline constexpr HRESULT STG_E_UNIMPLEMENTEDFUNCTION = MakeHresult(0x800300FE);
inline constexpr HRESULT STG_E_INVALIDFLAG = MakeHresult(0x800300FF);
inline constexpr HRESULT STG_E_INUSE = MakeHresult(0x80030100);
// The answer to a commit with STGC_ONLYIFCURRENT after another opener's commit; nothing is
// written, and Revert on a shared root takes a new snapshot.
inline constexpr HRESULT STG_E_NOTCURRENT = MakeHresult(0x80030101);
inline constexpr HRESULT STG_E_REVERTED = MakeHresult(0x80030102);
inline constexpr HRESULT STG_E_CANTSAVE = MakeHresult(0x80030103);
inline constexpr HRESULT STG_E_OLDFORMAT = MakeHresult(0x80030104);
inline constexpr HRESULT STG_E_OLDDLL = MakeHresult(0x80030105);
inline constexpr HRESULT STG_E_SHAREREQUIRED = MakeHresult(0x80030106);
inline constexpr HRESULT STG_E_NOTFILEBASEDSTORAGE = MakeHresult(0x80030107);
// Can come from the open of the file or, later, from OpenStream, since a stream's chain is checked
// at its first open.
inline constexpr HRESULT STG_E_DOCFILECORRUPT = MakeHresult(0x80030109);
inline constexpr HRESULT STG_E_DOCFILETOOLARGE = MakeHresult(0x80030111);

// Facility 4 leaves the low half to each interface to define, so compare these codes whole.
inline constexpr HRESULT CLASS_E_NOAGGREGATION = MakeHresult(0x80040110);
inline constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = MakeHresult(0x80040111);
inline constexpr HRESULT REGDB_E_READREGDB = MakeHresult(0x80040150);
inline constexpr HRESULT REGDB_E_CLASSNOTREG = MakeHresult(0x80040154);
inline constexpr HRESULT CO_E_NOTINITIALIZED = MakeHresult(0x800401F0);
inline constexpr HRESULT CO_E_DLLNOTFOUND = MakeHresult(0x800401F8);
inline constexpr HRESULT CO_E_ERRORINDLL = MakeHresult(0x800401F9);
inline constexpr HRESULT DISP_E_BADVARTYPE = MakeHresult(0x80020008);
