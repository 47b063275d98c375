// The component server's writer class: the in-process compressing writer behind
// IComponentWriter and ISequentialStream.
#pragma once

#include "codec/deflate_write_stream.h"
#include "component/component_interfaces.h"
#include "component/component_stream.h"
#include "platform/com.h"

namespace morvanite::component {

// Exposes a deflate write stream as a COM object: the base template receives this class, its
// interface, its IID and the codec core, and this class declares the size queries and its own Read
// and Write.
class CComponentWriter final : public CComponentStream<CComponentWriter, IComponentWriter,
                                                       IID_IComponentWriter, CDeflateWriteStream> {
 public:
  CComponentWriter() = default;

  HRESULT STDMETHODCALLTYPE GetCompressedSize(ULONG* size) override;
  HRESULT STDMETHODCALLTYPE GetBytesWritten(ULONG* count) override;

  HRESULT STDMETHODCALLTYPE Read(void* data, ULONG size, ULONG* read) override;
  HRESULT STDMETHODCALLTYPE Write(const void* data, ULONG size, ULONG* written) override;

 private:
  friend CComponentStream;
  // Private, so outside code can neither delete the object nor put it on the stack; the befriended
  // base can destroy it.
  ~CComponentWriter() = default;

  ULONG m_bytesWritten = 0;
};

}  // namespace morvanite::component
