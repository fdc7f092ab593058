#include "engine/texture/shadow_texture.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "core/base/log.h"
#include "core/base/parallel.h"
#include "core/base/strings.h"
#include "core/math/transform.h"
#include "core/os/assertion.h"
#include "engine/mesh/mesh_access.h"
#include "engine/mesh/mesh_cache.h"
#include "engine/raster/frag_buffer.h"
#include "scene/items/attributes/light.h"
#include "scene/items/attributes/mesh.h"
#include "scene/items/other_access.h"
#include "scene/items/scene_db.h"
#include "scene/project/project_hooks.h"

namespace {

// Bit 1 of MESH_SHADOW: the mesh casts shadows.
constexpr int kCastsShadows = 2;
// The renderer's limit on a side.
constexpr int kLargestSide = 32767;

/// The light's frame from an origin and the direction of its Z axis; world +Z is up.
// X is across world +Z and the view's Z; a light straight above or below, whose Z runs along world Z, takes world +Y
// as its up instead, rather than a frame of no size.
Transform LightFrame(const Vector& origin, const Vector& z) {
  const Vector unitZ = Normalized(z);
  Vector across = Cross({0, 0, 1}, unitZ);
  if (Length(across) < 1e-12) across = Cross({0, 1, 0}, unitZ);
  const Vector x = Normalized(across);
  return Transform::FromRows(x, Cross(unitZ, x), unitZ, origin);
}

std::vector<Vector> WorldVertices(const MrvI& scene, int mesh, int frame) {
  const Transform placed = GetScaledMeshTransform(scene, mesh, frame);
  std::vector<Vector> world;
  for (const Vector& v : Db(scene).List<Vector>(MESH, mesh, MESH_VTX)) world.push_back(TransformPoint(v, placed));
  return world;
}

int RoundUpTo4(double value) { return (int(std::nearbyint(value)) + 3) / 4 * 4; }

struct LightView {
  Transform frame;   ///< light to world
  bool far = false;  ///< directional: parallel projection
  double ex = 0, ey = 0;
  double near = 0;
  int width = 0, height = 0;

  Vector ToLight(const Vector& world) const { return TransformPoint(world, Transform::Invert(frame)); }

  /// Pixel x, y (rows from the top) and a depth that grows away from the light; nothing when unusable. A far light's
  /// picture runs against its x and y axes; a point light's is its view through a lens of ex across, the picture's
  /// aspect setting the height.
  std::optional<Vector> Project(const Vector& world) const {
    const Vector p = ToLight(world);
    if (far) return Vector(width * (1 - p.x / ex) / 2 - 0.5, height * (1 + p.y / ey) / 2 - 0.5, p.z);
    if (!(-p.z > near)) return std::nullopt;
    const double across = p.x / (ex * -p.z), up = double(width) / height * p.y / (ex * -p.z);
    return Vector(width * (1 + across) / 2, height * (1 - up) / 2, -p.z);
  }

  /// Where the stored picture, bottom row first, has a point: its light coordinates through the projection
  /// diag(1/ex, -(width/height)/ex, r22) and translation (0, 0, t2), (r22, t2) = (0, -1) far and (-1, 0) for a point.
  MvPoint TextureCoordinate(const Vector& world) const {
    const Vector p = ToLight(world);
    const double x = p.x / ex, y = -double(width) / height * p.y / ex, w = far ? -1 : -p.z;
    if (w == 0) return {};
    return {0.5 + 0.5 * x / w, 0.5 - 0.5 * y / w};
  }
};

/// Fits the light's view around the receiver's vertices, as described by the light's kind.
std::optional<LightView> FitView(const MrvI& scene, int light, int receiver, int frame) {
  Vector position = Db(scene).Get<Vector>(LITE, light, LITE_POS);
  const int mode = Db(scene).Get<int>(LITE, light, LITE_TIMODE);
  if (mode != LITE_TIMODE_LOCK) {
    if (const std::optional<Vector> solved = Lights(scene).SolveLight(light, mode == LITE_TIMODE_ALL ? -1 : frame))
      position = *solved;
  }
  const std::vector<Vector> world = WorldVertices(scene, receiver, frame);
  if (world.empty()) return std::nullopt;
  LightView view;
  view.far = Db(scene).Get<int>(LITE, light, LITE_KIND) == LITE_KIND_DIRECTIONAL;
  if (view.far) {
    if (!(Length(position) > 0)) return std::nullopt;
    const Vector z = position * (-1 / Length(position));
    view.frame = LightFrame(position, z);
    double a = 0, b = 0;
    for (const Vector& w : world) a += Dot(w - position, view.frame.row[0]), b += Dot(w - position, view.frame.row[1]);
    view.frame.t = position + view.frame.row[0] * (a / world.size()) + view.frame.row[1] * (b / world.size());
    for (int pass = 0; pass < 10; ++pass) {
      const Transform toLight = Transform::Invert(view.frame);
      double x0 = 1e300, x1 = -1e300, y0 = 1e300, y1 = -1e300;
      for (const Vector& w : world) {
        const Vector p = TransformPoint(w, toLight);
        x0 = std::min(x0, p.x), x1 = std::max(x1, p.x), y0 = std::min(y0, p.y), y1 = std::max(y1, p.y);
      }
      view.frame.t = view.frame.t + view.frame.row[0] * ((x0 + x1) / 2) + view.frame.row[1] * ((y0 + y1) / 2);
      view.ex = (x1 - x0) / 2, view.ey = (y1 - y0) / 2;
      if (std::abs(x0 + x1) <= 1e-6 && std::abs(y0 + y1) <= 1e-6) break;
    }
    view.near = -1000000;
  } else {
    Vector towards;
    for (const Vector& w : world) towards = towards + Normalized(w - position);
    view.frame = LightFrame(position, Normalized(towards) * -1);
    const MeshBounds box = GetMeshBounds(Db(scene), receiver);
    const Vector centre = TransformPoint((box.low + box.high) * 0.5, GetScaledMeshTransform(scene, receiver, frame));
    view.near = 0.001 * Distance(position, centre);
    for (int pass = 0; pass < 12; ++pass) {
      const Transform toLight = Transform::Invert(view.frame);
      double h0 = 1e300, h1 = -1e300, v0 = 1e300, v1 = -1e300;
      int behind = 0;
      for (const Vector& w : world) {
        const Vector p = TransformPoint(w, toLight);
        const double h = std::atan2(-p.x, -p.z), v = std::atan2(-p.y, -p.z);
        h0 = std::min(h0, h), h1 = std::max(h1, h), v0 = std::min(v0, v), v1 = std::max(v1, v);
        behind += p.z > 0;
      }
      const double sh = h0 + h1, sv = v0 + v1;
      view.ex = std::tan(std::max(std::abs(h0), h1)), view.ey = std::tan(std::max(std::abs(v0), v1));
      if (std::abs(sh) <= 1e-6 && std::abs(sv) <= 1e-6) break;
      const double damping = pass < 8 ? 0.75 : 1;
      const double th = std::tan(sh / 2) * damping, tv = std::tan(sv / 2) * damping;
      // Turn the view towards the middle of the angular extent.
      Vector z = Normalized(view.frame.row[0] * th + view.frame.row[1] * tv + view.frame.row[2]);
      if (behind >= 4) z = z * -1;
      view.frame = LightFrame(position, z);
    }
  }
  if (!(view.ex > 0) || !(view.ey > 0) || !std::isfinite(view.ex) || !std::isfinite(view.ey)) return std::nullopt;
  const double margin = (view.ex + view.ey) / 2 * 0.05;
  view.ex += margin, view.ey += margin;
  return view;
}

/// The faces of one mesh into the shadow picture, each whose three vertices the light sees, at their rounded pixels
/// and depths, in one colour.
class ParallelShadowFragl final : public ParallelTask {
 public:
  ParallelShadowFragl(FragBuffer& buffer, std::span<const Face> faces, std::span<const float> projected,
                      std::span<const uint64_t> usable, uint32_t color)
      : buffer_(buffer), faces_(faces), projected_(projected), usable_(usable), color_(color) {}

  void Run(int first, int count, int worker) override {
    const int vertices = int(projected_.size() / 3);
    const auto usable = [&](int v) { return v >= 0 && v < vertices && (usable_[size_t(v) / 64] >> (v % 64) & 1); };
    const auto at = [&](int v) {
      const float* p = &projected_[3 * size_t(v)];
      return FragPoint{int(std::lrint(p[0])), int(std::lrint(p[1])), p[2]};
    };
    for (int i = first; i < first + count; ++i) {
      const auto [a, b, c] = faces_[size_t(i)].v;
      if (usable(a) && usable(b) && usable(c)) buffer_.AddTriangle(at(a), at(b), at(c), {color_, FRAG_NORMAL, worker});
    }
  }

 private:
  FragBuffer& buffer_;
  std::span<const Face> faces_;
  std::span<const float> projected_;
  std::span<const uint64_t> usable_;
  const uint32_t color_;
};

void RenderShadowMesh(const MrvI& scene, int mesh, int frame, const LightView& view, uint32_t color,
                      FragBuffer& buffer) {
  // Drawn as it stands at the frame: scaled, and moved by its vertex cache or deformation. Filling the mesh's drawing
  // arrays changes nothing in the scene.
  GMCacheMesh* drawn = GMCache::GetMesh(const_cast<MrvI&>(scene), mesh, frame);
  if (!drawn) return;
  const Transform placed = GetMeshTransform(scene, mesh, frame);
  const std::span<const Vector> positions = drawn->Positions();
  // Pixel x, pixel y and depth for each vertex, and a bit for each that the light sees. Chunks are whole multiples of
  // 64 vertices, so no two workers share a word of bits.
  std::vector<float> projected(3 * positions.size());
  std::vector<uint64_t> usable((positions.size() + 63) / 64);
  const int vertexChunk = (std::max(1024, int(positions.size()) / (4 * ParallelSlotCount())) + 63) / 64 * 64;
  ParallelFor(
      int(positions.size()),
      [&](int i) {
        const std::optional<Vector> p = view.Project(TransformPoint(positions[i], placed));
        if (!p) return;
        projected[3 * size_t(i)] = float(p->x), projected[3 * size_t(i) + 1] = float(p->y);
        projected[3 * size_t(i) + 2] = float(p->z);
        usable[size_t(i) / 64] |= uint64_t(1) << (i % 64);
      },
      vertexChunk);
  const std::span<const Face> faces = Db(scene).List<Face>(MESH, mesh, MESH_FACE);
  ParallelShadowFragl faceTask(buffer, faces, projected, usable, color);
  RunParallel(faceTask, int(faces.size()), std::max(1024, int(faces.size()) / (4 * ParallelSlotCount())));
  buffer.Render();
}

}  // namespace

namespace {

// A picture too big for the machine's memory. Its blocks (the buffer's colours, depths and blend, and the copy stored
// on the mesh) are asked of the system first, outside the program's allocation retry, which would end the run rather
// than refuse the call.
bool TryClear(FragBuffer& buffer, int width, int height) {
  constexpr size_t kBlocks = 4;
  void* volatile probe = std::malloc(size_t(width) * size_t(height) * sizeof(uint32_t) * kBlocks);
  if (!probe) return false;
  std::free(probe);
  try {
    buffer.Clear(width, height);
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

void ReportNoShadowMap(int width, int height) {
  const std::string message = StringPrintf("CreateShadowTexture: could not create %d x %d shadowmap.", width, height);
  AddCrashBreadcrumb(message);
  ShowStatus(message);
  if (const auto& record = GetProjectHooks().writeUsageRecord) record("CreateShadowTexture", {{"Error", message}});
}

}  // namespace

ShadowTextureResult CreateShadowTexture(MrvI& scene, int light, int receiver, int frame, int size, uint32_t color) {
  Scene& db = Db(scene);
  const auto start = std::chrono::steady_clock::now();
  ShadowTextureResult result;
  std::optional<LightView> view = FitView(scene, light, receiver, frame);
  if (!view || size <= 0) return result;
  if (view->ey > view->ex) {
    view->width = size, view->height = RoundUpTo4(view->ey / view->ex * size);
  } else {
    view->height = size, view->width = RoundUpTo4(view->ex / view->ey * size);
  }
  FragBuffer buffer;
  if (view->width > kLargestSide || view->height > kLargestSide || !TryClear(buffer, view->width, view->height)) {
    ReportNoShadowMap(view->width, view->height);
    return result;
  }
  // The receiver fills the depths without colour, so that what lies behind it casts nothing.
  RenderShadowMesh(scene, receiver, frame, *view, 0, buffer);
  for (int mesh = 0; mesh < db.CountOrZero(MESH); ++mesh) {
    if (db.Count(MESH, mesh) == 0 || !db.Get<int>(MESH, mesh, MESH_SHOW)) continue;
    if (!(db.Get<int>(MESH, mesh, MESH_SHADOW) & kCastsShadows)) continue;
    RenderShadowMesh(scene, mesh, frame, *view, color | 0xFF000000u, buffer);
    ++result.casters;
  }
  // Each vertex's texture coordinate is where the light sees it; v runs up the picture as its stored rows do.
  std::vector<MvPoint> texCos;
  for (const Vector& w : WorldVertices(scene, receiver, frame)) texCos.push_back(view->TextureCoordinate(w));
  PutMeshList(db, receiver, MESH_TEXC, texCos);
  db.Put(view->width, MESH, receiver, MESH_TXTR_XRES);
  db.Put(view->height, MESH, receiver, MESH_TXTR_YRES);
  // Stored bottom row first, as mesh textures are; the buffer has its top row first.
  const std::span<const uint32_t> pixels = buffer.Pixels();
  std::vector<uint32_t> stored;
  stored.reserve(pixels.size());
  for (int row = view->height - 1; row >= 0; --row) {
    const auto start = pixels.begin() + ptrdiff_t(row) * view->width;
    stored.insert(stored.end(), start, start + view->width);
  }
  db.PutArray(DT_TEXTURE, stored, MESH, receiver, MESH_TXTR_COMPACT);
  db.PutArray(DT_TEXTURE, std::span<const uint8_t>(), MESH, receiver, MESH_TXTR_DATA);
  FlushMeshScratch(db, receiver);
  result.made = true;
  result.width = view->width, result.height = view->height;
  if (const auto& record = GetProjectHooks().writeUsageRecord) {
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.3f",
                  std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    record("ShadowMap", {{"TxWidth", std::to_string(result.width)},
                         {"TxHeight", std::to_string(result.height)},
                         {"FarLight", view->far ? "yes" : "no"},
                         {"ShadowCasters", std::to_string(result.casters)},
                         {"RuntimeSec", seconds}});
  }
  return result;
}
