// IStream over one stream of a compound file. Each object has its own seek pointer; clones share
// the stream's data.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/own/api/interfaces.h"
#include "platform/own/api/types.h"
#include "platform/own/objects/modes.h"
#include "platform/own/objects/open_stream.h"

namespace morvanite::stg {

// Lifetime is by reference count alone: the constructor and destructor are private, so objects
// come from Create and go when Release drops the last reference. Only the count is atomic;
// m_position is a plain integer.
class CStreamObject final : public IStream {
 public:
  // The most CopyTo reads before it writes what it read.
  static constexpr std::size_t kCopyChunk = std::size_t{64} * 1024;

  // A new object holding one reference, at position.
  static HRESULT Create(std::shared_ptr<COpenStream> open, DWORD mode, Access access,
                        std::uint64_t position, IStream** out);

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppvObject) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;

  HRESULT STDMETHODCALLTYPE Read(void* pv, ULONG cb, ULONG* pcbRead) override;
  HRESULT STDMETHODCALLTYPE Write(const void* pv, ULONG cb, ULONG* pcbWritten) override;
  HRESULT STDMETHODCALLTYPE Seek(LARGE_INTEGER dlibMove, DWORD dwOrigin,
                                 ULARGE_INTEGER* plibNewPosition) override;
  HRESULT STDMETHODCALLTYPE SetSize(ULARGE_INTEGER libNewSize) override;
  HRESULT STDMETHODCALLTYPE CopyTo(IStream* pstm, ULARGE_INTEGER cb, ULARGE_INTEGER* pcbRead,
                                   ULARGE_INTEGER* pcbWritten) override;
  HRESULT STDMETHODCALLTYPE Commit(DWORD grfCommitFlags) override;
  HRESULT STDMETHODCALLTYPE Revert() override;
  HRESULT STDMETHODCALLTYPE LockRegion(ULARGE_INTEGER libOffset, ULARGE_INTEGER cb,
                                       DWORD dwLockType) override;
  HRESULT STDMETHODCALLTYPE UnlockRegion(ULARGE_INTEGER libOffset, ULARGE_INTEGER cb,
                                         DWORD dwLockType) override;
  HRESULT STDMETHODCALLTYPE Stat(STATSTG* pstatstg, DWORD grfStatFlag) override;
  HRESULT STDMETHODCALLTYPE Clone(IStream** ppstm) override;

 private:
  CStreamObject(std::shared_ptr<COpenStream> open, DWORD mode, Access access,
                std::uint64_t position)
      : m_open(std::move(open)), m_mode(mode), m_access(access), m_position(position) {}
  ~CStreamObject() = default;

  // Starts at one for the pointer Create hands out; an extra AddRef there would leak the object.
  std::atomic<ULONG> m_refs{1};
  // Held jointly with clones, so a size change made through one object is seen by the others.
  std::shared_ptr<COpenStream> m_open;
  // Reported by Stat and handed to clones; the checks on reading and writing use m_access instead.
  DWORD m_mode;
  // Its read flag gates Read and CopyTo; its write flag gates Write and SetSize, and without it
  // Commit does nothing.
  Access m_access;
  // Byte offset where the next Read, Write or CopyTo starts. It may exceed the stream's size.
  std::uint64_t m_position;
};

}  // namespace morvanite::stg
