#include "platform/own/cfb/chain.h"

namespace morvanite::cfb {

HRESULT WalkChain(std::span<const std::uint32_t> table, std::uint32_t start, std::size_t limit,
                  Bitmap* visited, std::vector<std::uint32_t>* chain) {
  chain->clear();
  std::uint32_t sector = start;
  while (sector != kEndOfChain) {
    if (sector >= limit || sector >= table.size() || sector >= visited->size()) {
      return STG_E_DOCFILECORRUPT;
    }
    if (visited->TestAndSet(sector)) return STG_E_DOCFILECORRUPT;
    chain->push_back(sector);
    sector = table[sector];
  }
  return S_OK;
}

}  // namespace morvanite::cfb
