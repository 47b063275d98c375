// What the component server's writer and reader classes share: identity and reference counting,
// and the stream each attaches once with SetStream and lets go at Close or on its last Release.
// Derived is the concrete class (CRTP), so the last Release destroys it without a virtual
// destructor in the method tables.
#pragma once

#include "component/ref_count.h"
#include "component/stream_variant.h"
#include "frame/interface_ref.h"
#include "frame/stack_object.h"
#include "platform/com.h"

namespace morvanite::component {

template <typename Derived, typename Interface, const IID& kInterfaceId, typename Codec>
class CComponentStream : public Interface, public ISequentialStream {
 public:
  CComponentStream(const CComponentStream&) = delete;
  CComponentStream& operator=(const CComponentStream&) = delete;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
    if (object == nullptr) return E_POINTER;
    if (riid == IID_IUnknown || riid == kInterfaceId) {
      *object = static_cast<Interface*>(this);
    } else if (riid == IID_ISequentialStream) {
      *object = static_cast<ISequentialStream*>(this);
    } else {
      *object = nullptr;
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }

  ULONG STDMETHODCALLTYPE AddRef() override { return m_refs.Increment(); }

  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG count = m_refs.Decrement();
    if (count == 0) delete static_cast<Derived*>(this);
    return count;
  }

  HRESULT STDMETHODCALLTYPE Close() override { return Finish(); }

  HRESULT STDMETHODCALLTYPE GetStream(IStream** stream) override {
    if (stream == nullptr) return E_POINTER;
    *stream = m_stream.Get();
    if (*stream == nullptr) return S_FALSE;
    (*stream)->AddRef();
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE SetStream(VARIANT stream) override {
    if (m_state != State::kUnattached) return E_UNEXPECTED;
    InterfaceRef<IStream> attached;
    const HRESULT hr = StreamFromVariant(stream, &attached);
    if (FAILED(hr)) return hr;
    if (!m_codec.Attach(attached.Get())) {
      m_codec.Close();
      return E_OUTOFMEMORY;  // the codec's only way to fail at start
    }
    m_stream = attached;
    m_state = State::kOpen;
    return S_OK;
  }

 protected:
  CComponentStream() = default;
  // The stream is finished and let go however the object ends.
  ~CComponentStream() { Finish(); }

  bool IsOpen() const { return m_state == State::kOpen; }
  Codec& codec() { return m_codec; }

 private:
  enum class State { kUnattached, kOpen, kClosed };

  HRESULT Finish() {
    if (m_state != State::kOpen) return S_FALSE;
    m_state = State::kClosed;
    const bool clean = m_codec.Close();
    m_stream.Reset();
    return clean ? S_OK : E_FAIL;
  }

  CRefCount m_refs;
  State m_state = State::kUnattached;
  CStackObject<Codec> m_codec;
  InterfaceRef<IStream> m_stream;
};

}  // namespace morvanite::component
