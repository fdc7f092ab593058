// Roto splines, 2-D curves, safe areas and extra points over the camera view.

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/base/config.h"
#include "core/prefs/ids/interface_pref_ids.h"
#include "core/prefs/prefs.h"
#include "engine/autotrack/trails/coarse_motion.h"
#include "engine/raster/map3d.h"
#include "engine/roto/curves.h"
#include "engine/roto/roto_layers.h"
#include "engine/roto/splines.h"
#include "scene/items/attributes/extra.h"
#include "scene/items/attributes/flex.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/scene.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/attributes/spline.h"
#include "scene/items/interface_state.h"
#include "scene/items/object_access.h"
#include "scene/items/pick_tests.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_focus.h"
#include "scene/items/shot_access.h"
#include "scene/items/things/thing.h"
#include "scene/items/things/thing_kind.h"
#include "ui/camera/cam_drawing.h"
#include "ui/camera/cam_overlays.h"
#include "ui/camera/cam_view.h"
#include "ui/gl/constraint_drawing.h"
#include "ui/gl/flex_drawing.h"
#include "ui/gl/view_canvas.h"
#include "ui/viewports/safe_areas.h"
#include "ui/window/main_window.h"

namespace {

constexpr PackedColor kDefaultSplineColor = 0x818283;
/// A 2-D curve is drawn as this many chords for each of its control points.
constexpr int kCurveChordsPerPoint = 24;
/// Name displays that hide a spline's name.
constexpr int kNameHidden1 = 1, kNameHidden2 = 2;
/// A spline's name stands this far below its centre.
constexpr double kNameGap = 6;

MvPoint Pixel(const CamView& view, const MvPoint& uv) { return CanvasPixel(view.ToWindow(uv)); }

Color SplineColor(const ViewCanvas& canvas, const CamView& view, int spline, bool selected) {
  MrvI& scene = view.scene;
  const auto packed = [&](UiColor color) { return canvas.ColorOf(color); };
  if (selected) return packed(UiColor::SplineSelected);
  if (Db(scene).Get<int>(SPLINE, spline, SPLINE_IGNORE) || !IsSplineEnabled(scene, spline, view.Frame()))
    return packed(UiColor::SplineDisabledIgnored);
  if (const auto own = PackedColor(Db(scene).Get<int>(SPLINE, spline, SPLINE_COLOR)); own != kDefaultSplineColor)
    return Color::FromPacked(own);
  const int object = Db(scene).Get<int>(SPLINE, spline, SPLINE_OBJ);
  return packed(object == view.objectIndex ? UiColor::SplineCurrentObject
                : object < 0               ? UiColor::SplineGarbage
                                           : UiColor::SplineOtherObject);
}

void DrawControlPoints(ViewCanvas& canvas, const CamView& view, int spline, bool selected, double aspect) {
  MrvI& scene = view.scene;
  const int frame = view.Frame();
  const double s = PrefInt(Pref::handleSize);
  // With OpenGL a smooth control point is a round dot and a corner a square, and every dot is drawn after every
  // square so that no square hides a dot; the painter boxes them all.
  const bool opengl = canvas.IsOpenGL();
  const auto isDot = [&](int vertex) {
    return opengl && vertex > kSplineHandle && !Db(scene).GetOr(0, SPLINE, spline, SPLINE_CORNER, vertex);
  };
  for (const bool dots : {false, true}) {
    if (dots && !opengl) break;
    for (int vertex = 0; vertex < SplineVertexCount(scene, spline); ++vertex) {
      if (vertex == kSplineHandle || isDot(vertex) != dots) continue;
      const bool keyed = IsVertexKeyed(scene, spline, vertex, frame);
      const bool picked = selected && IsVertexSelected(scene, spline, vertex);
      canvas.SetColor(picked && keyed ? UiColor::SplinePtKeySelected
                      : picked        ? UiColor::SplinePointSelected
                      : keyed         ? UiColor::SplinePointKeyed
                                      : UiColor::SplinePoint);
      const MvPoint at = GetSplineVertex(scene, spline, vertex, frame);
      const MvPoint p = Pixel(view, {at.x / aspect, at.y});
      if (dots) {
        canvas.RoundDot(p, s + 3);
        continue;
      }
      // The centre's box is larger.
      canvas.FillSquare(p, vertex == kSplineCentre ? s + 2 : s);
    }
  }
}

}  // namespace

void DrawCamSplines(ViewCanvas& canvas, const CamView& view) {
  MrvI& scene = view.scene;
  Scene& db = Db(scene);
  const int shot = view.shotIndex;
  if (!(UiState(scene).view_flags & VIEW_SPLINES) || shot < 0 || shot >= db.Count(SHOT)) return;
  const int frame = view.Frame(), count = db.CountOrZero(SPLINE);
  const int chosen = db.Get<int>(SCENE, SCENE_SELSPLINE);
  const bool onlySelected = UiState(scene).view_flags & VIEW_ONLY_SELECTED_SPLINES;
  // Handles only on the view of the active object itself, not on its stereo partner's.
  const bool editing = view.objectIndex >= 0 && view.objectIndex == Focus(scene).ActiveObject() &&
                       UiState(scene).primaryPanel == PANEL_ROTO;
  const bool named = WindowState(scene).panelWindows[PANEL_ROTO] != nullptr;
  std::vector<MvPoint> points;
  for (int i = 0; i < db.CountOrZero(SHOT, shot, SHOT_SPLINES); ++i) {
    const int spline = db.Get<int>(SHOT, shot, SHOT_SPLINES, i);
    if (spline < 0 || spline >= count) continue;
    const bool selected = spline == chosen;
    if (onlySelected ? !selected : !db.Get<int>(SPLINE, spline, SPLINE_SHOW)) continue;
    const double aspect = GetSplineAspect(scene, spline);
    canvas.SetColor(SplineColor(canvas, view, spline, selected));
    canvas.SetLineWidth(selected ? CamThickWidth(2) : CamLineWidth());
    points.clear();
    // The outline lives as long as its spline.
    const scene::Spline shape(scene, spline, frame);
    for (const MvPoint& uv : shape.Outline()) points.push_back(Pixel(view, {uv.x / aspect, uv.y}));
    canvas.Polyline(points);
    canvas.SetLineWidth(CamLineWidth());
    if (editing && !db.Get<int>(SPLINE, spline, SPLINE_LOCK) && SplineVertexCount(scene, spline) > 0)
      DrawControlPoints(canvas, view, spline, selected, aspect);
    const int display = db.Get<int>(SPLINE, spline, SPLINE_KIND);
    if (named && display != kNameHidden1 && display != kNameHidden2 && SplineVertexCount(scene, spline) > 0) {
      const MvPoint centre = GetSplineVertex(scene, spline, kSplineCentre, frame);
      canvas.SetColor(UiColor::SplineNames);
      canvas.Text(Pixel(view, {centre.x / aspect, centre.y}) + MvPoint{0, kNameGap},
                  db.GetS(SPLINE, spline, SPLINE_NAME), kAnchorCenter);
    }
  }
}

void DrawCamExtras(ViewCanvas& canvas, const CamView& view) {
  MrvI& scene = view.scene;
  if (view.objectIndex < 0 || view.objectIndex >= Db(scene).Count(OBJECT) || Db(scene).CountOrZero(EXTRA) == 0) return;
  Map3DCamView map(scene, view.objectIndex, {view.panX, view.panY}, view.ImageSize(), {view.scaleX, view.scaleY});
  map.Setup();
  const ThingPtr selection = MakeSelectionThing(scene);
  // With OpenGL the X is a hairline, four pixels each way. The painter uses the tracker line width, and its thin X
  // reaches one pixel further down and out.
  const int thick = canvas.IsOpenGL() ? 0 : TrackerLineWidth(view);
  canvas.SetLineWidth(thick > 0 ? thick : 1);
  const double reach = thick > 0 || canvas.IsOpenGL() ? 4 : 5;
  for (int extra = 0; extra < Db(scene).CountOrZero(EXTRA); ++extra) {
    if (!Db(scene).Get<int>(EXTRA, extra, EXTRA_SHOW)) continue;
    const bool selected = selection && selection->Kind() == THING_EXTRA && selection->Index() == extra;
    if (selected)
      canvas.SetColor(UiColor::SelectedMesh);
    else
      canvas.SetColor(PackedColor(Db(scene).Get<int>(EXTRA, extra, EXTRA_COLOR)));
    const MvPoint p = CanvasPixel(map.Project(Db(scene).Get<Vector>(EXTRA, extra, EXTRA_POS)).position);
    canvas.Line(p + MvPoint{-4, -4}, p + MvPoint{reach, reach});
    canvas.Line(p + MvPoint{4, -4}, p + MvPoint{-reach, reach});
  }
  canvas.SetLineWidth(1);
}

std::atomic<bool>& MotionEstimateShown() {
  static std::atomic<bool> shown = GlobalConfig().Integer(FourCC("glob"), FourCC("mest")) != 0;
  return shown;
}

void DrawCamMotionEstimate(ViewCanvas& canvas, const CamView& view) {
  MrvI& scene = view.scene;
  if (!MotionEstimateShown() || view.objectIndex < 0 || view.objectIndex >= Db(scene).Count(OBJECT)) return;
  const int frame = view.Frame();
  const auto at = [&](const MvPoint& uv) { return CanvasPixel(view.ToWindow(uv)); };
  canvas.SetColor(UiColor::MotionEstimate);
  // The estimate moves the image centre by its translation terms.
  const CoarseCoef estimate = Db(scene).GetOr(CoarseCoef(), OBJECT, view.objectIndex, OBJ_MOTEST, frame);
  if (estimate.kind != CoarseCoef::kNone) canvas.Line(at({0, 0}), at(ApplyMotionEstimate(estimate, {0, 0})));
  const int shot = view.shotIndex;
  if (shot < 0 || shot >= Db(scene).Count(SHOT)) return;
  // The window painter shows the left shot of a stereo pair by the map of its motion across to the right one, and
  // nothing more when the map is not valid; OpenGL shows every shot's own area map, and the velocity regardless.
  const bool openGL = canvas.IsOpenGL();
  const int mapAttribute = !openGL && Shots(scene).GetStereoLeft(shot) == shot ? SHOT_CROSSMAP : SHOT_AREALMAP;
  const ArealMap areal = Db(scene).GetOr(ArealMap(), SHOT, shot, mapAttribute, frame);
  const bool mapValid =
      areal.frame >= 0 && areal.rows > 0 && areal.columns > 0 && areal.rows * areal.columns <= AREAL_MAX;
  if (!mapValid && !openGL) return;
  const MvPoint velocity = Db(scene).GetOr(MvPoint(), SHOT, shot, SHOT_AVGVEL, frame);
  // The window painter puts a two-pixel average velocity under the cells and ends each cell in a tick across it;
  // OpenGL ends each cell in an arrow mark and draws the velocity over them in a plain line.
  const auto drawVelocity = [&](double width) {
    canvas.SetColor(UiColor::ButtonCheckedMiddle);
    canvas.SetLineWidth(width);
    canvas.Line(at({0, 0}), at(velocity));
    canvas.SetLineWidth(1);
  };
  if (!openGL) drawVelocity(2);
  canvas.SetColor(UiColor::MotionEstimate);
  for (int row = 0; mapValid && row < areal.rows; ++row) {
    for (int column = 0; column < areal.columns; ++column) {
      const ArealMap::Cell& cell = areal.cells[row * areal.columns + column];
      const MvPoint start{areal.originU + column * areal.stepU, areal.originV + row * areal.stepV};
      const MvPoint from = at(start), end = at(start + MvPoint{cell.du, cell.dv});
      if (openGL) {
        const MvPoint strip[] = {
            from, end, end + MvPoint{0, -3}, end + MvPoint{-3, 3}, end + MvPoint{3, 3}, end + MvPoint{0, -3}};
        canvas.Polyline(strip);
        continue;
      }
      canvas.Line(from, end);
      // A 6-pixel tick across the end.
      const double length = Length(end - from);
      const MvPoint across = length > 0 ? MvPoint{from.y - end.y, end.x - from.x} * (3 / length) : MvPoint{3, 0};
      canvas.Line(end - across, end + across);
    }
  }
  if (openGL) drawVelocity(1);
}

namespace {

Map3DCamView WorldMap(const CamView& view) {
  Map3DCamView map(view.scene, view.objectIndex, {view.panX, view.panY}, view.ImageSize(), {view.scaleX, view.scaleY});
  map.Setup({}, view.Frame());
  return map;
}

bool HasObject(const CamView& view) { return view.objectIndex >= 0 && view.objectIndex < Db(view.scene).Count(OBJECT); }

}  // namespace

void DrawCamFlexes(ViewCanvas& canvas, const CamView& view) {
  if (!(UiState(view.scene).view_flags & VIEW_FLEXES) || !HasObject(view) || Db(view.scene).Count(FLEX) == 0) return;
  // Through OpenGL anti-aliased with the overlays before them, at their width; through a device context one pixel.
  DrawFlexCurves(canvas, view.scene, WorldMap(view), view.Frame(), CanvasPixel, canvas.DC() ? 1 : CamLineWidth());
}

void DrawCamConstraints(ViewCanvas& canvas, const CamView& view) {
  if (!HasObject(view)) return;
  DrawCameraViewConstraints(canvas, view.scene,
                            {WorldMap(view), view.Frame(), Objects(view.scene).GetObjCamera(view.objectIndex)});
}

void DrawCamSafeAreas(ViewCanvas& canvas, const CamView& view) {
  // Only the first 64 areas have a bit of the mask.
  constexpr int kMaskBits = 64;
  const auto mask = uint64_t(UiState(view.scene).safe_mask);
  if (!mask) return;
  SafeAreaList areas;
  areas.OpenCurrent();
  canvas.SetColor(UiColor::CamVuSafeArea);
  canvas.SetLineWidth(CamLineWidth());
  for (int area = 0; area < std::min(areas.Count(), kMaskBits); ++area) {
    if (!(mask >> area & 1)) continue;
    MvRectD percent;
    areas.GetArea(area, percent);
    const auto corner = [&](double x, double y) { return Pixel(view, {0.02 * x - 1, 0.02 * y - 1}); };
    const MvPoint outline[] = {corner(percent.left, percent.top), corner(percent.left, percent.bottom),
                               corner(percent.right, percent.bottom), corner(percent.right, percent.top)};
    canvas.Polyline(outline, true);
  }
}

bool CurvesShown(const MrvI& scene) { return UiState(scene).view_flags & VIEW_CURVES; }

CurveSelection SelectedCurve(MrvI& scene) {
  CurveSelection selected;
  const ThingPtr thing = MakeSelectionThing(scene);
  if (!thing) return selected;
  selected.flex = thing->FlexIndex();
  if (thing->Kind() != THING_CURVE) return selected;
  selected.curve = thing->CurveIndex() < CurveCount(scene) ? thing->CurveIndex() : -1;
  selected.point = thing->PartIndex();
  if (selected.flex < 0 && selected.curve >= 0) selected.flex = Db(scene).Get<int>(CURVE, selected.curve, CURVE_FLEX);
  return selected;
}

/// The curves drawn and picked in the view: those of the root of its object's parent chain, shown and enabled at the
/// frame.
std::vector<int> ViewCurves(const CamView& view) {
  MrvI& scene = view.scene;
  std::vector<int> curves;
  if (!CurvesShown(scene) || view.objectIndex < 0 || view.objectIndex >= Db(scene).Count(OBJECT)) return curves;
  const int camera = CamRootObject(scene, view.objectIndex), frame = view.Frame();
  for (int curve = 0; curve < CurveCount(scene); ++curve)
    if (Db(scene).GetOr(-1, CURVE, curve, CURVE_OBJ) == camera && Db(scene).GetOr(1, CURVE, curve, CURVE_SHOW) &&
        IsCurveEnabled(scene, curve, frame))
      curves.push_back(curve);
  return curves;
}

/// The window points of the curve's spline at the frame, 24 chords a control point.
std::vector<MvPoint> CurveLine(const CamView& view, int curve) {
  const CurveSpline spline = NewCurveSpline(view.scene, curve, view.Frame());
  const int steps = kCurveChordsPerPoint * int(spline.points.size());
  std::vector<MvPoint> line;
  for (int i = 0; steps > 0 && i <= steps; ++i) line.push_back(Pixel(view, spline.At(double(i) / steps)));
  return line;
}

void DrawCamCurves(ViewCanvas& canvas, const CamView& view) {
  MrvI& scene = view.scene;
  const std::vector<int> curves = ViewCurves(view);
  if (curves.empty()) return;
  const CurveSelection selected = SelectedCurve(scene);
  const int frame = view.Frame();
  const double s = PrefInt(Pref::handleSize);
  canvas.SetLineWidth(CamLineWidth());
  for (const int curve : curves) {
    canvas.SetColor(curve == selected.curve ? UiColor::FlexCurveSelected
                    : selected.flex >= 0 && Db(scene).Get<int>(CURVE, curve, CURVE_FLEX) == selected.flex
                        ? UiColor::FlexCurveSameFlex
                        : UiColor::FlexCurve);
    canvas.Polyline(CurveLine(view, curve));
    if (curve != selected.curve) continue;
    for (int i = 0; i < CurvePointCount(scene, curve); ++i) {
      canvas.SetColor(i == selected.point ? UiColor::FlexCurvePointSelected : UiColor::FlexCurvePoint);
      const double h = IsCurveKeyed(scene, curve, i, frame) ? s + 2 : s;
      const MvPoint p = Pixel(view, GetCurvePoint(scene, curve, i, frame));
      canvas.FillSquare(p, h);
    }
  }
}

ThingPtr HitTestCurve(const CamView& view, const MvPoint& window, double* parameter) {
  MrvI& scene = view.scene;
  const std::vector<int> curves = ViewCurves(view);
  if (curves.empty()) return nullptr;
  const CurveSelection selected = SelectedCurve(scene);
  const int frame = view.Frame();
  // The handle reaches one more than its size.
  const double reach = PrefInt(Pref::handleSize) + 1 + PrefInt(Pref::handleSlop);
  const auto whole = [](const MvPoint& p) { return IPoint{int(std::lround(p.x)), int(std::lround(p.y))}; };
  for (const int curve : curves) {
    if (curve == selected.curve)
      for (int point = 0; point < CurvePointCount(scene, curve); ++point) {
        // A keyed point's box is drawn larger.
        const double t = reach + (IsCurveKeyed(scene, curve, point, frame) ? 2 : 0);
        const MvPoint p = Pixel(view, GetCurvePoint(scene, curve, point, frame));
        if (std::abs(window.x - p.x) <= t && std::abs(window.y - p.y) <= t)
          return MakeThing(scene, THING_CURVE, PackThingIndex(curve, point));
      }
    const std::vector<MvPoint> line = CurveLine(view, curve);
    for (size_t m = 1; m < line.size(); ++m)
      if (PointNearSegment(whole(line[m - 1]), whole(line[m]), whole(window))) {
        // The middle of the chord that was hit.
        if (parameter) *parameter = (double(m) - 0.5) / double(line.size() - 1);
        return MakeThing(scene, THING_CURVE, PackThingIndex(curve));
      }
  }
  return nullptr;
}

ThingPtr HitTestFlex(const CamView& view, const MvPoint& window, double* parameter) {
  if (!HasObject(view)) return nullptr;
  return HitTestFlexCurves(view.scene, WorldMap(view), view.Frame(), CanvasPixel(window), CanvasPixel, parameter);
}
