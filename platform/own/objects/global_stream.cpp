// CreateStreamOnHGlobal and GetHGlobalFromStream: a stream in a memory block. Clones share the
// block (and free it with the last of them, when asked to); each has its own seek pointer, which
// may lie past the end: a read there gives nothing, a write there grows the stream.
#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>

#include "platform/own/api/constants.h"
#include "platform/own/api/errors.h"
#include "platform/own/api/functions.h"
#include "platform/own/api/interfaces.h"
#include "platform/own/objects/global_bytes.h"
#include "platform/own/objects/guarded.h"
#include "platform/own/objects/live_objects.h"
#include "platform/own/objects/modes.h"

using namespace morvanite;

namespace {

// The streams alive now, which lets HandleOnGlobal recognise one of ours before it casts. As a
// function-local static it is built on first use, so no order of initialisation between files
// matters.
stg::LiveObjects& Live() {
  static stg::LiveObjects live;
  return live;
}

// An IStream whose bytes are shared with its clones through GlobalBytes, while the seek pointer
// and the reference count are its own. Read, Write and CopyTo work at m_position and move it on;
// SetSize leaves it alone, so a shrink can put it past the end.
class CGlobalStream final : public IStream {
 public:
  explicit CGlobalStream(std::shared_ptr<stg::GlobalBytes> bytes, std::uint64_t position = 0)
      : m_bytes(std::move(bytes)), m_position(position) {
    Live().Add(this);
  }
  HGLOBAL Handle() const { return m_bytes->Handle(); }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppvObject) override {
    if (ppvObject == nullptr) return E_POINTER;
    *ppvObject = nullptr;
    if (riid != IID_IUnknown && riid != IID_ISequentialStream && riid != IID_IStream) {
      return E_NOINTERFACE;
    }
    *ppvObject = static_cast<IStream*>(this);
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++m_refs; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --m_refs;
    // The count is kept in left because m_refs is gone once the object is deleted.
    if (left == 0) delete this;
    return left;
  }

  HRESULT STDMETHODCALLTYPE Read(void* pv, ULONG cb, ULONG* pcbRead) override {
    if (pcbRead != nullptr) *pcbRead = 0;
    if (pv == nullptr) return STG_E_INVALIDPOINTER;
    std::size_t read = 0;
    // Reaching the end is no error: with 10 bytes, the pointer at 8 and cb 4, the caller gets 2
    // bytes, S_OK and a pointer at 10. The next read gives 0 bytes, again with S_OK.
    m_bytes->Read(m_position, {static_cast<std::byte*>(pv), cb}, &read);
    m_position += read;
    if (pcbRead != nullptr) *pcbRead = static_cast<ULONG>(read);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Write(const void* pv, ULONG cb, ULONG* pcbWritten) override {
    if (pcbWritten != nullptr) *pcbWritten = 0;
    if (pv == nullptr) return STG_E_INVALIDPOINTER;
    return stg::Guarded([&] {
      const HRESULT hr = m_bytes->Write(m_position, {static_cast<const std::byte*>(pv), cb});
      if (FAILED(hr)) return hr;
      // The write below is all or nothing, so the pointer moves by the full cb or, after a
      // failure, not at all.
      m_position += cb;
      if (pcbWritten != nullptr) *pcbWritten = cb;
      return S_OK;
    });
  }
  HRESULT STDMETHODCALLTYPE Seek(LARGE_INTEGER dlibMove, DWORD dwOrigin,
                                 ULARGE_INTEGER* plibNewPosition) override {
    // The bounds are checked before the sum, since signed overflow is undefined. From base 10, a
    // move of -10 lands on 0 and -11 is refused; for a base of 0 or more, neither -base nor the
    // maximum minus base can overflow.
    std::int64_t base = 0;
    switch (dwOrigin) {
      case STREAM_SEEK_SET:
        break;
      case STREAM_SEEK_CUR:
        base = static_cast<std::int64_t>(m_position);
        break;
      case STREAM_SEEK_END:
        base = static_cast<std::int64_t>(m_bytes->Size());
        break;
      default:
        return STG_E_SEEKERROR;
    }
    // A position before the start, or past what a signed 64-bit offset holds, is refused and
    // leaves the pointer where it was.
    if (dlibMove.QuadPart < -base ||
        dlibMove.QuadPart > std::numeric_limits<std::int64_t>::max() - base) {
      return STG_E_SEEKERROR;
    }
    m_position = static_cast<std::uint64_t>(base + dlibMove.QuadPart);
    if (plibNewPosition != nullptr) plibNewPosition->QuadPart = m_position;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetSize(ULARGE_INTEGER libNewSize) override {
    return m_bytes->SetSize(libNewSize.QuadPart);
  }
  HRESULT STDMETHODCALLTYPE CopyTo(IStream* pstm, ULARGE_INTEGER cb, ULARGE_INTEGER* pcbRead,
                                   ULARGE_INTEGER* pcbWritten) override {
    if (pcbRead != nullptr) pcbRead->QuadPart = 0;
    if (pcbWritten != nullptr) pcbWritten->QuadPart = 0;
    if (pstm == nullptr) return STG_E_INVALIDPOINTER;
    std::array<std::byte, 4096> chunk{};
    std::uint64_t left = cb.QuadPart;
    while (left != 0) {
      std::size_t read = 0;
      // At most one chunk is read at a time: cb 10000 over a long enough stream goes as 4096, 4096
      // and 1808 bytes.
      m_bytes->Read(m_position, std::span(chunk).first(std::min<std::uint64_t>(left, chunk.size())),
                    &read);
      // The end of the stream ends the copy with S_OK, so a cb larger than what is left copies the
      // rest. Without this the loop would never finish there.
      if (read == 0) break;
      m_position += read;
      left -= read;
      if (pcbRead != nullptr) pcbRead->QuadPart += read;
      ULONG written = 0;
      const HRESULT hr = pstm->Write(chunk.data(), static_cast<ULONG>(read), &written);
      if (pcbWritten != nullptr) pcbWritten->QuadPart += written;
      // The pointer and *pcbRead already include the chunk that failed to be written, while
      // *pcbWritten has only what the target reported.
      if (FAILED(hr)) return hr;
    }
    return S_OK;
  }
  // The stream's bytes are the block's at once: nothing to commit or revert.
  HRESULT STDMETHODCALLTYPE Commit(DWORD /*grfCommitFlags*/) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Revert() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE LockRegion(ULARGE_INTEGER /*libOffset*/, ULARGE_INTEGER /*cb*/,
                                       DWORD /*dwLockType*/) override {
    return STG_E_INVALIDFUNCTION;
  }
  HRESULT STDMETHODCALLTYPE UnlockRegion(ULARGE_INTEGER /*libOffset*/, ULARGE_INTEGER /*cb*/,
                                         DWORD /*dwLockType*/) override {
    return STG_E_INVALIDFUNCTION;
  }
  HRESULT STDMETHODCALLTYPE Stat(STATSTG* pstatstg, DWORD grfStatFlag) override {
    if (pstatstg == nullptr) return STG_E_INVALIDPOINTER;
    if (const HRESULT hr = stg::CheckStatFlag(grfStatFlag); FAILED(hr)) return hr;
    *pstatstg = {};
    // The stream has no name to give.
    pstatstg->type = STGTY_STREAM;
    pstatstg->cbSize.QuadPart = m_bytes->Size();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Clone(IStream** ppstm) override {
    if (ppstm == nullptr) return STG_E_INVALIDPOINTER;
    *ppstm = nullptr;
    // The clone starts at this stream's position and moves apart from it afterwards. If making it
    // throws, *ppstm stays null and Guarded answers with an error code.
    return stg::Guarded([&] {
      *ppstm = new CGlobalStream(m_bytes, m_position);
      return S_OK;
    });
  }

 private:
  // Private, so outside code can end a stream only through Release. Its entry in Live() goes
  // before the memory does, so no dead address is taken for one of ours.
  ~CGlobalStream() { Live().Remove(this); }

  // Starts at 1 for the reference the creator hands out; neither CreateOnGlobal nor Clone calls
  // AddRef.
  std::atomic<ULONG> m_refs{1};
  std::shared_ptr<stg::GlobalBytes> m_bytes;
  std::uint64_t m_position;
};

}  // namespace

STDAPI CreateStreamOnHGlobal(HGLOBAL hGlobal, BOOL fDeleteOnRelease, IStream** ppstm) {
  return stg::CreateOnGlobal<CGlobalStream>(hGlobal, fDeleteOnRelease, ppstm);
}

STDAPI GetHGlobalFromStream(IStream* pstm, HGLOBAL* phglobal) {
  // The handle is the one in use at this call; growing fixed memory through the stream may replace
  // it later.
  return stg::HandleOnGlobal<CGlobalStream>(Live(), pstm, phglobal);
}
