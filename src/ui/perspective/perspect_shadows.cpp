// Shadows in the perspective view. A shadow map looks at its catcher from the light: a directional light along its
// own axis through a parallel projection, a point light from where it stands, turned until the catcher's box lies
// centred in its view, through a perspective projection. Either way the projection fits the catcher's box.

#include "ui/perspective/perspect_shadows.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <span>

#include "core/base/log.h"
#include "core/prefs/ids/perspective_pref_ids.h"
#include "core/prefs/prefs.h"
#include "engine/mesh/mesh_access.h"
#include "engine/mesh/mesh_cache.h"
#include "scene/items/attributes/light.h"
#include "scene/items/attributes/mesh.h"
#include "scene/items/attributes/scene.h"
#include "scene/items/other_access.h"
#include "scene/items/scene_db.h"
#include "ui/gl/gl_error_log.h"
#include "ui/gl/gl_mesh_buffers.h"
#include "ui/gl/gl_mesh_view.h"
#include "ui/perspective/perspect.h"
#include "ui/perspective/perspect_drawing.h"

namespace {

constexpr double kEmptyHigh = 3.4028234663852886e38;

bool ValidLight(const MrvI& scene, int light) { return light >= 0 && light < Db(scene).Count(LITE); }

/// A light of a kind that is neither point nor directional, as a project may hold, throws its shadows as the default
/// light does; it is told of once.
bool IsKnownLightKind(const MrvI& scene, int light) {
  const int kind = Db(scene).Get<int>(LITE, light, LITE_KIND);
  if (kind == LITE_KIND_OMNI || kind == LITE_KIND_DIRECTIONAL) return true;
  static int reported = -1;
  if (reported != light) {
    LogErrorf("Light %d is of an unknown kind %d; its shadows are thrown by the default light", light, kind);
    reported = light;
  }
  return false;
}

// A mesh's bounding box, in its own frame.
struct Box {
  Vector low{kEmptyHigh, kEmptyHigh, kEmptyHigh}, high{-kEmptyHigh, -kEmptyHigh, -kEmptyHigh};
  std::array<Vector, 8> Corners(const Transform& worldFromMesh) const {
    std::array<Vector, 8> corners;
    for (int i = 0; i < 8; ++i)
      corners[i] =
          TransformPoint({i & 1 ? high.x : low.x, i & 2 ? high.y : low.y, i & 4 ? high.z : low.z}, worldFromMesh);
    return corners;
  }
};

Box MeshBox(MrvI& scene, int mesh, int frame) {
  Box box;
  if (GMCacheMesh* cached = GMCache::GetMesh(scene, mesh, frame))
    for (const Vector3f& p : cached->PositionsF()) {
      box.low = {std::min(box.low.x, double(p.x)), std::min(box.low.y, double(p.y)), std::min(box.low.z, double(p.z))};
      box.high = {std::max(box.high.x, double(p.x)), std::max(box.high.y, double(p.y)),
                  std::max(box.high.z, double(p.z))};
    }
  return box;
}

/// A frame whose -Z axis is `aim`.
Transform AimedFrame(const Vector& position, const Vector& aim) {
  const Vector upward = std::abs(aim.z) < 0.9 ? Vector(0, 0, 1) : Vector(0, 1, 0);
  const Vector side = Normalized(Cross(aim, upward)), up = Cross(side, aim);
  return Transform::FromRows(side, up, -aim, position);
}

/// Turns a point light toward the box until the box's corners lie evenly about its axis, both ways.
Vector AimAt(const Vector& position, const std::array<Vector, 8>& corners) {
  Vector aim;
  for (const Vector& corner : corners) aim = aim + Normalized(corner - position);
  aim = Normalized(aim);
  for (int round = 0; round < 20; ++round) {
    const Transform frame = AimedFrame(position, aim);
    const Vector side = frame.row[0], up = frame.row[1];
    double lowH = 1e30, highH = -1e30, lowV = 1e30, highV = -1e30;
    int behind = 0;
    for (const Vector& corner : corners) {
      const Vector d = corner - position;
      const double forward = Dot(d, aim);
      const double h = std::atan2(Dot(d, side), forward), v = std::atan2(Dot(d, up), forward);
      behind += forward < 0;
      lowH = std::min(lowH, h), highH = std::max(highH, h);
      lowV = std::min(lowV, v), highV = std::max(highV, v);
    }
    if (std::abs(lowH + highH) <= 1e-6 && std::abs(lowV + highV) <= 1e-6) break;
    // The first rounds go only part of the way, which keeps the search from overshooting.
    const double damping = round < 8 ? 0.75 : 1;
    double turnH = std::tan((lowH + highH) / 2) * damping, turnV = std::tan((lowV + highV) / 2) * damping;
    if (behind > 3) turnH = -turnH, turnV = -turnV;
    aim = Normalized(aim + side * turnH + up * turnV);
  }
  return aim;
}

/// The frame the light sees from, and whether it is directional.
struct LightView {
  Transform worldFromLight;
  bool directional = true;
};

LightView LightViewOf(const Perspect& view, int light, const std::array<Vector, 8>& receiverCorners, int frame) {
  MrvI& scene = view.scene;
  if (!ValidLight(scene, light) || !IsKnownLightKind(scene, light)) return {DefaultShadowLight(view.worldSize), true};
  const Transform placed = Lights(scene).GetLightTransform(light, frame);
  if (Db(scene).Get<int>(LITE, light, LITE_KIND) == LITE_KIND_DIRECTIONAL) return {placed, true};
  return {AimedFrame(placed.t, AimAt(placed.t, receiverCorners)), false};
}

GLMatrix Identity() { return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}; }

/// Widens a range by 2.5 % of its size each way, or by 0.0125 when it has none.
void Widen(double& low, double& high) {
  const double margin = high > low ? 0.025 * (high - low) : 0.0125;
  low -= margin, high += margin;
}

GLMatrix LightProjection(const LightView& light, const std::array<Vector, 8>& receiverCorners, double n, double f) {
  const Transform lightFromWorld = Transform::Invert(light.worldFromLight);
  double lowX = 1e30, highX = -1e30, lowY = 1e30, highY = -1e30;
  for (const Vector& corner : receiverCorners) {
    Vector p = TransformPoint(corner, lightFromWorld);
    if (!light.directional) {
      // Corners behind a point light are left out.
      if (p.z >= 0) continue;
      p = {p.x / -p.z, p.y / -p.z, p.z};
    }
    lowX = std::min(lowX, p.x), highX = std::max(highX, p.x);
    lowY = std::min(lowY, p.y), highY = std::max(highY, p.y);
  }
  if (lowX > highX) lowX = -1, highX = 1, lowY = -1, highY = 1;
  Widen(lowX, highX);
  Widen(lowY, highY);
  const double sx = 2 / (highX - lowX), sy = 2 / (highY - lowY);
  const double cx = (highX + lowX) / (highX - lowX), cy = (highY + lowY) / (highY - lowY);
  if (f <= n) f = n * 2;
  GLMatrix p{};
  p[0] = float(sx), p[5] = float(sy);
  if (light.directional) {
    p[12] = float(-cx), p[13] = float(-cy);
    p[10] = float(-2 / (f - n)), p[14] = float(-(f + n) / (f - n)), p[15] = 1;
  } else {
    // x / -z over its range onto -1..1, with w = -z.
    p[8] = float(cx), p[9] = float(cy);
    p[10] = float(-(f + n) / (f - n)), p[14] = float(-2 * f * n / (f - n)), p[11] = -1;
  }
  return p;
}

ShadowMesh ShadowMeshOf(const Perspect& view, int mesh, int frame) {
  MrvI& scene = view.scene;
  ShadowMesh shadow;
  GMCacheMesh* cached = GMCache::GetMesh(scene, mesh, frame);
  if (!cached) return shadow;
  shadow.positions = cached->PositionsF();
  shadow.triangles = cached->GetTriangles();
  view.LockedMeshTransform(mesh, frame, shadow.worldFromMesh);
  shadow.level = float(std::clamp(Db(scene).Get<double>(MESH, mesh, MESH_SHADOW_LEVEL), 0.0, 1.0));
  shadow.backFaces = Db(scene).Get<bool>(MESH, mesh, MESH_BACKF);
  return shadow;
}

Color ShadowColor(const MrvI& scene, float alpha) {
  return Color::FromPacked(PackedColor(Db(scene).Get<int>(SCENE, SCENE_SHADOW_COLOR)), alpha);
}

}  // namespace

Transform DefaultShadowLight(double worldSize) {
  const Vector z = Normalized(Vector(-5, 1, 10)), x = Normalized(Vector(1, 5, 0));
  // A right-handed frame (y = z x x): a mirrored one would turn the winding of every face seen from the light, and the
  // shadow map's back-face culling would then keep the faces turned away from it rather than the surface nearest it.
  return Transform::FromRows(x, Cross(z, x), z, z * (1.5 * worldSize));
}

std::vector<int> ShadowLights(const MrvI& scene) {
  const Scene& db = Db(scene);
  const int count = db.Count(LITE);
  if (count == 0 || (count == 1 && !db.Get<int>(LITE, 0, LITE_SHOW))) return {-1};
  std::vector<int> lights;
  for (int light = 0; light < count; ++light)
    if (db.Get<int>(LITE, light, LITE_SHOW) && db.Get<int>(LITE, light, LITE_SHADOWS)) lights.push_back(light);
  return lights;
}

std::optional<ShadowMatrixSet> ShadowMatrices(const Perspect& view, int light, int caster, int receiver, int frame) {
  MrvI& scene = view.scene;
  if (caster < 0 || caster >= Db(scene).Count(MESH) || receiver < 0 || receiver >= Db(scene).Count(MESH))
    return std::nullopt;
  const Box box = MeshBox(scene, receiver, frame);
  if (box.low.x > box.high.x) return std::nullopt;
  Transform worldFromReceiver, worldFromCaster;
  view.LockedMeshTransform(receiver, frame, worldFromReceiver);
  view.LockedMeshTransform(caster, frame, worldFromCaster);
  const std::array<Vector, 8> corners = box.Corners(worldFromReceiver);
  const LightView lit = LightViewOf(view, light, corners, frame);
  const Transform lightFromCaster = Transform::Invert(lit.worldFromLight) * worldFromCaster;
  return ShadowMatrixSet{ToGLMatrix(lightFromCaster),
                         LightProjection(lit, corners, view.nearDistance, view.farDistance)};
}

std::optional<GLMatrix> ShadowTextureMatrix(const Perspect& view, int light, int receiver, int frame) {
  const std::optional<ShadowMatrixSet> matrices = ShadowMatrices(view, light, receiver, receiver, frame);
  if (!matrices) return std::nullopt;
  GLMatrix bias = Identity();
  bias[0] = bias[5] = 0.5f, bias[12] = bias[13] = 0.5f;
  return MultiplyGL(bias, MultiplyGL(matrices->projection, matrices->modelView));
}

std::optional<GLMatrix> GroundShadowMatrix(const Vector& light, bool directional) {
  if (light.z == 0) return std::nullopt;
  const double lx = light.x, ly = light.y, lz = light.z;
  // Rows are the output x, y, z, w; the matrix is stored by columns.
  GLMatrix m{};
  if (directional) {
    m[0] = 1, m[8] = float(-lx / lz);
    m[5] = 1, m[9] = float(-ly / lz);
    m[15] = 1;
  } else {
    m[0] = float(lz), m[8] = float(-lx);
    m[5] = float(lz), m[9] = float(-ly);
    m[11] = -1, m[15] = float(lz);
  }
  return m;
}

void DrawShadows(GLEyeScope& eye, const Perspect& view, int frame) {
  MrvI& scene = view.scene;
  if (view.Eye().orthographic) return;
  std::vector<int> casters, catchers;
  for (int mesh = 0; mesh < Db(scene).Count(MESH); ++mesh) {
    if (!Db(scene).Get<int>(MESH, mesh, MESH_SHOW)) continue;
    const int shadow = Db(scene).Get<int>(MESH, mesh, MESH_SHADOW);
    if (shadow & kMeshCastsShadows) casters.push_back(mesh);
    if (shadow & kMeshCatchesShadows) catchers.push_back(mesh);
  }
  if (casters.empty() && catchers.empty()) return;
  const std::vector<int> lights = ShadowLights(scene);
  if (!catchers.empty()) {
    // The framebuffer and the map memory stay with the context drawn into; one without buffers of its own keeps them
    // for this pass only.
    MeshBuffers* buffers = eye.Buffers();
    if (buffers && !buffers->shadowMaps) buffers->shadowMaps = std::make_shared<ShadowMaps>();
    ShadowMaps passOnly;
    ShadowMaps& maps = buffers ? *buffers->shadowMaps : passOnly;
    const int size = LargestShadowMap(PrefInt(Pref::shadowRes));
    if (size != maps.size || maps.map.empty()) {
      EndShadowOGL(maps.target);
      CheckGLError("EndShadowOGL");
      try {
        maps.map.assign(size_t(std::max(size, 0)) * size_t(std::max(size, 0)), 0);
      } catch (const std::bad_alloc&) {
        // No memory for the map: this pass draws no shadows, and the next tries again.
        std::vector<uint8_t>().swap(maps.map);
        maps.size = 0;
        return;
      }
      maps.size = size;
    }
    ShadowMapTarget& target = maps.target;
    std::vector<uint8_t>& map = maps.map;
    StartShadowOGL(target, size);
    CheckGLError("StartShadowOGL");
    if (!target.Exists()) return;
    for (const int catcher : catchers) {
      const ShadowMesh caught = ShadowMeshOf(view, catcher, frame);
      for (const int light : lights) {
        const std::optional<ShadowMatrixSet> own = ShadowMatrices(view, light, catcher, catcher, frame);
        const std::optional<GLMatrix> texture = ShadowTextureMatrix(view, light, catcher, frame);
        if (!own || !texture) continue;
        target.Bind();
        // The catcher in black, so that it never shadows itself, then each caster in front of it in its density.
        CastShadowMap(target, own->modelView, own->projection, caught, 0);
        for (const int caster : casters) {
          if (caster == catcher) continue;
          if (const std::optional<ShadowMatrixSet> cast = ShadowMatrices(view, light, caster, catcher, frame)) {
            const ShadowMesh mesh = ShadowMeshOf(view, caster, frame);
            CastShadowMap(target, cast->modelView, cast->projection, mesh, mesh.level);
          }
        }
        target.Read(map);
        target.Unbind();
        DrawCaughtShadow(eye, caught, *texture, map, target.Size(), ShadowColor(scene, 1));
      }
    }
    return;
  }
  for (const int caster : casters) {
    const ShadowMesh mesh = ShadowMeshOf(view, caster, frame);
    for (const int light : lights) {
      // The default light throws no shadows on the ground.
      if (!ValidLight(scene, light) || !IsKnownLightKind(scene, light)) continue;
      const Vector stored = Db(scene).GetOr(Vector(), LITE, light, LITE_POS);
      // A light solved over the whole shot is where that solve puts it, whatever the frame.
      const int timeMode = Db(scene).Get<int>(LITE, light, LITE_TIMODE);
      Vector toward = timeMode == LITE_TIMODE_LOCK
                          ? stored
                          : Lights(scene).SolveLight(light, timeMode == LITE_TIMODE_ALL ? -1 : frame).value_or(stored);
      const bool directional = Db(scene).Get<int>(LITE, light, LITE_KIND) == LITE_KIND_DIRECTIONAL;
      // A directional light's place is where it shines from: its light travels the other way.
      if (directional) toward = -Normalized(toward);
      if (const std::optional<GLMatrix> flatten = GroundShadowMatrix(toward, directional))
        DrawGroundShadow(eye, mesh, *flatten, ShadowColor(scene, mesh.level));
    }
  }
}
