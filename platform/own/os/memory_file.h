// The scratch a transacted storage works on: a file of this process alone, held in memory while it
// is small and moved to a temporary file of the host once it grows past a limit, so that it costs
// memory only up to that limit. Nobody reads a scratch after a crash (it is gone with the
// process), so Sync has nothing to wait for, and it is never published.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "platform/own/api/types.h"
#include "platform/own/os/file.h"

namespace morvanite::os {

// A file held in memory: a scratch's bytes until it moves to the disk.
class MemoryFile final : public File {
 public:
  HRESULT ReadAt(std::uint64_t offset, std::span<std::byte> out, std::size_t* read) override;
  // E_OUTOFMEMORY where the bytes cannot grow (STG_E_MEDIUMFULL past what an address holds).
  HRESULT WriteAt(std::uint64_t offset, std::span<const std::byte> data) override;
  HRESULT Sync() override { return S_OK; }
  HRESULT Size(std::uint64_t* size) override;
  HRESULT Truncate(std::uint64_t size) override;

  std::span<const std::byte> Bytes() const { return m_bytes; }

 private:
  std::vector<std::byte> m_bytes;
};

// A new empty scratch that holds up to memory_limit bytes in memory; a write or truncation past it
// moves the scratch to a new temporary file (os::CreateTemporaryFile on the host's file system:
// owner-only, of a name nobody else picks, and gone when the scratch is destroyed, or with the
// process). A memory_limit of 0 makes the temporary file at once. Results: S_OK, and the
// temporary file's failures (STG_E_MEDIUMFULL, STG_E_ACCESSDENIED, STG_E_PATHNOTFOUND), which a
// write that moves the scratch returns too.
HRESULT NewScratchFile(std::uint64_t memory_limit, std::unique_ptr<File>* file);

}  // namespace morvanite::os
