// A file of the host, open through a descriptor it owns.
#pragma once

#include <cstdint>

#include "platform/own/os/descriptor.h"
#include "platform/own/os/file.h"
#include "platform/own/os/file_location.h"

namespace morvanite::os {

class HostFile : public File {
 public:
  // Takes ownership of fd, open for reading, and for writing when writable.
  HostFile(int fd, bool writable) : m_fd(fd), m_writable(writable) {}
  ~HostFile() override;

  HRESULT ReadAt(std::uint64_t offset, std::span<std::byte> out, std::size_t* read) override;
  HRESULT WriteAt(std::uint64_t offset, std::span<const std::byte> data) override;
  HRESULT Sync() override;
  HRESULT Size(std::uint64_t* size) override;
  HRESULT Truncate(std::uint64_t size) override;
  HRESULT Stamp(FileStamp* stamp) override;
  HRESULT LockCommits(CommitLockKind kind) override;
  void UnlockCommits() override;
  HRESULT TryLockWriteAccess(CommitLockKind kind) override;
  void UnlockWriteAccess() override;

  int Fd() const { return m_fd; }

 private:
  // Counts a change of the file's content for the stamps of this process's opens of it.
  void CountWrite();

  int m_fd;
  bool m_writable;
  // Which file m_fd is, once CountWrite has asked.
  bool m_identified = false;
  std::uint64_t m_device = 0;
  std::uint64_t m_inode = 0;
  // The holds of the commit lock that have not ended, and the kind the outermost took.
  int m_commit_holds = 0;
  CommitLockKind m_commit_kind = CommitLockKind::kShared;
};

// Opens the regular file at location with the options' sharing locks, for a HostFile to own.
// Results: those of FileSystem::Open.
HRESULT OpenLocatedFile(const FileLocation& location, const FileOpenOptions& options,
                        Descriptor* file);

}  // namespace morvanite::os
