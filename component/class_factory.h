// The class factory of each of the component server's classes.
#pragma once

#include <new>

#include "component/ref_count.h"
#include "platform/com.h"

namespace morvanite::component {

template <typename T>
class CClassFactory final : public IClassFactory {
 public:
  CClassFactory() = default;
  CClassFactory(const CClassFactory&) = delete;
  CClassFactory& operator=(const CClassFactory&) = delete;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
    if (object == nullptr) return E_POINTER;
    if (riid != IID_IUnknown && riid != IID_IClassFactory) {
      *object = nullptr;
      return E_NOINTERFACE;
    }
    *object = static_cast<IClassFactory*>(this);
    AddRef();
    return S_OK;
  }

  ULONG STDMETHODCALLTYPE AddRef() override { return m_refs.Increment(); }

  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG count = m_refs.Decrement();
    if (count == 0) delete this;
    return count;
  }

  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** object) override {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    if (outer != nullptr) return CLASS_E_NOAGGREGATION;
    T* created = new (std::nothrow) T;
    if (created == nullptr) return E_OUTOFMEMORY;
    // The creator's reference goes once the caller has its own, or with the object if the
    // interface asked for is not offered.
    const HRESULT hr = created->QueryInterface(riid, object);
    created->Release();
    return hr;
  }

  HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override {
    morvanite::component::LockServer(lock != 0);
    return S_OK;
  }

 private:
  ~CClassFactory() = default;

  CRefCount m_refs;
};

}  // namespace morvanite::component
