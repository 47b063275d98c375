// A file in memory that keeps only the pages holding a byte other than zero, as a sparse file keeps
// only the blocks written: gigabytes of zeros cost no memory, so a test of a file past 4 GiB runs
// in memory and in seconds.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <unordered_map>
#include <vector>

#include "platform/own/os/file.h"

namespace morvanite::testing {

struct SparseDisk {
  static constexpr std::size_t kPage = std::size_t{64} * 1024;
  std::unordered_map<std::uint64_t, std::vector<std::byte>> pages;  // by page number; absent: zeros
  std::uint64_t size = 0;
};

class SparseMemoryFile final : public os::File {
 public:
  explicit SparseMemoryFile(std::shared_ptr<SparseDisk> disk, bool writable = true)
      : m_disk(std::move(disk)), m_writable(writable) {}

  HRESULT ReadAt(std::uint64_t offset, std::span<std::byte> out, std::size_t* read) override {
    *read = 0;
    if (offset >= m_disk->size) return S_OK;
    const auto n =
        static_cast<std::size_t>(std::min<std::uint64_t>(out.size(), m_disk->size - offset));
    ForEachPiece(offset, n,
                 [&](std::uint64_t page, std::size_t within, std::size_t done, std::size_t length) {
                   const auto found = m_disk->pages.find(page);
                   if (found == m_disk->pages.end()) {
                     std::memset(out.data() + done, 0, length);
                   } else {
                     std::memcpy(out.data() + done, found->second.data() + within, length);
                   }
                 });
    *read = n;
    return S_OK;
  }
  HRESULT WriteAt(std::uint64_t offset, std::span<const std::byte> data) override {
    if (!m_writable) return STG_E_ACCESSDENIED;
    ForEachPiece(offset, data.size(),
                 [&](std::uint64_t page, std::size_t within, std::size_t done, std::size_t length) {
                   const auto found = m_disk->pages.find(page);
                   if (found == m_disk->pages.end() &&
                       std::memcmp(data.data() + done, kZeros.data(), length) == 0) {
                     return;  // zeros onto zeros
                   }
                   auto& bytes = m_disk->pages[page];
                   bytes.resize(SparseDisk::kPage);
                   std::memcpy(bytes.data() + within, data.data() + done, length);
                 });
    m_disk->size = std::max<std::uint64_t>(m_disk->size, offset + data.size());
    return S_OK;
  }
  HRESULT Sync() override { return S_OK; }
  HRESULT Size(std::uint64_t* size) override {
    *size = m_disk->size;
    return S_OK;
  }
  HRESULT Truncate(std::uint64_t size) override {
    if (!m_writable) return STG_E_ACCESSDENIED;
    // What lies past the new end reads as zeros if the file grows again.
    std::erase_if(m_disk->pages,
                  [&](const auto& page) { return page.first * SparseDisk::kPage >= size; });
    if (const auto last = m_disk->pages.find(size / SparseDisk::kPage);
        last != m_disk->pages.end()) {
      const auto within = static_cast<std::size_t>(size % SparseDisk::kPage);
      std::fill(last->second.begin() + static_cast<std::ptrdiff_t>(within), last->second.end(),
                std::byte{0});
    }
    m_disk->size = size;
    return S_OK;
  }

 private:
  static constexpr std::array<std::byte, SparseDisk::kPage> kZeros{};

  // Calls piece(page, offset within it, bytes done before, length) for each page that
  // [offset, offset + size) touches.
  template <typename Piece>
  static void ForEachPiece(std::uint64_t offset, std::size_t size, Piece&& piece) {
    for (std::size_t done = 0; done < size;) {
      const std::uint64_t at = offset + done;
      const auto within = static_cast<std::size_t>(at % SparseDisk::kPage);
      const std::size_t length = std::min(SparseDisk::kPage - within, size - done);
      piece(at / SparseDisk::kPage, within, done, length);
      done += length;
    }
  }

  std::shared_ptr<SparseDisk> m_disk;
  bool m_writable;
};

}  // namespace morvanite::testing
