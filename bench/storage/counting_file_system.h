// A file system in front of another that counts what the engine asks of the disk: bytes and
// calls read, bytes and calls written, and syncs. Asked to, it
// answers Sync at once without passing it on, so one run shows the cost of the work without the
// syncs and the next the cost with them.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <utility>

#include "platform/own/os/file.h"

namespace morvanite::bench {

struct DiskCounts {
  std::uint64_t read_bytes = 0;
  std::uint64_t reads = 0;
  std::uint64_t written_bytes = 0;
  std::uint64_t writes = 0;
  std::uint64_t syncs = 0;
};

class CountingFileSystem final : public os::FileSystem {
 public:
  explicit CountingFileSystem(os::FileSystem& inner) : m_inner(inner) {}

  HRESULT Open(const std::string& path, const os::FileOpenOptions& options,
               std::unique_ptr<os::File>* file) override {
    std::unique_ptr<os::File> opened;
    const HRESULT hr = m_inner.Open(path, options, &opened);
    if (SUCCEEDED(hr)) *file = std::make_unique<CountingFile>(std::move(opened), this);
    return hr;
  }
  HRESULT Create(const std::string& path, const os::FileOpenOptions& options, bool replace,
                 std::unique_ptr<os::File>* file) override {
    std::unique_ptr<os::File> created;
    const HRESULT hr = m_inner.Create(path, options, replace, &created);
    if (SUCCEEDED(hr)) *file = std::make_unique<CountingFile>(std::move(created), this);
    return hr;
  }

  // The counts since the last Reset.
  const DiskCounts& Counts() const { return m_counts; }
  void Reset() { m_counts = {}; }
  // Whether Sync reaches the disk (it does unless told otherwise).
  void PassSyncs(bool pass) { m_pass_syncs = pass; }

 private:
  class CountingFile final : public os::File {
   public:
    CountingFile(std::unique_ptr<os::File> inner, CountingFileSystem* owner)
        : m_inner(std::move(inner)), m_owner(owner) {}

    HRESULT ReadAt(std::uint64_t offset, std::span<std::byte> out, std::size_t* read) override {
      const HRESULT hr = m_inner->ReadAt(offset, out, read);
      ++m_owner->m_counts.reads;
      m_owner->m_counts.read_bytes += *read;
      return hr;
    }
    HRESULT WriteAt(std::uint64_t offset, std::span<const std::byte> data) override {
      ++m_owner->m_counts.writes;
      m_owner->m_counts.written_bytes += data.size();
      return m_inner->WriteAt(offset, data);
    }
    HRESULT Sync() override {
      ++m_owner->m_counts.syncs;
      return m_owner->m_pass_syncs ? m_inner->Sync() : S_OK;
    }
    HRESULT Size(std::uint64_t* size) override { return m_inner->Size(size); }
    HRESULT Truncate(std::uint64_t size) override { return m_inner->Truncate(size); }
    HRESULT Publish() override { return m_inner->Publish(); }
    HRESULT TakeIdentityOf(os::File& original) override {
      auto* counted = dynamic_cast<CountingFile*>(&original);
      return m_inner->TakeIdentityOf(counted != nullptr ? *counted->m_inner : original);
    }

   private:
    std::unique_ptr<os::File> m_inner;
    CountingFileSystem* m_owner;
  };

  os::FileSystem& m_inner;
  DiskCounts m_counts;
  bool m_pass_syncs = true;
};

// Puts a file system in place for the engine while it lives, and the one before it back after.
class ScopedFileSystem {
 public:
  explicit ScopedFileSystem(os::FileSystem* file_system)
      : m_replaced(os::SetFileSystem(file_system)) {}
  ~ScopedFileSystem() { os::SetFileSystem(m_replaced); }
  ScopedFileSystem(const ScopedFileSystem&) = delete;
  ScopedFileSystem& operator=(const ScopedFileSystem&) = delete;

 private:
  os::FileSystem* m_replaced;
};

}  // namespace morvanite::bench
