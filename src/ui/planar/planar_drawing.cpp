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

/// The preferred handle size.
int HandleSize() { return PrefInt(Pref::handleSize); }

/// A handle at a window point: through the device context the rectangle from HS + 1 left and above to HS right and
/// below, exclusive; in OpenGL a square of half-size LW + HS.
void Handle(ViewCanvas& canvas, const MvPoint& window, int lineWidth) {
  const MvPoint p = CanvasPixel(window);
  const double hs = HandleSize();
  if (canvas.IsOpenGL()) {
    const double reach = lineWidth + hs;
    canvas.Fill(MvRectD{p.x - reach, p.y - reach, p.x + reach, p.y + reach});
  } else {
    canvas.Fill(MvRectD{p.x - hs - 1, p.y - hs - 1, p.x + hs, p.y + hs});
  }
}

void DrawPlanarMaskShapes(ViewCanvas& canvas, const CamView& view, int tracker, int lineWidth);

}  // namespace

void DrawPlanarTracker(ViewCanvas& canvas, const CamView& view, int tracker, const PlanarLook& look, int lineWidth) {
  const bool own = look.own, selected = look.selected, cross = look.cross;
  const bool gl = canvas.IsOpenGL();
  const MrvI& scene = view.scene;
  const int frame = view.Frame();
  MvPoint position;
  const bool valid = Trackers(scene).GetTkPos(tracker, frame, position, nullptr, true) & TK_VALID;
  const PlanarCorners corners = GetPlanarCorners(scene, tracker, frame);
  // The grid follows the plane's perspective whatever weights the corners carry.
  auto at = [&](double u, double v) { return CanvasPixel(view.ToWindow(corners.PerspectivePoint({u, v}))); };

  // An anti-aliased view smooths the whole tracker at its own width.
  const bool smooth = gl && view.lineWidth != 0;
  if (smooth) canvas.SetSmooth(true);
  const double startWidth = smooth ? view.lineWidth : 1;

  // The main pen: another object's tracker and one not valid here are drawn thin, a cross-marked one at LW.
  int mainWidth = lineWidth;
  if (!own || cross) {
    canvas.SetColor(cross ? UiColor::CamVuCrossTrackers : UiColor::CamVuOtherTrackers);
    if (!cross) mainWidth = 0;
  } else if (!valid) {
    canvas.SetColor(UiColor::CamVuDeadTrackers);
    mainWidth = 0;
  } else if (look.ownColor != kNoOwnColor) {
    canvas.SetColor(Color::FromPacked(look.ownColor));
  } else {
    canvas.SetColor(Trackers(scene).IsTkZWT(tracker) ? UiColor::CamVuZWTTrackers : UiColor::CamVuTrackers);
  }
  canvas.SetLineWidth(gl ? startWidth : mainWidth);
  const Color main = canvas.GetColor();
  const bool handles = PlanarHandlesShown(view, tracker);
  if (const auto search = PlanarSearchOnScreen(view, tracker, frame)) {
    const MvPoint loop[4] = {CanvasPixel((*search)[0]), CanvasPixel((*search)[1]), CanvasPixel((*search)[3]),
                             CanvasPixel((*search)[2])};
    canvas.Polyline(loop, true);
    if (Trackers(scene).GetTkType(tracker) != TKTYPE_TEVRA) {
      canvas.SetColor(IsSearchKeyed(scene, 0, tracker, frame) ? UiColor::PlanarCornerKeyed
                                                              : UiColor::PlanarCornerUnkeyed);
      for (const MvPoint& corner : *search) Handle(canvas, corner, lineWidth);
      canvas.SetColor(main);
    }
  }
  const auto finish = [&] {
    if (smooth) canvas.SetSmooth(false);
    canvas.SetLineWidth(lineWidth);
  };
  if (!valid) return finish();

  const bool locked = Trackers(scene).IsTkDone(tracker);
  if (!locked) {
    if (gl) canvas.SetColor(Color{main.r, main.g, main.b, 0.6f});
    const int nu = Db(scene).GetOr(0, TRACKER, tracker, TRACKER_PLANAR_GRID_U);
    const int nv = Db(scene).GetOr(0, TRACKER, tracker, TRACKER_PLANAR_GRID_V);
    for (int i = 1; i <= nu; ++i) canvas.Line(at(double(i) / (nu + 1), 0), at(double(i) / (nu + 1), 1));
    for (int i = 1; i <= nv; ++i) canvas.Line(at(0, double(i) / (nv + 1)), at(1, double(i) / (nv + 1)));
    canvas.SetColor(main);
  }
  if (look.flashPhase >= 0 || selected) {
    canvas.SetColor(look.flashPhase >= 0 ? (look.flashPhase ? UiColor::FlashOn : UiColor::FlashOff)
                                         : UiColor::CamVuSelectedTrackers);
    if (!gl) canvas.SetLineWidth(lineWidth);
  }
  if (gl && own && lineWidth != 0) canvas.SetLineWidth(lineWidth + 1);
  const Color outlineColor = canvas.GetColor();
  const std::array<MvPoint, 4> p = PlanarCornersOnScreen(view, tracker, frame);
  const MvPoint outline[4] = {CanvasPixel(p[0]), CanvasPixel(p[1]), CanvasPixel(p[3]), CanvasPixel(p[2])};
  canvas.Polyline(outline, true);

  const UiColor handleColour =
      IsCornerKeyed(scene, 0, tracker, frame) ? UiColor::PlanarCornerKeyed : UiColor::PlanarCornerUnkeyed;
  if (handles) {
    canvas.SetColor(handleColour);
    for (const MvPoint& corner : p) Handle(canvas, corner, lineWidth);
    canvas.SetColor(outlineColor);
  }

  // The reference cross runs along the plane's two directions at the point, in the outline's pen.
  for (const auto& arm : PlanarCrossOnScreen(view, tracker, frame))
    canvas.Line(CanvasPixel(arm[0]), CanvasPixel(arm[1]));
  if (!gl) canvas.SetLineWidth(mainWidth);
  if (const auto pyramid = PlanarPyramid(view, tracker, frame)) {
    canvas.SetColor(main);
    const MvPoint apex = CanvasPixel(pyramid->apex);
    for (const MvPoint& from : pyramid->base) canvas.Line(CanvasPixel(from), apex);
    if (handles) {
      canvas.SetColor(handleColour);
      Handle(canvas, pyramid->apex, lineWidth);
    }
  }
  if (gl) canvas.SetLineWidth(1);
  DrawPlanarMaskShapes(canvas, view, tracker, lineWidth);
  finish();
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
  const bool handles = PlanarMaskHandlesShown(view, tracker);
  const bool gl = canvas.IsOpenGL();
  const double hs = HandleSize();
  for (const PlanarShapeOnScreen& shape : PlanarShapesOnScreen(view, tracker, frame)) {
    const bool editing = editedTracker == tracker && edited == shape.first;
    canvas.SetColor(shape.hole ? UiColor::PlanarNegativeSpline : UiColor::PlanarPositiveSpline);
    canvas.SetLineWidth(gl ? lineWidth + 1 + (editing ? 1 : 0)
                           : std::max(1, 2 + (editing ? 1 : 0) - (lineWidth == 0 ? 1 : 0)));
    if (shape.outline.size() >= 2) {
      std::vector<MvPoint> pixels;
      for (const MvPoint& p : shape.outline) pixels.push_back(CanvasPixel(p));
      canvas.Polyline(pixels, false);
    }
    if (editing && handles) {
      canvas.SetColor(UiColor::CamVuSelectedTrackers);
      for (const MvPoint& point : shape.points) {
        const MvPoint p = CanvasPixel(point);
        if (gl)
          Handle(canvas, point, lineWidth);
        else
          canvas.Fill(MvRectD{p.x - hs, p.y - hs, p.x + hs + 1, p.y + hs + 1});
      }
    }
  }
  canvas.SetLineWidth(gl ? 1 : lineWidth);
}

}  // namespace
