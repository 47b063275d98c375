// The operating-system services the system calls: COM start-up, activation, task memory,
// variants and the structured-storage entry points.
#pragma once

#include <cstddef>

#include "platform/own/api/guid.h"
#include "platform/own/api/interfaces.h"
#include "platform/own/api/types.h"
#include "platform/own/api/variant.h"

STDAPI OleInitialize(void* pvReserved);
extern "C" void OleUninitialize();
STDAPI CoInitialize(void* pvReserved);
extern "C" void CoUninitialize();

STDAPI CoCreateInstance(REFCLSID rclsid, IUnknown* pUnkOuter, DWORD dwClsContext, REFIID riid,
                        void** ppv);

extern "C" void* CoTaskMemAlloc(std::size_t cb);
extern "C" void CoTaskMemFree(void* pv);

extern "C" void VariantInit(VARIANT* pvarg);
STDAPI VariantClear(VARIANT* pvarg);

STDAPI StgOpenStorage(const WCHAR* pwcsName, IStorage* pstgPriority, DWORD grfMode, SNB snbExclude,
                      DWORD reserved, IStorage** ppstgOpen);
STDAPI StgCreateDocfile(const WCHAR* pwcsName, DWORD grfMode, DWORD reserved, IStorage** ppstgOpen);
STDAPI StgCreateStorageEx(const WCHAR* pwcsName, DWORD grfMode, DWORD stgfmt, DWORD grfAttrs,
                          STGOPTIONS* pStgOptions, PSECURITY_DESCRIPTOR pSecurityDescriptor,
                          REFIID riid, void** ppObjectOpen);
STDAPI StgOpenStorageEx(const WCHAR* pwcsName, DWORD grfMode, DWORD stgfmt, DWORD grfAttrs,
                        STGOPTIONS* pStgOptions, PSECURITY_DESCRIPTOR pSecurityDescriptor,
                        REFIID riid, void** ppObjectOpen);
STDAPI StgIsStorageFile(const WCHAR* pwcsName);

// Compound files on a caller's byte array, and the in-memory byte arrays and streams on memory
// from GlobalAlloc.
STDAPI StgCreateDocfileOnILockBytes(ILockBytes* plkbyt, DWORD grfMode, DWORD reserved,
                                    IStorage** ppstgOpen);
STDAPI StgOpenStorageOnILockBytes(ILockBytes* plkbyt, IStorage* pstgPriority, DWORD grfMode,
                                  SNB snbExclude, DWORD reserved, IStorage** ppstgOpen);
STDAPI StgIsStorageILockBytes(ILockBytes* plkbyt);
STDAPI CreateILockBytesOnHGlobal(HGLOBAL hGlobal, BOOL fDeleteOnRelease, ILockBytes** pplkbyt);
STDAPI GetHGlobalFromILockBytes(ILockBytes* plkbyt, HGLOBAL* phglobal);
STDAPI CreateStreamOnHGlobal(HGLOBAL hGlobal, BOOL fDeleteOnRelease, IStream** ppstm);
STDAPI GetHGlobalFromStream(IStream* pstm, HGLOBAL* phglobal);

// Memory blocks as Windows' global heap hands them out: fixed memory is addressed by its handle,
// moveable memory through GlobalLock, which counts locks that GlobalUnlock takes back.
extern "C" HGLOBAL GlobalAlloc(UINT uFlags, SIZE_T dwBytes);
extern "C" HGLOBAL GlobalReAlloc(HGLOBAL hMem, SIZE_T dwBytes, UINT uFlags);
extern "C" void* GlobalLock(HGLOBAL hMem);
extern "C" BOOL GlobalUnlock(HGLOBAL hMem);
extern "C" SIZE_T GlobalSize(HGLOBAL hMem);
extern "C" HGLOBAL GlobalFree(HGLOBAL hMem);

// An object's class, clipboard format, user type and convert flag, kept in a storage: the class
// in the storage's own entry, the format and user type in its "\1CompObj" stream, the flag in
// its "\1Ole" stream. ReadClassStm/WriteClassStm read and write a class id at a stream's position.
STDAPI ReadClassStg(IStorage* pStg, CLSID* pclsid);
STDAPI WriteClassStg(IStorage* pStg, REFCLSID rclsid);
STDAPI ReadClassStm(IStream* pStm, CLSID* pclsid);
STDAPI WriteClassStm(IStream* pStm, REFCLSID rclsid);
STDAPI WriteFmtUserTypeStg(IStorage* pstg, CLIPFORMAT cf, LPOLESTR lpszUserType);
STDAPI ReadFmtUserTypeStg(IStorage* pstg, CLIPFORMAT* pcf, LPOLESTR* lplpszUserType);
STDAPI GetConvertStg(IStorage* pStg);
STDAPI SetConvertStg(IStorage* pStg, BOOL fConvert);
