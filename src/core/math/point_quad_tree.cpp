/*
 * Finds the nearest point by descending to one leaf and scanning its bucket. The constructor files
 * every point from the root, and File puts the index into each leaf that the point's radius square
 * touches, splitting leaves as they fill. Nearest can therefore ignore neighbouring leaves, but
 * its answer is sure to be the nearest only within radius_ of the query.
 */
#include "core/math/point_quad_tree.h"

#include <algorithm>

namespace {

constexpr size_t kBucket = 6;
// A quadrant narrower than the radius would hold nearly every point of its parent: such a node's bucket just grows.
constexpr int kDeepest = 24;

}  // namespace

struct PointQuadTree::Node {
  MvPoint low, high;
  std::vector<int> bucket;
  std::array<std::unique_ptr<Node>, 4> children;  ///< all or none; quadrant bit 0 right, bit 1 lower

  bool IsLeaf() const { return !children[0]; }
  MvPoint Middle() const { return (low + high) * 0.5; }
  int QuadrantOf(const MvPoint& at) const {
    const MvPoint middle = Middle();
    return (at.x >= middle.x ? 1 : 0) | (at.y >= middle.y ? 2 : 0);
  }
};

PointQuadTree::PointQuadTree(std::span<const MvPoint> points, double radius)
    : points_(points.begin(), points.end()), radius_(radius) {
  if (points_.empty()) return;
  MvPoint low = points_[0], high = points_[0];
  for (const MvPoint& p : points_) {
    low = {std::min(low.x, p.x), std::min(low.y, p.y)};
    high = {std::max(high.x, p.x), std::max(high.y, p.y)};
  }
  root_ = std::make_unique<Node>();
  // The margin lets a query just outside the outermost points still reach them; beyond it, every
  // point is farther away than the radius.
  root_->low = low - MvPoint{radius, radius};
  root_->high = high + MvPoint{radius, radius};
  for (int i = 0; i < int(points_.size()); ++i) File(*root_, i, 0);
}

// Defined here because unique_ptr needs the complete Node to delete it.
PointQuadTree::~PointQuadTree() = default;

void PointQuadTree::File(Node& node, int point, int depth) {
  if (node.IsLeaf()) {
    node.bucket.push_back(point);
    if (node.bucket.size() <= kBucket || depth >= kDeepest) return;
    const MvPoint size = node.high - node.low;
    if (size.x < 2 * radius_ || size.y < 2 * radius_) return;
    const MvPoint middle = node.Middle();
    for (int q = 0; q < 4; ++q) {
      auto child = std::make_unique<Node>();
      child->low = {q & 1 ? middle.x : node.low.x, q & 2 ? middle.y : node.low.y};
      child->high = {q & 1 ? node.high.x : middle.x, q & 2 ? node.high.y : middle.y};
      node.children[size_t(q)] = std::move(child);
    }
    std::vector<int> held;
    held.swap(node.bucket);
    // The node now has children, so each call skips the leaf branch and files the point one level
    // down.
    for (const int p : held) File(node, p, depth);
    return;
  }
  const MvPoint& p = points_[size_t(point)];
  for (const auto& child : node.children) {
    // With radius 2 and a middle at x = 10, a point at x = 9 goes to both sides, since 9 + 2 >=
    // 10.
    const bool overlaps = p.x + radius_ >= child->low.x && p.x - radius_ <= child->high.x &&
                          p.y + radius_ >= child->low.y && p.y - radius_ <= child->high.y;
    if (overlaps) File(*child, point, depth + 1);
  }
}

bool PointQuadTree::Contains(const MvPoint& at) const {
  return root_ && at.x >= root_->low.x && at.x <= root_->high.x && at.y >= root_->low.y && at.y <= root_->high.y;
}

int PointQuadTree::Nearest(const MvPoint& at, double& distanceSquared) const {
  if (!Contains(at)) return -1;
  const Node* node = root_.get();
  while (!node->IsLeaf()) node = node->children[size_t(node->QuadrantOf(at))].get();
  int nearest = -1;
  for (const int i : node->bucket) {
    const MvPoint d = points_[size_t(i)] - at;
    const double squared = d.x * d.x + d.y * d.y;
    // A tie keeps the lower index, because buckets hold their indices in ascending order.
    if (squared < distanceSquared) distanceSquared = squared, nearest = i;
  }
  return nearest;
}
