// A planar tracker in the camera view: its search region, its outline, the grid inside the plane, its corner handles,
// the cross at its reference point and its in-plane mask shapes. The grid, the cross and the shapes follow the plane's
// perspective for a 3-D planar. The hit test (planar_hit.cpp) finds the same parts.

#include "core/prefs/ids/interface_pref_ids.h"
#include "core/prefs/prefs.h"
#include "core/prefs/ui_colors.h"
#include "engine/planar/planar_corners.h"
#include "engine/planar/planar_keys.h"
#include "engine/planar/planar_mask_shapes.h"
#include "scene/items/attributes/tracker.h"
#include "scene/items/scene_db.h"
#include "scene/items/tracker_access.h"
#include "ui/camera/cam_drawing.h"
#include "ui/camera/cam_view.h"
#include "ui/gl/view_canvas.h"
#include "ui/planar/planar_hit.h"

namespace {

constexpr PackedColor kNoOwnColor = 0x818283;

/// Half the side of a handle, in pixels: the preferred handle size and the pixel around it.
double HandleReach() { return PrefInt(Pref::handleSize) + 1; }
/// The reference cross's arms, in pixels.
constexpr double kCrossReach = 10;

void DrawPlanarMaskShapes(ViewCanvas& canvas, const CamView& view, int tracker, int lineWidth);

}  // namespace

void DrawPlanarTracker(ViewCanvas& canvas, const CamView& view, int tracker, const PlanarLook& look, int lineWidth) {
  const bool own = look.own, selected = look.selected, cross = look.cross;
  const MrvI& scene = view.scene;
  const int frame = view.Frame();
  MvPoint position;
  const bool valid = Trackers(scene).GetTkPos(tracker, frame, position, nullptr, true) & TK_VALID;
  const PlanarCorners corners = GetPlanarCorners(scene, tracker, frame);
  auto at = [&](double u, double v) { return CanvasPixel(view.ToWindow(corners.PlanePoint({u, v}))); };

  if (!own || cross) {
    canvas.SetColor(cross ? UiColor::CamVuCrossTrackers : UiColor::CamVuOtherTrackers);
  } else if (!valid) {
    canvas.SetColor(UiColor::CamVuDeadTrackers);
  } else if (look.ownColor != kNoOwnColor) {
    canvas.SetColor(Color::FromPacked(look.ownColor));
  } else {
    canvas.SetColor(Trackers(scene).IsTkZWT(tracker) ? UiColor::CamVuZWTTrackers : UiColor::CamVuTrackers);
  }
  canvas.SetLineWidth(lineWidth);
  const Color main = canvas.GetColor();
  const bool handles = own && PlanarHandlesShown(view, tracker);
  const double reach = HandleReach();
  if (const auto search = handles ? PlanarSearchOnScreen(view, tracker, frame) : std::nullopt) {
    const MvPoint loop[4] = {(*search)[0], (*search)[1], (*search)[3], (*search)[2]};
    canvas.Polyline(loop, true);
    if (Trackers(scene).GetTkType(tracker) != TKTYPE_TEVRA) {
      canvas.SetColor(IsSearchKeyed(scene, 0, tracker, frame) ? UiColor::PlanarCornerKeyed
                                                              : UiColor::PlanarCornerUnkeyed);
      for (const MvPoint& corner : *search) canvas.Square(CanvasPixel(corner), reach);
      canvas.SetColor(main);
    }
  }
  if (!valid) return;

  const bool locked = Trackers(scene).IsTkDone(tracker);
  if (!locked) {
    const int nu = Db(scene).GetOr(0, TRACKER, tracker, TRACKER_PLANAR_GRID_U);
    const int nv = Db(scene).GetOr(0, TRACKER, tracker, TRACKER_PLANAR_GRID_V);
    for (int i = 1; i <= nu; ++i) canvas.Line(at(double(i) / (nu + 1), 0), at(double(i) / (nu + 1), 1));
    for (int i = 1; i <= nv; ++i) canvas.Line(at(0, double(i) / (nv + 1)), at(1, double(i) / (nv + 1)));
  }
  if (look.flashPhase >= 0)
    canvas.SetColor(look.flashPhase ? UiColor::FlashOn : UiColor::FlashOff);
  else if (selected)
    canvas.SetColor(UiColor::CamVuSelectedTrackers);
  const Color outlineColor = canvas.GetColor();
  const MvPoint outline[4] = {at(0, 0), at(1, 0), at(1, 1), at(0, 1)};
  canvas.Polyline(outline, true);

  if (handles) {
    const bool keyed = IsCornerKeyed(scene, 0, tracker, frame);
    canvas.SetColor(keyed ? UiColor::PlanarCornerKeyed : UiColor::PlanarCornerUnkeyed);
    for (const MvPoint& corner : outline) canvas.Square(corner, reach);
    canvas.SetColor(outlineColor);
  }

  // The reference cross runs along the plane's two directions at the point.
  const MvPoint st = Trackers(scene).GetPlanarRefPoint(tracker);
  const MvPoint centre = at(st.x, st.y);
  for (const MvPoint& step : {MvPoint{0.001, 0}, MvPoint{0, 0.001}}) {
    MvPoint direction = at(st.x + step.x, st.y + step.y) - at(st.x - step.x, st.y - step.y);
    const double length = std::hypot(direction.x, direction.y);
    if (length > 0) direction = direction * (kCrossReach / length);
    canvas.Line(centre + direction, centre - direction);
  }
  if (const auto pyramid = PlanarPyramid(view, tracker, frame)) {
    canvas.SetColor(main);
    const MvPoint apex = CanvasPixel(pyramid->apex);
    for (const MvPoint& from : pyramid->base) canvas.Line(CanvasPixel(from), apex);
    if (handles) {
      canvas.SetColor(IsCornerKeyed(scene, 0, tracker, frame) ? UiColor::PlanarCornerKeyed
                                                              : UiColor::PlanarCornerUnkeyed);
      canvas.Square(apex, reach);
    }
  }
  DrawPlanarMaskShapes(canvas, view, tracker, lineWidth);
}

namespace {

void DrawPlanarMaskShapes(ViewCanvas& canvas, const CamView& view, int tracker, int lineWidth) {
  const MrvI& scene = view.scene;
  const int frame = view.Frame();
  MvPoint position;
  if (!(Trackers(scene).GetTkPos(tracker, frame, position, nullptr, true) & TK_VALID)) return;
  if (Trackers(scene).GetTkObject(tracker) != view.objectIndex) return;
  int editedTracker = -1;
  const int edited = GetEditedMaskShape(scene, editedTracker);
  const bool handles = PlanarHandlesShown(view, tracker);
  for (const PlanarShapeOnScreen& shape : PlanarShapesOnScreen(view, tracker, frame)) {
    const bool editing = editedTracker == tracker && edited == shape.first;
    canvas.SetColor(shape.hole ? UiColor::PlanarNegativeSpline : UiColor::PlanarPositiveSpline);
    canvas.SetLineWidth(std::max(1, 2 + (editing ? 1 : 0) - (lineWidth == 0 ? 1 : 0)));
    if (shape.outline.size() >= 2) {
      std::vector<MvPoint> pixels;
      for (const MvPoint& p : shape.outline) pixels.push_back(CanvasPixel(p));
      canvas.Polyline(pixels, false);
    }
    if (editing && handles) {
      canvas.SetColor(UiColor::CamVuSelectedTrackers);
      for (const MvPoint& p : shape.points) canvas.Square(CanvasPixel(p), HandleReach());
    }
  }
  canvas.SetLineWidth(lineWidth);
}

}  // namespace
