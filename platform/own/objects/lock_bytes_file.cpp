#include "platform/own/objects/lock_bytes_file.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>

#include "platform/own/api/constants.h"
#include "platform/own/api/errors.h"
#include "platform/own/api/functions.h"

namespace morvanite::stg {

namespace {

// The most one call of the lockbytes moves: its counts are ULONG.
constexpr std::size_t kMostPerCall = std::numeric_limits<ULONG>::max();

ULARGE_INTEGER At(std::uint64_t offset) {
  ULARGE_INTEGER at{};
  at.QuadPart = offset;
  return at;
}

class LockBytes final : public os::File {
 public:
  LockBytes(ILockBytes* bytes, bool writable) : m_bytes(bytes), m_writable(writable) {
    m_bytes->AddRef();
  }
  ~LockBytes() override { m_bytes->Release(); }
  LockBytes(const LockBytes&) = delete;
  LockBytes& operator=(const LockBytes&) = delete;

  HRESULT ReadAt(std::uint64_t offset, std::span<std::byte> out, std::size_t* read) override {
    *read = 0;
    while (*read < out.size()) {
      const auto count = static_cast<ULONG>(std::min(out.size() - *read, kMostPerCall));
      ULONG got = 0;
      const HRESULT hr = m_bytes->ReadAt(At(offset + *read), out.data() + *read, count, &got);
      if (FAILED(hr)) return hr;
      // More than was asked would be a broken lockbytes; it is read as a fault, never trusted.
      if (got > count) return STG_E_READFAULT;
      *read += got;
      // A short read is the end of the array, as a file's is.
      if (got < count) break;
    }
    return S_OK;
  }
  HRESULT WriteAt(std::uint64_t offset, std::span<const std::byte> data) override {
    if (!m_writable) return STG_E_ACCESSDENIED;
    std::size_t done = 0;
    while (done < data.size()) {
      const auto count = static_cast<ULONG>(std::min(data.size() - done, kMostPerCall));
      ULONG written = 0;
      const HRESULT hr = m_bytes->WriteAt(At(offset + done), data.data() + done, count, &written);
      if (FAILED(hr)) return hr;
      // A lockbytes that takes less than all without saying why has not written the data.
      if (written != count) return STG_E_WRITEFAULT;
      done += count;
    }
    return S_OK;
  }
  HRESULT Sync() override { return m_bytes->Flush(); }
  HRESULT Size(std::uint64_t* size) override {
    *size = 0;
    STATSTG stat{};
    const HRESULT hr = m_bytes->Stat(&stat, STATFLAG_NONAME);
    // A lockbytes may give a name all the same; it is the caller's to free.
    CoTaskMemFree(stat.pwcsName);
    if (FAILED(hr)) return hr;
    *size = stat.cbSize.QuadPart;
    return S_OK;
  }
  HRESULT Truncate(std::uint64_t size) override {
    if (!m_writable) return STG_E_ACCESSDENIED;
    return m_bytes->SetSize(At(size));
  }

 private:
  ILockBytes* m_bytes;
  bool m_writable;
};

}  // namespace

std::unique_ptr<os::File> LockBytesFile(ILockBytes* bytes, bool writable) {
  return std::make_unique<LockBytes>(bytes, writable);
}

}  // namespace morvanite::stg
