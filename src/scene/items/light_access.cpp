/*
 * Creates and edits lights, and works out where a light must be from pairs of trackers, its rays.
 * A ray whose source and target are the same tracker is a highlight, one with two trackers is a
 * shadow, and one without a target gives a direction from a far tracker. SolveLight collects the
 * rays as geometric items, turns these into plane equations and solves them by SVD.
 * GetLightTransform uses that answer unless the light is locked, with the stored position as
 * fallback.
 */
#include <algorithm>
#include "core/math/matrix.h"
#include "scene/items/attributes/light.h"
#include "scene/items/attributes/tracker.h"
#include "scene/items/mrvi.h"

namespace {

/// What the rays say about where the light is.
struct LightSolveItem {
  // A line or a direction leads to two equations, a plane or a distance to one.
  enum Kind { kLine, kDistance, kPlane, kDirection };
  Kind kind;
  Vector a, e;  // The light lies from `e` toward `a`.
  double distance = 0;
  // The trackers of a shadow ray. Other items keep -1, which matches no tracker, so AddShadow
  // never merges them.
  int source = -1, target = -1;
  Vector m;  // A plane's third point.
};
using Items = std::vector<LightSolveItem>;

/// The light lies in the plane Dot(normal, p) = offset.
struct Equation {
  Vector normal;
  double offset;
};

// Mirrors the camera's ray through the tracked point off the mesh it meets; the light lies along
// the mirrored ray. Nothing is added if the tracker, camera or field of view has no value at the
// frame, the frame is outside the camera's shot, or the ray meets no mesh.
void AddHighlight(Items& items, const MrvI& scene, int tracker, int frame, double distance) {
  const int camera = scene.GetObjCamera(scene.GetTkObject(tracker)), shot = scene.GetObjShot(camera);
  const auto uv = scene.GetTkValidUV(tracker, frame);
  Transform eye;
  if (!uv || !scene.GetObjTransform(camera, frame, eye) || !scene.GetObjFOVKey(camera, frame).status) return;
  if (frame < scene.GetShotStart(shot) || frame > scene.GetShotEnd(shot)) return;
  const Vector ray = scene.ImageRayDirection(camera, frame, *uv);
  const auto hit = scene.NearestMeshHit(eye.t, ray, frame, false);
  if (!hit) return;
  // Reflection about a unit normal: a ray (1, -1, 0) meeting a floor with normal (0, 1, 0) leaves
  // as (1, 1, 0).
  const Vector toward = hit->point + ray - hit->normal * (2 * Dot(ray, hit->normal));
  items.push_back({LightSolveItem::kLine, toward, hit->point});
  if (distance != 0) items.push_back({LightSolveItem::kDistance, toward, hit->point, distance});
}

// A lone ray gives the line from the target through the source. A ray that shares one tracker with
// an earlier line turns that line into the plane through the three points.
void AddShadow(Items& items, const MrvI& scene, int source, int target, int frame, double distance) {
  const auto from = scene.GetTkSolvedWorld(source, frame), to = scene.GetTkSolvedWorld(target, frame);
  if (!from || !to) return;
  const auto uses = [](const LightSolveItem& item, int tracker) {
    return item.source == tracker || item.target == tracker;
  };
  // The same ray on another frame is a line of its own: only two different rays span a plane.
  const auto line = std::ranges::find_if(items, [&](const LightSolveItem& item) {
    // The inequality holds when exactly one tracker is shared; it fails for rays with none or both
    // in common.
    return item.kind == LightSolveItem::kLine && uses(item, source) != uses(item, target);
  });
  if (line == items.end()) {
    items.push_back({LightSolveItem::kLine, *from, *to, 0, source, target});
  } else {
    const bool sharesSource = uses(*line, source);
    // As a plane the item no longer matches the search above, so it takes in no third ray.
    line->kind = LightSolveItem::kPlane;
    // The shared point moves to `m`, and the end that held it takes the new ray's other point.
    // Rays 1 to 2 and 1 to 3 end as `m` at 1, `a` at 3 and `e` at 2.
    line->m = sharesSource ? *from : *to;
    (line->source == (sharesSource ? source : target) ? line->a : line->e) = sharesSource ? *to : *from;
  }
  if (distance != 0) items.push_back({LightSolveItem::kDistance, *from, *to, distance});
}

Items CollectItems(const MrvI& scene, int light, bool omni, int first, int last) {
  Items all;
  for (int frame = first; frame <= last; ++frame) {
    // A fresh list for each frame keeps AddShadow from joining rays of different frames.
    Items items;
    for (int ray = 0; ray < scene.Count(LITE, light, LITE_RAYSRC); ++ray) {
      const int source = scene.Get<int>(LITE, light, LITE_RAYSRC, ray),
                target = scene.Get<int>(LITE, light, LITE_RAYDST, ray);
      const double distance = omni ? scene.Get<double>(LITE, light, LITE_RAYDIST, ray) : 0;
      if (source < 0) continue;
      if (target == source) {
        AddHighlight(items, scene, source, frame, distance);
      } else if (target >= 0) {
        AddShadow(items, scene, source, target, frame, distance);
      } else if (!omni && scene.GetTkSolveStatus(source) && scene.IsTkFar(source)) {
        items.push_back({LightSolveItem::kDirection, scene.GetTkSolved(source)});
      }
    }
    all.insert(all.end(), items.begin(), items.end());
  }
  return all;
}

std::vector<Equation> EquationsOf(const Items& items) {
  std::vector<Equation> rows;
  const auto add = [&](const Vector& normal, const Vector& through, double beyond = 0) {
    rows.push_back({normal, Dot(normal, through) + beyond});
  };
  for (const LightSolveItem& item : items) {
    const Vector along = item.a - item.e;
    if (item.kind == LightSolveItem::kDistance) {
      // The light lies in the plane across the ray at that distance from `e`: along X from (2, 0,
      // 0) with distance 5, the equation is x = 7.
      add(Normalized(along), item.e, item.distance);
    } else if (item.kind == LightSolveItem::kPlane) {
      add(Normalized(Cross(item.a - item.m, item.e - item.m)), item.m);
    } else {
      // A line is where two planes cross, so it needs two normals at right angles to it and to
      // each other. A ray along X has no cross product with X, and Y serves instead.
      const Vector across = Cross(along, {1, 0, 0});
      const Vector side = Length(across) == 0 ? Vector(0, 1, 0) : Normalized(across);
      add(side, item.e);
      add(Normalized(Cross(along, side)), item.e);
    }
  }
  return rows;
}

Address Illumination(int light) { return {LITE, light, LITE_ILLUM}; }

}  // namespace

int LightAccess::NewLight() {
  MrvI& scene = self();
  const int light = scene.AppendItem(LITE);
  SetLightName(light, scene.FirstFreeName(LITE, "Light", 2));
  scene.Put(LITE_KIND_OMNI, LITE, light, LITE_KIND);
  scene.Put(Vector(), LITE, light, LITE_POS);
  scene.NewList(-1, LITE, light, LITE_RAYSRC);
  scene.NewList(-1, LITE, light, LITE_RAYDST);
  scene.NewList(0.0, LITE, light, LITE_RAYDIST);
  // With this timing GetLightTransform solves the light at the frame asked for, and answers
  // LITE_POS while the rays fix no position.
  scene.Put(LITE_TIMODE_THIS, LITE, light, LITE_TIMODE);
  scene.NewNodeTab(LITE, light, LITE_UATTR);
  scene.Put(PackColor(255, 255, 255), LITE, light, LITE_COLOR);
  for (const int flag : {LITE_SHOW, LITE_EXPORTABLE, LITE_SHADOWS}) scene.Put(true, LITE, light, flag);
  scene.CreateIllumination(Illumination(light));
  scene.Put(Ruid{0}, LITE, light, LITE_ILLUM_SHOT);
  return light;
}

void LightAccess::SetLightName(int light, std::string_view text) { self().PutS(text, LITE, light, LITE_NAME); }
Vector LightAccess::GetLightIllum(int light, int frame) const {
  return self().GetIllumination(Illumination(light), frame);
}
void LightAccess::SetLightIllumKey(int light, int frame, const Vector& rgb) {
  self().SetIlluminationKey(Illumination(light), frame, rgb);
}
void LightAccess::SetLightIllumKeyRGB(int light, int frame, PackedColor color) {
  SetLightIllumKey(light, frame, Vector(PackedRed(color), PackedGreen(color), PackedBlue(color)) / 255);
}
void LightAccess::DeleteLightIllumKeys(int light) { self().ClearIllumination(Illumination(light)); }
bool LightAccess::HasLightIllumKeys(int light) const { return self().HasIlluminationKeys(Illumination(light)); }
int LightAccess::GetLightIllumShot(int light) const {
  return self().FindByUniqueId(SHOT, self().Get<Ruid>(LITE, light, LITE_ILLUM_SHOT));
}

// Channels above 1 are cut to 1 first, so 1.5 gives 255; 0.2 gives 51.
PackedColor LightAccess::GetLightIllumRGB(int light, int frame) const {
  const Vector rgb = ComponentMin(GetLightIllum(light, frame), {1, 1, 1}) * 255;
  return PackColor(std::lrint(rgb.x), std::lrint(rgb.y), std::lrint(rgb.z));
}

// The three lists are matched by ray index, so an entry must leave all of them together.
void LightAccess::DeleteLightRay(int light, int ray) {
  for (const int list : {LITE_RAYSRC, LITE_RAYDST, LITE_RAYDIST}) self().Delete(1, LITE, light, list, ray);
}

// A negative frame solves over the whole active shot. An omni light gets the point that best fits
// the equations; for other kinds the offsets are unused, and the answer is the direction at right
// angles to the normals. There is no answer with too few equations or when the SVD fails.
std::optional<Vector> LightAccess::SolveLight(int light, int frame) const {
  const MrvI& scene = self();
  const bool omni = scene.Get<int>(LITE, light, LITE_KIND) == LITE_KIND_OMNI;
  const int shot = scene.ActiveShot();
  const Items items = CollectItems(scene, light, omni, frame < 0 ? scene.GetShotStart(shot) : frame,
                                   frame < 0 ? scene.GetShotEnd(shot) : frame);
  std::vector<Equation> rows = EquationsOf(items);
  // Two equations already fix a direction, as from a single line; a blank row brings them to the
  // three required below.
  if (!omni && rows.size() == 2) rows.push_back({});
  const int count = static_cast<int>(rows.size());
  if (count < 3) return std::nullopt;
  Matrix normals(count, 3), offsets(count, 1), solution;
  for (int row = 0; row < count; ++row) {
    for (int axis = 0; axis < 3; ++axis) normals(row, axis) = rows[row].normal[axis];
    offsets[row] = rows[row].offset;
  }
  if ((omni ? normals.SvdSolve(solution, offsets) : normals.SvdNullVector(solution)) < 0) return std::nullopt;
  Vector position(solution[0], solution[1], solution[2]);
  if (omni) return position;
  const auto ray =
      std::ranges::find_if(items, [](const LightSolveItem& item) { return item.kind != LightSolveItem::kPlane; });
  // A null vector fits with either sign, so the first item that is not a plane decides which way
  // it points. With planes alone the sign stays as solved.
  if (ray != items.end() && Dot(position, ray->a - ray->e) < 0) position = -position;
  return position * scene.GetObjWorldSize(scene.ActiveObject());
}

Transform LightAccess::GetLightTransform(int light, int frame) const {
  const int timing = self().Get<int>(LITE, light, LITE_TIMODE);
  auto position = self().Get<Vector>(LITE, light, LITE_POS);
  if (timing != LITE_TIMODE_LOCK)
    position = SolveLight(light, timing == LITE_TIMODE_ALL ? -1 : frame).value_or(position);
  if (self().Get<int>(LITE, light, LITE_KIND) == LITE_KIND_OMNI) return Transform::Translation(position);
  // The light's third axis points from the origin toward its position. Straight up or down Z there
  // is no level side vector, and X takes its place.
  const Vector toward = Normalized(position), level = Cross({0, 0, 1}, toward);
  const Vector side = Length(level) == 0 ? Vector(1, 0, 0) : Normalized(level);
  return Transform::FromRows(side, Normalized(Cross(toward, side)), toward, position);
}
