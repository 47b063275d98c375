#include "platform/own/objects/lock_bytes_file.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <mutex>
#include <unordered_map>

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

// Writes through this process's adapters, per lockbytes: another opener of the same array in this
// process shows in its count, where a lockbytes' own times may not move (the in-memory one keeps
// none). The adapter holds a reference, so an array is never freed, and its address reused, while
// its count is still looked at; counts of arrays gone stay, a few bytes each.
class WriteCounts {
 public:
  static void Count(ILockBytes* bytes) {
    const std::lock_guard lock(Mutex());
    ++Counts()[bytes];
  }
  static std::uint64_t Of(ILockBytes* bytes) {
    const std::lock_guard lock(Mutex());
    const auto found = Counts().find(bytes);
    return found == Counts().end() ? 0 : found->second;
  }

 private:
  static std::mutex& Mutex() {
    static std::mutex mutex;
    return mutex;
  }
  static std::unordered_map<ILockBytes*, std::uint64_t>& Counts() {
    static std::unordered_map<ILockBytes*, std::uint64_t> counts;
    return counts;
  }
};

std::uint64_t Nanoseconds(const FILETIME& time) {
  return ((static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime) * 100;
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
    WriteCounts::Count(m_bytes);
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
    WriteCounts::Count(m_bytes);
    return m_bytes->SetSize(At(size));
  }
  // What the array tells of a change: this process's writes to it, and its Stat's times and size,
  // which a caller's lockbytes over a shared medium may keep.
  HRESULT Stamp(os::FileStamp* stamp) override {
    *stamp = {};
    STATSTG stat{};
    const HRESULT hr = m_bytes->Stat(&stat, STATFLAG_NONAME);
    CoTaskMemFree(stat.pwcsName);
    if (FAILED(hr)) return hr;
    stamp->writes = WriteCounts::Of(m_bytes);
    stamp->changed_ns = Nanoseconds(stat.ctime);
    stamp->modified_ns = Nanoseconds(stat.mtime);
    stamp->size = stat.cbSize.QuadPart;
    return S_OK;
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
