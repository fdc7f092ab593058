// Bowyer-Watson: each new point removes the connected triangles whose circumcircles hold it, and is joined to the rim
// of the hole. Points go in from left to right, so a triangle whose circle lies wholly to the left of one point never
// holds a later one, and is no longer looked at.
//
// Triangles live in slots that dead triangles hand on to new ones, last freed first; faces come out in slot order.

#include <array>
#include <set>

#include "engine/mesh/mesh_edit.h"

namespace {

struct Triangle {
  std::array<int, 3> v;
  MvPoint centre;
  double radiusSquared;
};

/// A triangle's edge, kept as its smaller and larger point and whether the triangle runs it from larger to smaller.
struct CavityEdge {
  int low, high;
  bool reversed;
  bool SameAs(const CavityEdge& other) const { return low == other.low && high == other.high; }
};

class Triangulator {
 public:
  /// The last three points are a counter-clockwise triangle around all the others.
  explicit Triangulator(std::vector<MvPoint> points) : points_(std::move(points)), outer_(int(points_.size()) - 3) {
    Add(outer_, outer_ + 1, outer_ + 2);
  }

  void Insert(int index) {
    const MvPoint point = points_[index];
    Retire(point);
    const auto holds = [&](int slot) {
      return LengthSquared(point - slots_[slot].centre) <= slots_[slot].radiusSquared;
    };
    const auto seed = std::ranges::find_if(open_, [&](int slot) { return holds(slot) && Contains(slot, point); });
    if (seed == open_.end()) return;

    edges_.clear();
    Kill(*seed);
    for (bool grew = true; grew;) {
      grew = false;
      for (auto slot = open_.begin(); slot != open_.end();) {
        if (holds(*slot) && SharesAnEdge(*slot)) {
          Kill(*slot++);
          grew = true;
        } else {
          ++slot;
        }
      }
    }
    // Edges inside the hole were added by both their triangles; the rim's only once.
    for (const CavityEdge& edge : edges_) {
      if (std::ranges::count_if(edges_, [&](const CavityEdge& other) { return other.SameAs(edge); }) != 1) continue;
      edge.reversed ? Add(index, edge.high, edge.low) : Add(index, edge.low, edge.high);
    }
  }

  std::vector<std::array<int, 3>> InnerTriangles() const {
    std::vector<std::array<int, 3>> inner;
    for (size_t slot = 0; slot < slots_.size(); ++slot) {
      if (alive_[slot] && std::ranges::max(slots_[slot].v) < outer_) inner.push_back(slots_[slot].v);
    }
    return inner;
  }

 private:
  void Add(int a, int b, int c) {
    const MvPoint u = points_[b] - points_[a], v = points_[c] - points_[a];
    const MvPoint offset =
        MvPoint{v.y * Dot(u, u) - u.y * Dot(v, v), u.x * Dot(v, v) - v.x * Dot(u, u)} / (2 * Cross(u, v));
    const Triangle triangle{{a, b, c}, points_[a] + offset, LengthSquared(offset)};
    int slot = int(slots_.size());
    if (free_.empty()) {
      slots_.push_back(triangle);
      alive_.push_back(true);
    } else {
      slot = free_.back();
      free_.pop_back();
      slots_[slot] = triangle;
      alive_[slot] = true;
    }
    open_.insert(slot);
  }

  /// Removes a triangle from the open ones, frees its slot and adds its edges to the hole's.
  void Kill(int slot) {
    open_.erase(slot);
    alive_[slot] = false;
    free_.push_back(slot);
    for (int i = 0; i < 3; ++i) {
      const int from = slots_[slot].v[i], to = slots_[slot].v[(i + 1) % 3];
      edges_.push_back({std::min(from, to), std::max(from, to), from > to});
    }
  }

  /// Stops looking at the triangles whose circles lie wholly to the left of a point.
  void Retire(const MvPoint& point) {
    std::erase_if(open_, [&](int slot) {
      const double left = point.x - slots_[slot].centre.x;
      return left > 0 && left * left > slots_[slot].radiusSquared;
    });
  }

  bool SharesAnEdge(int slot) const {
    for (int i = 0; i < 3; ++i) {
      const int from = slots_[slot].v[i], to = slots_[slot].v[(i + 1) % 3];
      const CavityEdge edge{std::min(from, to), std::max(from, to), false};
      if (std::ranges::any_of(edges_, [&](const CavityEdge& other) { return other.SameAs(edge); })) return true;
    }
    return false;
  }

  /// By the winding number of the triangle's outline about the point, so that a point on an edge is inside for just
  /// one of the two triangles that share it.
  bool Contains(int slot, const MvPoint& point) const {
    int winding = 0;
    for (int i = 0; i < 3; ++i) {
      const MvPoint a = points_[slots_[slot].v[i]], b = points_[slots_[slot].v[(i + 1) % 3]];
      const double side = Cross(b - a, point - a);
      if (a.y <= point.y) {
        if (b.y > point.y && side > 0) ++winding;
      } else if (b.y <= point.y && side < 0) {
        --winding;
      }
    }
    return winding != 0;
  }

  std::vector<MvPoint> points_;
  int outer_;
  std::vector<Triangle> slots_;
  std::vector<bool> alive_;
  /// Dead slots, the last freed at the back.
  std::vector<int> free_;
  /// The slots of the living triangles that a later point may still fall in, in slot order.
  std::set<int> open_;
  std::vector<CavityEdge> edges_;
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
