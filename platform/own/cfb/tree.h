// Each storage's children form one red-black tree of directory entries in name order; the
// storage's child field is its root. These functions keep that tree valid and balanced.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/own/cfb/directory.h"

namespace morvanite::cfb {

// The child of storage named name, or kNoStream.
std::uint32_t FindChild(const Directory& dir, std::uint32_t storage, std::u16string_view name);

// The child of storage whose name follows after in name order (the first child without after),
// or kNoStream: one walk down from the tree's root, so a step costs the tree's depth.
std::uint32_t NextChild(const Directory& dir, std::uint32_t storage,
                        std::optional<std::u16string_view> after);

// Links node (not yet in any tree, its name not among the storage's children) into the tree.
// Insert and erase take a valid tree to a valid one; each asserts so along the path it changed
// (TreeHoldsAlong).
void InsertChild(Directory& dir, std::uint32_t storage, std::uint32_t node);

// Unlinks node from its storage's tree; the entry itself stays.
void EraseChild(Directory& dir, std::uint32_t storage, std::uint32_t node);

// The storage's children in name order.
std::vector<std::uint32_t> ListChildren(const Directory& dir, std::uint32_t storage);

// Whether the tree is ordered by name and keeps the red-black rules. Files from other writers
// often break the colours or the balance; such a tree is rebuilt before it is changed.
bool IsValidTree(const Directory& dir, std::uint32_t storage);

// Relinks the storage's children into a balanced, correctly coloured tree in name order.
void RebuildTree(Directory& dir, std::uint32_t storage);

// The entries from node up to its tree's root, by the parent links (none for kNoStream).
std::vector<std::uint32_t> PathUp(Directory& dir, std::uint32_t node);

// The number of nodes on the longest path from the root of the storage's tree down.
std::size_t TreeDepth(const Directory& dir, std::uint32_t storage);

}  // namespace morvanite::cfb
