// A find-or-insert dictionary from an exact 3-D position to a row number, rows numbered in insertion order. The rows
// sit in blocks that never move, ordered by an AVL tree on (x, y, z).
#pragma once

#include <array>
#include <memory>
#include <vector>

#include "core/math/vector.h"

class VertexFinder {
 public:
  /// The row of this position, added as the next row when there is none.
  int FindOrAdd(const Vector& position);
  /// Places the added row `row` into the subtree under `subtree` and rebalances it; gives the subtree's new root.
  int Insert(int subtree, int row);
  /// Lets go of every block.
  void Free();

  int Count() const { return count_; }
  const Vector& Position(int row) const { return positions_[row >> kBlockShift]->at(row & kBlockMask); }

 private:
  static constexpr int kBlockShift = 14, kBlockSize = 1 << kBlockShift, kBlockMask = kBlockSize - 1;
  struct Node {
    int left = -1, right = -1, height = 1;
  };
  Node& NodeOf(int row) { return nodes_[row >> kBlockShift]->at(row & kBlockMask); }
  int Height(int row) { return row < 0 ? 0 : NodeOf(row).height; }
  void UpdateHeight(int row);
  enum class Side { kLeft, kRight };
  int& Child(int row, Side side) { return side == Side::kLeft ? NodeOf(row).left : NodeOf(row).right; }
  /// Rebalances the subtree under `top` whose `heavy` side stands two taller than the other: one rotation when the
  /// heavy child leans the same way, else two through its inner grandchild. Gives the subtree's new root.
  int RotateFrom(int top, Side heavy);

  int count_ = 0, root_ = -1;
  std::vector<std::unique_ptr<std::array<Vector, kBlockSize>>> positions_;
  std::vector<std::unique_ptr<std::array<Node, kBlockSize>>> nodes_;
};
