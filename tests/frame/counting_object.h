// CCountingObject: a reference-counted fake for frame tests. It counts AddRef and Release, notes
// any call after a Release took its count to 0 (where a real object would be gone), and can run
// a check from inside Release.
#pragma once

#include <functional>

#include "platform/com.h"

namespace morvanite::testing {

class CCountingObject final : public IUnknown {
 public:
  explicit CCountingObject(ULONG references = 1) : m_references(references) {}
  CCountingObject(const CCountingObject&) = delete;
  CCountingObject& operator=(const CCountingObject&) = delete;
  ~CCountingObject() = default;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID /*riid*/, void** /*ppvObject*/) override {
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override {
    ++m_addRefs;
    if (m_gone) m_usedWhenGone = true;
    return ++m_references;
  }
  ULONG STDMETHODCALLTYPE Release() override {
    ++m_releases;
    if (m_gone || m_references == 0) m_usedWhenGone = true;
    if (m_onRelease) m_onRelease();
    if (--m_references == 0) m_gone = true;
    return m_references;
  }

  ULONG References() const { return m_references; }
  int AddRefs() const { return m_addRefs; }
  int Releases() const { return m_releases; }
  // True once the object was called after a Release had taken its count to 0.
  bool UsedWhenGone() const { return m_usedWhenGone; }
  void OnRelease(std::function<void()> check) { m_onRelease = std::move(check); }

 private:
  ULONG m_references;
  int m_addRefs = 0;
  int m_releases = 0;
  bool m_gone = false;
  bool m_usedWhenGone = false;
  std::function<void()> m_onRelease;
};

}  // namespace morvanite::testing
