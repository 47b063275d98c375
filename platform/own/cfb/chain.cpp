#include "platform/own/cfb/chain.h"

#include <algorithm>

namespace morvanite::cfb {
namespace {

// Whether the first length sectors of the chain from start hold sector: tells a loop from a
// shared sector once a walk found one seen before. Only on that failure, so the chain is walked
// twice at most; its blocks are all read by then.
bool Holds(WalkTable& table, std::uint32_t start, std::size_t length, std::uint32_t sector) {
  std::uint32_t s = start;
  for (std::size_t i = 0; i < length; ++i) {
    if (s == sector) return true;
    WalkTable::Block block;
    if (FAILED(table.BlockOf(s, &block))) return false;
    s = block.entries[s - block.first];
  }
  return false;
}

// One bound for all three limits: a chain of a large stream is millions of steps. A run of
// adjacent sectors is scanned by index, not by following each entry to the next; visit gets
// each run.
template <typename Visit>
HRESULT Walk(WalkTable& table, std::uint32_t start, std::size_t free_end, std::size_t need,
             WalkFault* fault, WalkEnd* end, Visit&& visit) {
  const std::size_t bound = table.Bound();
  std::size_t length = 0;
  std::uint32_t from = kNoStream;
  const auto fail = [&](WalkFault::Kind kind, std::uint32_t at, std::uint32_t to) {
    *fault = WalkFault{kind, at, to};
    return STG_E_DOCFILECORRUPT;
  };
  std::uint32_t sector = start;
  for (; sector != kEndOfChain && length < need;) {
    if (sector == kFreeSect && length == free_end) break;
    if (sector > kMaxRegSect) return fail(WalkFault::Kind::kNotASector, from, sector);
    if (sector >= bound) return fail(WalkFault::Kind::kPastBound, from, sector);
    WalkTable::Block block;
    if (HRESULT hr = table.BlockOf(sector, &block); FAILED(hr)) return hr;
    const std::size_t stop = std::min(block.entries.size(), bound - block.first);
    const std::size_t first = sector - block.first;
    // A run stops at the sectors needed: the link out of the last one is not followed.
    const std::size_t left = need - length;
    std::size_t last = first;
    while (last + 1 < stop && last - first + 1 < left &&
           block.entries[last] == block.first + last + 1) {
      ++last;
    }
    const std::size_t count = last + block.first - sector + 1;
    // The sector before the first bad one of the run is the one that led there.
    const auto before = [&](std::size_t bad) {
      return bad == sector ? from : static_cast<std::uint32_t>(bad - 1);
    };
    if (const std::uint32_t r = table.Reserved(sector, count); r != kNoStream) {
      return fail(WalkFault::Kind::kReserved, before(r), r);
    }
    const std::size_t at = block.at + (sector - block.first);
    if (const std::size_t seen = block.marks->FirstSetIn(at, count); seen != SIZE_MAX) {
      const auto s = static_cast<std::uint32_t>(sector + (seen - at));
      const bool loop = Holds(table, start, length, s);
      return fail(loop ? WalkFault::Kind::kLoop : WalkFault::Kind::kShared, before(s), s);
    }
    block.marks->SetRange(at, count);
    visit(sector, count);
    length += count;
    from = static_cast<std::uint32_t>(block.first + last);
    sector = block.entries[last];
  }
  if (end != nullptr) *end = WalkEnd{from, length == 0 ? kEndOfChain : sector};
  return S_OK;
}

}  // namespace

HRESULT WalkChain(WalkTable& table, std::uint32_t start, std::vector<std::uint32_t>* chain,
                  WalkFault* fault, std::size_t free_end, std::size_t need, WalkEnd* end) {
  chain->clear();
  return Walk(table, start, free_end, need, fault, end,
              [&](std::uint32_t first, std::size_t count) {
                for (std::size_t i = 0; i < count; ++i)
                  chain->push_back(first + static_cast<std::uint32_t>(i));
              });
}

HRESULT WalkChain(WalkTable& table, std::uint32_t start, std::size_t* length, WalkFault* fault,
                  std::size_t need, WalkEnd* end) {
  *length = 0;
  return Walk(table, start, SIZE_MAX, need, fault, end,
              [&](std::uint32_t, std::size_t count) { *length += count; });
}

}  // namespace morvanite::cfb
