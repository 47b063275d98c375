// A file of the host, open through a descriptor it owns.
#pragma once

#include "platform/own/os/file.h"

namespace morvanite::os {

class HostFile final : public File {
 public:
  // Takes ownership of fd, open for reading, and for writing when writable.
  HostFile(int fd, bool writable) : m_fd(fd), m_writable(writable) {}
  ~HostFile() override;

  HRESULT ReadAt(std::uint64_t offset, std::span<std::byte> out, std::size_t* read) override;
  HRESULT WriteAt(std::uint64_t offset, std::span<const std::byte> data) override;
  HRESULT Sync() override;
  HRESULT Size(std::uint64_t* size) override;
  HRESULT Truncate(std::uint64_t size) override;

 private:
  int m_fd;
  bool m_writable;
};

}  // namespace morvanite::os
