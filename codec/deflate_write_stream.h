// CDeflateWriteStream: a write-only sequential stream that deflates what it is given into a zlib
// stream and passes the compressed bytes on to an IStream in 16384-byte units.
#pragma once

#include <zlib.h>

#include "frame/interface_ref.h"
#include "platform/com.h"

class CDeflateWriteStream : public ISequentialStream {
 public:
  static constexpr ULONG kBufferSize = 16384;

  CDeflateWriteStream(const CDeflateWriteStream&) = delete;
  CDeflateWriteStream& operator=(const CDeflateWriteStream&) = delete;

  HRESULT STDMETHODCALLTYPE Read(void* pv, ULONG cb, ULONG* pcbRead) override;
  // S_OK, or the first failure of the stream among the passes this call made (the data is
  // compressed all the same). E_FAIL, with no count, when deflate refuses: the writer is not open,
  // or 0 bytes follow a completed flush.
  HRESULT STDMETHODCALLTYPE Write(const void* pv, ULONG cb, ULONG* pcbWritten) override;

  // Starts a zlib stream into `stream` (null is accepted: the output then reaches nothing).
  // False when already open or when the compressor cannot start.
  bool Attach(IStream* stream);
  // Finishes the zlib stream, passes the rest on and sets the stream's length to the compressed
  // size. False when a pass failed or the compressor did not end cleanly; true when not open.
  bool Close();

  // Compressed bytes passed on so far, whether or not a stream took them; the final stream length.
  ULONG CompressedSize() const { return m_total; }

 protected:
  CDeflateWriteStream() = default;
  ~CDeflateWriteStream();

 private:
  HRESULT PassOn();

  z_stream m_zs{};
  Bytef m_buffer[kBufferSize];  // not cleared: only bytes the compressor wrote are ever passed on
  ULONG m_count = 0;  // compressed bytes in m_buffer not passed on yet: at most kBufferSize
  ULONG m_total = 0;
  InterfaceRef<IStream> m_stream;
  bool m_open = false;
};
