// One in-memory disk behind the structured-storage API for a test, a way to tell which call an
// armed fault struck, and the list of faults to try: every write, then every sync, of a run.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/own/os/file.h"
#include "tests/cfb/memory_file_system.h"
#include "tests/faults/file_contents.h"

namespace morvanite::test {

struct Fault {
  int write_at = 0;  // 0: no write fails
  int sync_at = 0;   // 0: no sync fails
};

inline std::string Describe(const Fault& fault) {
  return fault.write_at != 0 ? "failed write " + std::to_string(fault.write_at)
                             : "failed sync " + std::to_string(fault.sync_at);
}

// Every write and every sync that a run without faults made, each failed on its own.
inline std::vector<Fault> EveryFault(int writes, int syncs) {
  std::vector<Fault> faults;
  for (int k = 1; k <= writes; ++k) faults.push_back({k, 0});
  for (int k = 1; k <= syncs; ++k) faults.push_back({0, k});
  return faults;
}

// Every path names the one disk, which may be absent until a created file is published.
class OneDiskFileSystem : public os::FileSystem {
 public:
  HRESULT Open(const std::string& /*path*/, const os::FileOpenOptions& options,
               std::unique_ptr<os::File>* file) override {
    if (!present) return STG_E_FILENOTFOUND;
    *file = std::make_unique<MemoryFile>(disk, options.write);
    return S_OK;
  }
  // The created file writes the disk itself, which becomes present only at Publish.
  HRESULT Create(const std::string& /*path*/, const os::FileOpenOptions& /*options*/, bool replace,
                 std::unique_ptr<os::File>* file) override {
    if (present && !replace) return STG_E_FILEALREADYEXISTS;
    *file = std::make_unique<PublishedFile>(disk, &present);
    return S_OK;
  }

  std::shared_ptr<MemoryDisk> disk = std::make_shared<MemoryDisk>();
  bool present = false;

 private:
  class PublishedFile final : public MemoryFile {
   public:
    PublishedFile(std::shared_ptr<MemoryDisk> disk, bool* present)
        : MemoryFile(std::move(disk)), present_(present) {}
    HRESULT Publish() override {
      *present_ = true;
      return S_OK;
    }

   private:
    bool* present_;
  };
};

class FaultTest : public ::testing::Test {
 protected:
  FaultTest() : replaced_(os::SetFileSystem(&file_system_)) {}
  ~FaultTest() override { os::SetFileSystem(replaced_); }

  // Puts bytes on the disk (no file at all when there are none) and arms the fault.
  void Start(const std::optional<std::vector<std::byte>>& bytes, Fault fault) {
    file_system_.present = bytes.has_value();
    Disk().bytes = bytes.value_or(std::vector<std::byte>{});
    Disk().events.clear();
    Disk().Arm(fault.write_at, fault.sync_at, STG_E_MEDIUMFULL);
    struck_ = false;
  }

  // Whether the armed fault struck during the calls since the last question.
  bool StruckNow() {
    const MemoryDisk& disk = Disk();
    const bool reached = (disk.fail_write_at != 0 && disk.writes >= disk.fail_write_at) ||
                         (disk.fail_sync_at != 0 && disk.syncs >= disk.fail_sync_at);
    const bool now = reached && !struck_;
    struck_ = reached;
    return now;
  }

  // A call during which the fault struck must have failed.
  void ExpectFailsIfStruck(bool succeeded, const std::string& call) {
    if (StruckNow()) {
      EXPECT_FALSE(succeeded) << call << " reported success although its I/O failed";
    }
  }

  // What the file holds now: nothing when there is no compound file (yet).
  std::optional<Contents> Now() const {
    if (!file_system_.present) return std::nullopt;
    return ReadContents(file_system_.disk->bytes);
  }

  MemoryDisk& Disk() const { return *file_system_.disk; }
  // Opens held by the engine: none once every object is released.
  long OpenFiles() const { return file_system_.disk.use_count() - 1; }

 private:
  OneDiskFileSystem file_system_;
  os::FileSystem* replaced_;
  bool struck_ = false;
};

}  // namespace morvanite::test
