// A quadtree of 2-D segments that answers "which stored segment does this one cross" without testing them all. Long
// segments stay high in the tree, short ones low; a query descends only into the quadrants it touches.
#pragma once

#include <span>
#include <utility>
#include <vector>

#include "core/math/vector.h"

class SegmentCache {
 public:
  /// An empty tree over a box; segments are then given with `Add`.
  SegmentCache(double minX, double minY, double maxX, double maxY);
  SegmentCache() : SegmentCache(1e30, 1e30, -1e30, -1e30) {}

  /// The segments between consecutive points, every one inserted.
  static SegmentCache BuildFromPolyline(std::span<const MvPoint> points);
  /// The segments (points[first], points[second]), every one inserted.
  static SegmentCache BuildFromPairs(std::span<const MvPoint> points, std::span<const std::pair<int, int>> pairs);

  /// Appends a segment and returns its index; it is put into the tree when asked.
  int Add(const MvPoint& start, const MvPoint& end, bool insert);
  /// Takes a segment out of the tree; its index stays taken.
  void Remove(int segment);
  /// The first stored segment that start-end crosses (ends included), or -1; `along` gets the crossing's parameter
  /// along the query. With `skipSharedEnds`, a stored segment with an end equal to one of the query's is passed over.
  int FindCrossing(const MvPoint& start, const MvPoint& end, double* along = nullptr,
                   bool skipSharedEnds = false) const;

  /// Lets go of the tree and the segments, leaving an empty cache over no box.
  void Free();

  int Count() const { return int(starts_.size()); }
  const MvPoint& Start(int segment) const { return starts_[segment]; }
  const MvPoint& End(int segment) const { return ends_[segment]; }

 private:
  static constexpr int kLeafSize = 6;
  struct Node {
    double x0, y0, x1, y1;
    int child[4] = {-1, -1, -1, -1};
    bool split = false;
    std::vector<int> held;
  };
  void Insert(int segment, int node, int depth);
  void InsertIntoQuadrant(int segment, int node, int quadrant, int depth);
  void Remove(int segment, int node);
  int FindCrossing(int node, const MvPoint& s, const MvPoint& e, double* along, bool skipSharedEnds) const;

  std::vector<Node> nodes_;
  std::vector<MvPoint> starts_, ends_;
};
