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

// The tree of storage's children after an insert or erase near node (kNoStream: no node left
// to look near): the root is black, and on the path from the root down to node every entry sorts
// between its children, a red entry has no red child, and both children's subtrees hold as many
// black entries on a path down. A small directory's trees are checked whole (IsValidTree).
bool TreeHoldsAround(const Directory& dir, std::uint32_t storage, std::uint32_t node);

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
};

// Every chain the tables hold (directory, mini FAT, mini stream, each stream's, over the FAT or
// the mini FAT) ends in ENDOFCHAIN, shares no sector with another chain or with the FAT's and
// DIFAT's own sectors (which the FAT marks FATSECT and DIFSECT), and is long enough for its
// stream's size; the chains the engine holds in memory are the ones the FAT links. One walk of
// each table, with visited marks.
bool TablesHold(const TablesView& tables);

}  // namespace morvanite::cfb
