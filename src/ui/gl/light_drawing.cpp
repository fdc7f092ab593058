#include "ui/gl/light_drawing.h"

#include <array>
#include <cmath>

#include "core/prefs/ids/interface_pref_ids.h"
#include "core/prefs/prefs.h"
#include "core/prefs/ui_colors.h"
#include "engine/raster/map3d.h"
#include "scene/items/attributes/light.h"
#include "scene/items/other_access.h"
#include "scene/items/pick_tests.h"
#include "scene/items/scene_db.h"
#include "scene/items/things/thing.h"
#include "scene/items/tracker_access.h"
#include "ui/gl/view_canvas.h"

namespace {

constexpr int kLightRadius = 8, kArrowLength = 7;

std::optional<IPoint> LightPixel(const MrvI& scene, int light, int frame, const Map3D& map) {
  const int mode = Db(scene).Get<int>(LITE, light, LITE_TIMODE);
  const auto solved =
      mode == LITE_TIMODE_LOCK ? std::nullopt : Lights(scene).SolveLight(light, mode == LITE_TIMODE_ALL ? -1 : frame);
  const Vector position = solved.value_or(Db(scene).Get<Vector>(LITE, light, LITE_POS));
  const bool directional = Db(scene).Get<int>(LITE, light, LITE_KIND) == LITE_KIND_DIRECTIONAL;
  const Projected projected = directional ? map.ProjectDirection(position) : map.Project(position);
  return projected.visible ? std::optional(projected.Pixel()) : std::nullopt;
}

/// Pairs of points: the shaft, which starts a fifth of its length before the source, and the three sides of the head,
/// in whole pixels. Only solved trackers make a ray; where their points project does not matter.
std::optional<std::array<IPoint, 8>> RayArrow(const MrvI& scene, int light, int ray, int frame, const Map3D& map) {
  IPoint ends[2];
  for (const int end : {0, 1}) {
    const int tracker = Db(scene).Get<int>(LITE, light, end ? LITE_RAYDST : LITE_RAYSRC, ray);
    const auto solved = tracker < 0 ? std::nullopt : Trackers(scene).GetTkSolvedWorld(tracker, frame);
    if (!solved) return std::nullopt;
    ends[end] = map.Project(*solved).Pixel();
  }
  const IPoint a = ends[0], b = ends[1], d{b.x - a.x, b.y - a.y};
  const auto scaled = [](double factor, int value) { return int(std::lround(factor * value)); };
  const IPoint start{a.x - scaled(0.2, d.x), a.y - scaled(0.2, d.y)};
  const IPoint tip{scaled(0.3, start.x) + scaled(0.7, b.x), scaled(0.3, start.y) + scaled(0.7, b.y)};
  const double length = std::hypot(double(d.x), double(d.y));
  // A ray whose ends meet has no direction for its head.
  const double c = length > 0 ? kArrowLength / length : 0;
  const int i = scaled(c, d.y), j = scaled(c, d.x);
  const IPoint left{tip.x - (j + i), tip.y + (j - i)}, right{tip.x - (j - i), tip.y - (j + i)};
  return std::array{start, b, tip, left, left, right, right, tip};
}

}  // namespace

void DrawLight(ViewCanvas& canvas, MrvI& scene, int light, int frame, const Map3D& map) {
  if (!Db(scene).Get<int>(LITE, light, LITE_SHOW)) return;
  const ThingPtr selection = MakeSelectionThing(scene);
  const bool selected = selection && selection->Kind() == THING_LIGHT && selection->ItemNumber() == light;
  const auto colorFor = [&](int part) {
    // Through OpenGL the light selected as a whole lights up its circle and every ray; through a device context only
    // its circle. A selected ray lights up only that ray.
    const int selectedRay = selected ? selection->PartIndex() : -1;
    const bool wholeLightsRays = canvas.DC() == nullptr;
    const bool highlighted =
        selected && (part < 0 ? selectedRay < 0 : (wholeLightsRays && selectedRay < 0) || selectedRay == part);
    canvas.SetColor(highlighted ? UiColor::CamVuSelectedRay : UiColor::CamVuRay);
  };
  colorFor(-1);
  // A light the camera doesn't see has no place on screen to ring; its rays may still cross the view.
  if (const auto centre = LightPixel(scene, light, frame, map)) {
    if (canvas.IsOpenGL()) {
      // OpenGL rings it with an open strip of 18 sides that ends where it starts.
      std::array<MvPoint, 19> ring;
      for (size_t i = 0; i < ring.size(); ++i) {
        const double angle = kPi / 180 * 20 * double(i);
        ring[i] = CanvasPoint(*centre) + MvPoint{kLightRadius * std::cos(angle), kLightRadius * std::sin(angle)};
      }
      canvas.Polyline(ring);
    } else {
      canvas.Circle(*centre, kLightRadius);
    }
  }
  for (int ray = 0; ray < Db(scene).Count(LITE, light, LITE_RAYSRC); ++ray) {
    const auto arrow = RayArrow(scene, light, ray, frame, map);
    colorFor(ray);
    for (size_t i = 0; arrow && i < arrow->size(); i += 2) canvas.Line((*arrow)[i], (*arrow)[i + 1]);
  }
}

std::optional<int> HitTestLight(const MrvI& scene, IPoint point, int light, int frame, const Map3D& map) {
  if (!Db(scene).Get<int>(LITE, light, LITE_SHOW)) return std::nullopt;
  if (const auto centre = LightPixel(scene, light, frame, map)) {
    const double distance = std::hypot(double(point.x) - centre->x, double(point.y) - centre->y);
    if (std::abs(distance - kLightRadius) <= PrefInt(Pref::hitlineTOL)) return -1;
  }
  for (int ray = 0; ray < Db(scene).Count(LITE, light, LITE_RAYSRC); ++ray) {
    const auto arrow = RayArrow(scene, light, ray, frame, map);
    for (size_t i = 0; arrow && i < arrow->size(); i += 2)
      if (PointNearSegment((*arrow)[i], (*arrow)[i + 1], point)) return ray;
  }
  return std::nullopt;
}
