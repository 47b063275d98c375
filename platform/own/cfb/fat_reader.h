// The FAT as the whole load reads it (the consistency check's): a FAT sector at a time, as walks
// first need its entries, and whole only once every walk has passed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <utility>
#include <vector>

#include "platform/own/api/types.h"
#include "platform/own/cfb/bitmap.h"
#include "platform/own/cfb/chain.h"

namespace morvanite::cfb {

// The FAT as walks read it: each FAT sector is read when a walk first needs one of its entries
// (with the FAT sectors that follow it in the file, up to 64 KiB a read), so a file that claims a
// huge FAT but is damaged early is refused after reading what shows the damage.
class FatReader final : public WalkTable {
 public:
  // Reads the FAT sectors listed into the entries, one per four bytes.
  using Reader = std::function<HRESULT(std::span<const std::uint32_t>, std::span<std::uint32_t>)>;

  // sectors: where each FAT sector lives; reserved: those and the DIFAT's, sorted; bound: one
  // past the last sector a chain may hold. The spans must outlive the reader.
  FatReader(Reader read, std::span<const std::uint32_t> sectors,
            std::span<const std::uint32_t> reserved, std::span<const std::uint32_t> difat,
            std::size_t per, std::size_t bound)
      : m_read(std::move(read)),
        m_sectors(sectors),
        m_reserved(reserved),
        m_difat(difat),
        m_per(per),
        m_bound(bound),
        m_slot(sectors.size(), kUnread) {}

  std::size_t Bound() const override { return m_bound; }
  HRESULT BlockOf(std::uint32_t sector, Block* block) override;
  std::uint32_t Reserved(std::uint32_t first, std::size_t count) const override;
  const char* Holder(std::uint32_t sector) const override;

  // The whole table, the FAT sectors no walk needed read now, and the sectors the walks reached
  // together with the FAT's and the DIFAT's own. Every FAT sector is read by then, so the table
  // is as large as what was read.
  HRESULT Finish(std::vector<std::uint32_t>* table, Bitmap* used);

 private:
  static constexpr std::uint32_t kUnread = 0xFFFFFFFF;
  static constexpr std::size_t kReadAhead = std::size_t{64} * 1024;

  HRESULT ReadAhead(std::size_t k);

  Reader m_read;
  std::span<const std::uint32_t> m_sectors;
  std::span<const std::uint32_t> m_reserved;
  std::span<const std::uint32_t> m_difat;
  std::size_t m_per;
  std::size_t m_bound;
  std::vector<std::uint32_t> m_slot;     // per FAT sector: its place in m_entries, or kUnread
  std::vector<std::uint32_t> m_entries;  // the FAT sectors read so far, in the order read
  Bitmap m_marks;                        // the visited marks of m_entries
};

}  // namespace morvanite::cfb
