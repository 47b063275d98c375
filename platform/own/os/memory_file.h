// A file held in memory: the scratch copy a transacted storage works on. It never touches the
// disk, Sync has nothing to wait for, and it is gone with its object.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "platform/own/os/file.h"

namespace morvanite::os {

class MemoryFile final : public File {
 public:
  HRESULT ReadAt(std::uint64_t offset, std::span<std::byte> out, std::size_t* read) override;
  // E_OUTOFMEMORY where the bytes cannot grow (STG_E_MEDIUMFULL past what an address holds).
  HRESULT WriteAt(std::uint64_t offset, std::span<const std::byte> data) override;
  HRESULT Sync() override { return S_OK; }
  HRESULT Size(std::uint64_t* size) override;
  HRESULT Truncate(std::uint64_t size) override;

 private:
  std::vector<std::byte> m_bytes;
};

// A new empty memory file.
std::unique_ptr<File> NewMemoryFile();

}  // namespace morvanite::os
