// CreateILockBytesOnHGlobal and GetHGlobalFromILockBytes: a byte array in a memory block, which a
// compound file can live on. It offers no region locks, as Windows' does not.
#include <atomic>
#include <cstddef>
#include <memory>
#include <span>

#include "platform/own/api/constants.h"
#include "platform/own/api/errors.h"
#include "platform/own/api/functions.h"
#include "platform/own/api/interfaces.h"
#include "platform/own/objects/global_bytes.h"
#include "platform/own/objects/guarded.h"
#include "platform/own/objects/live_objects.h"
#include "platform/own/objects/modes.h"

using namespace morvanite;

namespace {

stg::LiveObjects& Live() {
  static stg::LiveObjects live;
  return live;
}

class CGlobalLockBytes final : public ILockBytes {
 public:
  explicit CGlobalLockBytes(std::shared_ptr<stg::GlobalBytes> bytes) : m_bytes(std::move(bytes)) {
    Live().Add(this);
  }
  HGLOBAL Handle() const { return m_bytes->Handle(); }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppvObject) override {
    if (ppvObject == nullptr) return E_POINTER;
    *ppvObject = nullptr;
    if (riid != IID_IUnknown && riid != IID_ILockBytes) return E_NOINTERFACE;
    *ppvObject = static_cast<ILockBytes*>(this);
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++m_refs; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --m_refs;
    if (left == 0) delete this;
    return left;
  }

  // Windows' rule for reads that reach the end: one that starts past it fails at once (E_FAIL);
  // one that starts at it or runs over it gives what there is and answers STG_E_READFAULT.
  HRESULT STDMETHODCALLTYPE ReadAt(ULARGE_INTEGER ulOffset, void* pv, ULONG cb,
                                   ULONG* pcbRead) override {
    if (pv == nullptr) return STG_E_INVALIDPOINTER;
    if (ulOffset.QuadPart > m_bytes->Size()) return E_FAIL;
    std::size_t read = 0;
    m_bytes->Read(ulOffset.QuadPart, {static_cast<std::byte*>(pv), cb}, &read);
    if (pcbRead != nullptr) *pcbRead = static_cast<ULONG>(read);
    return read == cb ? S_OK : STG_E_READFAULT;
  }
  HRESULT STDMETHODCALLTYPE WriteAt(ULARGE_INTEGER ulOffset, const void* pv, ULONG cb,
                                    ULONG* pcbWritten) override {
    if (pcbWritten != nullptr) *pcbWritten = 0;
    if (pv == nullptr) return STG_E_INVALIDPOINTER;
    return stg::Guarded([&] {
      const HRESULT hr = m_bytes->Write(ulOffset.QuadPart, {static_cast<const std::byte*>(pv), cb});
      if (SUCCEEDED(hr) && pcbWritten != nullptr) *pcbWritten = cb;
      return hr;
    });
  }
  HRESULT STDMETHODCALLTYPE Flush() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE SetSize(ULARGE_INTEGER cb) override {
    return m_bytes->SetSize(cb.QuadPart);
  }
  HRESULT STDMETHODCALLTYPE LockRegion(ULARGE_INTEGER /*libOffset*/, ULARGE_INTEGER /*cb*/,
                                       DWORD /*dwLockType*/) override {
    return STG_E_INVALIDFUNCTION;
  }
  HRESULT STDMETHODCALLTYPE UnlockRegion(ULARGE_INTEGER /*libOffset*/, ULARGE_INTEGER /*cb*/,
                                         DWORD /*dwLockType*/) override {
    return STG_E_INVALIDFUNCTION;
  }
  HRESULT STDMETHODCALLTYPE Stat(STATSTG* pstatstg, DWORD grfStatFlag) override {
    if (pstatstg == nullptr) return STG_E_INVALIDPOINTER;
    if (const HRESULT hr = stg::CheckStatFlag(grfStatFlag); FAILED(hr)) return hr;
    *pstatstg = {};
    // The array has no name to give.
    pstatstg->type = STGTY_LOCKBYTES;
    pstatstg->cbSize.QuadPart = m_bytes->Size();
    return S_OK;
  }

 private:
  ~CGlobalLockBytes() { Live().Remove(this); }

  std::atomic<ULONG> m_refs{1};
  std::shared_ptr<stg::GlobalBytes> m_bytes;
};

}  // namespace

STDAPI CreateILockBytesOnHGlobal(HGLOBAL hGlobal, BOOL fDeleteOnRelease, ILockBytes** pplkbyt) {
  return stg::CreateOnGlobal<CGlobalLockBytes>(hGlobal, fDeleteOnRelease, pplkbyt);
}

STDAPI GetHGlobalFromILockBytes(ILockBytes* plkbyt, HGLOBAL* phglobal) {
  return stg::HandleOnGlobal<CGlobalLockBytes>(Live(), plkbyt, phglobal);
}
