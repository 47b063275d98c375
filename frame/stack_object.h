// CStackObject<T>: a stream core class made concrete with inert reference counting, for objects
// whose life is the enclosing scope rather than their reference count.
#pragma once

#include "platform/com.h"

template <typename T>
class CStackObject final : public T {
 public:
  CStackObject() = default;
  CStackObject(const CStackObject&) = delete;
  CStackObject& operator=(const CStackObject&) = delete;
  ~CStackObject() = default;

  // Nothing may hold a stack object beyond its scope, so it hands out no interface at all.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID /*riid*/, void** /*ppvObject*/) override {
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return 0; }
  ULONG STDMETHODCALLTYPE Release() override { return 0; }
};
