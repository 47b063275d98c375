// CInflateReadStream: a read-only sequential stream that inflates a zlib stream read from an
// IStream, 16384 bytes at a time.
#pragma once

#include <zlib.h>

#include "frame/interface_ref.h"
#include "platform/com.h"

class CInflateReadStream : public ISequentialStream {
 public:
  static constexpr ULONG kBufferSize = 16384;

  CInflateReadStream(const CInflateReadStream&) = delete;
  CInflateReadStream& operator=(const CInflateReadStream&) = delete;

  // S_OK when the destination was filled. S_FALSE, with the last bytes, at a clean end of the
  // data: the zlib stream's end, a sync-flush point where the source ends, an empty source, or no
  // source at all. E_FAIL for data that is not a zlib stream or stops short, and for a request
  // inflate can make no progress on (0 bytes with nothing pending). A failing source's own result
  // when it delivers nothing, or when it failed during the call and the destination still filled.
  HRESULT STDMETHODCALLTYPE Read(void* pv, ULONG cb, ULONG* pcbRead) override;
  HRESULT STDMETHODCALLTYPE Write(const void* pv, ULONG cb, ULONG* pcbWritten) override;

  // Starts decompressing from `stream` (null is accepted: reads then end at once). False when
  // already open or when the decompressor cannot start.
  bool Attach(IStream* stream);
  // Ends the decompressor and lets the stream go; true when it ended cleanly or was not open.
  // Input still held stays, and reaches the ended decompressor if Read is called again.
  bool Close();

 protected:
  CInflateReadStream() = default;
  ~CInflateReadStream();

 private:
  HRESULT Refill();
  HRESULT EndOfSource(HRESULT refill);
  bool StoppedCleanly() const;

  z_stream m_zs{};
  Bytef m_buffer[kBufferSize];  // not cleared: only bytes the source delivered are ever used
  // Bytes of m_buffer the source delivered, and how many of them inflate has taken:
  // m_pos <= m_count <= kBufferSize.
  ULONG m_count = 0;
  ULONG m_pos = 0;
  InterfaceRef<IStream> m_stream;
  bool m_open = false;
};
