/*
 * Gives equal positions the same row number by searching a balanced tree, and appends a row when
 * the search fails. FindOrAdd writes the position and a fresh node first, then Insert links the
 * row in and restores balance on the way back up through RotateFrom. Row numbers do not change
 * when the tree turns; only the links and heights do.
 */
#include "engine/reproject/vertex_finder.h"

#include <algorithm>

#include "core/os/assertion.h"

namespace {

/// Negative, zero or positive as a is before, at or after b in the order x, then y, then z.
int Compare(const Vector& a, const Vector& b) {
  // Exact comparison with no tolerance, though 0.0 and -0.0 count as equal.
  if (a.x != b.x) return a.x < b.x ? -1 : 1;
  if (a.y != b.y) return a.y < b.y ? -1 : 1;
  if (a.z != b.z) return a.z < b.z ? -1 : 1;
  return 0;
}

}  // namespace

int VertexFinder::FindOrAdd(const Vector& position) {
  for (int row = root_; row >= 0;) {
    const int order = Compare(position, Position(row));
    if (order == 0) return row;
    row = order < 0 ? NodeOf(row).left : NodeOf(row).right;
  }
  const int row = count_;
  // Rows fill the blocks in turn: row 16383 is the last of block 0, and row 16384 opens block 1 at
  // slot 0.
  if ((row >> kBlockShift) >= int(positions_.size())) {
    positions_.push_back(std::make_unique<std::array<Vector, kBlockSize>>());
    nodes_.push_back(std::make_unique<std::array<Node, kBlockSize>>());
  }
  positions_[row >> kBlockShift]->at(row & kBlockMask) = position;
  NodeOf(row) = Node();
  ++count_;
  root_ = Insert(root_, row);
  return row;
}

void VertexFinder::UpdateHeight(int row) {
  Node& node = NodeOf(row);
  node.height = 1 + std::max(Height(node.left), Height(node.right));
}

int VertexFinder::Insert(int subtree, int row) {
  if (subtree < 0) return row;
  if (subtree == row) AssertFailed("row != there");
  const int order = Compare(Position(row), Position(subtree));
  // An equal position leaves the tree as it was, with the new row unlinked; FindOrAdd has ruled
  // this out by its search.
  if (order == 0) return subtree;
  if (order < 0) {
    const int child = Insert(NodeOf(subtree).left, row);
    NodeOf(subtree).left = child;
  } else {
    const int child = Insert(NodeOf(subtree).right, row);
    NodeOf(subtree).right = child;
  }
  // The child's height is already right here, as the recursion settles the lower levels first.
  UpdateHeight(subtree);
  const int left = Height(NodeOf(subtree).left), right = Height(NodeOf(subtree).right);
  if (left > right + 1) return RotateFrom(subtree, Side::kLeft);
  if (right > left + 1) return RotateFrom(subtree, Side::kRight);
  return subtree;
}

int VertexFinder::RotateFrom(int top, Side heavy) {
  const Side light = heavy == Side::kLeft ? Side::kRight : Side::kLeft;
  const int child = Child(top, heavy);
  if (child < 0) AssertFailed(heavy == Side::kLeft ? "wp->left >= 0" : "wp->right >= 0");
  // Adding x = 1, 2, 3 leaves 1 on top leaning right to 2, which leans right to 3: one turn puts 2
  // on top.
  if (Height(Child(child, light)) < Height(Child(child, heavy))) {
    Child(top, heavy) = Child(child, light);
    Child(child, light) = top;
    // The lower node first, since the height of the one above is computed from it.
    UpdateHeight(top);
    UpdateHeight(child);
    return child;
  }
  // Adding x = 1, 3, 2 leans right and then left: the pivot 2 rises over both, with 1 to its left
  // and 3 to its right, and its own subtrees pass to them in order.
  const int pivot = Child(child, light);
  if (pivot < 0) AssertFailed("piv >= 0");
  Child(child, light) = Child(pivot, heavy);
  Child(top, heavy) = Child(pivot, light);
  Child(pivot, heavy) = child;
  Child(pivot, light) = top;
  UpdateHeight(child);
  UpdateHeight(top);
  UpdateHeight(pivot);
  return pivot;
}

void VertexFinder::Free() {
  positions_.clear();
  nodes_.clear();
  count_ = 0;
  root_ = -1;
}
