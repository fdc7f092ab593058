// Bowyer-Watson: each new point removes the connected triangles whose circumcircles hold it, and is joined to the rim
// of the hole. Points go in from left to right, so a triangle whose circle lies wholly to the left is finished.

#include <array>
#include <set>

#include "engine/mesh/mesh_edit.h"

namespace {

struct Triangle {
  std::array<int, 3> v;
  MvPoint centre;
  double radiusSquared;
};

class Triangulator {
 public:
  /// The last three points are a counter-clockwise triangle around all the others.
  explicit Triangulator(std::vector<MvPoint> points) : points_(std::move(points)), outer_(int(points_.size()) - 3) {
    Add(outer_, outer_ + 1, outer_ + 2);
  }

  void Insert(int index) {
    const MvPoint point = points_[index];
    std::vector<Triangle> candidates;
    std::erase_if(open_, [&](const Triangle& triangle) {
      const MvPoint offset = point - triangle.centre;
      const bool passed = offset.x > 0 && offset.x * offset.x > triangle.radiusSquared;
      const bool holds = LengthSquared(offset) <= triangle.radiusSquared;
      if (passed || holds) (passed ? finished_ : candidates).push_back(triangle);
      return passed || holds;
    });

    std::set<std::pair<int, int>> rim;
    for (bool grew = true; grew;) {
      grew = std::erase_if(candidates, [&](const Triangle& triangle) {
        if (!(rim.empty() ? Contains(triangle, point) : Touches(triangle, rim))) return false;
        for (int i = 0; i < 3; ++i) {
          const int from = triangle.v[i], to = triangle.v[(i + 1) % 3];
          if (!rim.erase({to, from})) rim.emplace(from, to);
        }
        return true;
      });
    }
    open_.insert(open_.end(), candidates.begin(), candidates.end());
    for (const auto& [from, to] : rim) Add(index, from, to);
  }

  std::vector<std::array<int, 3>> InnerTriangles() const {
    std::vector<std::array<int, 3>> inner;
    for (const std::vector<Triangle>* list : {&finished_, &open_}) {
      for (const Triangle& triangle : *list) {
        if (std::ranges::max(triangle.v) < outer_) inner.push_back(triangle.v);
      }
    }
    return inner;
  }

 private:
  void Add(int a, int b, int c) {
    const MvPoint u = points_[b] - points_[a], v = points_[c] - points_[a];
    const MvPoint offset =
        MvPoint{v.y * Dot(u, u) - u.y * Dot(v, v), u.x * Dot(v, v) - v.x * Dot(u, u)} / (2 * Cross(u, v));
    open_.push_back({{a, b, c}, points_[a] + offset, LengthSquared(offset)});
  }

  bool Contains(const Triangle& triangle, const MvPoint& point) const {
    for (int i = 0; i < 3; ++i) {
      if (Cross(points_[triangle.v[i]] - point, points_[triangle.v[(i + 1) % 3]] - point) < 0) return false;
    }
    return true;
  }

  static bool Touches(const Triangle& triangle, const std::set<std::pair<int, int>>& rim) {
    const auto [a, b, c] = triangle.v;
    return rim.contains({b, a}) || rim.contains({c, b}) || rim.contains({a, c});
  }

  std::vector<MvPoint> points_;
  int outer_;
  std::vector<Triangle> open_, finished_;
};

}  // namespace

std::vector<std::array<int, 3>> DelaunayTriangles(std::span<const MvPoint> points) {
  MeshBounds bounds;
  std::vector<int> order;
  for (int i = 0; i < int(points.size()); ++i) {
    if (!IsFinite(points[i])) continue;
    bounds.Add({points[i].x, points[i].y, 0});
    order.push_back(i);
  }
  if (order.size() < 3) return {};
  std::ranges::sort(order, {}, [&](int i) { return std::tuple(points[i].x, points[i].y, i); });

  const Vector size = bounds.high - bounds.low, middle = bounds.low + size / 2;
  const double extent = std::max(size.x, size.y), reach = 5 * extent;
  std::vector<MvPoint> all(points.begin(), points.end());
  all.insert(all.end(), {{middle.x, middle.y + reach},
                         {middle.x - reach, middle.y - reach / 2},
                         {middle.x + reach, middle.y - reach / 2}});
  Triangulator triangulator(std::move(all));
  for (size_t i = 0; i < order.size(); ++i) {
    if (i == 0 || Distance(points[order[i]], points[order[i - 1]]) > 1e-5 * extent) triangulator.Insert(order[i]);
  }
  return triangulator.InnerTriangles();
}
