// CMemoryStream: an IStream over memory for the benchmarks, doing no more than the codec needs:
// Write copies into room reserved up front, Read hands out what was written from the start.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "platform/com.h"
#include "tests/support/unsupported_stream.h"

class CMemoryStream final : public morvanite::testing::CUnsupportedStream {
 public:
  explicit CMemoryStream(std::size_t capacity) : m_data(capacity) {}
  explicit CMemoryStream(std::span<const std::uint8_t> data)
      : m_data(data.begin(), data.end()), m_size(data.size()) {}
  CMemoryStream(const CMemoryStream&) = delete;
  CMemoryStream& operator=(const CMemoryStream&) = delete;
  ~CMemoryStream() = default;

  std::span<const std::uint8_t> Data() const { return {m_data.data(), m_size}; }
  // Back to an empty stream (for writing) or to the start (for reading).
  void Clear() { m_size = m_position = 0; }
  void Rewind() { m_position = 0; }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID /*riid*/, void** /*ppvObject*/) override {
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }

  HRESULT STDMETHODCALLTYPE Read(void* pv, ULONG cb, ULONG* pcbRead) override {
    const auto count = static_cast<ULONG>(std::min<std::size_t>(cb, m_size - m_position));
    std::memcpy(pv, m_data.data() + m_position, count);
    m_position += count;
    if (pcbRead != nullptr) *pcbRead = count;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Write(const void* pv, ULONG cb, ULONG* pcbWritten) override {
    if (m_data.size() - m_position < cb) return STG_E_MEDIUMFULL;
    std::memcpy(m_data.data() + m_position, pv, cb);
    m_position += cb;
    m_size = std::max(m_size, m_position);
    if (pcbWritten != nullptr) *pcbWritten = cb;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetSize(ULARGE_INTEGER libNewSize) override {
    if (libNewSize.QuadPart > m_data.size()) return STG_E_MEDIUMFULL;
    m_size = libNewSize.QuadPart;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Commit(DWORD /*grfCommitFlags*/) override { return S_OK; }

 private:
  std::vector<std::uint8_t> m_data;
  std::size_t m_size = 0;
  std::size_t m_position = 0;
};
