// A quadtree of 2-D segments that answers "which stored segment does this one cross" without testing them all. Long
// segments stay high in the tree, short ones low; a query descends only into the quadrants it touches.
#pragma once

#include <array>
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
  static constexpr int kSlots = 6, kPoolBlock = 1000;
  /// Nodes and buckets are taken from blocks of 1000, each handed out from its last slot down; none is given back
  /// alone.
  template <class T>
  class Pool {
   public:
    int Take() {
      if (freeInNewest_ == 0) {
        blocks_.emplace_back();
        freeInNewest_ = kPoolBlock;
      }
      return int(blocks_.size() - 1) * kPoolBlock + --freeInNewest_;
    }
    T& operator[](int index) { return blocks_[size_t(index / kPoolBlock)][size_t(index % kPoolBlock)]; }
    const T& operator[](int index) const { return blocks_[size_t(index / kPoolBlock)][size_t(index % kPoolBlock)]; }

   private:
    std::vector<std::array<T, kPoolBlock>> blocks_;
    int freeInNewest_ = 0;
  };
  /// Six segments, -1 in the free slots, which all come after the taken ones.
  struct Bucket {
    std::array<int, kSlots> slots;
    int next = -1;
  };
  /// A leaf holds its segments in one bucket; a split node, in its chain, those it keeps itself, newest bucket first.
  struct Node {
    double x0, y0, x1, y1;
    std::array<int, 4> child = {-1, -1, -1, -1};
    int buckets = -1;
    bool split = false;
  };
  int NewNode(double x0, double y0, double x1, double y1);
  /// From the buckets given back if there are any, else from the pool: `first` in its first slot.
  int NewBucket(int first);
  void Insert(int segment, int node, int depth);
  void InsertIntoQuadrant(int segment, int node, int quadrant, int depth);
  /// Keeps a segment at a split node.
  void Store(int segment, int node);
  void Remove(int segment, int node);
  int FindCrossing(int node, const MvPoint& s, const MvPoint& e, double* along, bool skipSharedEnds) const;

  Pool<Node> nodes_;
  Pool<Bucket> buckets_;
  int root_ = -1, freeBuckets_ = -1, removals_ = 0;
  std::vector<MvPoint> starts_, ends_;
};
