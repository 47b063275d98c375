// A file over another that counts the bytes read from it: what an open or a call costs in reads.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "platform/own/os/file.h"

namespace morvanite::testing {

class CountingFile final : public os::File {
 public:
  CountingFile(std::unique_ptr<os::File> file, std::uint64_t* read)
      : m_file(std::move(file)), m_read(read) {}
  HRESULT ReadAt(std::uint64_t offset, std::span<std::byte> out, std::size_t* read) override {
    const HRESULT hr = m_file->ReadAt(offset, out, read);
    *m_read += *read;
    return hr;
  }
  HRESULT WriteAt(std::uint64_t offset, std::span<const std::byte> data) override {
    return m_file->WriteAt(offset, data);
  }
  HRESULT Sync() override { return m_file->Sync(); }
  HRESULT Size(std::uint64_t* size) override { return m_file->Size(size); }
  HRESULT Truncate(std::uint64_t size) override { return m_file->Truncate(size); }

 private:
  std::unique_ptr<os::File> m_file;
  std::uint64_t* m_read;
};

}  // namespace morvanite::testing
