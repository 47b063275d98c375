/*
 * Puts a restricting wrapper over a root storage when the mode asks for simple mode.
 * SimpleRootIfAsked swaps the caller's pointer for the wrapper, which from then on owns the inner
 * root's reference. Supported calls go on to the inner root, and the streams it returns are
 * wrapped in turn by Wrapped; the rest are refused without reaching it. Whether the file was just
 * created is fixed at construction and decides if streams may be opened, while each stream learns
 * from the call that gave it whether it is new.
 */
#include "platform/own/objects/simple_storage.h"

#include <atomic>
#include <new>

#include "platform/own/api/constants.h"
#include "platform/own/api/errors.h"
#include "platform/own/objects/simple_stream.h"

namespace morvanite::stg {

namespace {

class CSimpleStorage final : public IStorage {
 public:
  // Takes the caller's reference without an AddRef; the destructor's Release is its counterpart.
  CSimpleStorage(IStorage* inner, bool created) : m_inner(inner), m_created(created) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppvObject) override {
    if (ppvObject == nullptr) return E_POINTER;
    // Nothing is passed on to the inner root, so an interface that only it offers, such as
    // IDirectWriterLock, is not reachable through the wrapper.
    if (riid == IID_IUnknown || riid == IID_IStorage) {
      *ppvObject = static_cast<IStorage*>(this);
      AddRef();
      return S_OK;
    }
    *ppvObject = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++m_refs; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --m_refs;
    if (left == 0) delete this;
    return left;
  }

  // Every stream is new: STGM_CREATE, which would replace one, is no flag here.
  HRESULT STDMETHODCALLTYPE CreateStream(const OLECHAR* pwcsName, DWORD grfMode, DWORD reserved1,
                                         DWORD reserved2, IStream** ppstm) override {
    if (ppstm != nullptr) *ppstm = nullptr;
    if ((grfMode & STGM_CREATE) != 0) return STG_E_INVALIDFLAG;
    // The true follows the call, not m_created: a stream added to an opened file also reports its
    // position as its size. Wrapped dereferences ppstm on success, so the inner root has to refuse
    // a null one, as CStorageObject does.
    return Wrapped(m_inner->CreateStream(pwcsName, grfMode, reserved1, reserved2, ppstm), true,
                   ppstm);
  }
  // A file being written in one pass has no stream to go back to.
  HRESULT STDMETHODCALLTYPE OpenStream(const OLECHAR* pwcsName, void* reserved1, DWORD grfMode,
                                       DWORD reserved2, IStream** ppstm) override {
    if (ppstm != nullptr) *ppstm = nullptr;
    if (m_created) return STG_E_ACCESSDENIED;
    return Wrapped(m_inner->OpenStream(pwcsName, reserved1, grfMode, reserved2, ppstm), false,
                   ppstm);
  }
  HRESULT STDMETHODCALLTYPE CreateStorage(const OLECHAR* /*pwcsName*/, DWORD /*grfMode*/,
                                          DWORD /*reserved1*/, DWORD /*reserved2*/,
                                          IStorage** ppstg) override {
    // Cleared even though the call is refused, so the caller is not left with a stale pointer to
    // release.
    if (ppstg != nullptr) *ppstg = nullptr;
    return STG_E_INVALIDFUNCTION;
  }
  HRESULT STDMETHODCALLTYPE OpenStorage(const OLECHAR* /*pwcsName*/, IStorage* /*pstgPriority*/,
                                        DWORD /*grfMode*/, SNB /*snbExclude*/, DWORD /*reserved*/,
                                        IStorage** ppstg) override {
    if (ppstg != nullptr) *ppstg = nullptr;
    return STG_E_INVALIDFUNCTION;
  }
  HRESULT STDMETHODCALLTYPE CopyTo(DWORD /*ciidExclude*/, const IID* /*rgiidExclude*/,
                                   SNB /*snbExclude*/, IStorage* /*pstgDest*/) override {
    return STG_E_INVALIDFUNCTION;
  }
  HRESULT STDMETHODCALLTYPE MoveElementTo(const OLECHAR* /*pwcsName*/, IStorage* /*pstgDest*/,
                                          const OLECHAR* /*pwcsNewName*/,
                                          DWORD /*grfFlags*/) override {
    return STG_E_INVALIDFUNCTION;
  }
  HRESULT STDMETHODCALLTYPE Commit(DWORD grfCommitFlags) override {
    return m_inner->Commit(grfCommitFlags);
  }
  HRESULT STDMETHODCALLTYPE Revert() override { return STG_E_INVALIDFUNCTION; }
  HRESULT STDMETHODCALLTYPE EnumElements(DWORD /*reserved1*/, void* /*reserved2*/,
                                         DWORD /*reserved3*/, IEnumSTATSTG** ppenum) override {
    if (ppenum != nullptr) *ppenum = nullptr;
    return STG_E_INVALIDFUNCTION;
  }
  HRESULT STDMETHODCALLTYPE DestroyElement(const OLECHAR* /*pwcsName*/) override {
    return STG_E_INVALIDFUNCTION;
  }
  HRESULT STDMETHODCALLTYPE RenameElement(const OLECHAR* /*pwcsOldName*/,
                                          const OLECHAR* /*pwcsNewName*/) override {
    return STG_E_INVALIDFUNCTION;
  }
  // Only the root's own times (a null name) may be set.
  HRESULT STDMETHODCALLTYPE SetElementTimes(const OLECHAR* pwcsName, const FILETIME* pctime,
                                            const FILETIME* patime,
                                            const FILETIME* pmtime) override {
    if (pwcsName != nullptr) return STG_E_INVALIDFUNCTION;
    return m_inner->SetElementTimes(nullptr, pctime, patime, pmtime);
  }
  HRESULT STDMETHODCALLTYPE SetClass(REFCLSID clsid) override { return m_inner->SetClass(clsid); }
  HRESULT STDMETHODCALLTYPE SetStateBits(DWORD /*grfStateBits*/, DWORD /*grfMask*/) override {
    return STG_E_INVALIDFUNCTION;
  }
  // The mode says simple mode, as it was asked for.
  HRESULT STDMETHODCALLTYPE Stat(STATSTG* pstatstg, DWORD grfStatFlag) override {
    // The inner Stat has to succeed before grfMode is touched: on failure pstatstg may be null.
    if (const HRESULT hr = m_inner->Stat(pstatstg, grfStatFlag); FAILED(hr)) return hr;
    pstatstg->grfMode |= STGM_SIMPLE;
    return S_OK;
  }

 private:
  // Private, so clients end the object through Release. If this drops the inner root's last
  // reference, a writable root in direct mode commits at this point.
  ~CSimpleStorage() { m_inner->Release(); }

  // The simple stream over the stream a call of the ordinary root gave, if it gave one.
  static HRESULT Wrapped(HRESULT hr, bool created, IStream** stream) {
    if (FAILED(hr)) return hr;
    // The nothrow form turns a failed allocation into an HRESULT; an exception must not cross a
    // COM call.
    auto* simple = new (std::nothrow) CSimpleStream(*stream, created);
    if (simple == nullptr) {
      (*stream)->Release();
      *stream = nullptr;
      return STG_E_INSUFFICIENTMEMORY;
    }
    *stream = simple;
    // The inner call's own success code is kept, not flattened to S_OK.
    return hr;
  }

  // Starts at one for the pointer SimpleRootIfAsked hands out.
  std::atomic<ULONG> m_refs{1};
  IStorage* m_inner;
  bool m_created;
};

}  // namespace

HRESULT SimpleRootIfAsked(DWORD mode, bool created, IStorage** root) {
  if ((mode & STGM_SIMPLE) == 0) return S_OK;
  auto* simple = new (std::nothrow) CSimpleStorage(*root, created);
  if (simple == nullptr) {
    (*root)->Release();
    *root = nullptr;
    return STG_E_INSUFFICIENTMEMORY;
  }
  *root = simple;
  return S_OK;
}

}  // namespace morvanite::stg
