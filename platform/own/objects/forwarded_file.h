// A file that passes every call to a file it shares: one open, with the sharing locks it holds,
// serves engines one after another (a converted file's making, then the session over it).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <utility>

#include "platform/own/os/file.h"

namespace morvanite::stg {

class CForwardedFile : public os::File {
 public:
  explicit CForwardedFile(std::shared_ptr<os::File> file) : m_file(std::move(file)) {}

  HRESULT ReadAt(std::uint64_t offset, std::span<std::byte> out, std::size_t* read) override {
    return m_file->ReadAt(offset, out, read);
  }
  HRESULT WriteAt(std::uint64_t offset, std::span<const std::byte> data) override {
    return m_file->WriteAt(offset, data);
  }
  HRESULT Sync() override { return m_file->Sync(); }
  HRESULT Size(std::uint64_t* size) override { return m_file->Size(size); }
  HRESULT Truncate(std::uint64_t size) override { return m_file->Truncate(size); }
  HRESULT Publish() override { return m_file->Publish(); }
  HRESULT TakeIdentityOf(File& original) override { return m_file->TakeIdentityOf(original); }
  HRESULT Stamp(os::FileStamp* stamp) override { return m_file->Stamp(stamp); }
  HRESULT LockCommits(os::CommitLockKind kind) override { return m_file->LockCommits(kind); }
  void UnlockCommits() override { m_file->UnlockCommits(); }
  HRESULT TryLockWriteAccess(os::CommitLockKind kind) override {
    return m_file->TryLockWriteAccess(kind);
  }
  void UnlockWriteAccess() override { m_file->UnlockWriteAccess(); }

 private:
  std::shared_ptr<os::File> m_file;
};

}  // namespace morvanite::stg
