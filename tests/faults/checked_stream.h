// A stream that passes every call on to another and hands each result to a check, so that the
// codec's and the component's calls on their stream are checked where the engine answers them.
#pragma once

#include <functional>
#include <utility>

#include "frame/interface_ref.h"
#include "platform/com.h"

namespace morvanite::test {

class CCheckedStream final : public IStream {
 public:
  using Check = std::function<void(HRESULT, const char*)>;

  // Made with one reference, which the caller owns.
  static IStream* Wrap(IStream* inner, Check check) {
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
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }

  HRESULT STDMETHODCALLTYPE Read(void* pv, ULONG cb, ULONG* pcbRead) override {
    return Checked(inner_->Read(pv, cb, pcbRead), "IStream::Read");
  }
  HRESULT STDMETHODCALLTYPE Write(const void* pv, ULONG cb, ULONG* pcbWritten) override {
    return Checked(inner_->Write(pv, cb, pcbWritten), "IStream::Write");
  }
  HRESULT STDMETHODCALLTYPE Seek(LARGE_INTEGER move, DWORD origin,
                                 ULARGE_INTEGER* position) override {
    return Checked(inner_->Seek(move, origin, position), "IStream::Seek");
  }
  HRESULT STDMETHODCALLTYPE SetSize(ULARGE_INTEGER size) override {
    return Checked(inner_->SetSize(size), "IStream::SetSize");
  }
  HRESULT STDMETHODCALLTYPE CopyTo(IStream* to, ULARGE_INTEGER cb, ULARGE_INTEGER* read,
                                   ULARGE_INTEGER* written) override {
    return Checked(inner_->CopyTo(to, cb, read, written), "IStream::CopyTo");
  }
  HRESULT STDMETHODCALLTYPE Commit(DWORD flags) override {
    return Checked(inner_->Commit(flags), "IStream::Commit");
  }
  HRESULT STDMETHODCALLTYPE Revert() override { return Checked(inner_->Revert(), "Revert"); }
  HRESULT STDMETHODCALLTYPE LockRegion(ULARGE_INTEGER offset, ULARGE_INTEGER cb,
                                       DWORD type) override {
    return inner_->LockRegion(offset, cb, type);
  }
  HRESULT STDMETHODCALLTYPE UnlockRegion(ULARGE_INTEGER offset, ULARGE_INTEGER cb,
                                         DWORD type) override {
    return inner_->UnlockRegion(offset, cb, type);
  }
  HRESULT STDMETHODCALLTYPE Stat(STATSTG* stat, DWORD flags) override {
    return inner_->Stat(stat, flags);
  }
  HRESULT STDMETHODCALLTYPE Clone(IStream** clone) override { return inner_->Clone(clone); }

 private:
  CCheckedStream(IStream* inner, Check check) : check_(std::move(check)) { inner_ = inner; }
  ~CCheckedStream() = default;

  HRESULT Checked(HRESULT hr, const char* call) {
    check_(hr, call);
    return hr;
  }

  InterfaceRef<IStream> inner_;
  Check check_;
  ULONG refs_ = 1;
};

}  // namespace morvanite::test
