#include "platform/own/os/memory_file.h"

#include <algorithm>
#include <exception>
#include <limits>
#include <new>
#include <string>
#include <utility>

#include "platform/own/os/temporary_path.h"

namespace morvanite::os {

namespace {

class ScratchFile final : public File {
 public:
  explicit ScratchFile(std::uint64_t memory_limit) : m_limit(memory_limit) {}

  HRESULT ReadAt(std::uint64_t offset, std::span<std::byte> out, std::size_t* read) override {
    return Current().ReadAt(offset, out, read);
  }
  HRESULT WriteAt(std::uint64_t offset, std::span<const std::byte> data) override {
    if (const HRESULT hr = MakeRoomFor(offset + data.size()); FAILED(hr)) return hr;
    return Current().WriteAt(offset, data);
  }
  HRESULT Sync() override { return S_OK; }
  HRESULT Size(std::uint64_t* size) override { return Current().Size(size); }
  HRESULT Truncate(std::uint64_t size) override {
    if (const HRESULT hr = MakeRoomFor(size); FAILED(hr)) return hr;
    return Current().Truncate(size);
  }

  // Moves the bytes to a new temporary file, which holds them from then on.
  HRESULT MoveToDisk() {
    std::unique_ptr<File> file;
    std::string path;
    if (const HRESULT hr = CreateTemporaryFile(HostFileSystem(), {.write = true}, &file, &path);
        FAILED(hr)) {
      return hr;
    }
    if (const HRESULT hr = file->WriteAt(0, m_memory.Bytes()); FAILED(hr)) return hr;
    m_file = std::move(file);
    m_memory.Truncate(0);  // shrinking never fails
    return S_OK;
  }

 private:
  File& Current() { return m_file != nullptr ? *m_file : m_memory; }

  // The scratch moves to the disk before it grows past the memory limit. end may have wrapped
  // around: the memory file refuses such a write itself.
  HRESULT MakeRoomFor(std::uint64_t end) {
    return m_file == nullptr && end > m_limit ? MoveToDisk() : S_OK;
  }

  std::uint64_t m_limit;
  MemoryFile m_memory;
  std::unique_ptr<File> m_file;  // the temporary file, once the scratch is there
};

}  // namespace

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
  if (size == 0) m_bytes.shrink_to_fit();
  return S_OK;
}

HRESULT NewScratchFile(std::uint64_t memory_limit, std::unique_ptr<File>* file) {
  auto* made = new (std::nothrow) ScratchFile(memory_limit);
  if (made == nullptr) return E_OUTOFMEMORY;
  std::unique_ptr<File> scratch(made);
  if (memory_limit == 0) {
    if (const HRESULT hr = made->MoveToDisk(); FAILED(hr)) return hr;
  }
  *file = std::move(scratch);
  return S_OK;
}

}  // namespace morvanite::os
