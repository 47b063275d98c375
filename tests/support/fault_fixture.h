// One in-memory disk behind the structured-storage API for a test, a way to tell which call an
// injected fault struck, and the list of faults to try: every call of every kind a run makes, each
// failed once and failed from then on.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/own/os/file.h"
#include "tests/support/file_contents.h"
#include "tests/support/memory_file_system.h"

namespace morvanite::testing {

using Fault = DiskFault;

inline std::string Describe(const Fault& fault) {
  const std::string kind = KindName(fault.kind);
  return fault.persistent ? "every " + kind + " failed from call " + std::to_string(fault.k) + " on"
                          : "failed " + kind + " " + std::to_string(fault.k);
}

// What each kind of call fails with: what a host gives for such a failure.
inline HRESULT FaultCode(FaultKind kind) {
  switch (kind) {
    case FaultKind::kOpen:
      return STG_E_TOOMANYOPENFILES;
    case FaultKind::kRead:
    case FaultKind::kSize:
      return STG_E_READFAULT;
    case FaultKind::kWrite:
    case FaultKind::kSync:
      return STG_E_MEDIUMFULL;
    case FaultKind::kTruncate:
      return STG_E_WRITEFAULT;
  }
  return E_FAIL;
}

// Every call of every kind that a run without faults made, each failed on its own and each failed
// with every later call of its kind. None is left out: the runs here make at most a few dozen
// calls of a kind (the most, 35 reads, in the round trips on a file with DIFAT sectors).
inline std::vector<Fault> EveryFault(const MemoryDisk& run) {
  std::vector<Fault> faults;
  for (const bool persistent : {false, true}) {
    for (const FaultKind kind : kFaultKinds) {
      for (int k = 1; k <= run.Calls(kind); ++k) {
        faults.push_back({kind, k, persistent, FaultCode(kind)});
      }
    }
  }
  return faults;
}

// Every path names the one disk, which may be absent until a created file is published.
class OneDiskFileSystem : public os::FileSystem {
 public:
  HRESULT Open(const std::string& /*path*/, const os::FileOpenOptions& options,
               std::unique_ptr<os::File>* file) override {
    if (const HRESULT hr = disk->Strike(FaultKind::kOpen); FAILED(hr)) return hr;
    if (!present) return STG_E_FILENOTFOUND;
    *file = std::make_unique<MemoryFile>(disk, options.write);
    return S_OK;
  }
  // The created file writes the disk itself, which becomes present only at Publish; a file
  // destroyed unpublished puts back what the disk held, as the host's atomic create leaves it.
  HRESULT Create(const std::string& /*path*/, const os::FileOpenOptions& /*options*/, bool replace,
                 std::unique_ptr<os::File>* file) override {
    if (const HRESULT hr = disk->Strike(FaultKind::kOpen); FAILED(hr)) return hr;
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
        : MemoryFile(disk), m_disk(std::move(disk)), m_present(present) {
      if (*m_present) m_before = m_disk->bytes;
    }
    ~PublishedFile() override {
      if (!m_published) m_disk->bytes = m_before;
    }
    PublishedFile(const PublishedFile&) = delete;
    PublishedFile& operator=(const PublishedFile&) = delete;
    HRESULT Publish() override {
      *m_present = true;
      m_published = true;
      return S_OK;
    }

   private:
    std::shared_ptr<MemoryDisk> m_disk;
    bool* m_present;
    std::vector<std::byte> m_before;
    bool m_published = false;
  };
};

class FaultTest : public ::testing::Test {
 protected:
  FaultTest() : m_replaced(os::SetFileSystem(&m_file_system)) {}
  ~FaultTest() override { os::SetFileSystem(m_replaced); }

  // Puts bytes on the disk (no file at all when there are none) and injects the fault.
  void Start(const std::optional<std::vector<std::byte>>& bytes, const Fault& fault) {
    m_file_system.present = bytes.has_value();
    // Copied into the disk's own memory, which stays allocated from run to run.
    if (bytes) {
      Disk().bytes.assign(bytes->begin(), bytes->end());
    } else {
      Disk().bytes.clear();
    }
    Disk().events.clear();
    Disk().Inject(fault);
    m_fault = fault;
    m_failures_seen = 0;
  }

  // Whether the injected fault failed a call since the last question.
  bool StruckNow() {
    const int failures = Disk().injected_failures;
    const bool now = failures > m_failures_seen;
    m_failures_seen = failures;
    return now;
  }
  // Whether it failed any call since the start, and how many.
  bool Struck() const { return Disk().injected_failures > 0; }
  int Failures() const { return Disk().injected_failures; }
  // The fault of this run, described.
  std::string FaultName() const { return Describe(m_fault); }

  // A call during which the fault struck must have failed.
  void ExpectFailsIfStruck(bool succeeded, const std::string& call) {
    if (StruckNow()) {
      EXPECT_FALSE(succeeded) << FaultName() << ": " << call
                              << " reported success although its I/O failed";
    }
  }

  // What the file holds now: nothing when there is no compound file (yet). Read from the disk's
  // bytes lent to a disk of their own, so that looking is not counted and no fault strikes it.
  std::optional<Contents> Now() const {
    if (!m_file_system.present) return std::nullopt;
    auto lent = std::make_shared<MemoryDisk>();
    lent->bytes.swap(Disk().bytes);
    std::optional<Contents> contents = ReadContents(lent);
    Disk().bytes.swap(lent->bytes);
    return contents;
  }

  MemoryDisk& Disk() const { return *m_file_system.disk; }
  // Opens held by the engine: none once every object is released.
  long OpenFiles() const { return m_file_system.disk.use_count() - 1; }

 private:
  OneDiskFileSystem m_file_system;
  os::FileSystem* m_replaced;
  Fault m_fault;
  int m_failures_seen = 0;
};

}  // namespace morvanite::testing
