#include "platform/own/os/memory_file.h"

#include <algorithm>
#include <exception>
#include <limits>

namespace morvanite::os {

HRESULT MemoryFile::ReadAt(std::uint64_t offset, std::span<std::byte> out, std::size_t* read) {
  *read = 0;
  if (offset >= m_bytes.size()) return S_OK;
  const std::size_t from = static_cast<std::size_t>(offset);
  const std::size_t count = std::min(out.size(), m_bytes.size() - from);
  std::copy_n(m_bytes.begin() + static_cast<std::ptrdiff_t>(from), count, out.begin());
  *read = count;
  return S_OK;
}

HRESULT MemoryFile::WriteAt(std::uint64_t offset, std::span<const std::byte> data) {
  if (data.empty()) return S_OK;
  constexpr std::uint64_t kLimit = std::numeric_limits<std::size_t>::max();
  if (offset > kLimit || data.size() > kLimit - offset) return STG_E_MEDIUMFULL;
  const std::size_t end = static_cast<std::size_t>(offset) + data.size();
  try {
    if (end > m_bytes.size()) m_bytes.resize(end);
  } catch (const std::exception&) {  // bad_alloc or length_error: no room for the bytes
    return E_OUTOFMEMORY;
  }
  std::copy(data.begin(), data.end(), m_bytes.begin() + static_cast<std::ptrdiff_t>(offset));
  return S_OK;
}

HRESULT MemoryFile::Size(std::uint64_t* size) {
  *size = m_bytes.size();
  return S_OK;
}

HRESULT MemoryFile::Truncate(std::uint64_t size) {
  if (size > std::numeric_limits<std::size_t>::max()) return STG_E_MEDIUMFULL;
  try {
    m_bytes.resize(static_cast<std::size_t>(size));
  } catch (const std::exception&) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

std::unique_ptr<File> NewMemoryFile() { return std::make_unique<MemoryFile>(); }

}  // namespace morvanite::os
