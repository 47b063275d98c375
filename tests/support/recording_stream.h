// CRecordingStream: an in-memory IStream for codec tests. It logs the size of every Write, every
// SetSize and Commit, counts its references, can be told to fail a given Write or Read call, and
// can hand out its data in short reads.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <span>
#include <vector>

#include "platform/com.h"
#include "tests/support/unsupported_stream.h"

namespace morvanite::testing {

class CRecordingStream final : public CUnsupportedStream {
 public:
  struct ReadFailure {
    HRESULT result;
    ULONG deliver;  // bytes still delivered by the failing call
  };

  CRecordingStream() = default;
  explicit CRecordingStream(std::span<const std::uint8_t> data)
      : m_data(data.begin(), data.end()) {}
  CRecordingStream(const CRecordingStream&) = delete;
  CRecordingStream& operator=(const CRecordingStream&) = delete;
  ~CRecordingStream() = default;

  // The bytes stored, and what the stream was asked to do with them.
  const std::vector<std::uint8_t>& Data() const { return m_data; }
  const std::vector<ULONG>& WriteSizes() const { return m_writeSizes; }
  const std::vector<std::uint64_t>& SetSizes() const { return m_setSizes; }
  int Commits() const { return m_commits; }
  int ReadCalls() const { return m_readCalls; }
  ULONG References() const { return m_references; }

  // Write call `call` (0-based) stores nothing and returns `result`.
  void FailWrite(int call, HRESULT result) { m_writeFailures[call] = result; }
  // Read call `call` (0-based) returns `result` after delivering `deliver` bytes.
  void FailRead(int call, HRESULT result, ULONG deliver = 0) {
    m_readFailures[call] = {result, deliver};
  }
  // No Read delivers more than `limit` bytes.
  void LimitReads(ULONG limit) { m_readLimit = limit; }
  // Room for `bytes` of data and `writes` log entries, so that writing allocates nothing.
  void Reserve(std::size_t bytes, std::size_t writes) {
    m_data.reserve(bytes);
    m_writeSizes.reserve(writes);
  }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID /*riid*/, void** /*ppvObject*/) override {
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++m_references; }
  ULONG STDMETHODCALLTYPE Release() override { return --m_references; }

  HRESULT STDMETHODCALLTYPE Read(void* pv, ULONG cb, ULONG* pcbRead) override {
    const int call = m_readCalls++;
    const auto failure = m_readFailures.find(call);
    ULONG count = static_cast<ULONG>(std::min<std::size_t>(cb, m_data.size() - m_position));
    count = std::min(count, m_readLimit);
    HRESULT result = S_OK;
    if (failure != m_readFailures.end()) {
      count = std::min(count, failure->second.deliver);
      result = failure->second.result;
    }
    if (count > 0) std::memcpy(pv, m_data.data() + m_position, count);
    m_position += count;
    if (pcbRead != nullptr) *pcbRead = count;
    return result;
  }

  HRESULT STDMETHODCALLTYPE Write(const void* pv, ULONG cb, ULONG* pcbWritten) override {
    const int call = m_writeCalls++;
    m_writeSizes.push_back(cb);
    if (const auto failure = m_writeFailures.find(call); failure != m_writeFailures.end()) {
      if (pcbWritten != nullptr) *pcbWritten = 0;
      return failure->second;
    }
    const auto* bytes = static_cast<const std::uint8_t*>(pv);
    const std::size_t end = m_position + cb;
    if (end > m_data.size()) m_data.resize(end);
    std::copy(bytes, bytes + cb, m_data.begin() + static_cast<std::ptrdiff_t>(m_position));
    m_position = end;
    if (pcbWritten != nullptr) *pcbWritten = cb;
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE SetSize(ULARGE_INTEGER libNewSize) override {
    m_setSizes.push_back(libNewSize.QuadPart);
    m_data.resize(libNewSize.QuadPart);
    m_position = std::min(m_position, m_data.size());
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Commit(DWORD /*grfCommitFlags*/) override {
    ++m_commits;
    return S_OK;
  }

 private:
  std::vector<std::uint8_t> m_data;
  std::size_t m_position = 0;
  std::vector<ULONG> m_writeSizes;
  std::vector<std::uint64_t> m_setSizes;
  std::map<int, HRESULT> m_writeFailures;
  std::map<int, ReadFailure> m_readFailures;
  ULONG m_readLimit = ~ULONG{0};
  int m_writeCalls = 0;
  int m_readCalls = 0;
  int m_commits = 0;
  ULONG m_references = 0;
};

}  // namespace morvanite::testing
