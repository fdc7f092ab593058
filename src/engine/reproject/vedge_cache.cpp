/*
 * Finds the stored point nearest to a position without measuring against every point. Build drops
 * the points in from the root one by one; Insert sends each through AddChild into the quadrants
 * its square touches, or leaves it at the node through Store. A node starts as a leaf with one
 * bucket, and after a split it may carry a chain of them. Nodes, buckets and points refer to one
 * another by index, with -1 for none, because the vectors can move their contents while the tree
 * grows.
 */
#include "engine/reproject/vedge_cache.h"

#include <algorithm>

#include "core/os/assertion.h"

namespace {

// Points that lie on one spot never part: past this depth a node keeps what comes to it, rather than split for ever.
constexpr int kDeepest = 48;

}  // namespace

void VEdgeCache::Build(std::span<const MvPoint> points, double r) {
  radius = r;
  for (const MvPoint& p : points) {
    bounds = {std::min(bounds.left, p.x), std::min(bounds.top, p.y), std::max(bounds.right, p.x),
              std::max(bounds.bottom, p.y)};
  }
  if (bounds.right >= bounds.left && bounds.bottom >= bounds.top)
    bounds = {bounds.left - r, bounds.top - r, bounds.right + r, bounds.bottom + r};
  root_ = int(nodes_.size());
  nodes_.push_back({bounds});
  points_.assign(points.begin(), points.end());
  for (int point = 0; point < int(points_.size()); ++point) Insert(point, root_, 0);
}

// The bounds are wider than the points by the radius, so a position outside them has no point
// within reach. With no points the bounds stay inside out and no position passes.
bool VEdgeCache::Contains(const MvPoint& at) const {
  return root_ >= 0 && at.x >= bounds.left && at.x <= bounds.right && at.y >= bounds.top && at.y <= bounds.bottom;
}

int VEdgeCache::Nearest(const MvPoint& at, double& distanceSquared) const {
  return root_ < 0 ? -1 : Nearest(root_, distanceSquared, at);
}

int VEdgeCache::NewBucket(int first) {
  int bucket = freeBuckets_;
  if (bucket >= 0) {
    freeBuckets_ = buckets_[size_t(bucket)].next;
  } else {
    bucket = int(buckets_.size());
    buckets_.emplace_back();
  }
  // Taken only after emplace_back, which may move the buckets.
  Bucket& fresh = buckets_[size_t(bucket)];
  fresh.slots.fill(-1);
  fresh.slots[0] = first;
  fresh.next = -1;
  return bucket;
}

// The free list is threaded through `next`, so a bucket must be out of its node's chain before it
// comes here.
void VEdgeCache::FreeBucket(int bucket) {
  buckets_[size_t(bucket)].next = freeBuckets_;
  freeBuckets_ = bucket;
}

void VEdgeCache::Insert(int point, int node, int depth) {
  if (!nodes_[size_t(node)].split) {
    if (nodes_[size_t(node)].buckets < 0) nodes_[size_t(node)].buckets = NewBucket(-1);
    Bucket& bucket = buckets_[size_t(nodes_[size_t(node)].buckets)];
    // A leaf holds one bucket at most; chains grow only in Store, which runs on split nodes.
    if (bucket.next >= 0) AssertFailed("!eb->nxt");
    for (int& slot : bucket.slots) {
      if (slot >= 0) continue;
      slot = point;
      return;
    }
    // A full leaf splits: its points are filed again as in an inner node, and so is this one.
    const int held = nodes_[size_t(node)].buckets;
    nodes_[size_t(node)].split = true;
    nodes_[size_t(node)].buckets = -1;
    // A copy, because filing the points again can grow buckets_ and move the slots.
    const std::array<int, kSlots> moved = buckets_[size_t(held)].slots;
    for (const int earlier : moved) Insert(earlier, node, depth);
    FreeBucket(held);
  }
  // Copied by value too: AddChild appends to nodes_, which would leave a reference dangling.
  const MvRectD box = nodes_[size_t(node)].box;
  if (depth >= kDeepest) return Store(point, node);
  const MvPoint p = points_[size_t(point)];
  const MvPoint mid{(box.left + box.right) / 2, (box.top + box.bottom) / 2};
  const double r = radius;
  const bool below = p.y + r<mid.y, above = p.y - r> mid.y, left = p.x + r<mid.x, right = p.x - r> mid.x;
  // The share of the node's height that the square covers, clipped to the node. With r = 1 in a
  // node 16 tall, a square across the middle covers 2/16 and goes down into both halves; in a node
  // 4 tall it covers 2/4, which is not below 0.5, and the point stays here.
  const double heightCover = (std::min(p.y + r, box.bottom) - std::max(p.y - r, box.top)) / (box.bottom - box.top);
  const double widthCover = (std::min(p.x + r, box.right) - std::max(p.x - r, box.left)) / (box.right - box.left);
  const auto into = [&](std::initializer_list<int> quadrants) {
    for (const int quadrant : quadrants) AddChild(point, node, quadrant, depth + 1);
  };
  if (left || right) {
    const int side = right ? 1 : 0;
    if (below) return into({side});
    if (above) return into({side + 2});
    if (heightCover < 0.5) return into({side, side + 2});
    return Store(point, node);
  }
  if (widthCover < 0.5 && below) return into({0, 1});
  if (widthCover < 0.5 && above) return into({2, 3});
  // Reached when the square crosses both middle lines, or crosses the vertical one and covers at
  // least half the width.
  Store(point, node);
}

void VEdgeCache::AddChild(int point, int node, int quadrant, int depth) {
  if (const int child = nodes_[size_t(node)].child[size_t(quadrant)]; child >= 0) return Insert(point, child, depth);
  const MvRectD box = nodes_[size_t(node)].box;
  const MvPoint mid{(box.left + box.right) / 2, (box.top + box.bottom) / 2};
  Node child;
  child.box = {quadrant & 1 ? mid.x : box.left, quadrant & 2 ? mid.y : box.top, quadrant & 1 ? box.right : mid.x,
               quadrant & 2 ? box.bottom : mid.y};
  // The new leaf is born holding the point, so the descent ends here. The parent is linked by
  // index after push_back, which may have moved it.
  child.buckets = NewBucket(point);
  nodes_.push_back(child);
  nodes_[size_t(node)].child[size_t(quadrant)] = int(nodes_.size()) - 1;
}

void VEdgeCache::Store(int point, int node) {
  const int first = nodes_[size_t(node)].buckets;
  if (first >= 0) {
    for (int& slot : buckets_[size_t(first)].slots) {
      if (slot >= 0) continue;
      slot = point;
      return;
    }
  }
  const int bucket = NewBucket(point);
  // A new bucket goes in front, so only the first of a chain can have free slots and looking there
  // is enough.
  buckets_[size_t(bucket)].next = first;
  nodes_[size_t(node)].buckets = bucket;
}

int VEdgeCache::Nearest(int node, double& distanceSquared, const MvPoint& at) const {
  const Node& here = nodes_[size_t(node)];
  int nearest = -1;
  for (int bucket = here.buckets; bucket >= 0; bucket = buckets_[size_t(bucket)].next) {
    for (const int point : buckets_[size_t(bucket)].slots) {
      // Slots fill from the front and are not emptied singly, so the first -1 ends the bucket.
      if (point < 0) break;
      const MvPoint d = points_[size_t(point)] - at;
      // Strictly less: a point exactly at the starting distance is not found, and of two equally
      // near points the first met wins.
      if (const double squared = d.x * d.x + d.y * d.y; squared < distanceSquared) {
        distanceSquared = squared;
        nearest = point;
      }
    }
  }
  const MvPoint mid{(here.box.left + here.box.right) / 2, (here.box.top + here.box.bottom) / 2};
  // A position on a middle line goes to the upper half. That misses nothing within the radius, as
  // Insert files a square that touches the line on both sides or keeps it at the node.
  const int quadrant = (at.x >= mid.x ? 1 : 0) + (at.y >= mid.y ? 2 : 0);
  if (const int child = here.child[size_t(quadrant)]; child >= 0) {
    double within = distanceSquared;
    if (const int found = Nearest(child, within, at); found >= 0) {
      nearest = found;
      distanceSquared = within;
    }
  }
  return nearest;
}
