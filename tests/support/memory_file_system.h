// Files held in memory, for tests of the engine and the layers above it: a disk can fail the k-th
// call of any kind (open, read, write, sync, size, truncate) with a chosen code, once or from then
// on, and records every write and sync it sees (and, asked to, what each write held and every
// truncation, so that a crash can be replayed).
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/own/api/errors.h"
#include "platform/own/os/file.h"
#include "tests/support/byte_array_route.h"

namespace morvanite::testing {

// The calls of a disk that a fault can strike; each kind is counted on its own.
enum class FaultKind { kOpen, kRead, kWrite, kSync, kSize, kTruncate };
inline constexpr std::array kFaultKinds = {FaultKind::kOpen,  FaultKind::kRead,
                                           FaultKind::kWrite, FaultKind::kSync,
                                           FaultKind::kSize,  FaultKind::kTruncate};

inline const char* KindName(FaultKind kind) {
  constexpr std::array<const char*, kFaultKinds.size()> kNames = {"open", "read", "write",
                                                                  "sync", "size", "truncate"};
  return kNames[static_cast<std::size_t>(kind)];
}

// One injected fault: the k-th call of its kind fails with code, and when persistent every later
// call of that kind too (a device gone bad rather than a passing error). k = 0: nothing fails.
struct DiskFault {
  FaultKind kind = FaultKind::kWrite;
  int k = 0;
  bool persistent = false;
  HRESULT code = STG_E_WRITEFAULT;
};

struct MemoryDisk {
  struct Event {
    std::uint64_t offset = 0;
    std::size_t size = 0;
    bool sync = false;
    bool truncate = false;        // the file was cut to offset; kept only with keep_data
    std::vector<std::byte> data;  // what was written; kept only with keep_data
  };

  std::vector<std::byte> bytes;
  // Calls of each kind since the disk's creation (or the last Inject); writes and syncs are
  // also counted on their own.
  std::array<int, kFaultKinds.size()> calls{};
  int writes = 0;
  int syncs = 0;
  DiskFault injected;
  int injected_failures = 0;  // calls the injected fault failed
  std::vector<Event> events;
  bool keep_data = false;
  // Changes of the bytes since the disk's creation, never started again: the files' stamp, so
  // that a second opener sees that someone wrote the disk (a shared transacted session).
  std::uint64_t changes = 0;

  // Arms one fault (k = 0: none) and starts every count again.
  void Inject(const DiskFault& fault) {
    calls = {};
    writes = syncs = 0;
    injected = fault;
    injected_failures = 0;
  }
  // The k-th write or the k-th sync fails, 0 meaning never.
  void Arm(int write_at, int sync_at, HRESULT code = STG_E_WRITEFAULT) {
    Inject(write_at != 0 ? DiskFault{FaultKind::kWrite, write_at, false, code}
                         : DiskFault{FaultKind::kSync, sync_at, false, code});
  }
  int Calls(FaultKind kind) const { return calls[static_cast<std::size_t>(kind)]; }
  // Counts a call of a kind: the injected fault's code when it strikes this call, else S_OK.
  HRESULT Strike(FaultKind kind) {
    const int n = ++calls[static_cast<std::size_t>(kind)];
    const bool hit = injected.k != 0 && injected.kind == kind &&
                     (n == injected.k || (injected.persistent && n > injected.k));
    if (!hit) return S_OK;
    ++injected_failures;
    return injected.code;
  }
};

// The disk's bytes as a file, with its faults and records.
class DiskFile final : public os::File {
 public:
  explicit DiskFile(std::shared_ptr<MemoryDisk> disk, bool writable = true)
      : m_disk(std::move(disk)), m_writable(writable) {}

  HRESULT ReadAt(std::uint64_t offset, std::span<std::byte> out, std::size_t* read) override {
    *read = 0;
    if (const HRESULT hr = m_disk->Strike(FaultKind::kRead); FAILED(hr)) return hr;
    const auto& b = m_disk->bytes;
    if (offset >= b.size()) return S_OK;
    *read = static_cast<std::size_t>(std::min<std::uint64_t>(out.size(), b.size() - offset));
    std::memcpy(out.data(), b.data() + offset, *read);
    return S_OK;
  }
  HRESULT WriteAt(std::uint64_t offset, std::span<const std::byte> data) override {
    if (!m_writable) return STG_E_ACCESSDENIED;
    ++m_disk->writes;
    if (const HRESULT hr = m_disk->Strike(FaultKind::kWrite); FAILED(hr)) return hr;
    m_disk->events.push_back({offset, data.size(), false, false, {}});
    if (m_disk->keep_data) m_disk->events.back().data.assign(data.begin(), data.end());
    auto& b = m_disk->bytes;
    if (b.size() < offset + data.size()) b.resize(offset + data.size());
    std::memcpy(b.data() + offset, data.data(), data.size());
    ++m_disk->changes;
    return S_OK;
  }
  HRESULT Sync() override {
    ++m_disk->syncs;
    if (const HRESULT hr = m_disk->Strike(FaultKind::kSync); FAILED(hr)) return hr;
    m_disk->events.push_back({0, 0, true, false, {}});
    return S_OK;
  }
  HRESULT Size(std::uint64_t* size) override {
    *size = 0;
    if (const HRESULT hr = m_disk->Strike(FaultKind::kSize); FAILED(hr)) return hr;
    *size = m_disk->bytes.size();
    return S_OK;
  }
  HRESULT Truncate(std::uint64_t size) override {
    if (!m_writable) return STG_E_ACCESSDENIED;
    if (const HRESULT hr = m_disk->Strike(FaultKind::kTruncate); FAILED(hr)) return hr;
    if (m_disk->keep_data) m_disk->events.push_back({size, 0, false, true, {}});
    m_disk->bytes.resize(size);
    ++m_disk->changes;
    return S_OK;
  }
  HRESULT Stamp(os::FileStamp* stamp) override {
    *stamp = {.writes = m_disk->changes, .size = m_disk->bytes.size()};
    return S_OK;
  }

  const std::shared_ptr<MemoryDisk>& Disk() const { return m_disk; }

 private:
  std::shared_ptr<MemoryDisk> m_disk;
  bool m_writable;
};

// A disk as the engine's file; reached through a lockbytes where the test run asks for it
// (byte_array_route.h).
class MemoryFile : public os::File {
 public:
  explicit MemoryFile(std::shared_ptr<MemoryDisk> disk, bool writable = true)
      : m_direct(std::move(disk), writable),
        m_through(RouteThroughLockBytes() ? ThroughLockBytes(m_direct, writable) : nullptr) {}

  HRESULT ReadAt(std::uint64_t offset, std::span<std::byte> out, std::size_t* read) override {
    return Engine().ReadAt(offset, out, read);
  }
  HRESULT WriteAt(std::uint64_t offset, std::span<const std::byte> data) override {
    return Engine().WriteAt(offset, data);
  }
  HRESULT Sync() override { return Engine().Sync(); }
  HRESULT Size(std::uint64_t* size) override { return Engine().Size(size); }
  HRESULT Truncate(std::uint64_t size) override { return Engine().Truncate(size); }
  // Another opener reached through a lockbytes has one of its own, whose writes only the disk
  // itself sees.
  HRESULT Stamp(os::FileStamp* stamp) override { return m_direct.Stamp(stamp); }

 protected:
  const std::shared_ptr<MemoryDisk>& Disk() const { return m_direct.Disk(); }

 private:
  os::File& Engine() { return m_through != nullptr ? *m_through : m_direct; }

  DiskFile m_direct;
  std::unique_ptr<os::File> m_through;  // over m_direct, which it must not outlive
};

// Paths name disks; sharing options are not enforced.
class MemoryFileSystem : public os::FileSystem {
 public:
  HRESULT Open(const std::string& path, const os::FileOpenOptions& options,
               std::unique_ptr<os::File>* file) override {
    const auto found = m_disks.find(path);
    if (found == m_disks.end()) return STG_E_FILENOTFOUND;
    if (const HRESULT hr = found->second->Strike(FaultKind::kOpen); FAILED(hr)) return hr;
    *file = std::make_unique<MemoryFile>(found->second, options.write);
    return S_OK;
  }
  // A new disk, put at path by Publish.
  HRESULT Create(const std::string& path, const os::FileOpenOptions& /*options*/, bool replace,
                 std::unique_ptr<os::File>* file) override {
    if (!replace && m_disks.contains(path)) return STG_E_FILEALREADYEXISTS;
    if (const auto found = m_disks.find(path); found != m_disks.end()) {
      if (const HRESULT hr = found->second->Strike(FaultKind::kOpen); FAILED(hr)) return hr;
    }
    *file = std::make_unique<NewMemoryFile>(this, path, replace);
    return S_OK;
  }
  // The disk behind path, made empty when missing.
  std::shared_ptr<MemoryDisk> Disk(const std::string& path) {
    auto& disk = m_disks[path];
    if (disk == nullptr) disk = std::make_shared<MemoryDisk>();
    return disk;
  }

 private:
  class NewMemoryFile final : public MemoryFile {
   public:
    NewMemoryFile(MemoryFileSystem* file_system, std::string path, bool replace)
        : MemoryFile(std::make_shared<MemoryDisk>()),
          m_file_system(file_system),
          m_path(std::move(path)),
          m_replace(replace) {}
    HRESULT Publish() override {
      if (m_published) return S_OK;
      auto& disk = m_file_system->m_disks[m_path];
      if (disk != nullptr && !m_replace) return STG_E_FILEALREADYEXISTS;
      disk = Disk();
      m_published = true;
      return S_OK;
    }

   private:
    MemoryFileSystem* m_file_system;
    std::string m_path;
    bool m_replace;
    bool m_published = false;
  };

  std::map<std::string, std::shared_ptr<MemoryDisk>> m_disks;
};

}  // namespace morvanite::testing
