#include "platform/own/cfb/invariants.h"

#include <cstdio>

#include "platform/own/cfb/bitmap.h"
#include "platform/own/cfb/format.h"
#include "platform/own/cfb/names.h"
#include "platform/own/cfb/tree.h"

namespace morvanite::cfb {
namespace {

// Up to this many entries a tree is checked whole after each change; larger ones only along the
// changed path, so that building a storage of n elements stays O(n log^2 n) under the checks.
constexpr std::size_t kWholeTreeLimit = 256;

bool Broken(const char* rule) {
  std::fprintf(stderr, "engine invariant broken: %s\n", rule);
  return false;
}

// Black entries on the path down the left edge of the subtree at node: in a sound tree every
// path down holds as many.
std::size_t BlackHeight(const Directory& dir, std::uint32_t node) {
  std::size_t blacks = 0;
  for (std::size_t steps = 0; node != kNoStream && steps < dir.size(); ++steps) {
    if (dir.Get(node).colour == Colour::kBlack) ++blacks;
    node = dir.Get(node).left;
  }
  return blacks;
}

// Follows the chain from start over table (Fat or MiniFat), marking each sector in seen; below
// bound, ending in ENDOFCHAIN, no sector seen before. Every step marks a new sector, so the walk
// ends.
template <typename Table>
bool WalkMarked(const Table& table, std::size_t bound, Bitmap& seen, std::uint32_t start,
                std::size_t* length) {
  *length = 0;
  for (std::uint32_t s = start; s != kEndOfChain; s = table.Next(s)) {
    if (s >= bound) return Broken("a chain holds sectors of its table only and ends in ENDOFCHAIN");
    if (seen.TestAndSet(s)) return Broken("no sector is in two chains, or twice in one");
    ++*length;
  }
  return true;
}

// The chain the engine holds is the one the table links, to ENDOFCHAIN.
template <typename Table>
bool HeldAsLinked(const Table& table, const Chain& chain) {
  for (std::size_t i = 0; i < chain.size(); ++i) {
    const std::uint32_t next = i + 1 < chain.size() ? chain[i + 1] : kEndOfChain;
    if (table.Next(chain[i]) != next) {
      return Broken("a chain held in memory is the one the table links");
    }
  }
  return true;
}

std::uint64_t Units(std::uint64_t bytes, std::uint64_t unit) { return (bytes + unit - 1) / unit; }

}  // namespace

bool TreeHoldsAlong(const Directory& dir, std::uint32_t storage,
                    std::span<const std::uint32_t> path) {
  const std::uint32_t root = dir.Get(storage).child;
  if (root != kNoStream && dir.Get(root).colour != Colour::kBlack) {
    return Broken("the root of a storage's tree is black");
  }
  if (!path.empty() && path.back() != root) {
    return Broken("a storage's tree's parent links lead to its root");
  }
  // Bottom up, the black entries below each entry of the path: the side off the path is walked,
  // the side on it was counted a step before.
  std::size_t below = 0;
  for (std::size_t i = 0; i < path.size(); ++i) {
    const std::uint32_t at = path[i];
    const Entry& e = dir.Get(at);
    if (i == 0) {
      for (const std::uint32_t child : {e.left, e.right}) {
        if (child != kNoStream && e.colour == Colour::kRed &&
            dir.Get(child).colour == Colour::kRed) {
          return Broken("a red entry of a storage's tree has no red child");
        }
      }
      if ((e.left != kNoStream && CompareNames(dir.Get(e.left).name, e.name) >= 0) ||
          (e.right != kNoStream && CompareNames(e.name, dir.Get(e.right).name) >= 0)) {
        return Broken("an entry of a storage's tree sorts after its left child, before its right");
      }
      const std::size_t left = BlackHeight(dir, e.left);
      if (left != BlackHeight(dir, e.right)) {
        return Broken("every path down a storage's tree holds as many black entries");
      }
      below = left;
    } else {
      const std::uint32_t child = path[i - 1];
      const Entry& c = dir.Get(child);
      const bool left = e.left == child;
      if (!left && e.right != child) {
        return Broken("a storage's tree's parent links match its child links");
      }
      const int order = CompareNames(c.name, e.name);
      if (left ? order >= 0 : order <= 0) {
        return Broken("an entry of a storage's tree sorts after its left child, before its right");
      }
      if (e.colour == Colour::kRed && c.colour == Colour::kRed) {
        return Broken("a red entry of a storage's tree has no red child");
      }
      below += c.colour == Colour::kBlack ? 1 : 0;
      if (below != BlackHeight(dir, left ? e.right : e.left)) {
        return Broken("every path down a storage's tree holds as many black entries");
      }
    }
  }
  if (dir.size() <= kWholeTreeLimit && !IsValidTree(dir, storage)) {
    return Broken("a storage's tree is in name order and keeps the red-black rules");
  }
  return true;
}

bool ChainCoversSize(const Chain& chain, std::uint64_t size, std::size_t unit) {
  if (chain.size() < Units(size, unit))
    return Broken("a stream's chain is long enough for its size");
  return true;
}

bool TablesHold(const TablesView& t) {
  const Fat& fat = t.fat;
  const Directory& dir = t.dir;
  const std::size_t per = t.sector_size / 4;
  if (t.fat_sectors.size() * per < fat.size()) {
    return Broken("the FAT's sectors hold every entry of the FAT");
  }
  if (dir.Sectors().size() * dir.PerSector() < dir.size()) {
    return Broken("the directory's chain holds every directory entry");
  }
  if (t.mini_fat_chain.size() * per < t.mini_fat.UsedEnd()) {
    return Broken("the mini FAT's chain holds every mini FAT entry in use");
  }
  Bitmap seen(fat.size());
  const auto own = [&](std::span<const std::uint32_t> sectors, std::uint32_t mark) {
    for (const std::uint32_t s : sectors) {
      if (s >= fat.size() || (fat.Loaded(s / per) && fat.Next(s) != mark) || seen.TestAndSet(s)) {
        return Broken("each FAT or DIFAT sector is marked FATSECT or DIFSECT and is in no chain");
      }
    }
    return true;
  };
  if (!own(t.fat_sectors, kFatSect) || !own(t.difat_sectors, kDifSect)) return false;
  std::size_t length = 0;
  for (const Chain* chain : {&dir.Sectors(), &t.mini_fat_chain, &t.mini_stream}) {
    if (!WalkMarked(fat, fat.size(), seen, chain->Start(), &length) || !HeldAsLinked(fat, *chain)) {
      return false;
    }
  }
  const Entry& root = dir.Get(0);
  if (!ChainCoversSize(t.mini_stream, root.size, t.sector_size)) return false;
  const MiniFat& mini = t.mini_fat;
  // Mini sectors lie inside the mini stream.
  const std::size_t mini_bound =
      std::min<std::size_t>(mini.size(), t.mini_stream.size() * (t.sector_size / kMiniSectorSize));
  Bitmap mini_seen(mini.size());
  for (std::uint32_t id = 1; id < dir.size(); ++id) {
    const Entry& e = dir.Get(id);
    // An empty stream's start is never followed.
    if (e.type != EntryType::kStream || e.size == 0) continue;
    if (t.unchecked != nullptr && id < t.unchecked->size() && t.unchecked->Test(id)) continue;
    const bool in_mini = e.size < kMiniStreamCutoff;
    const bool walked = in_mini ? WalkMarked(mini, mini_bound, mini_seen, e.start, &length)
                                : WalkMarked(fat, fat.size(), seen, e.start, &length);
    if (!walked) return false;
    // In 64 bits: a stream of a version 4 file may pass 4 GiB where size_t has 32.
    if (std::uint64_t{length} * (in_mini ? kMiniSectorSize : t.sector_size) < e.size) {
      return Broken("a stream's chain is long enough for its size");
    }
  }
  return true;
}

}  // namespace morvanite::cfb
