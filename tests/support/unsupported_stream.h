// CUnsupportedStream: an IStream whose every stream method answers E_NOTIMPL. The in-memory
// streams of the tests and benchmarks derive from it and override only what they serve; each
// keeps its own IUnknown.
#pragma once

#include "platform/com.h"

namespace morvanite::testing {

class CUnsupportedStream : public IStream {
 public:
  HRESULT STDMETHODCALLTYPE Read(void* /*pv*/, ULONG /*cb*/, ULONG* /*pcbRead*/) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Write(const void* /*pv*/, ULONG /*cb*/,
                                  ULONG* /*pcbWritten*/) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Seek(LARGE_INTEGER /*dlibMove*/, DWORD /*dwOrigin*/,
                                 ULARGE_INTEGER* /*plibNewPosition*/) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE SetSize(ULARGE_INTEGER /*libNewSize*/) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE CopyTo(IStream* /*pstm*/, ULARGE_INTEGER /*cb*/,
                                   ULARGE_INTEGER* /*pcbRead*/,
                                   ULARGE_INTEGER* /*pcbWritten*/) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Commit(DWORD /*grfCommitFlags*/) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Revert() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE LockRegion(ULARGE_INTEGER /*libOffset*/, ULARGE_INTEGER /*cb*/,
                                       DWORD /*dwLockType*/) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE UnlockRegion(ULARGE_INTEGER /*libOffset*/, ULARGE_INTEGER /*cb*/,
                                         DWORD /*dwLockType*/) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Stat(STATSTG* /*pstatstg*/, DWORD /*grfStatFlag*/) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Clone(IStream** /*ppstm*/) override { return E_NOTIMPL; }

 protected:
  CUnsupportedStream() = default;
  ~CUnsupportedStream() = default;
};

}  // namespace morvanite::testing
