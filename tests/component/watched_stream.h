// CWatchedStream: an IStream over bytes in memory whose reference count and commits the test
// reads. It lives on the test's stack: Release only counts.
#pragma once

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/com.h"
#include "tests/support/unsupported_stream.h"

namespace morvanite::testing {

// Read, Write and Seek share one position over the byte vector, so a test can fill or inspect the
// bytes directly and must seek back to read what it wrote. Commit only counts, since writes reach
// the vector at once.
class CWatchedStream final : public CUnsupportedStream {
 public:
  std::vector<unsigned char> data;
  std::size_t position = 0;
  // Starts at 0, not 1: the test itself holds no counted reference, so 0 again means every AddRef
  // was matched.
  ULONG refs = 0;
  int commits = 0;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
    if (riid == IID_IUnknown || riid == IID_ISequentialStream || riid == IID_IStream) {
      *object = static_cast<IStream*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
  ULONG STDMETHODCALLTYPE Release() override { return --refs; }

  HRESULT STDMETHODCALLTYPE Read(void* pv, ULONG cb, ULONG* read) override {
    if (pv == nullptr && cb > 0) return STG_E_INVALIDPOINTER;
    // A position past the end, left by Seek or a shrinking SetSize, gives 0 here instead of
    // wrapping around.
    const std::size_t left = position < data.size() ? data.size() - position : 0;
    const std::size_t count = std::min<std::size_t>(cb, left);
    if (count > 0) std::memcpy(pv, data.data() + position, count);
    position += count;
    if (read != nullptr) *read = static_cast<ULONG>(count);
    // A short read still succeeds: with 10 bytes, position 8 and cb 5, two bytes are copied and
    // *read is 2.
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Write(const void* pv, ULONG cb, ULONG* written) override {
    // Grows but never shrinks; a gap is zero-filled, so 4 bytes, position 6 and cb 3 give size 9.
    if (data.size() < position + cb) data.resize(position + cb);
    if (cb > 0) std::memcpy(data.data() + position, pv, cb);
    position += cb;
    if (written != nullptr) *written = cb;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Seek(LARGE_INTEGER move, DWORD origin,
                                 ULARGE_INTEGER* new_position) override {
    if (origin != STREAM_SEEK_SET) return E_NOTIMPL;
    position = static_cast<std::size_t>(move.QuadPart);
    if (new_position != nullptr) new_position->QuadPart = position;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetSize(ULARGE_INTEGER size) override {
    data.resize(static_cast<std::size_t>(size.QuadPart));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Commit(DWORD) override {
    ++commits;
    return S_OK;
  }
};

}  // namespace morvanite::testing
