// A stream that passes every call on to another and hands each result to a check, so that the
// codec's and the component's calls on their stream are checked where the engine answers them.
#pragma once

#include <functional>
#include <utility>

#include "frame/interface_ref.h"
#include "platform/com.h"

namespace morvanite::testing {

// Forwards IStream calls to an inner stream and reports the outcome of those that read, write,
// move, resize, copy, commit or revert to a callback before the caller sees it. Wrap makes the
// object with one reference, Checked joins the forwarded call to the callback, and the last
// Release destroys the object along with its hold on the inner stream. Results and out parameters
// come back unchanged, so the user of the stream behaves as it would without the wrapper.
class CCheckedStream final : public IStream {
 public:
  using Check = std::function<void(HRESULT, const char*)>;

  // Made with one reference, which the caller owns.
  static IStream* Wrap(IStream* inner, Check check) {
    // A null inner stream gives null, so a failed open stays visible to the caller and the check
    // is dropped unused.
    return inner == nullptr ? nullptr : new CCheckedStream(inner, std::move(check));
  }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppvObject) override {
    if (ppvObject == nullptr) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_ISequentialStream || riid == IID_IStream) {
      *ppvObject = static_cast<IStream*>(this);
      AddRef();
      return S_OK;
    }
    *ppvObject = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++m_refs; }
  ULONG STDMETHODCALLTYPE Release() override {
    // The count is copied first because m_refs no longer exists once delete this has run.
    const ULONG left = --m_refs;
    if (left == 0) delete this;
    return left;
  }

  HRESULT STDMETHODCALLTYPE Read(void* pv, ULONG cb, ULONG* pcbRead) override {
    return Checked(m_inner->Read(pv, cb, pcbRead), "IStream::Read");
  }
  HRESULT STDMETHODCALLTYPE Write(const void* pv, ULONG cb, ULONG* pcbWritten) override {
    return Checked(m_inner->Write(pv, cb, pcbWritten), "IStream::Write");
  }
  HRESULT STDMETHODCALLTYPE Seek(LARGE_INTEGER move, DWORD origin,
                                 ULARGE_INTEGER* position) override {
    return Checked(m_inner->Seek(move, origin, position), "IStream::Seek");
  }
  HRESULT STDMETHODCALLTYPE SetSize(ULARGE_INTEGER size) override {
    return Checked(m_inner->SetSize(size), "IStream::SetSize");
  }
  HRESULT STDMETHODCALLTYPE CopyTo(IStream* to, ULARGE_INTEGER cb, ULARGE_INTEGER* read,
                                   ULARGE_INTEGER* written) override {
    // The inner stream does the copying itself, so the check gets one result for the whole copy.
    return Checked(m_inner->CopyTo(to, cb, read, written), "IStream::CopyTo");
  }
  HRESULT STDMETHODCALLTYPE Commit(DWORD flags) override {
    return Checked(m_inner->Commit(flags), "IStream::Commit");
  }
  HRESULT STDMETHODCALLTYPE Revert() override { return Checked(m_inner->Revert(), "Revert"); }
  HRESULT STDMETHODCALLTYPE LockRegion(ULARGE_INTEGER offset, ULARGE_INTEGER cb,
                                       DWORD type) override {
    // Locking, Stat and Clone bypass the check.
    return m_inner->LockRegion(offset, cb, type);
  }
  HRESULT STDMETHODCALLTYPE UnlockRegion(ULARGE_INTEGER offset, ULARGE_INTEGER cb,
                                         DWORD type) override {
    return m_inner->UnlockRegion(offset, cb, type);
  }
  HRESULT STDMETHODCALLTYPE Stat(STATSTG* stat, DWORD flags) override {
    return m_inner->Stat(stat, flags);
  }
  // The clone is the inner stream's own, unwrapped, so calls made on it are not checked.
  HRESULT STDMETHODCALLTYPE Clone(IStream** clone) override { return m_inner->Clone(clone); }

 private:
  CCheckedStream(IStream* inner, Check check) : m_check(std::move(check)) { m_inner = inner; }
  ~CCheckedStream() = default;

  HRESULT Checked(HRESULT hr, const char* call) {
    // The inner call has already finished here, so the check can examine what it did; an empty
    // Check would throw.
    m_check(hr, call);
    return hr;
  }

  InterfaceRef<IStream> m_inner;
  Check m_check;
  // Starts at 1 for Wrap's caller: storing the pointer in a counting reference makes it 2, and
  // releasing the original brings it back to 1.
  ULONG m_refs = 1;
};

}  // namespace morvanite::testing
