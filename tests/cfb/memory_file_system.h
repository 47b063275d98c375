// Files held in memory, for tests of the engine and the layers above it: a disk can fail its
// k-th write or sync with a chosen code, and records every write and sync it sees (and, asked
// to, what each write held and every truncation, so that a crash can be replayed).
#pragma once

#include <algorithm>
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

namespace morvanite::test {

struct MemoryDisk {
  struct Event {
    std::uint64_t offset = 0;
    std::size_t size = 0;
    bool sync = false;
    bool truncate = false;        // the file was cut to offset; kept only with keep_data
    std::vector<std::byte> data;  // what was written; kept only with keep_data
  };

  std::vector<std::byte> bytes;
  // Counted from the disk's creation (or the last Arm): the k-th call fails, 0 means never.
  int fail_write_at = 0;
  int fail_sync_at = 0;
  HRESULT fault = STG_E_WRITEFAULT;
  int writes = 0;
  int syncs = 0;
  std::vector<Event> events;
  bool keep_data = false;

  void Arm(int write_at, int sync_at, HRESULT code = STG_E_WRITEFAULT) {
    writes = syncs = 0;
    fail_write_at = write_at;
    fail_sync_at = sync_at;
    fault = code;
  }
};

class MemoryFile : public os::File {
 public:
  explicit MemoryFile(std::shared_ptr<MemoryDisk> disk, bool writable = true)
      : disk_(std::move(disk)), writable_(writable) {}

  HRESULT ReadAt(std::uint64_t offset, std::span<std::byte> out, std::size_t* read) override {
    *read = 0;
    const auto& b = disk_->bytes;
    if (offset >= b.size()) return S_OK;
    *read = static_cast<std::size_t>(std::min<std::uint64_t>(out.size(), b.size() - offset));
    std::memcpy(out.data(), b.data() + offset, *read);
    return S_OK;
  }
  HRESULT WriteAt(std::uint64_t offset, std::span<const std::byte> data) override {
    if (!writable_) return STG_E_ACCESSDENIED;
    if (++disk_->writes == disk_->fail_write_at) return disk_->fault;
    disk_->events.push_back({offset, data.size(), false, false, {}});
    if (disk_->keep_data) disk_->events.back().data.assign(data.begin(), data.end());
    auto& b = disk_->bytes;
    if (b.size() < offset + data.size()) b.resize(offset + data.size());
    std::memcpy(b.data() + offset, data.data(), data.size());
    return S_OK;
  }
  HRESULT Sync() override {
    if (++disk_->syncs == disk_->fail_sync_at) return disk_->fault;
    disk_->events.push_back({0, 0, true, false, {}});
    return S_OK;
  }
  HRESULT Size(std::uint64_t* size) override {
    *size = disk_->bytes.size();
    return S_OK;
  }
  HRESULT Truncate(std::uint64_t size) override {
    if (!writable_) return STG_E_ACCESSDENIED;
    if (disk_->keep_data) disk_->events.push_back({size, 0, false, true, {}});
    disk_->bytes.resize(size);
    return S_OK;
  }

 protected:
  const std::shared_ptr<MemoryDisk>& Disk() const { return disk_; }

 private:
  std::shared_ptr<MemoryDisk> disk_;
  bool writable_;
};

// Paths name disks; sharing options are not enforced.
class MemoryFileSystem : public os::FileSystem {
 public:
  HRESULT Open(const std::string& path, const os::FileOpenOptions& options,
               std::unique_ptr<os::File>* file) override {
    const auto found = disks_.find(path);
    if (found == disks_.end()) return STG_E_FILENOTFOUND;
    *file = std::make_unique<MemoryFile>(found->second, options.write);
    return S_OK;
  }
  // A new disk, put at path by Publish.
  HRESULT Create(const std::string& path, const os::FileOpenOptions& /*options*/, bool replace,
                 std::unique_ptr<os::File>* file) override {
    if (!replace && disks_.contains(path)) return STG_E_FILEALREADYEXISTS;
    *file = std::make_unique<NewMemoryFile>(this, path, replace);
    return S_OK;
  }
  // The disk behind path, made empty when missing.
  std::shared_ptr<MemoryDisk> Disk(const std::string& path) {
    auto& disk = disks_[path];
    if (disk == nullptr) disk = std::make_shared<MemoryDisk>();
    return disk;
  }

 private:
  class NewMemoryFile final : public MemoryFile {
   public:
    NewMemoryFile(MemoryFileSystem* file_system, std::string path, bool replace)
        : MemoryFile(std::make_shared<MemoryDisk>()),
          file_system_(file_system),
          path_(std::move(path)),
          replace_(replace) {}
    HRESULT Publish() override {
      if (published_) return S_OK;
      auto& disk = file_system_->disks_[path_];
      if (disk != nullptr && !replace_) return STG_E_FILEALREADYEXISTS;
      disk = Disk();
      published_ = true;
      return S_OK;
    }

   private:
    MemoryFileSystem* file_system_;
    std::string path_;
    bool replace_;
    bool published_ = false;
  };

  std::map<std::string, std::shared_ptr<MemoryDisk>> disks_;
};

}  // namespace morvanite::test
