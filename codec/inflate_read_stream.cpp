#include "codec/inflate_read_stream.h"

#include <cassert>

namespace {

// What inflate leaves in z_stream::data_type: the bits it holds of the input taken, plus these.
constexpr int kAtBlockBoundary = 128;
constexpr int kInLastBlock = 64;
constexpr int kHeldBits = 63;

}  // namespace

CInflateReadStream::~CInflateReadStream() { Close(); }

HRESULT STDMETHODCALLTYPE CInflateReadStream::Write(const void* /*pv*/, ULONG /*cb*/,
                                                    ULONG* /*pcbWritten*/) {
  return E_NOTIMPL;
}

bool CInflateReadStream::Attach(IStream* stream) {
  if (m_open) return false;
  m_open = true;
  m_stream = stream;
  return inflateInit_(&m_zs, ZLIB_VERSION, static_cast<int>(sizeof(z_stream))) == Z_OK;
}

bool CInflateReadStream::Close() {
  if (!m_open) return true;
  m_open = false;
  const bool ended = inflateEnd(&m_zs) == Z_OK;
  m_stream.Reset();
  return ended;
}

HRESULT CInflateReadStream::Refill() {
  HRESULT result = E_FAIL;
  if (m_stream) {
    result = m_stream->Read(m_buffer, kBufferSize, &m_count);
    if (m_count > kBufferSize) m_count = kBufferSize;
  } else {
    m_count = 0;
  }
  m_pos = 0;
  return result;
}

// The source has given no more bytes. A failing source says why; with no source at all the data
// simply ends. Otherwise the data must have stopped where a writer may leave it; short of that,
// inflate is asked once more without input, since a call that filled the destination may have
// taken the last input byte and still hold output (the rest of a match). It is not asked at a
// clean stop: a call entered at a block boundary no longer reports one.
HRESULT CInflateReadStream::EndOfSource(HRESULT refill) {
  if (!m_stream) return S_FALSE;
  if (FAILED(refill)) return refill;
  if (StoppedCleanly()) return S_FALSE;
  const int status = inflate(&m_zs, Z_SYNC_FLUSH);
  if (status == Z_STREAM_END) return S_FALSE;
  if (status == Z_OK && m_zs.avail_out == 0) return S_OK;
  if (status != Z_OK && status != Z_BUF_ERROR) return E_FAIL;
  return StoppedCleanly() ? S_FALSE : E_FAIL;
}

// Clean stops: an empty source, or a block boundary before the last block with no bits held over,
// which is where a sync flush leaves the data.
bool CInflateReadStream::StoppedCleanly() const {
  if (m_zs.total_in == 0) return true;
  return (m_zs.data_type & (kAtBlockBoundary | kInLastBlock | kHeldBits)) == kAtBlockBoundary;
}

// A refill that brings nothing ends the call: with the source's failure when it failed, else
// S_FALSE or E_FAIL by where the data stopped. A refill inside the loop that brings bytes lends
// its result to the call.
HRESULT STDMETHODCALLTYPE CInflateReadStream::Read(void* pv, ULONG cb, ULONG* pcbRead) {
  m_zs.next_out = static_cast<Bytef*>(pv);
  m_zs.avail_out = cb;
  HRESULT result = S_OK;
  HRESULT refill = S_OK;
  if (m_pos == m_count) refill = Refill();
  m_zs.next_in = m_buffer + m_pos;
  m_zs.avail_in = m_count - m_pos;
  if (m_zs.avail_in == 0) {
    result = EndOfSource(refill);
  } else {
    for (;;) {
      const int status = inflate(&m_zs, Z_SYNC_FLUSH);
      if (status == Z_STREAM_END) {
        m_pos = static_cast<ULONG>(m_zs.next_in - m_buffer);
        result = S_FALSE;
        break;
      }
      if (status != Z_OK) return E_FAIL;
      if (m_zs.avail_out == 0) {
        m_pos = static_cast<ULONG>(m_zs.next_in - m_buffer);
        break;
      }
      result = Refill();
      m_zs.next_in = m_buffer;
      m_zs.avail_in = m_count;
      if (m_count == 0) {
        result = EndOfSource(result);
        break;
      }
    }
  }
  assert(m_pos <= m_count && m_count <= kBufferSize &&
         "the input taken and held stay within the buffer");
  if (pcbRead != nullptr) *pcbRead = cb - m_zs.avail_out;
  return result;
}
