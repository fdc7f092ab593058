/*
 * Works out where a planar tracker's corners, reference cross, mask shapes, pyramid and search
 * area fall in window pixels, and which of them lies under a given point. The geometry functions
 * read the tracker for one frame and map frame positions through the view; the hit test calls them
 * afresh on every query, and nothing is cached here. The hit test tries parts in a fixed order and
 * returns at the first match, so that order is the priority between overlapping parts. Whether
 * handles can be grabbed at all rests on one shared test of selection, object and open panel.
 */
#include "ui/planar/planar_hit.h"

#include <cmath>

#include "core/prefs/ids/interface_pref_ids.h"
#include "core/prefs/prefs.h"
#include "engine/planar/planar_corners.h"
#include "engine/planar/planar_mask_shapes.h"
#include "engine/planar/planar_pose.h"
#include "engine/planar/planar_run.h"
#include "engine/raster/map3d.h"
#include "engine/roto/roto_layers.h"
#include "scene/items/attributes/tracker.h"
#include "scene/items/interface_state.h"
#include "scene/items/pick_tests.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_focus.h"
#include "scene/items/shot_access.h"
#include "scene/items/tracker_access.h"
#include "ui/camera/cam_drawing.h"
#include "ui/camera/cam_picking.h"
#include "ui/camera/cam_view.h"
#include "ui/window/main_window.h"
#include "ui/window/scene_window.h"

namespace {

/// How far beyond a corner its rotation handle lies, in pixels.
constexpr double kRotateReach = 8;

}  // namespace

bool PlanarPanelUp(const MrvI& scene) {
  return UiState(scene).primaryPanel == PANEL_PLANAR || UiState(scene).primaryPanel == PANEL_PLANAR_OPTIONS;
}

namespace {

// Rounds to the nearest pixel, where a plain int cast would cut toward zero: 10.6 becomes 11, not
// 10.
IPoint Pixel(const MvPoint& p) { return {int(std::lround(p.x)), int(std::lround(p.y))}; }

// The target is a square with inclusive edges, not a circle: with radius 6, a handle at x 100
// accepts x from 94 to 106.
bool NearPoint(const MvPoint& handle, const MvPoint& at, int radius) {
  return std::abs(handle.x - at.x) <= radius && std::abs(handle.y - at.y) <= radius;
}

// The tolerance is the one built into PointNearSegment; the handle radius from the preferences
// plays no part in line hits.
bool NearLine(const MvPoint& a, const MvPoint& b, const MvPoint& at) {
  return PointNearSegment(Pixel(a), Pixel(b), Pixel(at));
}

/// The outline in drawing order: P1, P2, P4, P3.
bool NearOutline(const std::array<MvPoint, 4>& p, const MvPoint& at) {
  // Corner indices run 0, 1, 3, 2. Taking them in numeric order would test the two diagonals, 1 to
  // 2 and 3 to 0, in place of two sides.
  return NearLine(p[0], p[1], at) || NearLine(p[1], p[3], at) || NearLine(p[3], p[2], at) || NearLine(p[2], p[0], at);
}

/// The solved position's X and the seed's plus, which the view draws for every tracker, planar ones too.
PlanarHit HitMarkers(const CamView& view, const MvPoint& at, int tracker, int frame) {
  const MrvI& scene = view.scene;
  const bool points = UiState(scene).view_flags & VIEW_POINTS;
  // A seed counts only on the view's own object, whereas the solved point below has no such
  // condition in this function.
  const bool seeds = (UiState(scene).view_flags & VIEW_SEEDS) &&
                     Trackers(scene).GetTkObject(tracker) == view.objectIndex &&
                     Db(scene).GetOr(0, TRACKER, tracker, TRACKER_ISSEED);
  // Leaves before the map is built when neither marker can be hit.
  if (!points && !seeds) return PHIT_NONE;
  const MvPoint size = view.ImageSize();
  Map3DCamView map(view.scene, view.objectIndex, {view.panX, view.panY}, size, {view.scaleX, view.scaleY});
  map.Setup();
  // Mouse and marker ends are both cut to int here, unlike the rounding in Pixel; keep the two
  // alike so they are compared on the same footing.
  const IPoint mouse{int(at.x), int(at.y)};
  const auto near = [&](const MvPoint& a, const MvPoint& b) {
    return PointNearSegment({int(a.x), int(a.y)}, {int(b.x), int(b.y)}, mouse);
  };
  if (points && Db(scene).GetOr(0, TRACKER, tracker, TRACKER_ISSOLVED))
    if (const auto solved = Trackers(scene).GetTkSolvedWorld(tracker, frame)) {
      const Projected p = map.Project(*solved);
      const MvPoint c = CanvasPixel(p.position);
      // The X is two diagonals reaching 4 pixels each way: around (100, 50) they run (96, 46) to
      // (104, 54) and (104, 46) to (96, 54). A point that is not in front cannot be hit.
      if (p.inFront && (near(c - MvPoint{4, 4}, c + MvPoint{4, 4}) || near(c + MvPoint{4, -4}, c + MvPoint{-4, 4})))
        return PHIT_SOLVED;
    }
  if (seeds) {
    const Projected p = map.Project(Trackers(scene).GetTkSeedWorld(tracker, frame));
    const MvPoint c = CanvasPixel(p.position);
    if (p.inFront && (near(c - MvPoint{4, 0}, c + MvPoint{4, 0}) || near(c - MvPoint{0, 4}, c + MvPoint{0, 4})))
      return PHIT_SEED;
  }
  return PHIT_NONE;
}

}  // namespace

int PlanarHitRadius() { return PrefInt(Pref::handleSize) + PrefInt(Pref::handleSlop); }

// Pushes the corner outward along the line from the corners' average by kRotateReach pixels. For a
// square from (0, 0) to (100, 100), corner 0 lies 70.7 from the centre, so the scale is about
// 1.113 and the handle lands at (-6, -6).
MvPoint PlanarRotationHandle(const MvPoint corners[4], int corner) {
  MvPoint centre{};
  for (int k = 0; k < 4; ++k) centre = centre + corners[k] / 4;
  const MvPoint d = corners[corner] - centre;
  double length = std::hypot(d.x, d.y);
  // A corner lying exactly on the centre has a zero offset; this avoids 0 times infinity, and the
  // handle then sits on the centre itself.
  if (length == 0) length = 1;
  const MvPoint handle = centre + d * ((length + kRotateReach) / length);
  return {std::nearbyint(handle.x), std::nearbyint(handle.y)};
}

bool PlanarHandlesShown(const CamView& view, int tracker) {
  const MrvI& scene = view.scene;
  // Selection counts only on the view's own object.
  if (Trackers(scene).GetTkObject(tracker) != view.objectIndex || !Trackers(scene).IsTkSelected(tracker) ||
      Trackers(scene).IsTkDone(tracker) || Trackers(scene).SelectedTrackers().size() != 1)
    return false;
  // A TKTYPE_TEVRA tracker keeps its handles under any panel; other types need one of the two
  // planar panels.
  return Trackers(scene).GetTkType(tracker) == TKTYPE_TEVRA || PlanarPanelUp(scene);
}

bool PlanarMaskHandlesShown(const CamView& view, int tracker) {
  return PlanarHandlesShown(view, tracker) && view.objectIndex == Focus(view.scene).ActiveObject();
}

std::array<MvPoint, 4> PlanarCornersOnScreen(const CamView& view, int tracker, int frame) {
  std::array<MvPoint, 4> screen = GetPlanarCorners(view.scene, tracker, frame).ImagePositions();
  for (MvPoint& p : screen) p = view.ToWindow(p);
  return screen;
}

std::array<std::array<MvPoint, 2>, 2> PlanarCrossOnScreen(const CamView& view, int tracker, int frame) {
  const PlanarCorners corners = GetPlanarCorners(view.scene, tracker, frame);
  const MvPoint st = Trackers(view.scene).GetPlanarRefPoint(tracker);
  const MvPoint centre = corners.PlanePoint(st);
  // Arms of 10 / (W zx) frame units along the plane's directions: 5 pixels across at the view's zoom.
  const double halfWidth = view.ToWindow({1, 0}).x - view.ToWindow({0, 0}).x;
  // If one frame unit spans 400 pixels, k is 10 / 800 = 0.0125, which puts the ends of a
  // horizontal arm 5 pixels either side of the centre. A zero scale gives arms of no length
  // instead of a division by zero.
  const double k = halfWidth != 0 ? 10 / (2 * halfWidth) : 0;
  std::array<std::array<MvPoint, 2>, 2> arms;
  int i = 0;
  for (const MvPoint& step : {MvPoint{0.001, 0}, MvPoint{0, 0.001}}) {
    // The plane's direction at the reference point is taken from a small step to both sides, then
    // scaled to unit length so that only its angle matters. A collapsed plane leaves it zero, and
    // the arm shrinks to a point.
    MvPoint direction = corners.PlanePoint(st + step) - corners.PlanePoint(st - step);
    const double length = std::hypot(direction.x, direction.y);
    if (length > 0) direction = direction / length;
    arms[i++] = {view.ToWindow(centre + direction * k), view.ToWindow(centre - direction * k)};
  }
  return arms;
}

std::vector<PlanarShapeOnScreen> PlanarShapesOnScreen(const CamView& view, int tracker, int frame) {
  const MrvI& scene = view.scene;
  const PlanarCorners corners = GetPlanarCorners(scene, tracker, frame);
  const double aspect = GetPlanarRefAspect(scene, tracker);
  auto screen = [&](const MvPoint& st) { return view.ToWindow(corners.PlanePoint(st)); };
  std::vector<PlanarShapeOnScreen> shapes;
  for (const int first : MaskShapeStarts(scene, tracker)) {
    PlanarShapeOnScreen shape;
    shape.first = first;
    shape.hole = GetMaskPointFlags(scene, tracker, first) & PLANAR_MASK_HOLE;
    const int count = MaskShapeLength(scene, tracker, first);
    std::vector<MvPoint> fitted;
    std::vector<uint8_t> flags;
    for (int i = first; i < first + count; ++i) {
      const MvPoint st = GetMaskPoint(scene, tracker, i);
      shape.points.push_back(screen(st));
      // The spline is fitted with y divided by the reference aspect, so its outline must be
      // multiplied by the same aspect before going back to the plane.
      fitted.push_back({st.x, st.y / aspect});
      flags.push_back((GetMaskPointFlags(scene, tracker, i) & PLANAR_MASK_CORNER) ? 1 : 0);
    }
    // A shape with a single point keeps its point but gets no outline, so only the point can be
    // hit.
    if (count >= 2) {
      const scene::Spline spline(fitted, flags);
      for (const MvPoint& uw : spline.Outline()) shape.outline.push_back(screen({uw.x, aspect * uw.y}));
      // One entry per outline segment, not per outline point: entry k - 1 belongs to the segment
      // from outline point k - 1 to k. The edge hit test indexes it the same way.
      for (size_t k = 1; k < shape.outline.size(); ++k)
        shape.pieceStart.push_back(spline.VertexOfSegment(static_cast<int>(k - 1)));
    }
    shapes.push_back(std::move(shape));
  }
  return shapes;
}

std::optional<PlanarPyramidOnScreen> PlanarPyramid(const CamView& view, int tracker, int frame) {
  const MrvI& scene = view.scene;
  if (!(UiState(scene).taffy_flags & TAFFY_PLANAR_PYRAMIDS) || Trackers(scene).GetTkType(tracker) != TKTYPE_PLANAR ||
      !Trackers(scene).IsPlanar3D(tracker))
    return std::nullopt;
  const std::array<MvPoint, 4> corners = GetPlanarCorners(scene, tracker, frame).ImagePositions();
  // No pyramid when corners 0 and 2 round to the same pixel.
  if (Pixel(view.ToWindow(corners[0])) == Pixel(view.ToWindow(corners[2]))) return std::nullopt;
  double aspect = Shots(scene).GetShotAspect(Trackers(scene).GetTkShot(tracker));
  // Written as a negated comparison so that NaN falls back to 1 along with zero and negative
  // values.
  if (!(aspect > 0)) aspect = 1;
  const auto pose = PlanarPoseFromCorners(corners, aspect);
  if (!pose) return std::nullopt;
  PlanarPyramidOnScreen pyramid;
  MvPoint centre;
  // This call also fills in centre, so it has to come before base[0] is set. The base then holds
  // the centre followed by the four corners, giving five lines to the apex.
  pyramid.apex = view.ToWindow(PlanarApexPoint(*pose, aspect, &centre));
  pyramid.base[0] = view.ToWindow(centre);
  for (int k = 0; k < 4; ++k) pyramid.base[k + 1] = view.ToWindow(corners[k]);
  return pyramid;
}

std::optional<std::array<MvPoint, 4>> PlanarSearchOnScreen(const CamView& view, int tracker, int frame) {
  const MrvI& scene = view.scene;
  if (!PlanarHandlesShown(view, tracker)) return std::nullopt;
  const bool keyed = Trackers(scene).GetTkStatus(tracker, frame) & 8;
  // On a keyed frame the search area is withheld, except for TKTYPE_TEVRA trackers.
  if (keyed && Trackers(scene).GetTkType(tracker) != TKTYPE_TEVRA) return std::nullopt;
  const auto corners = GetSearchCorners(scene, tracker, frame);
  if (!corners) return std::nullopt;
  std::array<MvPoint, 4> screen;
  for (int k = 0; k < 4; ++k) screen[k] = view.ToWindow((*corners)[k]);
  return screen;
}

PlanarHit HitTestPlanarTracker(const CamView& view, const MvPoint& at, int tracker, int frame, int* index, int* shape,
                               bool shiftDown) {
  const MrvI& scene = view.scene;
  // Both outputs are reset first, so a miss, or a hit on a part without an index, leaves them at
  // -1.
  if (index) *index = -1;
  if (shape) *shape = -1;
  const int radius = PlanarHitRadius();
  const PlanarCorners corners = GetPlanarCorners(scene, tracker, frame);
  // The grid as drawn: in the plane's perspective.
  auto grid = [&](const MvPoint& st) { return view.ToWindow(corners.PerspectivePoint(st)); };
  const bool handles = PlanarHandlesShown(view, tracker);

  // The reference cross moves the point while the planar panel or its options panel is up, or Shift is down; under
  // any other panel a press there takes the tracker's body.
  for (const auto& arm : PlanarCrossOnScreen(view, tracker, frame))
    if (NearLine(arm[0], arm[1], at)) return PlanarPanelUp(scene) || shiftDown ? PHIT_REFPOINT : PHIT_BODY;

  MvPoint position;
  // An invalid position skips the mask, corner, pyramid and grid tests, but the search area and
  // the markers are still tried.
  const bool valid = Trackers(scene).GetTkPos(tracker, frame, position, nullptr, true) & TK_VALID;
  if (valid) {
    if (Trackers(scene).GetTkObject(tracker) == view.objectIndex) {
      int editedTracker = -1;
      const int edited = GetEditedMaskShape(scene, editedTracker);
      const bool maskHandles = PlanarMaskHandlesShown(view, tracker);
      for (const PlanarShapeOnScreen& s : PlanarShapesOnScreen(view, tracker, frame)) {
        // Only the shape being edited offers its points, while edges count for every shape. Shapes
        // are finished one at a time, so an edge of an earlier shape wins over a point of a later
        // one.
        if (maskHandles && editedTracker == tracker && edited == s.first) {
          for (size_t i = 0; i < s.points.size(); ++i)
            if (NearPoint({std::nearbyint(s.points[i].x), std::nearbyint(s.points[i].y)}, at, radius)) {
              if (index) *index = static_cast<int>(i);
              if (shape) *shape = s.first;
              return PHIT_MASK_POINT;
            }
        }
        for (size_t k = 1; k < s.outline.size(); ++k)
          if (NearLine(s.outline[k - 1], s.outline[k], at)) {
            if (index) *index = s.pieceStart[k - 1];
            if (shape) *shape = s.first;
            return PHIT_MASK_EDGE;
          }
      }
    }
    const std::array<MvPoint, 4> p = PlanarCornersOnScreen(view, tracker, frame);
    if (handles) {
      // Corners go before rotation handles because the two squares can overlap: the handle is only
      // about 8 pixels further out. Both go before the outline, which passes through the corners.
      for (int k = 0; k < 4; ++k)
        if (NearPoint({std::nearbyint(p[k].x), std::nearbyint(p[k].y)}, at, radius)) {
          if (index) *index = k;
          return PHIT_CORNER;
        }
      for (int k = 0; k < 4; ++k)
        if (NearPoint(PlanarRotationHandle(p.data(), k), at, radius)) {
          if (index) *index = k;
          return PHIT_ROTATE;
        }
    }
    if (NearOutline(p, at)) return PHIT_BODY;
    if (const auto pyramid = PlanarPyramid(view, tracker, frame)) {
      // The apex is tested before the lines, since all of them end there and would otherwise claim
      // the press as a body hit.
      if (handles && NearPoint({std::nearbyint(pyramid->apex.x), std::nearbyint(pyramid->apex.y)}, at, radius))
        return PHIT_APEX;
      for (const MvPoint& from : pyramid->base)
        if (NearLine(from, pyramid->apex, at)) return PHIT_BODY;
    }
    if (!Trackers(scene).IsTkDone(tracker)) {
      const int nu = Db(scene).GetOr(0, TRACKER, tracker, TRACKER_PLANAR_GRID_U);
      const int nv = Db(scene).GetOr(0, TRACKER, tracker, TRACKER_PLANAR_GRID_V);
      // Interior lines only, as the outline covers the borders: nu of 3 gives lines at 0.25, 0.5
      // and 0.75, and 0 gives none.
      for (int i = 1; i <= nu; ++i)
        if (NearLine(grid({double(i) / (nu + 1), 0}), grid({double(i) / (nu + 1), 1}), at)) return PHIT_BODY;
      for (int i = 1; i <= nv; ++i)
        if (NearLine(grid({0, double(i) / (nv + 1)}), grid({1, double(i) / (nv + 1)}), at)) return PHIT_BODY;
    }
  }

  // A TKTYPE_TEVRA tracker can have a search area on screen, yet it is never hit here.
  if (const auto search = PlanarSearchOnScreen(view, tracker, frame);
      search && Trackers(scene).GetTkType(tracker) != TKTYPE_TEVRA) {
    const std::array<MvPoint, 4>& s = *search;
    for (int k = 0; k < 4; ++k)
      if (NearPoint({std::nearbyint(s[k].x), std::nearbyint(s[k].y)}, at, radius)) {
        if (index) *index = k;
        return PHIT_SEARCH_CORNER;
      }
    for (int k = 0; k < 4; ++k)
      if (NearPoint(PlanarRotationHandle(s.data(), k), at, radius)) {
        if (index) *index = k;
        return PHIT_SEARCH_ROTATE;
      }
    if (NearOutline(s, at)) return PHIT_SEARCH;
  }
  // The markers come last, so any planar part lying over them wins.
  return HitMarkers(view, at, tracker, frame);
}

// Tests the view's current frame and asks only whether something was hit. Shift can be left out
// because it merely chooses between two results for the cross, both of which count as a hit.
bool PlanarTrackerHit(const CamView& view, int tracker, const MvPoint& window) {
  return HitTestPlanarTracker(view, window, tracker, view.Frame()) != PHIT_NONE;
}
