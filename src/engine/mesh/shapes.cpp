// The three modelled shapes. The figure and the teapot are tubes along short paths, stretched at the end to the
// extents the shapes have always had; their vertex and face counts are fixed too, and follow from how many tubes there
// are, which of their ends are open, and how many rings each has.

#include <algorithm>
#include <cmath>

#include "core/os/assertion.h"
#include "engine/mesh/primitives.h"

namespace {

/// A point of a tube's path, which lies in a plane of constant y, with the tube's half width and half depth there.
struct Station {
  double x, z, radius, depth = radius;
};

/// `rings` stations spaced evenly along the path through the given ones, their sizes following along.
std::vector<Station> Resampled(const std::vector<Station>& keys, int rings) {
  std::vector<double> along{0};
  for (size_t i = 1; i < keys.size(); ++i)
    along.push_back(along.back() + std::hypot(keys[i].x - keys[i - 1].x, keys[i].z - keys[i - 1].z));
  std::vector<Station> path;
  for (int ring = 0; ring < rings; ++ring) {
    const double at = along.back() * ring / (rings - 1);
    const size_t i = std::min(size_t(std::ranges::upper_bound(along, at) - along.begin()), keys.size() - 1);
    const Station &a = keys[i - 1], &b = keys[i];
    const double f =
        along[i] > along[i - 1] ? std::clamp((at - along[i - 1]) / (along[i] - along[i - 1]), 0.0, 1.0) : 1;
    const auto mix = [&](double from, double to) { return from + (to - from) * f; };
    path.push_back({mix(a.x, b.x), mix(a.z, b.z), mix(a.radius, b.radius), mix(a.depth, b.depth)});
  }
  return path;
}

/// Which ends of a tube are closed, each by a fan around a vertex at its path's end.
enum class Ends { Open, Start, End, Both };

/// A tube of `around` sides. With `level` its rings stay horizontal, as those of a turned shape do.
void AddTube(MeshGeometry& shape, int around, bool level, const std::vector<Station>& path, Ends ends, double y = 0) {
  const int base = int(shape.vertices.size()), rings = int(path.size());
  const auto centre = [&](int i) { return Vector(path[i].x, y, path[i].z); };
  for (int ring = 0; ring < rings; ++ring) {
    const Vector heading =
        level ? Vector(0, 0, 1) : Normalized(centre(std::min(ring + 1, rings - 1)) - centre(std::max(ring - 1, 0)));
    for (int i = 0; i < around; ++i) {
      const double angle = 2 * kPi * i / around;
      shape.vertices.push_back(centre(ring) + Vector(heading.z, 0, -heading.x) * (path[ring].radius * std::cos(angle)) +
                               Vector(0, path[ring].depth * std::sin(angle), 0));
    }
  }
  const int last = base + (rings - 1) * around;
  const bool closesStart = ends == Ends::Start || ends == Ends::Both,
             closesEnd = ends == Ends::End || ends == Ends::Both;
  const int start = int(shape.vertices.size());
  if (closesStart) shape.vertices.push_back(centre(0));
  const int end = int(shape.vertices.size());
  if (closesEnd) shape.vertices.push_back(centre(rings - 1));
  for (int i = 0; i < around; ++i) {
    const int next = (i + 1) % around;
    if (closesStart) shape.faces.push_back({kAllEdges, {start, base + next, base + i}});
    if (closesEnd) shape.faces.push_back({kAllEdges, {end, last + i, last + next}});
    for (int low = base; low < last; low += around) {
      shape.faces.push_back({kAllEdges, {low + i, low + next, low + around + next}});
      shape.faces.push_back({kAllEdges, {low + i, low + around + next, low + around + i}});
    }
  }
}

/// Moves and stretches the shape along each axis so that its box runs from `low` to `high`.
void FitTo(MeshGeometry& shape, const Vector& low, const Vector& high) {
  Vector from = shape.vertices.front(), to = from;
  for (const Vector& v : shape.vertices) {
    for (int axis = 0; axis < 3; ++axis)
      from[axis] = std::min(from[axis], v[axis]), to[axis] = std::max(to[axis], v[axis]);
  }
  for (Vector& v : shape.vertices) {
    for (int axis = 0; axis < 3; ++axis)
      v[axis] = low[axis] + (v[axis] - from[axis]) * (high[axis] - low[axis]) / (to[axis] - from[axis]);
  }
}

// clang-format off
/// 1863 vertices and 3692 faces: a body and head open underneath, where the legs go in, and closed legs and arms. The
/// figure's right arm is held a little further out than its left.
MeshGeometry Guy() {
  MeshGeometry shape;
  AddTube(shape, 16, true, Resampled({{0, 0.52, 0.07, 0.045}, {0, 0.56, 0.105, 0.068}, {0, 0.62, 0.098, 0.064}, {0, 0.68, 0.085, 0.056},
                                      {0, 0.76, 0.102, 0.072}, {0, 0.84, 0.118, 0.08}, {0, 0.885, 0.115, 0.055}, {0, 0.915, 0.04, 0.038},
                                      {0, 0.945, 0.032}, {0, 0.965, 0.043, 0.05}, {0, 1.0, 0.052, 0.062}, {0, 1.045, 0.053, 0.064},
                                      {0, 1.075, 0.04, 0.048}, {0, 1.09, 0.016, 0.02}}, 58), Ends::End);
  for (const double side : {-1, 1}) {
    // Each leg stands on a foot that is longer than it is wide.
    AddTube(shape, 12, true, Resampled({{side * 0.075, 0, 0.03, 0.06}, {side * 0.075, 0.025, 0.028, 0.055}, {side * 0.074, 0.045, 0.022},
                                        {side * 0.072, 0.08, 0.022}, {side * 0.069, 0.21, 0.038}, {side * 0.065, 0.3, 0.033},
                                        {side * 0.059, 0.44, 0.05}, {side * 0.052, 0.57, 0.055}}, 24), Ends::Both);
    const double reach = side < 0 ? 1.3 : 1;
    AddTube(shape, 10, false, Resampled({{side * 0.1, 0.875, 0.03}, {side * 0.135, 0.85, 0.036}, {side * 0.157 * reach, 0.77, 0.031},
                                         {side * 0.174 * reach, 0.69, 0.025}, {side * 0.186 * reach, 0.64, 0.027}, {side * 0.2 * reach, 0.555, 0.016},
                                         {side * 0.207 * reach, 0.51, 0.013, 0.027}, {side * 0.21 * reach, 0.455, 0.007, 0.016}}, side < 0 ? 17 : 18),
            Ends::Both);
  }
  FitTo(shape, {-0.27, -0.08, 0}, {0.22, 0.09, 1.09});
  return shape;
}

/// 554 vertices and 1000 faces: a pot open at the top under a lid open underneath, and a spout and a handle whose
/// ends are open inside the pot.
MeshGeometry Teapot() {
  MeshGeometry shape;
  AddTube(shape, 24, true, Resampled({{0, 0, 0.42}, {0, 0.05, 0.5}, {0, 0.15, 0.6}, {0, 0.3, 0.64}, {0, 0.45, 0.62}, {0, 0.6, 0.56},
                                      {0, 0.74, 0.46}}, 11), Ends::Start);
  AddTube(shape, 24, true, {{0, 0.74, 0.45}, {0, 0.88, 0.22}, {0, 1, 0.07}}, Ends::End);
  AddTube(shape, 16, false, Resampled({{0.5, 0.28, 0.16}, {0.72, 0.33, 0.13}, {0.85, 0.48, 0.085}, {0.92, 0.65, 0.065}, {1.05, 0.77, 0.055}}, 6),
          Ends::Open);
  AddTube(shape, 12, false, Resampled({{-0.48, 0.66, 0.04, 0.06}, {-0.72, 0.69, 0.04, 0.06}, {-0.87, 0.64, 0.04, 0.06}, {-0.91, 0.52, 0.04, 0.06},
                                       {-0.87, 0.38, 0.04, 0.06}, {-0.75, 0.27, 0.04, 0.06}, {-0.57, 0.2, 0.04, 0.06}}, 10), Ends::Open);
  FitTo(shape, {-0.95, -0.64, 0}, {1.09, 0.64, 1});
  return shape;
}
// clang-format on

/// Looks along -z with +y up: a box, a lens hood and a reel.
MeshGeometry DummyCam() {
  MeshGeometry shape;
  const auto quad = [&](int a, int b, int c, int d) {
    shape.faces.insert(shape.faces.end(), {{3, {a, b, c}}, {6, {a, c, d}}});
  };
  const auto fan = [&](const Vector& hub, const std::vector<int>& rim, int flags) {
    const int centre = int(shape.vertices.size());
    shape.vertices.push_back(hub);
    for (size_t i = 0; i < rim.size(); ++i) shape.faces.push_back({flags, {rim[i], rim[(i + 1) % rim.size()], centre}});
  };
  for (const double z : {0.0, 0.5, -0.5}) {
    shape.vertices.insert(shape.vertices.end(),
                          {{-0.25, -0.25, z}, {0.25, -0.25, z}, {0.25, 0.25, z}, {-0.25, 0.25, z}});
  }
  quad(3, 2, 1, 0);
  quad(4, 5, 6, 7);
  for (int i = 1; i < 4; ++i) quad(i, (i + 1) % 4, 4 + (i + 1) % 4, 4 + i);
  fan({0, -0.25, 0.25}, {0, 1, 5, 4}, 1);
  fan({}, {8, 9, 10, 11}, kAllEdges);
  fan({0, 0, -0.5}, {11, 10, 9, 8}, 1);

  std::vector<int> left, right;
  for (int i = 0; i < 10; ++i) {
    const double y = 0.445 + 0.19 * std::cos(kPi * i / 5), z = 0.247 + 0.19 * std::sin(kPi * i / 5);
    left.push_back(int(shape.vertices.size()));
    right.push_back(left.back() + 1);
    shape.vertices.insert(shape.vertices.end(), {{-0.1, y, z}, {0.1, y, z}});
  }
  for (int i = 0; i < 10; ++i) quad(left[i], left[(i + 1) % 10], right[(i + 1) % 10], right[i]);
  fan({0.1, 0.445, 0.247}, right, 1);
  fan({-0.1, 0.445, 0.247}, {left.rbegin(), left.rend()}, 1);
  return shape;
}

}  // namespace

void SetBuiltInShape(Scene& scene, int mesh, MeshKind kind) {
  switch (kind) {
    case MeshKind::Guy: return SetMeshGeometry(scene, mesh, Guy());
    case MeshKind::Teapot: return SetMeshGeometry(scene, mesh, Teapot());
    case MeshKind::DummyCam: return SetMeshGeometry(scene, mesh, DummyCam());
    default: MV_ASSERT(0);
  }
}
