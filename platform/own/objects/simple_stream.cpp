/*
 * Passes reads, writes and seeks to an inner stream while keeping simple mode's minimum size. A
 * write goes in first and HoldMinimum then grows a stream left too short, using HeldSize to learn
 * what the inner stream really holds; SetSize raises the request before passing it on. Stat
 * depends on how the stream was obtained, and replaces the size of a created one.
 */
#include "platform/own/objects/simple_stream.h"

#include <algorithm>

#include "platform/own/api/constants.h"
#include "platform/own/api/errors.h"
#include "platform/own/objects/simple_storage.h"

namespace morvanite::stg {

CSimpleStream::CSimpleStream(IStream* inner, bool created) : m_inner(inner), m_created(created) {}

CSimpleStream::~CSimpleStream() { m_inner->Release(); }

HRESULT STDMETHODCALLTYPE CSimpleStream::QueryInterface(REFIID riid, void** ppvObject) {
  if (ppvObject == nullptr) return E_POINTER;
  if (riid == IID_IUnknown || riid == IID_ISequentialStream || riid == IID_IStream) {
    *ppvObject = static_cast<IStream*>(this);
    AddRef();
    return S_OK;
  }
  *ppvObject = nullptr;
  return E_NOINTERFACE;
}

ULONG STDMETHODCALLTYPE CSimpleStream::AddRef() { return ++m_refs; }

ULONG STDMETHODCALLTYPE CSimpleStream::Release() {
  const ULONG left = --m_refs;
  if (left == 0) delete this;
  return left;
}

HRESULT STDMETHODCALLTYPE CSimpleStream::Read(void* pv, ULONG cb, ULONG* pcbRead) {
  return m_inner->Read(pv, cb, pcbRead);
}

HRESULT STDMETHODCALLTYPE CSimpleStream::Write(const void* pv, ULONG cb, ULONG* pcbWritten) {
  if (const HRESULT hr = m_inner->Write(pv, cb, pcbWritten); FAILED(hr)) return hr;
  // Runs after any successful write, one of zero bytes included, so that too brings an empty
  // stream to 4096 bytes.
  return HoldMinimum();
}

HRESULT STDMETHODCALLTYPE CSimpleStream::Seek(LARGE_INTEGER dlibMove, DWORD dwOrigin,
                                              ULARGE_INTEGER* plibNewPosition) {
  return m_inner->Seek(dlibMove, dwOrigin, plibNewPosition);
}

HRESULT STDMETHODCALLTYPE CSimpleStream::SetSize(ULARGE_INTEGER libNewSize) {
  // A request for 0 or 100 becomes 4096; one for 5000 passes unchanged.
  libNewSize.QuadPart = std::max(libNewSize.QuadPart, kSimpleMinimumSize);
  return m_inner->SetSize(libNewSize);
}

HRESULT STDMETHODCALLTYPE CSimpleStream::CopyTo(IStream* /*pstm*/, ULARGE_INTEGER /*cb*/,
                                                ULARGE_INTEGER* /*pcbRead*/,
                                                ULARGE_INTEGER* /*pcbWritten*/) {
  return STG_E_INVALIDFUNCTION;
}

HRESULT STDMETHODCALLTYPE CSimpleStream::Commit(DWORD /*grfCommitFlags*/) {
  return STG_E_INVALIDFUNCTION;
}

HRESULT STDMETHODCALLTYPE CSimpleStream::Revert() { return STG_E_INVALIDFUNCTION; }

HRESULT STDMETHODCALLTYPE CSimpleStream::LockRegion(ULARGE_INTEGER /*libOffset*/,
                                                    ULARGE_INTEGER /*cb*/, DWORD /*dwLockType*/) {
  return STG_E_INVALIDFUNCTION;
}

HRESULT STDMETHODCALLTYPE CSimpleStream::UnlockRegion(ULARGE_INTEGER /*libOffset*/,
                                                      ULARGE_INTEGER /*cb*/, DWORD /*dwLockType*/) {
  return STG_E_INVALIDFUNCTION;
}

HRESULT STDMETHODCALLTYPE CSimpleStream::Stat(STATSTG* pstatstg, DWORD grfStatFlag) {
  // A stream made in simple mode reports its seek position as its size.
  ULARGE_INTEGER position{};
  if (m_created) {
    // A move of zero from the current position reads it without changing it. It comes before the
    // inner Stat, so a failed seek leaves pstatstg untouched, with no allocated name to free.
    if (const HRESULT hr = m_inner->Seek({}, STREAM_SEEK_CUR, &position); FAILED(hr)) return hr;
  }
  if (const HRESULT hr = m_inner->Stat(pstatstg, grfStatFlag); FAILED(hr)) return hr;
  // After 100 bytes written to a new stream, it holds 4096 but its position, and so the size given
  // here, is 100.
  if (m_created) pstatstg->cbSize = position;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CSimpleStream::Clone(IStream** ppstm) {
  if (ppstm != nullptr) *ppstm = nullptr;
  return STG_E_INVALIDFUNCTION;
}

HRESULT CSimpleStream::HeldSize(std::uint64_t* size) {
  STATSTG stat{};
  // Asks the inner stream, since this object's Stat would give the position for a created one.
  // Without a name there is no string to free.
  if (const HRESULT hr = m_inner->Stat(&stat, STATFLAG_NONAME); FAILED(hr)) return hr;
  *size = stat.cbSize.QuadPart;
  return S_OK;
}

HRESULT CSimpleStream::HoldMinimum() {
  std::uint64_t size = 0;
  if (const HRESULT hr = HeldSize(&size); FAILED(hr)) return hr;
  // Returning here matters: SetSize would cut a longer stream, say 5000 bytes, down to 4096.
  if (size >= kSimpleMinimumSize) return S_OK;
  ULARGE_INTEGER minimum{};
  minimum.QuadPart = kSimpleMinimumSize;
  return m_inner->SetSize(minimum);
}

}  // namespace morvanite::stg
