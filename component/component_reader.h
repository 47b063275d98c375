// The component server's reader class: the in-process decompressing reader behind
// IComponentReader and ISequentialStream.
#pragma once

#include "codec/inflate_read_stream.h"
#include "component/component_interfaces.h"
#include "component/component_stream.h"
#include "platform/com.h"

namespace morvanite::component {

// Read draws inflated bytes from the base's codec between SetStream and Close, and records the
// count and end that the getters still report afterwards.
class CComponentReader final : public CComponentStream<CComponentReader, IComponentReader,
                                                       IID_IComponentReader, CInflateReadStream> {
 public:
  CComponentReader() = default;

  HRESULT STDMETHODCALLTYPE GetBytesRead(ULONG* count) override;
  HRESULT STDMETHODCALLTYPE IsEndOfData(BOOL* ended) override;

  HRESULT STDMETHODCALLTYPE Read(void* data, ULONG size, ULONG* read) override;
  HRESULT STDMETHODCALLTYPE Write(const void* data, ULONG size, ULONG* written) override;

 private:
  // The base's Release deletes through a Derived pointer, which needs the private destructor.
  friend CComponentStream;
  ~CComponentReader() = default;

  // Set by the codec's first S_FALSE and never cleared; later Reads then skip the codec.
  bool m_ended = false;
  // Includes bytes the codec reports alongside a failure.
  ULONG m_bytesRead = 0;
};

}  // namespace morvanite::component
