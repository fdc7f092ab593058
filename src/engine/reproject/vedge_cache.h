// A region quadtree over 2-D points, each standing for a square of half-size r (the match radius), built once and then
// asked many times for the stored point nearest to a position. A point is filed in every node its square overlaps,
// down to the level where it covers at least half of a node across the dividing line, where it stays; so a question
// only walks the one path from the root to the leaf that holds the position.
#pragma once

#include <array>
#include <span>
#include <vector>

#include "core/math/rect.h"
#include "core/math/vector.h"

class VEdgeCache {
 public:
  /// Grows `bounds` over the points and, when that box is not empty, widens it by `radius` on every side; then files
  /// every point in index order. Once for each cache.
  void Build(std::span<const MvPoint> points, double radius);

  /// Whether a position may be asked for.
  bool Contains(const MvPoint& at) const;
  /// The index of the nearest point found along the path of `at` whose squared distance is below `distanceSquared`,
  /// which is lowered to it; -1 when there is none. Start with the radius squared, at a position inside `bounds`.
  int Nearest(const MvPoint& at, double& distanceSquared) const;

  double radius = 0;
  /// Low x, low y, high x, high y; inside out until built over a point.
  MvRectD bounds{1e30, 1e30, -1e30, -1e30};

 private:
  static constexpr int kSlots = 6;
  struct Bucket {
    std::array<int, kSlots> slots;
    int next = -1;
  };
  struct Node {
    MvRectD box;
    /// By quadrant: bit 0 the upper half in x, bit 1 the upper half in y; -1 where there is none yet.
    std::array<int, 4> child = {-1, -1, -1, -1};
    int buckets = -1;
    bool split = false;
  };

  void Insert(int point, int node, int depth);
  void AddChild(int point, int node, int quadrant, int depth);
  /// Into the first free slot of the node's first bucket, or a new bucket at the front of its chain.
  void Store(int point, int node);
  int Nearest(int node, double& distanceSquared, const MvPoint& at) const;
  int NewBucket(int first);
  void FreeBucket(int bucket);

  std::vector<MvPoint> points_;
  std::vector<Node> nodes_;
  std::vector<Bucket> buckets_;
  int freeBuckets_ = -1, root_ = -1;
};
