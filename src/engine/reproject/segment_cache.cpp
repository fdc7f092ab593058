/*
 * Keeps segments as parallel arrays of end points and sorts their indices into a tree of boxes. A
 * leaf fills up and then splits; its segments either stay at the node or go down to the quadrants
 * they touch, so one index may sit in several nodes. Removal and queries walk down from the root
 * again, which is why their quadrant tests must agree with those of insertion. Nodes and buckets
 * live in pools that can move when they grow, so code that adds to them holds indices or copies
 * across such a call.
 */
#include "engine/reproject/segment_cache.h"

#include <algorithm>
#include <cmath>

#include "core/os/assertion.h"

namespace {

// Beyond this depth a node keeps what it is given, so that repeated or tiny segments can't deepen it without end.
constexpr int kMaxDepth = 48;

struct Span {
  double x0, y0, x1, y1;
};

Span SpanOf(const MvPoint& a, const MvPoint& b) {
  return {std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
}

}  // namespace

// The pool nodes_ is declared before root_, so it already exists when the root is taken from it
// here.
SegmentCache::SegmentCache(double minX, double minY, double maxX, double maxY)
    : root_(NewNode(minX, minY, maxX, maxY)) {}

int SegmentCache::NewNode(double x0, double y0, double x1, double y1) {
  const int node = nodes_.Take();
  nodes_[node] = {x0, y0, x1, y1};
  return node;
}

int SegmentCache::NewBucket(int first) {
  int bucket = freeBuckets_;
  if (bucket >= 0) {
    freeBuckets_ = buckets_[bucket].next;
  } else {
    bucket = buckets_.Take();
  }
  buckets_[bucket].slots.fill(-1);
  buckets_[bucket].slots[0] = first;
  buckets_[bucket].next = -1;
  return bucket;
}

SegmentCache SegmentCache::BuildFromPolyline(std::span<const MvPoint> points) {
  // The box begins inverted, so that the first point sets all four sides. With no points it stays
  // inverted, and queries end at the root.
  double x0 = 1e30, y0 = 1e30, x1 = -1e30, y1 = -1e30;
  for (const MvPoint& p : points)
    x0 = std::min(x0, p.x), y0 = std::min(y0, p.y), x1 = std::max(x1, p.x), y1 = std::max(y1, p.y);
  SegmentCache cache(x0, y0, x1, y1);
  for (size_t i = 0; i + 1 < points.size(); ++i) cache.Add(points[i], points[i + 1], true);
  return cache;
}

SegmentCache SegmentCache::BuildFromPairs(std::span<const MvPoint> points, std::span<const std::pair<int, int>> pairs) {
  double x0 = 1e30, y0 = 1e30, x1 = -1e30, y1 = -1e30;
  for (const auto& [a, b] : pairs) {
    for (const MvPoint& p : {points[a], points[b]})
      x0 = std::min(x0, p.x), y0 = std::min(y0, p.y), x1 = std::max(x1, p.x), y1 = std::max(y1, p.y);
  }
  SegmentCache cache(x0, y0, x1, y1);
  for (const auto& [a, b] : pairs) cache.Add(points[a], points[b], true);
  return cache;
}

void SegmentCache::Free() { *this = SegmentCache(); }

int SegmentCache::Add(const MvPoint& start, const MvPoint& end, bool insert) {
  starts_.push_back(start);
  ends_.push_back(end);
  const int segment = int(starts_.size()) - 1;
  if (insert) Insert(segment, root_, 0);
  return segment;
}

// Bit 0 of the quadrant number picks the half with larger x, bit 1 the one with larger y: in a
// node from (0, 0) to (8, 8), quadrant 1 is (4, 0) to (8, 4). A missing child is made as a leaf
// that holds the segment at once.
void SegmentCache::InsertIntoQuadrant(int segment, int node, int quadrant, int depth) {
  if (const int child = nodes_[node].child[quadrant]; child >= 0) return Insert(segment, child, depth + 1);
  const Node n = nodes_[node];
  const double cx = (n.x0 + n.x1) / 2, cy = (n.y0 + n.y1) / 2;
  const int child = NewNode((quadrant & 1) ? cx : n.x0, (quadrant & 2) ? cy : n.y0, (quadrant & 1) ? n.x1 : cx,
                            (quadrant & 2) ? n.y1 : cy);
  const int bucket = NewBucket(segment);
  nodes_[child].buckets = bucket;
  nodes_[node].child[quadrant] = child;
}

void SegmentCache::Store(int segment, int node) {
  // Until a segment has been taken out only the newest bucket can have a free slot; after that any of them can.
  for (int bucket = nodes_[node].buckets; bucket >= 0; bucket = removals_ ? buckets_[bucket].next : -1) {
    for (int& slot : buckets_[bucket].slots) {
      if (slot >= 0) continue;
      slot = segment;
      return;
    }
  }
  const int bucket = NewBucket(segment);
  buckets_[bucket].next = nodes_[node].buckets;
  nodes_[node].buckets = bucket;
}

void SegmentCache::Insert(int segment, int node, int depth) {
  if (!nodes_[node].split) {
    if (nodes_[node].buckets < 0) {
      const int bucket = NewBucket(-1);
      nodes_[node].buckets = bucket;
    }
    Bucket& bucket = buckets_[nodes_[node].buckets];
    // A leaf splits before it could need a second bucket, so a chain here means a broken tree.
    if (bucket.next >= 0) AssertFailed("!sb->nxt");
    for (int& slot : bucket.slots) {
      if (slot >= 0) continue;
      slot = segment;
      return;
    }
    // The seventh segment splits the leaf: what it held is sorted again, then the newcomer.
    const int held = nodes_[node].buckets;
    // Marked as split before the held segments go in again; otherwise the recursive calls would
    // take this node for a leaf and refill it.
    nodes_[node].split = true;
    nodes_[node].buckets = -1;
    const std::array<int, kSlots> moved = buckets_[held].slots;
    for (const int s : moved) Insert(s, node, depth);
    buckets_[held].next = freeBuckets_;
    freeBuckets_ = held;
  }
  if (depth >= kMaxDepth) return Store(segment, node);
  // A copy: a new child may move the nodes.
  const Node n = nodes_[node];
  const double cx = (n.x0 + n.x1) / 2, cy = (n.y0 + n.y1) / 2;
  const Span b = SpanOf(starts_[segment], ends_[segment]);
  // The shares of the node's height and width that the segment's bounds cover. In a node from 0 to
  // 10, y from 3 to 7 gives 0.4 and the segment may go down to both halves; 2 to 8 gives 0.6 and
  // it stays. A node without height gives 0 / 0, and the negated tests below count that NaN as
  // covered.
  const double fy = (std::min(b.y1, n.y1) - std::max(b.y0, n.y0)) / (n.y1 - n.y0);
  const double fx = (std::min(b.x1, n.x1) - std::max(b.x0, n.x0)) / (n.x1 - n.x0);
  // A segment that crosses a centre line and covers at least half the node across it stays here.
  const bool coversY = !(fy < 0.5), coversX = !(fx < 0.5);
  const auto into = [&](std::initializer_list<int> quadrants) {
    for (const int q : quadrants) InsertIntoQuadrant(segment, node, q, depth);
  };
  bool keep = false;
  if (b.x1 < cx) {
    if (b.y1 < cy)
      into({0});
    else if (b.y0 > cy)
      into({2});
    else if (coversY)
      keep = true;
    else
      into({0, 2});
  } else if (b.x0 > cx) {
    if (b.y1 < cy)
      into({1});
    else if (b.y0 > cy)
      into({3});
    else if (coversY)
      keep = true;
    else
      into({1, 3});
  } else if (b.y1 < cy) {
    if (coversX)
      keep = true;
    else
      into({0, 1});
  } else if (b.y0 > cy) {
    if (coversX)
      keep = true;
    else
      into({2, 3});
  } else {
    keep = true;
  }
  if (keep) Store(segment, node);
}

void SegmentCache::Remove(int segment) {
  if (segment < 0 || segment >= Count()) return;
  ++removals_;
  Remove(segment, root_);
}

// Coverage isn't weighed again here: the segment is sought in the node's own buckets and in each
// quadrant that Insert could have passed it to, since it may have gone to two. Emptied nodes stay
// in place.
void SegmentCache::Remove(int segment, int node) {
  for (int bucket = nodes_[node].buckets; bucket >= 0; bucket = buckets_[bucket].next) {
    std::array<int, kSlots>& slots = buckets_[bucket].slots;
    const auto at = std::ranges::find(slots, segment);
    if (at == slots.end()) continue;
    // Closes the gap, as FindCrossing stops at the first -1: taking 7 out of 4, 7, 9, 2, -1, -1
    // leaves 4, 9, 2, -1, -1, -1.
    std::shift_left(at, slots.end(), 1);
    slots.back() = -1;
    break;
  }
  const Node& n = nodes_[node];
  const double cx = (n.x0 + n.x1) / 2, cy = (n.y0 + n.y1) / 2;
  const Span b = SpanOf(starts_[segment], ends_[segment]);
  const bool left = b.x1<cx, right = b.x0> cx, below = b.y1<cy, above = b.y0> cy;
  int quadrants[4], count = 0;
  const auto add = [&](int q) { quadrants[count++] = q; };
  if (left || right) {
    const int side = right ? 1 : 0;
    if (!above) add(side);
    if (!below) add(side + 2);
  } else if (below) {
    add(0), add(1);
  } else if (above) {
    add(2), add(3);
  }
  for (int k = 0; k < count; ++k) {
    if (nodes_[node].child[quadrants[k]] >= 0) Remove(segment, nodes_[node].child[quadrants[k]]);
  }
}

// Which crossing is returned follows from the tree, where a node's own segments come before its
// children's; it needn't be the one nearest to start.
int SegmentCache::FindCrossing(const MvPoint& start, const MvPoint& end, double* along, bool skipSharedEnds) const {
  return FindCrossing(root_, start, end, along, skipSharedEnds);
}

int SegmentCache::FindCrossing(int node, const MvPoint& s, const MvPoint& e, double* along, bool skipSharedEnds) const {
  const Node& n = nodes_[node];
  const Span q = SpanOf(s, e);
  const MvPoint d = e - s;
  for (int bucket = n.buckets; bucket >= 0; bucket = buckets_[bucket].next) {
    for (const int h : buckets_[bucket].slots) {
      if (h < 0) break;
      const MvPoint &a = starts_[h], &b = ends_[h];
      const Span box = SpanOf(a, b);
      if (box.x0 > q.x1 || box.x1 < q.x0 || box.y0 > q.y1 || box.y1 < q.y0) continue;
      if (skipSharedEnds && (s == a || s == b || e == a || e == b)) continue;
      // Solves s + t * d = a + u * (b - a) by Cramer's rule. For a query from (0, 0) to (4, 0) and
      // a segment from (1, -1) to (1, 1), det is -8, t is 0.25 and u is 0.5.
      const MvPoint g = a - b, r = a - s;
      const double det = g.y * d.x - g.x * d.y;
      if (det == 0) continue;  // parallel segments never cross
      const double t = (g.y * r.x - g.x * r.y) / det, u = (d.x * r.y - d.y * r.x) / det;
      if (t >= 0 && t <= 1 && u >= 0 && u <= 1) {
        if (along) *along = t;
        return h;
      }
    }
  }
  // The box is tested after the node's own segments because a stored segment can stick out of its
  // node; the test decides only whether to descend.
  if (n.x0 > n.x1 || n.y0 > n.y1 || n.x0 > q.x1 || n.x1 < q.x0 || n.y0 > q.y1 || n.y1 < q.y0) return -1;
  const double cx = (n.x0 + n.x1) / 2, cy = (n.y0 + n.y1) / 2;
  const auto flag = [&](const MvPoint& p) { return 1 << ((p.x < cx ? 0 : 1) + (p.y < cy ? 0 : 2)); };
  int flags = flag(s) | flag(e);
  // Flags of 9 are quadrants 0 and 3, flags of 6 are 1 and 2. From (0, 0) to (8, 6) around the
  // centre (4, 4), t below is 0.56 and the foot (4.48, 3.36) adds quadrant 1.
  if (flags == 9 || flags == 6) {
    // Across opposite quadrants the query passes through the one holding the foot of the perpendicular from the
    // centre onto its line.
    const double dd = d.x * d.x + d.y * d.y;
    const double t = dd > 0 ? ((cx - s.x) * d.x + (cy - s.y) * d.y) / dd : 0;
    flags |= flag(s + d * t);
  }
  for (int k = 0; k < 4; ++k) {
    if (!(flags & (1 << k)) || n.child[k] < 0) continue;
    if (const int hit = FindCrossing(n.child[k], s, e, along, skipSharedEnds); hit >= 0) return hit;
  }
  return -1;
}
