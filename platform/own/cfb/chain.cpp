#include "platform/own/cfb/chain.h"

#include <algorithm>

namespace morvanite::cfb {
namespace {

// One bound for all three limits: a chain of a large stream is millions of steps. A run of
// adjacent sectors is scanned by index, not by following each entry to the next; visit gets
// each run.
template <typename Visit>
HRESULT Walk(std::span<const std::uint32_t> table, std::uint32_t start, std::size_t limit,
             Bitmap* visited, Visit&& visit) {
  const std::size_t bound = std::min({limit, table.size(), visited->size()});
  for (std::uint32_t sector = start; sector != kEndOfChain;) {
    if (sector >= bound) return STG_E_DOCFILECORRUPT;
    std::uint32_t last = sector;
    while (last + std::size_t{1} < bound && table[last] == last + 1) ++last;
    const std::size_t count = last - sector + std::size_t{1};
    if (visited->TestAndSetRange(sector, count)) return STG_E_DOCFILECORRUPT;
    visit(sector, count);
    sector = table[last];
  }
  return S_OK;
}

}  // namespace

HRESULT WalkChain(std::span<const std::uint32_t> table, std::uint32_t start, std::size_t limit,
                  Bitmap* visited, std::vector<std::uint32_t>* chain, std::size_t expected) {
  chain->clear();
  chain->reserve(std::min({expected, limit, table.size()}));
  return Walk(table, start, limit, visited, [&](std::uint32_t first, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) chain->push_back(first + static_cast<std::uint32_t>(i));
  });
}

HRESULT WalkChain(std::span<const std::uint32_t> table, std::uint32_t start, std::size_t limit,
                  Bitmap* visited, std::size_t* length) {
  *length = 0;
  return Walk(table, start, limit, visited,
              [&](std::uint32_t, std::size_t count) { *length += count; });
}

}  // namespace morvanite::cfb
