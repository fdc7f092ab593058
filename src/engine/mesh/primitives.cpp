/*
 * Generates the built-in shapes that have segment counts, and lists the distinct edges of a
 * triangle list. A table indexed by kind gives each shape its builder function, default counts and
 * limits. BuildPrimitiveMesh finds the row, stores the kind, limits the counts and runs the
 * builder, which appends to the geometry of one Builder; the result then goes to SetMeshGeometry.
 * Faces name vertices by their index in that shared geometry, so a helper must note the next index
 * before it adds any vertices of its own.
 */
#include "engine/mesh/primitives.h"

#include <array>
#include <cmath>
#include <unordered_map>

#include "core/os/assertion.h"
#include "core/prefs/ids/interface_pref_ids.h"
#include "core/prefs/prefs.h"

namespace {

/// The part of the texture square that a patch covers, turned by a number of quarter turns.
struct PatchTexRect {
  // Bounds are counted in segments of the unfolded shape, not in texture coordinates; TexCo
  // divides them by the Builder's width and height, so these must be set before a patch is added.
  int uLow, uHigh, vLow, vHigh, turns;
};

// Segment counts after BuildPrimitiveMesh has rounded them and held them to the kind's range, so
// builders divide by them without a check.
struct Counts {
  int x, y, z;
};

class Builder {
 public:
  MeshGeometry geometry;

  int Next() const { return int(geometry.vertices.size()); }

  // Keeps the three arrays in step, one entry each per vertex. The normal may have any length but
  // zero, which lets callers write a slope as plainly as (0, -1, 0.5).
  void AddVertex(const Vector& position, const Vector& normal, const MvPoint& uv) {
    geometry.vertices.push_back(position);
    geometry.normals.push_back(Normalized(normal));
    geometry.texCos.push_back(uv);
  }

  // Bit k of the flags marks the edge from corner k to the next one as a real edge of the shape.
  // Two triangles that halve a quad leave out the bit of their shared diagonal.
  void AddFace(int flags, int a, int b, int c) { geometry.faces.push_back({flags, {a, b, c}}); }

  // Adds (columns + 1) * (rows + 1) vertices of its own, so neighbouring patches share none and
  // each keeps its own normal and texture position along a common edge. The faces wind from
  // `across` towards `up`, so the cross product of those two must point along `normal`.
  void AddGridPatch(const Vector& origin, const Vector& normal, const Vector& across, int columns, const Vector& up,
                    int rows, const PatchTexRect& rect) {
    const int base = Next();
    for (int r = 0; r <= rows; ++r) {
      for (int c = 0; c <= columns; ++c) {
        AddVertex(origin + across * c / columns + up * r / rows, normal,
                  TexCo(rect, 1.0 * c / columns, 1.0 * r / rows));
      }
    }
    AddGridFaces(base, columns, rows);
  }

  /// A side that narrows from an edge of the base to the apex at (0, 0, 1).
  void AddTaperedPatch(const Vector& origin, const Vector& normal, const Vector& along, int columns, int rows,
                       const PatchTexRect& rect) {
    const Vector apex(0, 0, 1);
    const int base = Next();
    for (int r = 0; r <= rows; ++r) {
      const double shrink = 1.0 * (rows - r) / rows;
      // The top row starts at column 1, because its triangles need one apex vertex per column, not
      // one per column line. All of them lie at the apex, since shrink is 0 there.
      for (int c = r == rows; c <= columns; ++c) {
        MvPoint uv = TexCo(rect, 1.0 * c / columns, 1.0 * r / rows);
        // Narrows the texture along with the side, towards 0.5. An odd number of quarter turns
        // makes `across` run along v, hence the index. This needs a rectangle centred on 0.5 in
        // that direction, as BuildPyramid's are.
        uv[rect.turns % 2] = 0.5 + (uv[rect.turns % 2] - 0.5) * shrink;
        AddVertex(apex + (origin + along * c / columns - apex) * shrink, normal, uv);
      }
    }
    // The grid covers all rows but the last, which is closed below by single triangles: with 4
    // columns and 3 rows that makes 16 grid faces and 4 at the apex.
    AddGridFaces(base, columns, rows - 1);
    const int last = base + (rows - 1) * (columns + 1);
    for (int c = 0; c < columns; ++c) AddFace(kAllEdges, last + c, last + c + 1, last + columns + 1 + c);
  }

  /// One row of a shape turned about the z axis. `outward` and `upward` are its normal's parts.
  struct Ring {
    // A radius of exactly 0 marks a pole, so it must be set as 0 and not left to a cosine that
    // only comes close. `v` is the texture row.
    double radius, z, outward, upward, v;
    /// Whether faces join it to the ring before; a hard edge is two rings at one place.
    bool joined = true;
  };

  /// Rings repeat their first vertex at the texture's seam. One without radius is a pole, and needs one vertex fewer.
  void Turn(int around, const std::vector<Ring>& rings) {
    int low = 0;
    for (size_t row = 0; row < rings.size(); ++row) {
      const Ring& ring = rings[row];
      const int high = Next();
      const bool pole = ring.radius == 0;
      // A first-row pole leaves out the last vertex and a later pole leaves out the first, so a
      // pole row has `around` vertices where other rows have one more.
      for (int i = pole && row > 0; i <= around - (pole && row == 0); ++i) {
        // The remainder brings the last vertex back to angle 0, exactly on the first, while its u
        // is 1 instead of 0.
        const double angle = i % around * (2 * kPi / around), c = std::cos(angle), s = std::sin(angle);
        AddVertex({ring.radius * c, ring.radius * s, ring.z}, {ring.outward * c, ring.outward * s, ring.upward},
                  {1.0 * i / around, ring.v});
      }
      for (int i = 0; row > 0 && ring.joined && i < around; ++i) {
        if (rings[row - 1].radius == 0) {
          AddFace(kAllEdges, low + i, high + i + 1, high + i);
        } else if (pole) {
          // This row began at i = 1, so high + i is the pole vertex with u = (i + 1) / around, the
          // u of the sector's far side.
          AddFace(kAllEdges, low + i, low + i + 1, high + i);
        } else {
          AddFace(3, high + i + 1, high + i, low + i);
          AddFace(3, low + i, low + i + 1, high + i + 1);
        }
      }
      // Moves on even after a ring that is not joined, so the next ring connects to this one and
      // not across the hard edge.
      low = high;
    }
  }

  /// The size of the texture square in the units of PatchTexRect.
  int width = 1, height = 1;

 private:
  MvPoint TexCo(const PatchTexRect& rect, double across, double up) const {
    MvPoint share{across, up};
    // One quarter turn takes the patch's corner (0, 0) to (1, 0), the rectangle's lower right; two
    // take it to (1, 1).
    for (int turn = 0; turn < rect.turns; ++turn) share = {1 - share.y, share.x};
    return {(rect.uLow + share.x * (rect.uHigh - rect.uLow)) / width,
            (rect.vLow + share.y * (rect.vHigh - rect.vLow)) / height};
  }

  void AddGridFaces(int base, int columns, int rows) {
    for (int r = 0; r < rows; ++r) {
      for (int c = 0; c < columns; ++c) {
        const int corner = base + r * (columns + 1) + c, above = corner + columns + 1;
        // In both triangles the missing flag bit is the diagonal from corner + 1 to above.
        AddFace(5, corner, corner + 1, above);
        AddFace(3, corner + 1, above + 1, above);
      }
    }
  }
};

/// The six sides unfolded into a cross.
struct BoxLayout {
  int width, height;
  PatchTexRect front, back, left, right, top, bottom;
};

// Picks the unfolding whose longer side is shortest, so that cells come out as large as possible
// in the square; the first wins a tie. For 8, 4 and 6 segments the longer sides are 20, 20, 28,
// 28, 24 and 24, so the first layout, 16 by 20, is used.
BoxLayout SquarestLayout(int i, int h, int j) {
  // clang-format off
  const BoxLayout layouts[] = {
      {i+2*h, 2*h+2*j, {h, h+i, h, h+j, 0}, {h, h+i, 2*h+j, 2*h+2*j, 2}, {0, h, h, h+j, 0},
       {h+i, 2*h+i, h, h+j, 0}, {h, h+i, h+j, 2*h+j, 0}, {h, h+i, 0, h, 0}},
      {i+2*j, 2*h+2*j, {j, j+i, h, h+j, 0}, {j, j+i, 2*h+j, 2*h+2*j, 2}, {0, j, h+j, 2*h+j, 3},
       {j+i, i+2*j, h+j, 2*h+j, 1}, {j, j+i, h+j, 2*h+j, 0}, {j, j+i, 0, h, 0}},
      {2*i+2*j, h+2*j, {j, j+i, 0, j, 0}, {j, j+i, j+h, h+2*j, 2}, {0, j, j, j+h, 3},
       {j+i, i+2*j, j, j+h, 1}, {j, j+i, j, j+h, 0}, {i+2*j, 2*i+2*j, j, j+h, 2}},
      {2*i+2*j, 2*i+h, {i+j, i+2*j, 0, i, 1}, {i+j, i+2*j, i+h, 2*i+h, 1}, {0, j, i, i+h, 3},
       {i+j, i+2*j, i, i+h, 1}, {j, j+i, i, i+h, 0}, {i+2*j, 2*i+2*j, i, i+h, 2}},
      {2*i+2*h, 2*h+j, {h, h+i, h, h+j, 0}, {2*h+i, 2*h+2*i, h, h+j, 0}, {0, h, h, h+j, 0},
       {h+i, 2*h+i, h, h+j, 0}, {h, h+i, h+j, 2*h+j, 0}, {h, h+i, 0, h, 0}},
      {2*i+2*h, 2*i+j, {h, h+i, i, i+j, 0}, {2*h+i, 2*h+2*i, i, i+j, 0}, {0, h, i, i+j, 0},
       {h+i, 2*h+i, i, i+j, 0}, {h+i, 2*h+i, i+j, 2*i+j, 3}, {h+i, 2*h+i, 0, i, 1}},
  };
  // clang-format on
  return *std::ranges::min_element(layouts, {},
                                   [](const BoxLayout& layout) { return std::max(layout.width, layout.height); });
}

constexpr Vector kX(1, 0, 0), kY(0, 1, 0), kZ(0, 0, 1);

void BuildBox(Builder& builder, Counts n, const Vector&) {
  const BoxLayout layout = SquarestLayout(n.x, n.y, n.z);
  builder.width = layout.width;
  builder.height = layout.height;
  builder.AddGridPatch({-0.5, -0.5, 0}, -kY, kX, n.x, kZ, n.z, layout.front);
  builder.AddGridPatch({0.5, 0.5, 0}, kY, -kX, n.x, kZ, n.z, layout.back);
  builder.AddGridPatch({-0.5, 0.5, 0}, -kX, -kY, n.y, kZ, n.z, layout.left);
  builder.AddGridPatch({0.5, -0.5, 0}, kX, kY, n.y, kZ, n.z, layout.right);
  builder.AddGridPatch({-0.5, -0.5, 1}, kZ, kX, n.x, kY, n.y, layout.top);
  builder.AddGridPatch({-0.5, 0.5, 0}, -kZ, kX, n.x, -kY, n.y, layout.bottom);
}

void BuildPyramid(Builder& builder, Counts n, const Vector&) {
  // The base lies in the middle and each side folds out from it by n.z cells. With 8, 4 and 6
  // segments the layout is 20 by 16 and the base covers 6 to 14 by 6 to 10, centred as
  // AddTaperedPatch needs.
  const int left = n.z, right = n.z + n.x, bottom = n.z, top = n.z + n.y;
  builder.width = right + n.z;
  builder.height = top + n.z;
  builder.AddTaperedPatch({-0.5, -0.5, 0}, {0, -1, 0.5}, kX, n.x, n.z, {left, right, top, builder.height, 0});
  builder.AddTaperedPatch({0.5, 0.5, 0}, {0, 1, 0.5}, -kX, n.x, n.z, {left, right, 0, bottom, 2});
  builder.AddTaperedPatch({-0.5, 0.5, 0}, {-1, 0, 0.5}, -kY, n.y, n.z, {0, left, bottom, top, 1});
  builder.AddTaperedPatch({0.5, -0.5, 0}, {1, 0, 0.5}, kY, n.y, n.z, {right, builder.width, bottom, top, 3});
  builder.AddGridPatch({-0.5, 0.5, 0}, -kZ, kX, n.x, -kY, n.y, {left, right, bottom, top, 0});
}

void BuildPlane(Builder& builder, Counts n, const Vector&) {
  builder.AddGridPatch({-0.5, -0.5, 0}, kZ, kX, n.x, kY, n.y, {0, 1, 0, 1, 0});
}

/// From the south pole or from the equator, up to the north pole.
template <bool kWhole>
void BuildGlobe(Builder& builder, Counts n, const Vector&) {
  std::vector<Builder::Ring> rings;
  for (int j = 0; j <= n.y; ++j) {
    const double v = 1.0 * j / n.y, latitude = kWhole ? (v - 0.5) * kPi : v * kPi / 2;
    // The poles get a plain 0 because the cosine of a rounded quarter turn is not exactly 0, and
    // Turn would then treat them as ordinary rings.
    const double outward = j == n.y || (kWhole && j == 0) ? 0 : std::cos(latitude), upward = std::sin(latitude);
    rings.push_back({outward / 2, (upward + kWhole) / 2, outward, upward, v});
  }
  builder.Turn(n.x, rings);
  // The pole row of a hemisphere lacks its first vertex.
  if (!kWhole) MV_ASSERT(builder.Next() == (n.y + 1) * (n.x + 1) - 1);
}

template <bool kCone>
void BuildColumn(Builder& builder, Counts n, const Vector&) {
  // The texture's height is shared equally among the side's rows and the caps, one for a cone and
  // two for a cylinder. A cylinder of 12 rows has a step of 1/14, with its side from 1/14 to
  // 13/14.
  const double step = 1.0 / (n.y + (kCone ? 1 : 2));
  std::vector<Builder::Ring> rings = {{0, 0, 0, -1, 0}, {0.5, 0, 0, -1, step}};
  for (int j = 0; j <= n.y; ++j) {
    const double z = 1.0 * j / n.y;
    // The first side ring repeats the base's rim with an outward normal and is not joined to it,
    // which keeps that edge hard. A cone's normal (1, 0.5) is square to a side that moves in by
    // 0.5 over a height of 1.
    rings.push_back({kCone ? 0.5 * (1 - z) : 0.5, z, 1, kCone ? 0.5 : 0, (j + 1) * step, j > 0});
  }
  if (!kCone) rings.insert(rings.end(), {{0.5, 1, 0, 1, 1 - step, false}, {0, 1, 0, 1, 1}});
  builder.Turn(n.x, rings);
}

void BuildDisk(Builder& builder, Counts n, const Vector&) {
  builder.AddVertex({}, kZ, {0.5, 0.5});
  for (int ring = 1; ring <= n.y; ++ring) {
    // Vertex 0 is the centre, and each ring follows with n.x vertices. `inner` has no meaning on
    // the first ring, whose faces go to the centre instead. Faces may name outer + next before
    // that vertex is added, since they hold only indices.
    const int outer = builder.Next(), inner = outer - n.x;
    for (int i = 0; i < n.x; ++i) {
      const Vector position = Vector(std::cos(i * 2 * kPi / n.x), std::sin(i * 2 * kPi / n.x), 0) * (0.5 * ring / n.y);
      builder.AddVertex(position, kZ, {position.x + 0.5, position.y + 0.5});
      const int next = (i + 1) % n.x;
      builder.AddFace(ring == 1 ? kAllEdges : 5, outer + i, outer + next, ring == 1 ? 0 : inner + i);
      if (ring > 1) builder.AddFace(5, inner + next, inner + i, outer + next);
    }
  }
}

/// A lattice of small octahedra, which come out regular however the mesh is scaled.
void BuildMatrix(Builder& builder, Counts n, const Vector& scale) {
  constexpr int kMarkerFaces[8][3] = {{0, 2, 1}, {0, 4, 2}, {0, 3, 4}, {0, 1, 3},
                                      {5, 1, 2}, {5, 2, 4}, {5, 4, 3}, {5, 3, 1}};
  // With 1.41 close to the square root of 2, the edges to the two tips are about 2 long, like
  // those of the square between them.
  constexpr Vector kMarker[] = {{0, 0, -1.41}, {-1, -1, 0}, {1, -1, 0}, {-1, 1, 0}, {1, 1, 0}, {0, 0, 1.41}};
  Vector half;
  for (int axis = 0; axis < 3; ++axis) {
    // Dividing by the axis's scale cancels the stretch that the mesh's scale applies later. For a
    // scale of (2, 1, 2), whose length is 3, the factors are 1.5, 3 and 1.5, and each becomes 3
    // once scaled. An axis with scale 0 keeps a factor of 1 to avoid the division.
    half[axis] =
        PrefDouble(Pref::matrixMult) / std::max({n.x, n.y, n.z}) * (scale[axis] ? Length(scale) / scale[axis] : 1);
  }
  for (int i = 0; i < n.x * n.y * n.z; ++i) {
    // Splits i into a column, row and layer, x running fastest: with 10 each way, 123 is column 3,
    // row 2, layer 1. The divisors are a count minus one, so every count must be at least 2, which
    // the table's lower limits ensure.
    const Vector centre(i % n.x / (n.x - 1.0) - 0.5, i / n.x % n.y / (n.y - 1.0) - 0.5, i / (n.x * n.y) / (n.z - 1.0));
    const int base = builder.Next();
    for (const Vector& corner : kMarker) builder.geometry.vertices.push_back(centre + ComponentProduct(corner, half));
    for (const auto& [a, b, c] : kMarkerFaces) builder.AddFace(kAllEdges, base + a, base + b, base + c);
  }
}

// A row without `build` is a kind that has no segment counts to build from.
struct KindRow {
  const char *label, *typeText;
  void (*build)(Builder&, Counts, const Vector& scale) = nullptr;
  Vector defaults{};
  Counts fewest{};
  int most = 1000;
};

// Rows must stay in the order of MeshKind, whose value is the index. The lower limits protect the
// builders: a sphere needs 2 rows to have a ring between its poles.
const KindRow kKinds[kMeshKindCount] = {
    {"Box", "Box", BuildBox, {8, 4, 6}, {1, 1, 1}},
    {"Pyramid", "Pyramid", BuildPyramid, {8, 4, 6}, {1, 1, 1}},
    {"Plane", "Plane", BuildPlane, {12, 12, 0}, {1, 1, 0}, 4000},
    {"Sphere", "Sphere", BuildGlobe<true>, {24, 12, 0}, {1, 2, 0}},
    {"Cylinder", "Cylinder", BuildColumn<false>, {24, 12, 0}, {1, 1, 0}},
    {"Cone", "Cone", BuildColumn<true>, {24, 12, 0}, {1, 1, 0}},
    {"Earthling", "Guy"},
    {"Teapot", "Teapot"},
    {"Matrix", "Matrix", BuildMatrix, {10, 10, 10}, {2, 2, 2}, 128},
    {"Helper Point", ""},
    {"Flex", ""},
    {"Disk", "Disk", BuildDisk, {24, 12, 0}, {2, 1, 0}},
    {"Dummy Camera", "DummyCam"},
    {"Hemisphere", "Hemisphere", BuildGlobe<false>, {24, 6, 0}, {1, 1, 0}},
};

// A value outside the table gets empty texts and no builder, so callers need no range check.
const KindRow& RowOf(MeshKind kind) {
  static const KindRow unknown{"", ""};
  return int(kind) >= 0 && int(kind) < kMeshKindCount ? kKinds[int(kind)] : unknown;
}

}  // namespace

const char* MeshKindLabel(MeshKind kind) { return RowOf(kind).label; }

const char* MeshKindTypeText(MeshKind kind) { return RowOf(kind).typeText; }

bool BuildPrimitiveMesh(Scene& scene, int mesh, MeshKind kind, bool useDefaults) {
  const KindRow& row = RowOf(kind);
  if (!row.build) return false;
  scene.Put(kind, MESH, mesh, MESH_TYPENO);
  if (useDefaults) scene.Put(row.defaults, MESH, mesh, MESH_SEGMENTS);
  // Read back after any defaults are stored, so both cases take the same path. Limited counts are
  // not written back; the scene keeps what was stored.
  const Vector segments = scene.Get<Vector>(MESH, mesh, MESH_SEGMENTS);
  const auto count = [&](double stored, int fewest) {
    // Limits are applied before the conversion to int, so huge values cannot overflow it, and fmax
    // turns a NaN into the lower limit. A sphere's stored 0.4 rows become 2, and 5000 become 1000.
    return int(std::fmin(std::fmax(std::rint(stored), fewest), row.most));
  };
  Builder builder;
  row.build(builder,
            {count(segments.x, row.fewest.x), count(segments.y, row.fewest.y), count(segments.z, row.fewest.z)},
            scene.Get<Vector>(MESH, mesh, MESH_SCALE));
  SetMeshGeometry(scene, mesh, builder.geometry);
  return true;
}

std::vector<MeshEdge> BuildTriangleEdgeTable(std::span<const int32_t> indices) {
  std::vector<MeshEdge> edges;
  std::unordered_map<uint64_t, size_t> position;
  const size_t triangles = indices.size() / 3;
  position.reserve(triangles * 2);
  for (size_t t = 0; t < triangles; ++t) {
    const int32_t* corner = &indices[3 * t];
    for (int k = 0; k < 3; ++k) {
      const int32_t low = std::min(corner[k], corner[(k + 1) % 3]), high = std::max(corner[k], corner[(k + 1) % 3]);
      // Ordering the ends gives 3-7 and 7-3 one key, 3 in the upper half and 7 in the lower. The
      // casts to 32 bits come first so that a negative index cannot spread its sign into the other
      // half.
      const uint64_t key = uint64_t(uint32_t(low)) << 32 | uint32_t(high);
      // The map holds positions in `edges`, not pointers, which would go stale as the vector
      // grows.
      const auto [at, added] = position.try_emplace(key, edges.size());
      if (added) {
        edges.push_back({low, high, int(t), -1});
      } else {
        edges[at->second].face2 = int(t);
      }
    }
  }
  return edges;
}
