/*
 * Keeps item pointers in a binary search tree in comparison order and answers lookups by key and
 * by position. Insertion and removal recurse down one path and repair it on the way back: a call
 * returns the new root of its subtree, which the caller must store, and Rebalance refreshes size
 * and height before it rotates. Those sizes let RankOf and At turn places into numbers without
 * walking over the items. Equal items in a non-unique index are told apart by address, so
 * insertion and removal take the same path to them, while searches by probe use the bare
 * comparison.
 */
#include "programs/lumessa/engine/ordered_index.h"

#include <algorithm>

namespace lumessa {
namespace {

int SizeOf(const OrderedIndexNode* node) { return node ? node->size : 0; }
int HeightOf(const OrderedIndexNode* node) { return node ? node->height : 0; }
// Reads the children's stored counts, so they must be right already; after a rotation the lower
// node is therefore updated before the one above it.
void Update(OrderedIndexNode* node) {
  node->size = SizeOf(node->left) + SizeOf(node->right) + 1;
  node->height = std::max(HeightOf(node->left), HeightOf(node->right)) + 1;
}

/// Brings up the child on the `Tall` side of a node whose `Tall` side is more than one taller, by a single rotation
/// when that child's outer grandchild is strictly taller and a double one otherwise; returns the subtree's new root.
/// `Tall` and `Short` are `left` and `right` in either order, so one body serves both mirror images.
template <OrderedIndexNode* OrderedIndexNode::*Tall, OrderedIndexNode* OrderedIndexNode::*Short>
OrderedIndexNode* Rotate(OrderedIndexNode* node) {
  OrderedIndexNode* child = node->*Tall;
  // With left as the tall side, 3 over 2 over 1 takes this branch: 2 comes up, 3 becomes its right
  // child, and whatever lay between 2 and 3 moves under 3.
  if (HeightOf(child->*Tall) > HeightOf(child->*Short)) {
    node->*Tall = child->*Short;
    child->*Short = node;
    Update(node);
    Update(child);
    return child;
  }
  // With left as the tall side, 3 over 1 whose right child is 2 comes here: 2 rises above both,
  // its smaller half goes to 1 and its larger half to 3.
  OrderedIndexNode* m = child->*Short;
  child->*Short = m->*Tall;
  node->*Tall = m->*Short;
  m->*Tall = child;
  m->*Short = node;
  Update(child);
  Update(node);
  Update(m);
  return m;
}

}  // namespace

/// Recomputes the node and rotates it when one side is more than one taller. A single rotation is taken only when
/// the outer grandchild is strictly taller; equal heights (after removals) take the double rotation.
OrderedIndexNode* OrderedIndex::Rebalance(OrderedIndexNode* node) {
  Update(node);
  const int balance = HeightOf(node->left) - HeightOf(node->right);
  if (balance > 1) return Rotate<&OrderedIndexNode::left, &OrderedIndexNode::right>(node);
  if (balance < -1) return Rotate<&OrderedIndexNode::right, &OrderedIndexNode::left>(node);
  return node;
}

void OrderedIndex::FreeNodes(OrderedIndexNode* node) {
  if (!node) return;
  // The braces copy both pointers before the loop starts, so deleting a child does not disturb it.
  for (OrderedIndexNode* child : {node->left, node->right}) {
    FreeNodes(child);
    delete child;
  }
  node->left = node->right = nullptr;
}

namespace {

void Visit(const OrderedIndexNode* node, void (*visit)(void*, void*), void* extra) {
  if (!node) return;
  visit(node->item, extra);
  Visit(node->left, visit, extra);
  Visit(node->right, visit, extra);
}

/// Takes the leftmost (or rightmost) node out of a subtree; `taken` receives it.
OrderedIndexNode* TakeExtreme(OrderedIndexNode* subtree, bool leftmost, OrderedIndexNode** taken) {
  // A reference to the link itself, so the assignment after the recursion reattaches the changed
  // side in place.
  OrderedIndexNode*& next = leftmost ? subtree->left : subtree->right;
  if (!next) {
    *taken = subtree;
    // The extreme node has no child on its outer side, so its other child, perhaps null, takes its
    // place.
    return leftmost ? subtree->right : subtree->left;
  }
  next = TakeExtreme(next, leftmost, taken);
  return OrderedIndex::Rebalance(subtree);
}

}  // namespace

OrderedIndex::~OrderedIndex() { Clear(); }

void OrderedIndex::Clear() {
  // FreeNodes spares the node it is given, so the root is deleted separately; on an empty tree
  // both steps do nothing.
  FreeNodes(root_);
  delete root_;
  root_ = nullptr;
  blocking = nullptr;
}

int OrderedIndex::Order(const void* a, const void* b) const {
  const int c = compare_(a, b);
  if (c != 0 || unique_) return c;
  return a < b ? -1 : a > b ? 1 : 0;
}

bool OrderedIndex::Insert(void* item) {
  bool inserted = false;
  root_ = InsertInto(root_, item, &inserted);
  return inserted;
}

OrderedIndexNode* OrderedIndex::InsertInto(OrderedIndexNode* subtree, void* item, bool* inserted) {
  if (!subtree) {
    *inserted = true;
    OrderedIndexNode* leaf = new OrderedIndexNode;
    leaf->item = item;
    return leaf;
  }
  int c = compare_(item, subtree->item);
  // The node is handed back unchanged, so no link on the path above is altered.
  if (c == 0 && unique_) {
    miss = true;
    blocking = subtree;
    return subtree;
  }
  if (c == 0) c = item < subtree->item ? -1 : item > subtree->item ? 1 : 0;
  // The very same pointer is already stored; it is not added twice and `inserted` stays false.
  if (c == 0) return Rebalance(subtree);
  if (c < 0)
    subtree->left = InsertInto(subtree->left, item, inserted);
  else
    subtree->right = InsertInto(subtree->right, item, inserted);
  return Rebalance(subtree);
}

bool OrderedIndex::Remove(void* item) {
  OrderedIndexNode* node = FindNode(item);
  if (!node) {
    miss = true;
    return false;
  }
  root_ = RemoveNode(root_, node);
  delete node;
  return true;
}

OrderedIndexNode* OrderedIndex::RemoveNode(OrderedIndexNode* subtree, OrderedIndexNode* node) {
  if (!subtree) {
    miss = true;
    return nullptr;
  }
  if (subtree == node) {
    if (!node->left) return node->right;
    if (!node->right) return node->left;
    // The replacement comes from the larger side.
    OrderedIndexNode* replacement = nullptr;
    OrderedIndexNode* left = node->left;
    OrderedIndexNode* right = node->right;
    // With 3 nodes on the left and 1 on the right, the rightmost node of the left side moves up;
    // equal sizes take the leftmost of the right. Either one is a direct neighbour in order, so
    // the order holds.
    if (SizeOf(right) < SizeOf(left))
      left = TakeExtreme(left, false, &replacement);
    else
      right = TakeExtreme(right, true, &replacement);
    replacement->left = left;
    replacement->right = right;
    return Rebalance(replacement);
  }
  if (Order(node->item, subtree->item) < 0)
    subtree->left = RemoveNode(subtree->left, node);
  else
    subtree->right = RemoveNode(subtree->right, node);
  return Rebalance(subtree);
}

OrderedIndexNode* OrderedIndex::FindNode(const void* item) const {
  OrderedIndexNode* node = root_;
  while (node) {
    const int c = Order(item, node->item);
    // In a unique index another item with an equal key also gives 0, hence the identity test.
    if (c == 0) return node->item == item ? node : nullptr;
    node = c < 0 ? node->left : node->right;
  }
  return nullptr;
}

OrderedIndexNode* OrderedIndex::Find(const void* probe, IndexMode mode) const {
  OrderedIndexNode* found = nullptr;
  for (OrderedIndexNode* node = root_; node;) {
    const int c = compare_(probe, node->item);
    switch (mode) {
      case IndexMode::AnyEqual:
        if (c == 0) return node;
        node = c < 0 ? node->left : node->right;
        break;
      // A match is noted and the search goes on towards the left for an earlier one. Among 2, 4,
      // 4, 7 a probe of 4 finds the first 4 this way, and LastEqual finds the second.
      case IndexMode::FirstEqual:
        if (c == 0) found = node;
        node = c <= 0 ? node->left : node->right;
        break;
      case IndexMode::LastEqual:
        if (c == 0) found = node;
        node = c < 0 ? node->left : node->right;
        break;
      // Among 2, 4, 4, 7 a probe of 5 gives 7 and a probe of 8 gives null; LastNotGreater gives
      // the second 4 for 5.
      case IndexMode::FirstNotLess:
        if (c <= 0) {
          found = node;
          node = node->left;
        } else {
          node = node->right;
        }
        break;
      case IndexMode::LastNotGreater:
        if (c >= 0) {
          found = node;
          node = node->right;
        } else {
          node = node->left;
        }
        break;
      default: return nullptr;
    }
  }
  return found;
}

int OrderedIndex::RankOf(const void* probe, IndexMode mode) const {
  int found = -1, passed = 0;
  for (OrderedIndexNode* node = root_; node;) {
    const int c = compare_(probe, node->item);
    // `passed` counts the items before this whole subtree, so adding the left side's size gives
    // the node's own position.
    const int here = passed + SizeOf(node->left);
    bool goLeft;
    switch (mode) {
      case IndexMode::AnyEqual:
        if (c == 0) return here;
        goLeft = c < 0;
        break;
      case IndexMode::FirstEqual:
        if (c == 0) found = here;
        goLeft = c <= 0;
        break;
      case IndexMode::LastEqual:
        if (c == 0) found = here;
        goLeft = c < 0;
        break;
      case IndexMode::FirstNotLess:
        if (c <= 0) found = here;
        goLeft = c <= 0;
        break;
      case IndexMode::LastNotGreater:
        if (c >= 0) found = here;
        goLeft = c < 0;
        break;
      default: return -1;
    }
    if (goLeft) {
      node = node->left;
    } else {
      passed = here + 1;
      node = node->right;
    }
  }
  return found;
}

OrderedIndexNode* OrderedIndex::At(int position) const {
  if (position < 0) return nullptr;
  OrderedIndexNode* node = root_;
  while (node) {
    const int l = SizeOf(node->left);
    if (position < l) {
      node = node->left;
    } else if (position == l) {
      return node;
    } else {
      // The position becomes relative to the right subtree: with 3 nodes on the left, position 5
      // turns into 1 there.
      position -= l + 1;
      node = node->right;
    }
  }
  return nullptr;
}

void OrderedIndex::ForEach(void (*visit)(void*, void*), void* extra) const { Visit(root_, visit, extra); }

}  // namespace lumessa
