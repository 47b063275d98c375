/*
 * Serves the COM stream calls by passing them to the compound-file engine behind m_open, while the
 * seek position, mode and access rights stay in the object itself. Calls that touch the stream ask
 * m_open->CheckUsable first, then check pointers, flags or rights, and only then enter the engine
 * inside Guarded. Read, Write and CopyTo start at m_position and advance it by what they moved,
 * while Seek sets it outright. Byte counts are zeroed up front, so a call refused early still
 * reports none.
 */
#include "platform/own/objects/stream_object.h"

#include <algorithm>
#include <cstddef>
#include <limits>
#include <span>
#include <vector>

#include "platform/own/api/constants.h"
#include "platform/own/api/errors.h"
#include "platform/own/objects/element_stat.h"
#include "platform/own/objects/guarded.h"
#include "platform/own/objects/transacted_session.h"

namespace morvanite::stg {

// The object starts with one reference, which passes to the caller through out, so no AddRef is
// made here. A failed allocation throws instead of returning an HRESULT.
HRESULT CStreamObject::Create(std::shared_ptr<COpenStream> open, DWORD mode, Access access,
                              std::uint64_t position, IStream** out) {
  *out = new CStreamObject(std::move(open), mode, access, position);
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CStreamObject::QueryInterface(REFIID riid, void** ppvObject) {
  if (ppvObject == nullptr) return E_POINTER;
  // IStream derives from ISequentialStream, which derives from IUnknown, so one pointer serves all
  // three.
  if (riid == IID_IUnknown || riid == IID_ISequentialStream || riid == IID_IStream) {
    *ppvObject = static_cast<IStream*>(this);
    AddRef();
    return S_OK;
  }
  *ppvObject = nullptr;
  return E_NOINTERFACE;
}

ULONG STDMETHODCALLTYPE CStreamObject::AddRef() { return ++m_refs; }

ULONG STDMETHODCALLTYPE CStreamObject::Release() {
  // Kept in a local because m_refs is gone once the object deletes itself.
  const ULONG left = --m_refs;
  if (left == 0) delete this;
  return left;
}

HRESULT STDMETHODCALLTYPE CStreamObject::Read(void* pv, ULONG cb, ULONG* pcbRead) {
  if (pcbRead != nullptr) *pcbRead = 0;
  if (const HRESULT hr = m_open->CheckUsable(); FAILED(hr)) return hr;
  if (pv == nullptr) return STG_E_INVALIDPOINTER;  // even for no bytes, as Write and the docs
  if (!m_access.read) return STG_E_ACCESSDENIED;
  return Guarded([&] {
    std::size_t read = 0;
    const HRESULT hr = m_open->File().ReadStream(m_open->State(), m_position,
                                                 std::span(static_cast<std::byte*>(pv), cb), &read);
    // Done before hr is looked at: if 5 of 8 bytes arrive from position 10, the position becomes
    // 15 and the caller is told 5, even alongside a failure.
    m_position += read;
    if (pcbRead != nullptr) *pcbRead = static_cast<ULONG>(read);
    return hr;
  });
}

HRESULT STDMETHODCALLTYPE CStreamObject::Write(const void* pv, ULONG cb, ULONG* pcbWritten) {
  if (pcbWritten != nullptr) *pcbWritten = 0;
  if (const HRESULT hr = m_open->CheckUsable(); FAILED(hr)) return hr;
  if (pv == nullptr) return STG_E_INVALIDPOINTER;  // even for no bytes, as Windows answers
  if (!m_access.write) return STG_E_ACCESSDENIED;
  // Comes after the checks, so an empty write still fails on a null pointer or a read-only stream.
  if (cb == 0) return S_OK;
  return Guarded([&] {
    const HRESULT hr = m_open->File().WriteStream(m_open->State(), m_position,
                                                  std::span(static_cast<const std::byte*>(pv), cb));
    // A failed write leaves m_position alone and the count at the zero set on entry.
    if (FAILED(hr)) {
      CTransactedSession::NoteFailedWrite(m_open->File(), hr);
      return hr;
    }
    m_position += cb;
    if (pcbWritten != nullptr) *pcbWritten = cb;
    return S_OK;
  });
}

// The target is not compared with the stream's size, so seeking past the end succeeds. On failure
// both m_position and *plibNewPosition keep their values.
HRESULT STDMETHODCALLTYPE CStreamObject::Seek(LARGE_INTEGER dlibMove, DWORD dwOrigin,
                                              ULARGE_INTEGER* plibNewPosition) {
  if (const HRESULT hr = m_open->CheckUsable(); FAILED(hr)) return hr;
  std::uint64_t base = 0;
  switch (dwOrigin) {
    case STREAM_SEEK_SET:
      break;
    case STREAM_SEEK_CUR:
      base = m_position;
      break;
    case STREAM_SEEK_END:
      base = m_open->Size();
      break;
    default:
      return STG_E_INVALIDFUNCTION;
  }
  const std::int64_t move = dlibMove.QuadPart;
  std::uint64_t target = 0;
  if (move < 0) {
    // Negating in unsigned arithmetic also works for the lowest int64 value, whose positive form
    // does not fit the signed type. A move of -5 gives 5, so base 20 leads to 15; with
    // STREAM_SEEK_SET base is 0 and a negative move fails.
    const std::uint64_t back = 0 - static_cast<std::uint64_t>(move);
    if (back > base) return STG_E_INVALIDFUNCTION;  // before the start
    target = base - back;
  } else {
    const auto forward = static_cast<std::uint64_t>(move);
    // Compared by subtraction because base + forward could wrap round to a small position and pass
    // unnoticed.
    if (forward > std::numeric_limits<std::uint64_t>::max() - base) return STG_E_INVALIDFUNCTION;
    target = base + forward;
  }
  m_position = target;
  if (plibNewPosition != nullptr) plibNewPosition->QuadPart = target;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CStreamObject::SetSize(ULARGE_INTEGER libNewSize) {
  if (const HRESULT hr = m_open->CheckUsable(); FAILED(hr)) return hr;
  if (!m_access.write) return STG_E_ACCESSDENIED;
  // m_position is not adjusted, so after a shrink it may lie beyond the new end.
  return Guarded([&] { return m_open->File().ResizeStream(m_open->State(), libNewSize.QuadPart); });
}

HRESULT STDMETHODCALLTYPE CStreamObject::CopyTo(IStream* pstm, ULARGE_INTEGER cb,
                                                ULARGE_INTEGER* pcbRead,
                                                ULARGE_INTEGER* pcbWritten) {
  if (pcbRead != nullptr) pcbRead->QuadPart = 0;
  if (pcbWritten != nullptr) pcbWritten->QuadPart = 0;
  if (const HRESULT hr = m_open->CheckUsable(); FAILED(hr)) return hr;
  if (pstm == nullptr) return STG_E_INVALIDPOINTER;
  if (!m_access.read) return STG_E_ACCESSDENIED;
  return Guarded([&] {
    // A copy of 100 bytes allocates only 100. With cb zero the buffer is empty, the loop is
    // skipped and both counts come back zero.
    std::vector<std::byte> buffer(
        static_cast<std::size_t>(std::min<std::uint64_t>(cb.QuadPart, kCopyChunk)));
    std::uint64_t total_read = 0;
    std::uint64_t total_written = 0;
    const auto report = [&](HRESULT hr) {
      if (pcbRead != nullptr) pcbRead->QuadPart = total_read;
      if (pcbWritten != nullptr) pcbWritten->QuadPart = total_written;
      return hr;
    };
    // Each chunk is a Read and then a Write, as Windows copies: the position moves past the chunk
    // before it is written, so a copy onto this very object writes after what it read and reads
    // on from where that write left the position. The destination may be anything, the caller's
    // own stream too, and its writes may destroy or replace this stream between chunks.
    for (std::uint64_t left = cb.QuadPart; left > 0;) {
      if (const HRESULT hr = m_open->CheckUsable(); FAILED(hr)) return report(hr);
      // A request for 150000 bytes goes as 65536, 65536 and 18928 if the stream holds that much.
      const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(left, kCopyChunk));
      std::size_t read = 0;
      const HRESULT read_hr = m_open->File().ReadStream(m_open->State(), m_position,
                                                        std::span(buffer).first(want), &read);
      if (FAILED(read_hr)) return report(read_hr);
      m_position += read;
      total_read += read;
      // Reached when the last full chunk ended exactly at the stream's end, for one; the
      // destination then gets no empty Write.
      if (read == 0) break;
      ULONG written = 0;
      const HRESULT hr = pstm->Write(buffer.data(), static_cast<ULONG>(read), &written);
      // Added before hr is checked, so bytes the destination reports ahead of a failure are
      // counted. total_read may then exceed total_written, and m_position is already past the
      // whole chunk.
      total_written += written;
      if (FAILED(hr)) return report(hr);
      if (read < want) break;  // the stream ended
      left -= read;
    }
    return report(S_OK);
  });
}

HRESULT STDMETHODCALLTYPE CStreamObject::Commit(DWORD grfCommitFlags) {
  if (const HRESULT hr = m_open->CheckUsable(); FAILED(hr)) return hr;
  if (const HRESULT hr = CheckCommitFlags(grfCommitFlags); FAILED(hr)) return hr;
  // The flags are checked first, so bad ones fail on a read-only stream too; with valid ones it
  // has nothing to commit and succeeds.
  if (!m_access.write) return S_OK;
  // Lives until the return, so it spans ElementCommit, which runs only if the guard's own result
  // is a success.
  const CCommitGuard guard({&m_open->File()});
  if (FAILED(guard.Result())) return guard.Result();
  return Guarded([&] { return m_open->File().ElementCommit(); });
}

// Direct mode: every write is already part of the file, so there is nothing to undo.
HRESULT STDMETHODCALLTYPE CStreamObject::Revert() { return S_OK; }

// Compound-file streams have no region locks.
HRESULT STDMETHODCALLTYPE CStreamObject::LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) {
  // An unusable stream reports its own error ahead of the fixed refusal.
  if (const HRESULT hr = m_open->CheckUsable(); FAILED(hr)) return hr;
  return STG_E_INVALIDFUNCTION;
}

HRESULT STDMETHODCALLTYPE CStreamObject::UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) {
  if (const HRESULT hr = m_open->CheckUsable(); FAILED(hr)) return hr;
  return STG_E_INVALIDFUNCTION;
}

HRESULT STDMETHODCALLTYPE CStreamObject::Stat(STATSTG* pstatstg, DWORD grfStatFlag) {
  if (const HRESULT hr = m_open->CheckUsable(); FAILED(hr)) return hr;
  if (pstatstg == nullptr) return STG_E_INVALIDPOINTER;
  if (const HRESULT hr = CheckStatFlag(grfStatFlag); FAILED(hr)) return hr;
  return Guarded([&] {
    const cfb::Element element = m_open->Element();
    // STGM_CREATE concerns how the stream was opened, not how it can be used, so it is left out of
    // the reported mode.
    return FillStat(element, element.name, m_mode & ~STGM_CREATE, grfStatFlag, pstatstg);
  });
}

HRESULT STDMETHODCALLTYPE CStreamObject::Clone(IStream** ppstm) {
  // Out pointers are null after a failure, a reverted stream's included.
  if (ppstm != nullptr) *ppstm = nullptr;
  if (const HRESULT hr = m_open->CheckUsable(); FAILED(hr)) return hr;
  if (ppstm == nullptr) return STG_E_INVALIDPOINTER;
  // The clone holds the same COpenStream and begins at this object's position; from then on each
  // moves its own.
  return Guarded([&] { return Create(m_open, m_mode, m_access, m_position, ppstm); });
}

}  // namespace morvanite::stg
