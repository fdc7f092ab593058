// A height-balanced search tree whose nodes count their subtrees: it finds the place of a key, the first and last of
// several equal keys and the item at a position, each in logarithmic time. It holds the dictionary's atoms and the
// rule base's four indexes. Items are not owned.
#pragma once

#include <cstdint>

namespace lumessa {

struct OrderedIndexNode {
  OrderedIndexNode* left = nullptr;
  OrderedIndexNode* right = nullptr;
  void* item = nullptr;
  int32_t size = 1;    // nodes in this subtree, this one included
  int32_t height = 1;  // 1 for a leaf
};

/// What `OrderedIndex::Find` and `OrderedIndex::RankOf` look for. "Equal" means the comparison answers 0.
enum class IndexMode {
  AnyEqual = 100,      // the first equal item met on the way down
  FirstEqual = 101,    // the first equal item in index order
  LastEqual = 102,     // the last equal item in index order
  FirstNotLess = 103,  // the lower bound
  LastNotGreater = 104,
};

class OrderedIndex {
 public:
  /// Negative, zero or positive as the first item sorts before, with or after the second.
  using Compare = int (*)(const void* a, const void* b);

  /// A unique index refuses an item equal to a present one; another keeps equal items in address order.
  OrderedIndex(Compare compare, bool unique) : compare_(compare), unique_(unique) {}
  ~OrderedIndex();
  OrderedIndex(const OrderedIndex&) = delete;
  OrderedIndex& operator=(const OrderedIndex&) = delete;

  /// False when refused (see `miss` and `blocking`).
  bool Insert(void* item);
  /// Removes the node holding this very item; false when it is not there.
  bool Remove(void* item);
  /// The node holding this very item, or null.
  OrderedIndexNode* FindNode(const void* item) const;
  OrderedIndexNode* Find(const void* probe, IndexMode mode) const;
  /// A position counted from 0 in index order, or -1.
  int RankOf(const void* probe, IndexMode mode) const;
  /// The node at a position, or null outside the index.
  OrderedIndexNode* At(int position) const;
  void* ItemAt(int position) const {
    OrderedIndexNode* node = At(position);
    return node ? node->item : nullptr;
  }
  int Count() const { return root_ ? root_->size : 0; }
  /// Calls `visit` with every item, node first, then the left and right subtrees.
  void ForEach(void (*visit)(void* item, void* extra), void* extra) const;
  void Clear();

  /// The new root of the subtree after recomputing the node's size and height and rotating it.
  static OrderedIndexNode* Rebalance(OrderedIndexNode* node);
  /// Frees every node below the given one, children first; the node itself is left to the caller.
  static void FreeNodes(OrderedIndexNode* node);

  /// Set by a refused insertion and by a removal that found nothing; callers clear it before they look.
  bool miss = false;
  /// The node whose item refused the last insertion.
  OrderedIndexNode* blocking = nullptr;

 private:
  OrderedIndexNode* InsertInto(OrderedIndexNode* subtree, void* item, bool* inserted);
  /// Unlinks the node from the subtree (it is not freed) and gives the subtree's new root.
  OrderedIndexNode* RemoveNode(OrderedIndexNode* subtree, OrderedIndexNode* node);
  /// Orders by the comparison, then (in an index with equal keys) by address.
  int Order(const void* a, const void* b) const;

  OrderedIndexNode* root_ = nullptr;
  Compare compare_;
  bool unique_;
};

}  // namespace lumessa
