#include "codec/deflate_write_stream.h"

#include <cassert>

namespace {

// Keeps the first failure among the results of a series of calls.
void KeepFirstFailure(HRESULT& kept, HRESULT result) {
  if (SUCCEEDED(kept) && FAILED(result)) kept = result;
}

}  // namespace

CDeflateWriteStream::~CDeflateWriteStream() { Close(); }

HRESULT STDMETHODCALLTYPE CDeflateWriteStream::Read(void* /*pv*/, ULONG /*cb*/,
                                                    ULONG* /*pcbRead*/) {
  return E_NOTIMPL;
}

bool CDeflateWriteStream::Attach(IStream* stream) {
  if (m_open) return false;
  m_open = true;
  m_stream = stream;
  return deflateInit_(&m_zs, Z_DEFAULT_COMPRESSION, ZLIB_VERSION,
                      static_cast<int>(sizeof(z_stream))) == Z_OK;
}

// The bytes count as passed on even when no stream takes them: the compressed size reports what
// the data takes, with or without a destination.
HRESULT CDeflateWriteStream::PassOn() {
  ULONG written = 0;
  const HRESULT result = m_stream ? m_stream->Write(m_buffer, m_count, &written) : E_FAIL;
  m_total += m_count;
  m_count = 0;
  return result;
}

// Every Write ends in a sync flush. The loop stops once the input is used up, so a Write whose
// output ends exactly at the buffer's end keeps the full buffer for the next call to pass on, and
// whatever of its flush the compressor still holds comes out with that call. A writer that is not
// open reaches a compressor that is not initialised, which deflate refuses.
HRESULT STDMETHODCALLTYPE CDeflateWriteStream::Write(const void* pv, ULONG cb, ULONG* pcbWritten) {
  m_zs.next_in = static_cast<Bytef*>(const_cast<void*>(pv));
  m_zs.avail_in = cb;
  HRESULT result = S_OK;
  if (m_count == kBufferSize) KeepFirstFailure(result, PassOn());
  m_zs.next_out = m_buffer + m_count;
  m_zs.avail_out = kBufferSize - m_count;
  for (;;) {
    if (deflate(&m_zs, Z_SYNC_FLUSH) != Z_OK) return E_FAIL;
    if (m_zs.avail_in == 0) {
      m_count = static_cast<ULONG>(m_zs.next_out - m_buffer);
      break;
    }
    // Input is left only when the buffer is full. A refused pass does not stop the loop: the
    // rest is still compressed, so the compressor stays in step with what the caller wrote.
    m_count = kBufferSize;
    KeepFirstFailure(result, PassOn());
    m_zs.next_out = m_buffer;
    m_zs.avail_out = kBufferSize;
  }
  assert(m_count <= kBufferSize && "the pending count stays within the buffer");
  if (pcbWritten != nullptr) *pcbWritten = cb;
  return result;
}

bool CDeflateWriteStream::Close() {
  if (!m_open) return true;
  m_open = false;
  HRESULT passes = S_OK;
  if (m_count == kBufferSize) KeepFirstFailure(passes, PassOn());
  m_zs.next_out = m_buffer + m_count;
  m_zs.avail_out = kBufferSize - m_count;
  while (deflate(&m_zs, Z_FINISH) == Z_OK) {
    m_count = kBufferSize;
    KeepFirstFailure(passes, PassOn());
    m_zs.next_out = m_buffer;
    m_zs.avail_out = kBufferSize;
  }
  m_count = static_cast<ULONG>(m_zs.next_out - m_buffer);
  assert(m_count <= kBufferSize && "the pending count stays within the buffer");
  if (m_count > 0) KeepFirstFailure(passes, PassOn());
  const bool ended = deflateEnd(&m_zs) == Z_OK;
  if (m_stream) {
    ULARGE_INTEGER length{};
    length.QuadPart = m_total;
    m_stream->SetSize(length);
    m_stream->Commit(STGC_DEFAULT);
  }
  m_stream.Reset();
  return ended && SUCCEEDED(passes);
}
