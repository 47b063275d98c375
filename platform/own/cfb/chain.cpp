#include "platform/own/cfb/chain.h"

#include <algorithm>

namespace morvanite::cfb {
namespace {

// One bound for all three limits: a chain of a large stream is millions of steps.
template <typename Visit>
HRESULT Walk(std::span<const std::uint32_t> table, std::uint32_t start, std::size_t limit,
             Bitmap* visited, Visit&& visit) {
  const std::size_t bound = std::min({limit, table.size(), visited->size()});
  for (std::uint32_t sector = start; sector != kEndOfChain; sector = table[sector]) {
    if (sector >= bound || visited->TestAndSet(sector)) return STG_E_DOCFILECORRUPT;
    visit(sector);
  }
  return S_OK;
}

}  // namespace

HRESULT WalkChain(std::span<const std::uint32_t> table, std::uint32_t start, std::size_t limit,
                  Bitmap* visited, std::vector<std::uint32_t>* chain, std::size_t expected) {
  chain->clear();
  chain->reserve(std::min({expected, limit, table.size()}));
  return Walk(table, start, limit, visited, [&](std::uint32_t s) { chain->push_back(s); });
}

HRESULT WalkChain(std::span<const std::uint32_t> table, std::uint32_t start, std::size_t limit,
                  Bitmap* visited, std::size_t* length) {
  *length = 0;
  return Walk(table, start, limit, visited, [&](std::uint32_t) { ++*length; });
}

}  // namespace morvanite::cfb
