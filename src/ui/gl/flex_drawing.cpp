/*
 * Draws the shown flex curves with their handles, and finds the flex or flex part under a canvas
 * point. Both functions sample the spline at the same parameters and apply the same visibility
 * rules, so a change to one has to be made in the other or picking will no longer match the
 * picture. The search stops at its first hit, so a lower flex index wins over a nearer curve.
 */
#include "ui/gl/flex_drawing.h"

#include <cmath>
#include <optional>
#include <tuple>
#include <vector>

#include "core/prefs/ids/interface_pref_ids.h"
#include "core/prefs/prefs.h"
#include "engine/raster/map3d.h"
#include "engine/roto/flexes.h"
#include "scene/items/attributes/flex.h"
#include "scene/items/interface_state.h"
#include "scene/items/pick_tests.h"
#include "scene/items/scene_db.h"
#include "scene/items/things/thing.h"
#include "ui/gl/view_canvas.h"

namespace {

// A spline of 4 points gives 96 chords, sampled at 97 parameters from 0 to 1.
constexpr int kChordsPerPoint = 24;
// The selection's part of a flex: a control point's index, or one of its anchors.
constexpr int kStartAnchor = -2, kEndAnchor = -3;

// `half` reaches from the centre to each side: a handle size of 3 gives 3, or 5 when selected.
// HitTestFlexCurves adds the same 2 to its reach.
void Handle(ViewCanvas& canvas, const MvPoint& at, bool selected) {
  const double half = PrefInt(Pref::handleSize) + (selected ? 2 : 0);
  canvas.SetColor(selected ? UiColor::FlexCurvePointSelected : UiColor::FlexCurvePoint);
  canvas.FillSquare(at, half);
}

}  // namespace

void DrawFlexCurves(ViewCanvas& canvas, MrvI& scene, const Map3D& map, int frame,
                    const std::function<MvPoint(const MvPoint&)>& toCanvas, double lineWidth) {
  Scene& db = Db(scene);
  // -1 matches no flex, control point or anchor, so nothing is highlighted when the selection is
  // of another kind.
  int selectedFlex = -1, selectedPart = -1;
  if (const ThingPtr thing = MakeSelectionThing(scene); thing && thing->Kind() == THING_FLEX)
    selectedFlex = thing->FlexIndex(), selectedPart = thing->PartIndex();
  canvas.SetLineWidth(lineWidth);
  for (int flex = 0; flex < db.Count(FLEX); ++flex) {
    if (!db.Get<int>(FLEX, flex, FLEX_SHOW)) continue;
    const bool selected = flex == selectedFlex;
    const FlexSpline spline = NewFlexSpline(scene, flex, frame);
    const int steps = kChordsPerPoint * int(spline.points.size());
    // The colour is set anew for each flex because Handle changes it on the same canvas.
    if (selected)
      canvas.SetColor(UiColor::Flex3DSelected);
    else
      canvas.SetColor(PackedColor(GetFlexNetColor(scene, flex)));
    std::vector<MvPoint> line;
    // A spline without points has no steps; the second condition then prevents the division 0 / 0.
    for (int k = 0; k <= steps && steps > 0; ++k) {
      const Projected p = map.Project(spline.At(double(k) / steps));
      // A point the camera doesn't see, the first one too, is left out: behind the camera its projection has no
      // meaning on screen and would draw a stray segment. The line starts at the first point it does see.
      if (p.visible) line.push_back(toCanvas(p.position));
    }
    canvas.Polyline(line);
    // Control points only while it is unsolved: the solved points take their place.
    if (selected && db.CountOrZero(FLEX, flex, FLEX_WAY) == 0)
      for (int k = 0; k < int(spline.points.size()); ++k)
        if (const Projected p = map.Project(spline.points[k]); p.visible)
          Handle(canvas, toCanvas(p.position), selectedPart == k);
    // Anchors are stored in the object's space and need this transform before projection, whereas
    // the spline's points are projected as they are.
    const Transform worldFromObject = GetFlexTransform(scene, flex, frame);
    for (const auto& [has, point, part] :
         {std::tuple{FLEX_HAS_START, FLEX_START, kStartAnchor}, std::tuple{FLEX_HAS_END, FLEX_END, kEndAnchor}}) {
      if (!db.Get<int>(FLEX, flex, has)) continue;
      const Projected p = map.Project(TransformPoint(db.GetOr(Vector(), FLEX, flex, point), worldFromObject));
      if (p.visible) Handle(canvas, toCanvas(p.position), selected && selectedPart == part);
    }
  }
}

// `at` is in the space that `toCanvas` maps to, so the mapping has to be the one used for drawing.
// `parameter` is written only when the curve itself is hit; for a handle or a miss it keeps the
// caller's value.
ThingPtr HitTestFlexCurves(MrvI& scene, const Map3D& map, int frame, const MvPoint& at,
                           const std::function<MvPoint(const MvPoint&)>& toCanvas, double* parameter) {
  Scene& db = Db(scene);
  if (!(UiState(scene).view_flags & VIEW_FLEXES)) return nullptr;
  int selectedFlex = -1, selectedPart = -1;
  if (const ThingPtr thing = MakeSelectionThing(scene); thing && thing->Kind() == THING_FLEX)
    selectedFlex = thing->FlexIndex(), selectedPart = thing->PartIndex();
  // With a handle size of 3 and a slop of 2 the reach is 6 pixels each way, or 8 for the selected
  // part.
  const double reach = PrefInt(Pref::handleSize) + 1 + PrefInt(Pref::handleSlop);
  const auto whole = [](const MvPoint& p) { return IPoint{int(std::lround(p.x)), int(std::lround(p.y))}; };
  const auto near = [&](const Projected& p, bool enlarged) {
    if (!p.visible) return false;
    // The selected part is drawn, and so taken, two pixels larger.
    const MvPoint c = toCanvas(p.position);
    const double t = reach + (enlarged ? 2 : 0);
    return std::abs(at.x - c.x) <= t && std::abs(at.y - c.y) <= t;
  };
  for (int flex = 0; flex < db.Count(FLEX); ++flex) {
    if (!db.Get<int>(FLEX, flex, FLEX_SHOW)) continue;
    const bool selected = flex == selectedFlex;
    const FlexSpline spline = NewFlexSpline(scene, flex, frame);
    // Control points are tried before the curve, since a press on one that lies close to the curve
    // would otherwise return the whole flex.
    if (selected && db.CountOrZero(FLEX, flex, FLEX_WAY) == 0)
      for (int k = 0; k < int(spline.points.size()); ++k)
        if (near(map.Project(spline.points[k]), selectedPart == k))
          return MakeThing(scene, THING_FLEX, PackThingIndex(flex, k));
    // The curve through its visible samples, each joined to the visible one before it.
    const int steps = kChordsPerPoint * int(spline.points.size());
    // An unseen sample doesn't reset `last`, so the next seen one is joined across the gap, just
    // as the drawn polyline is.
    std::optional<IPoint> last;
    for (int k = 0; k <= steps && steps > 0; ++k) {
      const Projected p = map.Project(spline.At(double(k) / steps));
      if (!p.visible) continue;
      const IPoint here = whole(toCanvas(p.position));
      if (last && PointNearSegment(*last, here, whole(at))) {
        // The middle of the chord that was hit: for k = 10 of 96 steps, 9.5 / 96, about 0.099. A
        // hit needs an earlier sample, so k is at least 1 and the result is never negative.
        if (parameter) *parameter = (k - 0.5) / steps;
        return MakeThing(scene, THING_FLEX, PackThingIndex(flex));
      }
      last = here;
    }
    const Transform worldFromObject = GetFlexTransform(scene, flex, frame);
    for (const auto& [has, point, part] :
         {std::tuple{FLEX_HAS_START, FLEX_START, kStartAnchor}, std::tuple{FLEX_HAS_END, FLEX_END, kEndAnchor}}) {
      if (!db.Get<int>(FLEX, flex, has)) continue;
      const Projected p = map.Project(TransformPoint(db.GetOr(Vector(), FLEX, flex, point), worldFromObject));
      // The anchor's negative code is packed as the part, the same code that `selectedPart` is
      // compared with here and in DrawFlexCurves.
      if (near(p, selected && selectedPart == part)) return MakeThing(scene, THING_FLEX, PackThingIndex(flex, part));
    }
  }
  return nullptr;
}
