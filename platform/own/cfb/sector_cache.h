// Sectors of a chain held in memory while they are being filled: small streams written one
// after another share the mini stream's sectors, and each would otherwise read a sector and
// write it back. The held sectors are written together once the cache is full, and before the
// commit's header like every other new sector, so a crash before the commit still leaves the
// last committed state.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "platform/own/api/errors.h"
#include "platform/own/api/types.h"
#include "platform/own/cfb/header.h"

namespace morvanite::cfb {

class SectorCache {
 public:
  // At most this many bytes are held, whatever the sector size.
  static constexpr std::size_t kBytes = std::size_t{64} * 1024;

  // header says how large a sector is; it outlives this object.
  explicit SectorCache(const Header& header) : m_header(&header) {}

  bool empty() const { return m_indices.empty(); }
  bool Full() const { return m_indices.size() * SectorSize() >= kBytes; }
  // The bytes held of the chain's sector index, or an empty span.
  std::span<std::byte> Find(std::size_t index);
  // Holds sector index, which is not held yet, as zeros; the cache is not full. A span handed
  // out is good until the next Hold, Drop, DropFrom or Clear.
  std::span<std::byte> Hold(std::size_t index);
  // Forgets sector index, which is held.
  void Drop(std::size_t index);
  // Forgets the sectors at or past end: the chain no longer reaches them.
  void DropFrom(std::size_t end);
  void Clear();

  // Calls write(first index, bytes) for each run of adjacent held sectors, in index order,
  // until one fails; returns that failure or S_OK.
  template <typename Write>
  HRESULT ForEachRun(Write write) const {
    const std::size_t ss = SectorSize();
    for (std::size_t i = 0; i < m_indices.size();) {
      std::size_t n = 1;
      while (i + n < m_indices.size() && m_indices[i + n] == m_indices[i] + n) ++n;
      const HRESULT hr =
          write(m_indices[i], std::span<const std::byte>(m_bytes).subspan(i * ss, n * ss));
      if (FAILED(hr)) return hr;
      i += n;
    }
    return S_OK;
  }

 private:
  std::size_t SectorSize() const { return m_header->SectorSize(); }

  const Header* m_header;
  std::vector<std::size_t> m_indices;  // ascending
  std::vector<std::byte> m_bytes;      // the sector of m_indices[i] at i * SectorSize()
};

// Sectors of a chain read ahead: a reader of many small streams in the order they were written
// reads the mini stream a block at a time rather than a call per stream. The block grows while
// the reads go on where it ends and starts again from one sector where they jump, so reads
// here and there do not read more than they use.
class ReadAhead {
 public:
  explicit ReadAhead(const Header& header) : m_header(&header) {}

  // The bytes of the chain's sector index, when the block holds them, or an empty span.
  std::span<const std::byte> Find(std::size_t index) const;
  // Where to read the block that starts at sector index, of at most limit sectors (at least
  // one); what it held before is forgotten.
  std::span<std::byte> Start(std::size_t index, std::size_t limit);
  // Sector index changes: the block forgets it, and everything else with it.
  void Changed(std::size_t index);

 private:
  std::size_t SectorSize() const { return m_header->SectorSize(); }

  const Header* m_header;
  std::size_t m_first = 0;
  std::size_t m_count = 0;
  std::size_t m_next = 1;  // the sectors of the next block, when it follows this one
  std::vector<std::byte> m_bytes;
};

}  // namespace morvanite::cfb
