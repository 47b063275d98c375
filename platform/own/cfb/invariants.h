// The engine's invariants as predicates, for assert() at the transitions that could break them
// (on in debug builds and in every build with tests; see the top CMakeLists.txt). Each returns
// whether its rules hold and, when one does not, names it on stderr, so the failed assertion
// shows both the line that broke the state and the rule broken. Each costs at most about as much
// as the transition it follows: the walks of whole tables run once per commit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/own/cfb/chain.h"
#include "platform/own/cfb/directory.h"
#include "platform/own/cfb/fat.h"
#include "platform/own/cfb/mini_fat.h"

namespace morvanite::cfb {

// The tree of storage's children after an insert or erase, along path: the entries from the one
// the change reached up from to the tree's root, as the parent links give them (PathUp). The root
// is black; on the path each entry hangs from the next as that one's child links say, sorts on
// its side of it, is not red under a red one, and has as many black entries below it on either
// side. Small directories' trees are checked whole as well (IsValidTree).
bool TreeHoldsAlong(const Directory& dir, std::uint32_t storage,
                    std::span<const std::uint32_t> path);

// A stream's chain is long enough for its size: unit is the sector or mini sector size.
bool ChainCoversSize(const Chain& chain, std::uint64_t size, std::size_t unit);

// What a commit is about to make durable.
struct TablesView {
  const Fat& fat;
  const MiniFat& mini_fat;
  const Directory& dir;
  std::span<const std::uint32_t> fat_sectors;
  std::span<const std::uint32_t> difat_sectors;
  const Chain& mini_fat_chain;
  const Chain& mini_stream;
  std::size_t sector_size;
  const Bitmap* unchecked;  // streams whose chains this session has not walked (or null)
};

// Every chain the tables hold (directory, mini FAT, mini stream, each stream's, over the FAT or
// the mini FAT) ends in ENDOFCHAIN, shares no sector with another chain or with the FAT's and
// DIFAT's own sectors (which the FAT marks FATSECT and DIFSECT), and is long enough for its
// stream's size; the chains the engine holds in memory are the ones the FAT links. One walk of
// each table, with visited marks. Of a paged FAT only what this session knows: the streams not
// checked yet are not walked, and marks in pages not read are not looked at.
bool TablesHold(const TablesView& tables);

}  // namespace morvanite::cfb
