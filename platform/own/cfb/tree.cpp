#include "platform/own/cfb/tree.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <utility>

#include "platform/own/cfb/invariants.h"

namespace morvanite::cfb {
namespace {

constexpr std::uint32_t kNil = kNoStream;

// Where a name is in a storage's tree, or else the link it would hang from.
struct Place {
  std::uint32_t found = kNil;
  std::uint32_t parent = kNil;  // kNil: the tree is empty
  bool left = false;
};

// The entry after node in its tree's order, or kNil: down the right subtree's left edge, or up
// to the first entry node lies left of.
std::uint32_t Successor(const Directory& dir, std::uint32_t node) {
  std::uint32_t next = dir.Get(node).right;
  if (next != kNil) {
    for (std::size_t steps = 0; dir.Get(next).left != kNil && steps < dir.size(); ++steps) {
      next = dir.Get(next).left;
    }
    return next;
  }
  std::uint32_t parent = dir.Parent(node);
  for (std::size_t steps = 0; parent != kNil && dir.Get(parent).right == node && steps < dir.size();
       ++steps) {
    node = parent;
    parent = dir.Parent(node);
  }
  return parent;
}

// Where name is or goes, when that is at the directory's finger or between it and the entry
// after it: lookups and inserts in name order, as many elements are made and read, then take a
// step or two among entries just used instead of a walk down from the root.
std::optional<Place> NearFinger(const Directory& dir, std::uint32_t storage,
                                std::u16string_view name) {
  const std::uint32_t finger = dir.Finger();
  if (finger >= dir.size() || dir.Owner(finger) != storage ||
      dir.Get(finger).type == EntryType::kUnused) {
    return std::nullopt;
  }
  const int at = CompareNames(name, dir.Get(finger).name);
  if (at <= 0) return at == 0 ? std::optional(Place{finger}) : std::nullopt;
  const std::uint32_t next = Successor(dir, finger);
  if (next != kNil) {
    const int order = CompareNames(name, dir.Get(next).name);
    if (order >= 0) return order == 0 ? std::optional(Place{next}) : std::nullopt;
  }
  // Between the two: the finger's right link is free, or else the next one's left link is.
  if (dir.Get(finger).right == kNil) return Place{kNil, finger, false};
  return Place{kNil, next, true};
}

Place Locate(const Directory& dir, std::uint32_t storage, std::u16string_view name) {
  if (const std::optional<Place> near = NearFinger(dir, storage, name)) return *near;
  Place place;
  std::uint32_t node = dir.Get(storage).child;
  // The walk is bounded: a loaded tree has no cycles and every step goes one level down.
  for (std::size_t steps = 0; node != kNil && steps < dir.size(); ++steps) {
    const int order = CompareNames(name, dir.Get(node).name);
    if (order == 0) return Place{node};
    place.parent = node;
    place.left = order < 0;
    node = place.left ? dir.Get(node).left : dir.Get(node).right;
  }
  return place;
}

// The red-black algorithms over directory entries: links live in the entries, parents in the
// directory's side table, and the tree's root in the storage's child field.
class RedBlack {
 public:
  RedBlack(Directory& dir, std::uint32_t storage) : m_dir(dir), m_storage(storage) {}

  void Insert(std::uint32_t z) {
    const Place place = Locate(m_dir, m_storage, m_dir.Get(z).name);
    assert(place.found == kNil && "the name is new in the storage");
    const std::uint32_t parent = place.parent;
    const bool left = place.left;
    Entry& e = m_dir.Edit(z);
    e.left = e.right = kNil;
    e.colour = Colour::kRed;
    m_dir.Parent(z) = parent;
    if (parent == kNil) {
      SetRoot(z);
    } else if (left) {
      SetLeft(parent, z);
    } else {
      SetRight(parent, z);
    }
    InsertFixup(z);
  }

  // Returns the entry the change reached up from: where the tree is to be checked.
  std::uint32_t Erase(std::uint32_t z) {
    std::uint32_t y = z;
    Colour removed = ColourOf(y);
    std::uint32_t x = kNil;
    std::uint32_t x_parent = kNil;
    if (Left(z) == kNil) {
      x = Right(z);
      x_parent = Parent(z);
      Transplant(z, x);
    } else if (Right(z) == kNil) {
      x = Left(z);
      x_parent = Parent(z);
      Transplant(z, x);
    } else {
      y = Right(z);
      while (Left(y) != kNil) y = Left(y);
      removed = ColourOf(y);
      x = Right(y);
      if (Parent(y) == z) {
        x_parent = y;
      } else {
        x_parent = Parent(y);
        Transplant(y, x);
        SetRight(y, Right(z));
        m_dir.Parent(Right(y)) = y;
      }
      Transplant(z, y);
      SetLeft(y, Left(z));
      m_dir.Parent(Left(y)) = y;
      SetColour(y, ColourOf(z));
    }
    Entry& e = m_dir.Edit(z);
    e.left = e.right = kNil;
    m_dir.Parent(z) = kNil;
    if (removed == Colour::kBlack) EraseFixup(x, x_parent);
    return x_parent;
  }

 private:
  std::uint32_t Root() const { return m_dir.Get(m_storage).child; }
  void SetRoot(std::uint32_t n) {
    if (Root() != n) m_dir.Edit(m_storage).child = n;
  }
  std::uint32_t Left(std::uint32_t n) const { return m_dir.Get(n).left; }
  std::uint32_t Right(std::uint32_t n) const { return m_dir.Get(n).right; }
  std::uint32_t Parent(std::uint32_t n) const { return m_dir.Parent(n); }
  void SetLeft(std::uint32_t n, std::uint32_t v) {
    if (Left(n) != v) m_dir.Edit(n).left = v;
  }
  void SetRight(std::uint32_t n, std::uint32_t v) {
    if (Right(n) != v) m_dir.Edit(n).right = v;
  }
  // Missing children count as black.
  Colour ColourOf(std::uint32_t n) const {
    return n == kNil ? Colour::kBlack : m_dir.Get(n).colour;
  }
  bool IsRed(std::uint32_t n) const { return ColourOf(n) == Colour::kRed; }
  void SetColour(std::uint32_t n, Colour c) {
    if (n != kNil && m_dir.Get(n).colour != c) m_dir.Edit(n).colour = c;
  }

  // Puts v where u hangs from its parent.
  void Transplant(std::uint32_t u, std::uint32_t v) {
    const std::uint32_t p = Parent(u);
    if (p == kNil) {
      SetRoot(v);
    } else if (Left(p) == u) {
      SetLeft(p, v);
    } else {
      SetRight(p, v);
    }
    if (v != kNil) m_dir.Parent(v) = p;
  }

  void RotateLeft(std::uint32_t x) {
    const std::uint32_t y = Right(x);
    SetRight(x, Left(y));
    if (Left(y) != kNil) m_dir.Parent(Left(y)) = x;
    Transplant(x, y);
    SetLeft(y, x);
    m_dir.Parent(x) = y;
  }

  void RotateRight(std::uint32_t x) {
    const std::uint32_t y = Left(x);
    SetLeft(x, Right(y));
    if (Right(y) != kNil) m_dir.Parent(Right(y)) = x;
    Transplant(x, y);
    SetRight(y, x);
    m_dir.Parent(x) = y;
  }

  void InsertFixup(std::uint32_t z) {
    while (IsRed(Parent(z))) {
      const std::uint32_t p = Parent(z);
      const std::uint32_t g = Parent(p);
      if (p == Left(g)) {
        const std::uint32_t uncle = Right(g);
        if (IsRed(uncle)) {
          SetColour(p, Colour::kBlack);
          SetColour(uncle, Colour::kBlack);
          SetColour(g, Colour::kRed);
          z = g;
          continue;
        }
        if (z == Right(p)) {
          z = p;
          RotateLeft(z);
        }
        SetColour(Parent(z), Colour::kBlack);
        SetColour(Parent(Parent(z)), Colour::kRed);
        RotateRight(Parent(Parent(z)));
      } else {
        const std::uint32_t uncle = Left(g);
        if (IsRed(uncle)) {
          SetColour(p, Colour::kBlack);
          SetColour(uncle, Colour::kBlack);
          SetColour(g, Colour::kRed);
          z = g;
          continue;
        }
        if (z == Left(p)) {
          z = p;
          RotateRight(z);
        }
        SetColour(Parent(z), Colour::kBlack);
        SetColour(Parent(Parent(z)), Colour::kRed);
        RotateLeft(Parent(Parent(z)));
      }
    }
    SetColour(Root(), Colour::kBlack);
  }

  void EraseFixup(std::uint32_t x, std::uint32_t parent) {
    while (x != Root() && !IsRed(x) && parent != kNil) {
      if (x == Left(parent)) {
        std::uint32_t w = Right(parent);
        if (IsRed(w)) {
          SetColour(w, Colour::kBlack);
          SetColour(parent, Colour::kRed);
          RotateLeft(parent);
          w = Right(parent);
        }
        if (w == kNil) break;  // only in a tree that broke the rules before
        if (!IsRed(Left(w)) && !IsRed(Right(w))) {
          SetColour(w, Colour::kRed);
          x = parent;
          parent = Parent(x);
          continue;
        }
        if (!IsRed(Right(w))) {
          SetColour(Left(w), Colour::kBlack);
          SetColour(w, Colour::kRed);
          RotateRight(w);
          w = Right(parent);
        }
        SetColour(w, ColourOf(parent));
        SetColour(parent, Colour::kBlack);
        SetColour(Right(w), Colour::kBlack);
        RotateLeft(parent);
        x = Root();
        break;
      }
      std::uint32_t w = Left(parent);
      if (IsRed(w)) {
        SetColour(w, Colour::kBlack);
        SetColour(parent, Colour::kRed);
        RotateRight(parent);
        w = Left(parent);
      }
      if (w == kNil) break;
      if (!IsRed(Left(w)) && !IsRed(Right(w))) {
        SetColour(w, Colour::kRed);
        x = parent;
        parent = Parent(x);
        continue;
      }
      if (!IsRed(Left(w))) {
        SetColour(Right(w), Colour::kBlack);
        SetColour(w, Colour::kRed);
        RotateLeft(w);
        w = Left(parent);
      }
      SetColour(w, ColourOf(parent));
      SetColour(parent, Colour::kBlack);
      SetColour(Left(w), Colour::kBlack);
      RotateRight(parent);
      x = Root();
      break;
    }
    SetColour(x, Colour::kBlack);
  }

  Directory& m_dir;
  std::uint32_t m_storage;
};

// Links sorted[lo, hi) as a balanced subtree below parent; nodes at depth `red_depth` are red.
std::uint32_t BuildBalanced(Directory& dir, const std::vector<std::uint32_t>& sorted,
                            std::size_t lo, std::size_t hi, std::uint32_t parent, std::size_t depth,
                            std::size_t red_depth) {
  if (lo >= hi) return kNil;
  const std::size_t mid = lo + (hi - lo) / 2;
  const std::uint32_t node = sorted[mid];
  const std::uint32_t left = BuildBalanced(dir, sorted, lo, mid, node, depth + 1, red_depth);
  const std::uint32_t right = BuildBalanced(dir, sorted, mid + 1, hi, node, depth + 1, red_depth);
  Entry& e = dir.Edit(node);
  e.left = left;
  e.right = right;
  e.colour = depth == red_depth ? Colour::kRed : Colour::kBlack;
  dir.Parent(node) = parent;
  return node;
}

}  // namespace

std::uint32_t FindChild(const Directory& dir, std::uint32_t storage, std::u16string_view name) {
  const std::uint32_t found = Locate(dir, storage, name).found;
  if (found != kNil) dir.SetFinger(found);
  return found;
}

std::uint32_t NextChild(const Directory& dir, std::uint32_t storage,
                        std::optional<std::u16string_view> after) {
  std::uint32_t node = dir.Get(storage).child;
  std::uint32_t next = kNil;
  // The last node passed whose name comes after is the least such: left of it, all names are
  // smaller than its own, and the walk goes there only while they still come after.
  for (std::size_t steps = 0; node != kNil && steps < dir.size(); ++steps) {
    if (!after || CompareNames(*after, dir.Get(node).name) < 0) {
      next = node;
      node = dir.Get(node).left;
    } else {
      node = dir.Get(node).right;
    }
  }
  return next;
}

void InsertChild(Directory& dir, std::uint32_t storage, std::uint32_t node) {
  RedBlack(dir, storage).Insert(node);
  dir.SetFinger(node);
  assert(TreeHoldsAlong(dir, storage, PathUp(dir, node)));
}

void EraseChild(Directory& dir, std::uint32_t storage, std::uint32_t node) {
  if (dir.Finger() == node) dir.SetFinger(kNil);
  [[maybe_unused]] const std::uint32_t reached = RedBlack(dir, storage).Erase(node);
  assert(TreeHoldsAlong(dir, storage,
                        PathUp(dir, reached != kNil ? reached : dir.Get(storage).child)));
}

std::vector<std::uint32_t> PathUp(Directory& dir, std::uint32_t node) {
  std::vector<std::uint32_t> path;
  for (; node != kNil && path.size() < dir.size(); node = dir.Parent(node)) path.push_back(node);
  return path;
}

std::vector<std::uint32_t> ListChildren(const Directory& dir, std::uint32_t storage) {
  std::vector<std::uint32_t> out;
  std::vector<std::uint32_t> stack;
  std::uint32_t node = dir.Get(storage).child;
  while ((node != kNil || !stack.empty()) && out.size() < dir.size()) {
    while (node != kNil && stack.size() < dir.size()) {
      stack.push_back(node);
      node = dir.Get(node).left;
    }
    if (stack.empty()) break;
    node = stack.back();
    stack.pop_back();
    out.push_back(node);
    node = dir.Get(node).right;
  }
  return out;
}

bool IsValidTree(const Directory& dir, std::uint32_t storage) {
  const std::uint32_t root = dir.Get(storage).child;
  if (root == kNil) return true;
  if (dir.Get(root).colour != Colour::kBlack) return false;
  const std::vector<std::uint32_t> order = ListChildren(dir, storage);
  for (std::size_t i = 1; i < order.size(); ++i) {
    if (CompareNames(dir.Get(order[i - 1]).name, dir.Get(order[i]).name) >= 0) return false;
  }
  // Every path from the root to a missing child passes the same number of black nodes, and no
  // red node has a red child. Depth-first with an explicit stack: trees can be deep.
  struct Step {
    std::uint32_t node;
    std::size_t blacks;
  };
  std::vector<Step> stack = {{root, 0}};
  std::size_t expected = SIZE_MAX;
  while (!stack.empty()) {
    const Step step = stack.back();
    stack.pop_back();
    const Entry& e = dir.Get(step.node);
    const std::size_t blacks = step.blacks + (e.colour == Colour::kBlack ? 1 : 0);
    for (const std::uint32_t child : {e.left, e.right}) {
      if (child == kNil) {
        if (expected == SIZE_MAX) expected = blacks;
        if (blacks != expected) return false;
        continue;
      }
      if (e.colour == Colour::kRed && dir.Get(child).colour == Colour::kRed) return false;
      stack.push_back({child, blacks});
    }
  }
  return true;
}

void RebuildTree(Directory& dir, std::uint32_t storage) {
  std::vector<std::uint32_t> sorted = ListChildren(dir, storage);
  std::stable_sort(sorted.begin(), sorted.end(), [&](std::uint32_t a, std::uint32_t b) {
    return CompareNames(dir.Get(a).name, dir.Get(b).name) < 0;
  });
  // Levels above the last one are full; the nodes of an incomplete last level are red, which
  // keeps the number of black nodes the same on every path.
  const std::size_t n = sorted.size();
  const auto full_levels = static_cast<std::size_t>(std::bit_width(n + 1) - 1);
  const std::size_t red_depth = (n + 1) == (std::size_t{1} << full_levels) ? SIZE_MAX : full_levels;
  const std::uint32_t root = BuildBalanced(dir, sorted, 0, n, kNil, 0, red_depth);
  if (dir.Get(storage).child != root) dir.Edit(storage).child = root;
}

std::size_t TreeDepth(const Directory& dir, std::uint32_t storage) {
  std::size_t deepest = 0;
  std::vector<std::pair<std::uint32_t, std::size_t>> stack;
  if (dir.Get(storage).child != kNil) stack.emplace_back(dir.Get(storage).child, 1);
  while (!stack.empty()) {
    const auto [node, depth] = stack.back();
    stack.pop_back();
    deepest = std::max(deepest, depth);
    const Entry& e = dir.Get(node);
    if (e.left != kNil) stack.emplace_back(e.left, depth + 1);
    if (e.right != kNil) stack.emplace_back(e.right, depth + 1);
  }
  return deepest;
}

}  // namespace morvanite::cfb
