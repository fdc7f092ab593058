// A quadtree of points for nearest-neighbour searches within a fixed radius. Each point is filed in every quadrant
// that its radius square overlaps, so a search walks the single path to the leaf that holds the query point.
#pragma once

#include <array>
#include <memory>
#include <span>
#include <vector>

#include "core/math/vector.h"

class PointQuadTree {
 public:
  /// The root box is the points' bounding box grown by `radius` on every side; empty without points.
  PointQuadTree(std::span<const MvPoint> points, double radius);
  ~PointQuadTree();

  bool Contains(const MvPoint& at) const;
  /// The index of the point nearest to `at` among those closer than sqrt(distanceSquared), which is lowered to its
  /// squared distance; -1 when there is none.
  int Nearest(const MvPoint& at, double& distanceSquared) const;

 private:
  struct Node;
  void File(Node& node, int point, int depth);

  std::vector<MvPoint> points_;
  double radius_;
  std::unique_ptr<Node> root_;
};
