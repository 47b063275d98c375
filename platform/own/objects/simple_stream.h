// A stream of a simple-mode storage (simple_storage.h states its rules).
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/own/api/interfaces.h"
#include "platform/own/api/types.h"

namespace morvanite::stg {

class CSimpleStream final : public IStream {
 public:
  // Takes over inner's reference; created says whether the stream was made in simple mode.
  CSimpleStream(IStream* inner, bool created);

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppvObject) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;

  HRESULT STDMETHODCALLTYPE Read(void* pv, ULONG cb, ULONG* pcbRead) override;
  HRESULT STDMETHODCALLTYPE Write(const void* pv, ULONG cb, ULONG* pcbWritten) override;
  HRESULT STDMETHODCALLTYPE Seek(LARGE_INTEGER dlibMove, DWORD dwOrigin,
                                 ULARGE_INTEGER* plibNewPosition) override;
  HRESULT STDMETHODCALLTYPE SetSize(ULARGE_INTEGER libNewSize) override;
  HRESULT STDMETHODCALLTYPE CopyTo(IStream* pstm, ULARGE_INTEGER cb, ULARGE_INTEGER* pcbRead,
                                   ULARGE_INTEGER* pcbWritten) override;
  HRESULT STDMETHODCALLTYPE Commit(DWORD grfCommitFlags) override;
  HRESULT STDMETHODCALLTYPE Revert() override;
  HRESULT STDMETHODCALLTYPE LockRegion(ULARGE_INTEGER libOffset, ULARGE_INTEGER cb,
                                       DWORD dwLockType) override;
  HRESULT STDMETHODCALLTYPE UnlockRegion(ULARGE_INTEGER libOffset, ULARGE_INTEGER cb,
                                         DWORD dwLockType) override;
  HRESULT STDMETHODCALLTYPE Stat(STATSTG* pstatstg, DWORD grfStatFlag) override;
  HRESULT STDMETHODCALLTYPE Clone(IStream** ppstm) override;

 private:
  ~CSimpleStream();

  // The stream's size as the engine holds it.
  HRESULT HeldSize(std::uint64_t* size);
  // Makes the stream hold at least kSimpleMinimumSize bytes.
  HRESULT HoldMinimum();

  std::atomic<ULONG> m_refs{1};
  IStream* m_inner;
  bool m_created;
};

}  // namespace morvanite::stg
