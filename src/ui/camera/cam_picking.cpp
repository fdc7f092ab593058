/*
 * Finds what lies under the pointer, or inside a lasso, in a camera view. Point tests work in
 * window pixels: image positions are mapped through Pixel and 3-D positions through a
 * Map3DCamView, then compared with a tolerance. Lassos work in normalized image coordinates
 * instead, closing the polygon first and keeping whatever has a nonzero winding number. HitTracker
 * tests the marks of one tracker, TrackerAt decides which tracker is asked first, and ThingAt
 * tries TrackerAt before the other kinds of item; in both of these the first hit wins, not the
 * nearest. Outlines of roto splines are the exception, where the smallest distance is kept.
 */
#include "ui/camera/cam_picking.h"

#include <algorithm>
#include <cmath>

#include "core/base/cache_line_allocator.h"
#include "core/base/parallel.h"
#include "core/prefs/ids/interface_pref_ids.h"
#include "core/prefs/prefs.h"
#include "engine/mesh/mesh_access.h"
#include "engine/raster/map3d.h"
#include "engine/raster/mesh_render.h"
#include "engine/roto/roto_layers.h"
#include "engine/roto/splines.h"
#include "engine/tracking/track_guess.h"
#include "scene/items/attributes/extra.h"
#include "scene/items/attributes/mesh.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/scene.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/attributes/spline.h"
#include "scene/items/attributes/tracker.h"
#include "scene/items/interface_state.h"
#include "scene/items/object_access.h"
#include "scene/items/pick_tests.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_focus.h"
#include "scene/items/things/thing.h"
#include "scene/items/tracker_access.h"
#include "ui/camera/cam_drawing.h"
#include "ui/camera/cam_overlays.h"
#include "ui/camera/cam_view.h"
#include "ui/gl/constraint_drawing.h"
#include "ui/gl/light_drawing.h"
#include "ui/window/main_window.h"

namespace {

// The cast cuts the fraction off towards zero, so 12.9 becomes 12 and -0.5 becomes 0.
IPoint Whole(const MvPoint& p) { return {int(p.x), int(p.y)}; }

MvPoint Pixel(const CamView& view, const MvPoint& uv) { return CanvasPixel(view.ToWindow(uv)); }

// The area accepted is a square with its border included: with a tolerance of 3 an offset of (3,
// 3) still counts. A tolerance of 0 accepts an exact match, which Closer never does.
bool Near(const MvPoint& a, const MvPoint& b, double tolerance) {
  return std::abs(a.x - b.x) <= tolerance && std::abs(a.y - b.y) <= tolerance;
}

/// Strictly closer than the tolerance in both axes.
bool Closer(const MvPoint& a, const MvPoint& b, double tolerance) {
  return std::abs(a.x - b.x) < tolerance && std::abs(a.y - b.y) < tolerance;
}

// The half size reaches from the centre to each side, so the box is twice as wide and high. Both
// corners are mapped to pixels before the test, which keeps the tolerance the same at every zoom.
bool NearBoxEdge(const CamView& view, const MvPoint& center, const MvPoint& half, const MvPoint& point) {
  const MvPoint a = Pixel(view, center - half), b = Pixel(view, center + half);
  return PointNearRectEdge(Whole(point), MvRect{int(a.x), int(a.y), int(b.x), int(b.y)});
}

// Both preferences add up to a reach in pixels on either side of the handle: a size of 4 and a
// slop of 2 accept a pointer up to 6 pixels away in each axis.
double HandleTolerance() { return PrefInt(Pref::handleSize) + PrefInt(Pref::handleSlop); }

// Setup runs with its default arguments here, whereas CamViewMap passes the view's frame to it.
// The pixel tests below use this one.
Map3DCamView ViewMap(const CamView& view) {
  Map3DCamView map(view.scene, view.objectIndex, {view.panX, view.panY}, view.ImageSize(), {view.scaleX, view.scaleY});
  map.Setup();
  return map;
}

/// The winding test wants the polygon closed.
std::vector<MvPoint> Closed(std::span<const MvPoint> polygon) {
  // The polygon must not be empty, since front and back are read next. The lasso functions keep to
  // this by turning away fewer than three points first.
  std::vector<MvPoint> closed(polygon.begin(), polygon.end());
  // A triangle of three points comes back as four. One whose last point already equals its first
  // is left alone, so no edge of zero length is added.
  if (!(closed.front() == closed.back())) closed.push_back(closed.front());
  return closed;
}

bool IsPlanar(int type) { return type == TKTYPE_PLANAR || type == TKTYPE_TEVRA; }

}  // namespace

Map3DCamView CamViewMap(const CamView& view) {
  Map3DCamView map(view.scene, view.objectIndex, {view.panX, view.panY}, view.ImageSize(), {view.scaleX, view.scaleY});
  map.Setup({}, view.Frame());
  return map;
}

// The bits add up, so a pointer over both the box and the solved point gets 1 + 4 = 5. The box,
// dot and crosshair tests need the tracker to be on the view's shot; the solved and seed tests
// further down do not. The tracker index is not checked here.
int HitTracker(const CamView& view, int tracker, const MvPoint& window) {
  MrvI& scene = view.scene;
  if (!Db(scene).Get<int>(TRACKER, tracker, TRACKER_SHOWN)) return 0;
  if (IsPlanar(Trackers(scene).GetTkType(tracker))) return PlanarTrackerHit(view, tracker, window) ? kHitBody : 0;
  const int frame = view.Frame(), flags = UiState(scene).view_flags, taffy = UiState(scene).taffy_flags;
  const double lineTolerance = PrefInt(Pref::hitlineTOL);
  const bool own = Trackers(scene).GetTkObject(tracker) == view.objectIndex;
  const bool done = Trackers(scene).IsTkDone(tracker);
  const std::vector<int> selected = Trackers(scene).SelectedTrackers();
  // The corner handles can be picked only on the single selected tracker, and only while it is
  // unlocked, belongs to the view's object and the tracker panel's window is there. In other cases
  // the box edges still answer, but the wider handle reach does not apply.
  const bool editable =
      selected.size() == 1 && selected[0] == tracker && own && !done && WindowState(scene).panelWindows[PANEL_TRACKER];
  int code = 0;
  MvPoint raw;
  // The raw and shown positions mean something only when this is true, so every later use of them
  // sits behind it.
  const bool valid = Trackers(scene).GetTkPos(tracker, frame, raw, nullptr, true) & TK_VALID;
  const bool offsetActive = valid && Trackers(scene).TkOffsetActive(tracker, frame);
  const MvPoint shown = offsetActive ? raw + Trackers(scene).GetTkOffset(tracker, frame) : raw;
  const MvPoint pattern = Trackers(scene).GetTkPatternSize(tracker, frame);
  if (Trackers(scene).GetTkShot(tracker) == view.shotIndex && (flags & VIEW_TRACKERS)) {
    const bool automatic = Db(scene).Get<int>(TRACKER, tracker, TRACKER_BLIP) >= 0;
    // This comes before the test for automatic trackers, so with only dots shown any locked
    // tracker is picked at its centre and its box is ignored.
    if ((taffy & TAFFY_ONLY_DOTS) && done) {
      if (valid && Near(Pixel(view, shown), window, lineTolerance)) code |= kHitBody;
    } else if (!automatic && !done) {
      // Large offset marks show a tracker with an active offset by its offset cross alone, so only that is picked.
      const bool largeOffset = offsetActive && UiState(scene).largeCrosshairs;
      MvPoint guess;
      if (own && !largeOffset && !Trackers(scene).TkHandAnimated(tracker, frame) &&
          GetTkGuessUV(scene, tracker, frame, guess)) {
        // The shown position is the raw one plus the offset. Taking the offset off the guess puts
        // the search box around the same point as the pattern box, not around the offset cross.
        if (offsetActive) guess = guess - Trackers(scene).GetTkOffset(tracker, frame);
        // The search size is a margin outside the pattern: a pattern of 0.02 and a search size of
        // 0.05 make a box that reaches 0.07 from the guess.
        const MvPoint half = Trackers(scene).GetTkSearchSize(tracker, frame) + pattern;
        if (NearBoxEdge(view, guess, half, window) ||
            (editable && Near(Pixel(view, guess + half), window, HandleTolerance())))
          code |= kHitSearch;
      }
      if (valid) {
        // The box, its one corner handle and the centre all count as the body. The centre needs
        // its own test because the box test looks only along the edges.
        if (!largeOffset && (NearBoxEdge(view, raw, pattern, window) ||
                             (editable && Near(Pixel(view, raw + pattern), window, HandleTolerance())) ||
                             Closer(Pixel(view, raw), window, lineTolerance)))
          code |= kHitBody;
        if (offsetActive) {
          const MvPoint p = Pixel(view, shown);
          // Each arm starts 4 pixels from the centre and ends at 8, or at 16 with large marks. The
          // middle is left open, so the tracker beneath can still be picked there.
          const double arm = largeOffset ? 16 : 8;
          for (const MvPoint direction : {MvPoint{1, 0}, {-1, 0}, {0, 1}, {0, -1}})
            if (PointNearSegment(Whole(p + direction * 4), Whole(p + direction * arm), Whole(window))) code |= kHitBody;
        }
        // The reference crosshairs run through the shown position.
        if ((taffy & TAFFY_CROSSHAIRS) && !largeOffset)
          for (const int point : {0, 1}) {
            // The reach is a vector from the shown position, and the line is tested over its full
            // length, from minus to plus the reach.
            const MvPoint reach = Trackers(scene).GetTkCrosshair(point, tracker, frame);
            if (PointNearSegment(Whole(Pixel(view, shown + reach)), Whole(Pixel(view, shown - reach)), Whole(window)))
              code |= kHitBody;
          }
      }
    } else if (valid) {
      // Locked and automatic trackers: the box, and the centre where a dot is drawn.
      if (NearBoxEdge(view, shown, pattern, window)) code |= kHitBody;
      if ((taffy & TAFFY_CENTRAL_DOT) && Near(Pixel(view, shown), window, lineTolerance)) code |= kHitBody;
    }
  }
  const Map3DCamView map = ViewMap(view);
  // The solved point is tested whether or not the tracker is tracked on this frame, unless only
  // visible 3-D points are shown, when a valid position is needed too.
  if ((flags & VIEW_POINTS) && (!(taffy & TAFFY_ONLY_VISIBLE_3D) || valid)) {
    if (const auto solved = Trackers(scene).GetTkSolvedWorld(tracker, frame)) {
      const Projected p = map.Project(*solved);
      if (p.inFront) {
        const MvPoint c = CanvasPixel(p.position);
        // The solved point is tested as a diagonal cross reaching 4 pixels each way. The seed
        // below is tested as an upright one, so where both fall on the same spot their arms can
        // still be told apart.
        if (PointNearSegment(Whole(c - MvPoint{4, 4}), Whole(c + MvPoint{4, 4}), Whole(window)) ||
            PointNearSegment(Whole(c + MvPoint{4, -4}), Whole(c + MvPoint{-4, 4}), Whole(window)))
          code |= kHitSolved;
      }
    }
  }
  // Seeds answer only in a view of the tracker's own object.
  if (own && (flags & VIEW_SEEDS) && Db(scene).Get<int>(TRACKER, tracker, TRACKER_ISSEED)) {
    const Projected p = map.Project(Trackers(scene).GetTkSeedWorld(tracker, frame));
    if (p.inFront) {
      const MvPoint c = CanvasPixel(p.position);
      if (PointNearSegment(Whole(c - MvPoint{4, 0}), Whole(c + MvPoint{4, 0}), Whole(window)) ||
          PointNearSegment(Whole(c - MvPoint{0, 4}), Whole(c + MvPoint{0, 4}), Whole(window)))
        code |= kHitSeed;
    }
  }
  // Several bits may be set at once, so callers should test for the bits they want and not compare
  // the whole value.
  return code;
}

int TrackerAt(const CamView& view, const MvPoint& window, PickTrackers which) {
  MrvI& scene = view.scene;
  if (!(UiState(scene).view_flags & (VIEW_POINTS | VIEW_SEEDS | VIEW_TRACKERS))) return -1;
  if (view.objectIndex < 0 || view.objectIndex >= Db(scene).Count(OBJECT)) return -1;
  // The loops below read viewSelection and IsViewSelected, so the selection is brought up to date
  // before them.
  view.UpdateViewSelection();
  const int frame = view.Frame();
  const bool others = !(UiState(scene).taffy_flags & TAFFY_ONLY_SELECTED);
  const auto tracked = [&](int tracker) { return (Trackers(scene).GetTkStatus(tracker, frame) & TK_VALID) != 0; };
  // The first pass takes trackers tracked on this frame, the second the rest. An unselected
  // tracker with a box here therefore wins over a selected one that shows only its solved point.
  for (const bool trackedHere : {true, false}) {
    if (!trackedHere && which == PickTrackers::TrackedOnly) break;
    for (const int tracker : view.viewSelection)
      if (tracked(tracker) == trackedHere && HitTracker(view, tracker, window)) return tracker;
    // This goes on to the next pass and does not leave the loop, so selected trackers that are not
    // tracked here still get their turn.
    if (!others) continue;
    for (const int tracker : Trackers(scene).ObjTrackers(view.objectIndex))
      if (!view.IsViewSelected(tracker) && tracked(tracker) == trackedHere && HitTracker(view, tracker, window))
        return tracker;
  }
  return -1;
}

// Neither the selection nor the tracker's object is checked here. Automatic and locked trackers,
// and those without a valid position on the frame, have no handles and give 0.
int TrackerHandleAt(const CamView& view, int tracker, const MvPoint& window) {
  MrvI& scene = view.scene;
  TrackerAccess& trackers = Trackers(scene);
  const int frame = view.Frame();
  if (Db(scene).Get<int>(TRACKER, tracker, TRACKER_BLIP) >= 0 || trackers.IsTkDone(tracker)) return 0;
  MvPoint raw;
  if (!(trackers.GetTkPos(tracker, frame, raw, nullptr, true) & TK_VALID)) return 0;
  const double tolerance = HandleTolerance();
  const MvPoint pattern = trackers.GetTkPatternSize(tracker, frame);
  const bool offsetActive = trackers.TkOffsetActive(tracker, frame);
  int code = 0;
  MvPoint guess;
  if (GetTkGuessUV(scene, tracker, frame, guess)) {
    if (offsetActive) guess = guess - trackers.GetTkOffset(tracker, frame);
    // The handle sits on the same corner of the search box that HitTracker tests, so the two sums
    // have to change together.
    if (Near(Pixel(view, guess + pattern + trackers.GetTkSearchSize(tracker, frame)), window, tolerance))
      code = kHandleSearch;
  }
  // Bits are added and not replaced: where the pattern and search corners fall within reach of the
  // same point, the answer is 1 + 2 = 3 and the caller chooses.
  if (Near(Pixel(view, raw + pattern), window, tolerance)) code |= kHandlePattern;
  if (offsetActive) {
    const MvPoint p = Pixel(view, raw + trackers.GetTkOffset(tracker, frame));
    const double arm = UiState(scene).largeCrosshairs ? 16 : 8;
    for (const MvPoint direction : {MvPoint{1, 0}, {-1, 0}, {0, 1}, {0, -1}})
      if (PointNearSegment(Whole(p + direction * 4), Whole(p + direction * arm), Whole(window))) code |= kHandleOffset;
  }
  if (UiState(scene).taffy_flags & TAFFY_CROSSHAIRS) {
    // The crosshairs run through the shown position, which the offset moves.
    const MvPoint shown = offsetActive ? raw + trackers.GetTkOffset(tracker, frame) : raw;
    for (const int point : {0, 1}) {
      const MvPoint reach = trackers.GetTkCrosshair(point, tracker, frame);
      // The shift by two bits turns the flags of point 0 into those of point 1: 256 becomes 1024
      // and 512 becomes 2048. The values of the four constants must keep this spacing.
      if (Near(Pixel(view, shown + reach), window, tolerance)) code |= kHandleCrosshair0Plus << (2 * point);
      if (Near(Pixel(view, shown - reach), window, tolerance)) code |= kHandleCrosshair0Minus << (2 * point);
    }
  }
  return code;
}

namespace {

/// Flags the entries of one object's tracker list that lie inside a closed lasso, in normalized image coordinates.
/// Chunks overlap in time but each writes only the flags of its own entries.
class CamLassoTask final : public ParallelTask {
 public:
  // The projection and the closed polygon are kept by reference, so both must outlive the task.
  // LassoSelectTrackers holds them for the whole run.
  CamLassoTask(MrvI& scene, const Map3DCamView& projection, int object, int frame, std::span<const MvPoint> closed,
               bool solvedToo)
      : scene_(scene),
        projection_(projection),
        trackers_(Trackers(scene).ObjTrackers(object)),
        frame_(frame),
        closed_(closed),
        solvedToo_(solvedToo),
        onlyVisible3D_(UiState(scene).taffy_flags & TAFFY_ONLY_VISIBLE_3D) {
    // The flags get their full size before any chunk starts, so that Run never has to resize the
    // array while other chunks write to it.
    flags.assign(trackers_.size(), 0);
  }

  int Count() const { return int(trackers_.size()); }
  int Tracker(int entry) const { return trackers_[size_t(entry)]; }

  void Run(int first, int count, int) override {
    for (int entry = first; entry < first + count; ++entry) flags[size_t(entry)] = Inside(Tracker(entry));
  }

  /// One byte an entry, so that no two chunks share one; 1 for a tracker inside.
  std::vector<char, CacheLineAllocator<char>> flags;

 private:
  // The tests go from the solved point to the tracked position to the guess. A tracker with a
  // valid position is judged by that and never by its guess, and a locked one without a valid
  // position can be taken only by its solved point.
  bool Inside(int tracker) const {
    if (!Db(scene_).Get<int>(TRACKER, tracker, TRACKER_SHOWN)) return false;
    const TrackerAccess& trackers = Trackers(scene_);
    MvPoint p;
    const bool valid = trackers.GetTkPos(tracker, frame_, p) & TK_VALID;
    // A Control lasso also takes trackers whose solved point it encloses; with "Show 3-D only if visible" only those
    // tracked on this frame.
    if (solvedToo_ && (!onlyVisible3D_ || valid)) {
      if (const auto solved = trackers.GetTkSolvedWorld(tracker, frame_)) {
        // The polygon is in normalized coordinates, so the point is projected to those and not to
        // window pixels as in HitTracker.
        const Projected q = projection_.ProjectNormalized(*solved);
        if (q.inFront && Encloses(q.position)) return true;
      }
    }
    if (valid) return Encloses(p);
    return !trackers.IsTkDone(tracker) && GetTkGuessUV(scene_, tracker, frame_, p) && Encloses(p);
  }
  // Any nonzero winding counts, so both loops of a figure of eight are inside although they turn
  // opposite ways, and so is a part that the lasso goes round twice.
  bool Encloses(const MvPoint& p) const { return PolygonWinding(closed_, p.x, p.y) != 0; }

  MrvI& scene_;
  const Map3DCamView& projection_;
  // The list is taken once, so that an entry number means the same tracker in Run, in the flags
  // and in Tracker.
  std::vector<int> trackers_;
  int frame_;
  std::span<const MvPoint> closed_;
  bool solvedToo_, onlyVisible3D_;
};

}  // namespace

// This only adds to the selection; trackers outside the lasso keep their state.
void CamView::LassoSelectTrackers(const Map3DCamView& projection, std::span<const MvPoint> polygon, bool solvedToo) {
  if (polygon.size() < 3 || objectIndex < 0 || objectIndex >= Db(scene).Count(OBJECT)) return;
  const std::vector<MvPoint> closed = Closed(polygon);
  CamLassoTask task(scene, projection, objectIndex, Frame(), closed, solvedToo);
  // A chunk holds at least 32 trackers, so a short list is not split into tiny pieces.
  RunParallel(task, task.Count(), std::max(32, ParallelChunk(task.Count(), 16)));
  // The scene is changed only here, after the parallel part, so no chunk reads it while the
  // selection is being written.
  for (int entry = 0; entry < task.Count(); ++entry)
    if (task.flags[size_t(entry)]) Trackers(scene).SetTkSelected(task.Tracker(entry));
}

void MakeLassoRectangle(MrvI& scene, std::vector<MvPoint>& points, int mode) {
  if (mode < 0) mode = UiState(scene).rectangular_lasso;
  // Other point counts are left as they are, so a freehand lasso passes through unchanged.
  if (mode == 0 || (points.size() != 2 && points.size() != 5)) return;
  // The corners are copied, because the assignment below overwrites the points they come from.
  // From (0, 0) and (3, 2) it makes (0, 0), (0, 2), (3, 2), (3, 0), which is left open for Closed
  // to finish.
  const MvPoint a = points.front(), b = points.back();
  points = {{a.x, a.y}, {a.x, b.y}, {b.x, b.y}, {b.x, a.y}};
}

std::optional<std::array<double, 3>> SampleImageAt(const ImgBuffer& image, double u, double v) {
  const int width = image.Width(), height = image.Height();
  // Halves round up, so that a point on the image's corner (-0.5) is at pixel 0 and its window holds 8 by 8 pixels.
  const int column = int(std::floor((1 + u) * 0.5 * width - 0.5 + 0.5));
  const int row = int(std::floor((1 + v) * 0.5 * height - 0.5 + 0.5));
  // The window is cut at the image's borders and not shifted: at column 0 it covers columns 0 to
  // 7.
  const int left = std::max(column - 7, 0), right = std::min(column + 7, width - 1);
  const int top = std::max(row - 7, 0), bottom = std::min(row + 7, height - 1);
  // A point up to 7 pixels beyond the border still gets the colour of the pixels in reach. In an
  // image 100 wide, column 106 reads column 99 alone, while column 107 gives left 100 and right 99
  // and so no colour. An empty image also ends here.
  if (left > right || top > bottom) return std::nullopt;
  // These are the middle of the window after cutting, so near a border the weights centre on the
  // pixels that are left and not on the point asked for.
  const double a = (right - left) / 2.0, b = (bottom - top) / 2.0;
  std::array<double, 3> sum{};
  double total = 0;
  // Each row is read as floating-point red, green, blue, so that float and 16-bit footage is averaged unquantised.
  std::vector<float> rgb(size_t(right - left + 1) * 3);
  for (int j = 0; j <= bottom - top; ++j) {
    image.GetRowFloat(left, top + j, right - left + 1, rgb.data());
    for (int i = 0; i <= right - left; ++i) {
      // Adding 1 keeps the outermost pixels from weighing nothing and avoids a division by zero
      // for a window one pixel wide. With 15 columns a is 7, and the end of the middle row has rho
      // 7/8 and a weight of about 0.2.
      const double rho = std::hypot((i - a) / (a + 1), (j - b) / (b + 1));
      // In the corners rho passes 1 and the cosine turns negative, so it is held at 0.
      const double weight = std::max(0.0, std::cos(rho * M_PI / 2));
      for (int c = 0; c < 3; ++c) sum[c] += weight * rgb[size_t(i) * 3 + c];
      total += weight;
    }
  }
  if (total <= 0) return std::nullopt;
  // Dividing by the weights actually used keeps an even area at its own colour, even where the
  // window was cut.
  for (double& channel : sum) channel /= total;
  return sum;
}

ThingPtr ThingAt(const CamView& view, const MvPoint& window) {
  MrvI& scene = view.scene;
  Scene& db = Db(scene);
  const int object = view.objectIndex, frame = view.Frame();
  if (object < 0 || object >= db.Count(OBJECT)) return nullptr;
  if (const int tracker = TrackerAt(view, window); tracker >= 0) return MakeThing(scene, THING_TRACKER, tracker);
  if (!(UiState(scene).view_flags & VIEW_ONLY_THIS_OBJECT) && !(UiState(scene).taffy_flags & TAFFY_ONLY_SELECTED)) {
    for (int tracker = 0; tracker < db.Count(TRACKER); ++tracker) {
      // Every other object's tracker is drawn, whatever its shot, so every one can be picked.
      const int owner = Trackers(scene).GetTkObject(tracker);
      // Trackers of the view's own object have had their turn in TrackerAt, and those without a
      // valid owner are passed over.
      if (owner == object || owner < 0 || owner >= db.Count(OBJECT)) continue;
      const int code = HitTracker(view, tracker, window);
      if (code & (kHitBody | kHitSolved)) return MakeThing(scene, THING_TRACKER, tracker);
      if (code & kHitSeed) return MakeThing(scene, THING_SEED, tracker);
    }
  }
  if (UiState(scene).primaryPanel == PANEL_LENS) {
    if (int code = 0; ChecklineAt(view, window, object, code)) {
      const int end = code & 3;
      return MakeThing(scene, THING_CHECKLINE, PackChecklineIndex(object, code >> 2, end - 1));
    }
  }
  Map3DCamView map = ViewMap(view);
  const IPoint at = Whole(window);
  for (int light = 0; light < db.CountOrZero(LITE); ++light)
    if (const std::optional<int> part = HitTestLight(scene, at, light, frame, map))
      return MakeThing(scene, THING_LIGHT, PackThingIndex(light, *part));
  for (int extra = 0; extra < db.CountOrZero(EXTRA); ++extra) {
    if (!db.Get<int>(EXTRA, extra, EXTRA_SHOW)) continue;
    const Projected projected = map.Project(db.Get<Vector>(EXTRA, extra, EXTRA_POS));
    // A point behind the camera is drawn mirrored into the image, and is picked where it is drawn.
    const IPoint p = Whole(CanvasPixel(projected.position));
    if (PointNearSegment(p + IPoint{-4, -4}, p + IPoint{5, 5}, at) ||
        PointNearSegment(p + IPoint{4, -4}, p + IPoint{-5, 5}, at))
      return MakeThing(scene, THING_EXTRA, extra);
  }
  if (UiState(scene).view_flags & VIEW_MESHES) {
    // Camera and object icons come before meshes, so an icon in front of or behind a mesh can
    // still be clicked.
    for (int shown = 0; shown < db.Count(OBJECT); ++shown)
      if (db.Get<int>(OBJECT, shown, OBJ_SHOW) && HitTestObjectIcons(view, shown, window))
        return MakeThing(scene, Objects(scene).IsCamera(shown) ? THING_CAMERA : THING_OBJECT, shown);
    if (const std::optional<int> mesh = HitTestMeshes(scene, frame, at, map, MeshDisplayOf(UiState(scene).view_flags)))
      return MakeThing(scene, THING_MESH, *mesh);
  }
  if (ThingPtr curve = HitTestCurve(view, window)) return curve;
  return HitTestFlex(view, window);
}

bool IsPairableWithSelected(MrvI& scene, int tracker) {
  TrackerAccess& trackers = Trackers(scene);
  const std::vector<CamView*> views = FindCamViews(scene);
  const bool shown =
      std::ranges::any_of(views, [&](const CamView* view) { return view->shotIndex == Focus(scene).ActiveShot(); });
  const std::vector<int> selected = trackers.SelectedTrackers();
  if (!shown || selected.size() != 1 || selected[0] == tracker) return false;
  const int object = trackers.GetTkObject(selected[0]), partner = Objects(scene).GetObjOpposite(object);
  // The check on the partner matters: without it a tracker whose owner is -1 would match an object
  // that has no partner.
  return trackers.GetTkObject(tracker) == object || (partner >= 0 && trackers.GetTkObject(tracker) == partner);
}

int StereoPartnerCandidate(MrvI& scene, int object) {
  if (object == Focus(scene).ActiveObject() || Objects(scene).GetObjOpposite(object) != Focus(scene).ActiveObject())
    return -1;
  const std::vector<int> selected = Trackers(scene).SelectedTrackers();
  if (selected.size() != 1 || Trackers(scene).GetTkObject(selected[0]) != Focus(scene).ActiveObject()) return -1;
  return Trackers(scene).GetTkOpposite(selected[0]) < 0 ? selected[0] : -1;
}

void LassoSelectSplinePoints(MrvI& scene, std::span<const MvPoint> polygon, int frame, LassoMode mode) {
  const int spline = GetCurrentSpline(scene);
  if (polygon.size() < 3 || spline < 0 || spline >= Db(scene).CountOrZero(SPLINE)) return;
  const std::vector<MvPoint> closed = Closed(polygon);
  const double aspect = GetSplineAspect(scene, spline);
  // Entries 0 and 1 are the spline's centre and its scale and rotate handle.
  for (int vertex = kFirstOutlineVertex; vertex < SplineVertexCount(scene, spline); ++vertex) {
    const MvPoint p = GetSplineVertex(scene, spline, vertex, frame);
    // Spline x values are stretched by the aspect while the lasso is in normalized coordinates:
    // with an aspect of 1.5, an x of 0.75 is tested as 0.5.
    const bool inside = PolygonWinding(closed, p.x / aspect, p.y) != 0;
    // Replace writes every control point, clearing those outside. Add and Remove touch only the
    // points inside, setting or clearing them.
    if (mode == LassoMode::Replace || inside)
      SetVertexSelected(scene, spline, vertex, inside && mode != LassoMode::Remove);
  }
}

void LassoSelectMeshes(const CamView& view, std::span<const MvPoint> polygon) {
  MrvI& scene = view.scene;
  if (polygon.size() < 3 || view.objectIndex < 0 || view.objectIndex >= Db(scene).Count(OBJECT)) return;
  const std::vector<MvPoint> closed = Closed(polygon);
  // An origin of -1, a size of 2 and a scale of 1 make Project answer in the normalized
  // coordinates of the polygon, whatever the view's pan and zoom.
  Map3DCamView map(scene, view.objectIndex, {-1, -1}, {2, 2}, {1, 1});
  map.Setup();
  const int frame = view.Frame();
  for (int mesh = 0; mesh < Db(scene).CountOrZero(MESH); ++mesh) {
    if (Db(scene).Get<int>(MESH, mesh, MESH_SHOW) != 1) continue;
    const Vector low = Db(scene).Get<Vector>(MESH, mesh, MESH_BBLO),
                 high = Db(scene).Get<Vector>(MESH, mesh, MESH_BBHI);
    // Written as a negation so that a box with a NaN bound is skipped as well as an inverted one.
    if (!(low.x <= high.x && low.y <= high.y && low.z <= high.z)) continue;
    const Vector scale = Db(scene).Get<Vector>(MESH, mesh, MESH_SCALE);
    const Vector center = (low + high) * 0.5;
    // The scale is applied to the box centre here, before the mesh's transform places it in the
    // scene.
    const Vector scaled{center.x * scale.x, center.y * scale.y, center.z * scale.z};
    const Projected projected = map.Project(TransformPoint(scaled, GetMeshTransform(scene, mesh, frame)));
    if (projected.inFront && PolygonWinding(closed, projected.position.x, projected.position.y) != 0)
      SelectMesh(Db(scene), mesh);
  }
}

// A control point returns at once, even when an earlier spline's outline was already in reach. The
// parameter may then hold that outline's value, so look at the vertex first: it is -1 unless a
// control point was hit. On a miss the parameter is left untouched.
int HitTestRotoSpline(const CamView& view, const MvPoint& window, int* vertex, double* parameter) {
  MrvI& scene = view.scene;
  Scene& db = Db(scene);
  const int shot = view.shotIndex, frame = view.Frame(), count = db.CountOrZero(SPLINE);
  if (vertex) *vertex = -1;
  if (shot < 0 || shot >= db.Count(SHOT)) return -1;
  const double radius = PrefInt(Pref::handleSize) + PrefInt(Pref::handleSlop);
  const double lineTolerance = PrefInt(Pref::hitlineTOL);
  const int current = db.Get<int>(SCENE, SCENE_SELSPLINE);
  const bool onlySelected = UiState(scene).view_flags & VIEW_ONLY_SELECTED_SPLINES;
  int best = -1;
  double bestDistance = 1e10;
  for (int i = 0; i < db.CountOrZero(SHOT, shot, SHOT_SPLINES); ++i) {
    const int spline = db.Get<int>(SHOT, shot, SHOT_SPLINES, i);
    if (spline < 0 || spline >= count) continue;
    // When only the selected spline is shown, the current one is tested even if its own show flag
    // is off.
    if (onlySelected ? spline != current : !db.Get<int>(SPLINE, spline, SPLINE_SHOW)) continue;
    const double aspect = GetSplineAspect(scene, spline);
    const auto pixel = [&](const MvPoint& uv) { return Pixel(view, {uv.x / aspect, uv.y}); };
    const int vertices = SplineVertexCount(scene, spline);
    // A lock protects only the control points; the outline of a locked spline can still be hit
    // below.
    if (!db.Get<int>(SPLINE, spline, SPLINE_LOCK) && vertices > 0) {
      // The centre, then the control points; the scale and rotate handle is not picked here.
      for (int k = 0; k < vertices; ++k) {
        if (k == kSplineHandle) continue;
        const double reach = k == kSplineCentre ? radius + 2 : radius;
        if (Near(pixel(GetSplineVertex(scene, spline, k, frame)), window, reach)) {
          if (vertex) *vertex = k;
          return spline;
        }
      }
    }
    if (!parameter) continue;
    const scene::Spline shape(scene, spline, frame);
    const std::span<const MvPoint> outline = shape.Outline();
    if (outline.size() == 1) {
      // An outline of no length is the one point its controls share, met at parameter 0.
      const MvPoint at = pixel(outline[0]);
      const double dx = window.x - at.x, dy = window.y - at.y, distance = dx * dx + dy * dy;
      if (distance < lineTolerance * lineTolerance && distance < bestDistance) {
        best = spline;
        bestDistance = distance;
        *parameter = 0;
      }
      continue;
    }
    for (size_t k = 0; k + 1 < outline.size(); ++k) {
      const MvPoint a = pixel(outline[k]), b = pixel(outline[k + 1]);
      // This cheap box test skips most far edges. It loses no hit, since a point closer than the
      // tolerance to the edge is also inside the widened box.
      if (window.x < std::min(a.x, b.x) - lineTolerance || window.x > std::max(a.x, b.x) + lineTolerance ||
          window.y < std::min(a.y, b.y) - lineTolerance || window.y > std::max(a.y, b.y) + lineTolerance)
        continue;
      const MvPoint edge = b - a, toPointer = window - a;
      const double length2 = edge.x * edge.x + edge.y * edge.y;
      // Clamping keeps the nearest point on the edge itself, and an edge of no length uses its
      // start. For an edge (10, 0) and a pointer at (4, 2) from its start this is 40 / 100 = 0.4,
      // so the distance squared is 4.
      const double projected =
          length2 > 0 ? std::clamp((toPointer.x * edge.x + toPointer.y * edge.y) / length2, 0.0, 1.0) : 0;
      const MvPoint nearest = a + edge * projected;
      const double dx = window.x - nearest.x, dy = window.y - nearest.y, distance = dx * dx + dy * dy;
      // Distances stay squared, so the tolerance is squared too. The best one carries over from
      // spline to spline, and on a tie the earlier edge stays.
      if (distance < lineTolerance * lineTolerance && distance < bestDistance) {
        best = spline;
        bestDistance = distance;
        // The way along the edge is the pointer's distance from its start over the edge's length; past the end of
        // the outline it wraps round to the start.
        const double along = length2 > 0 ? std::hypot(toPointer.x, toPointer.y) / std::sqrt(length2) : 0;
        *parameter = shape.ParameterOnSegment(int(k), along);
      }
    }
  }
  return best;
}
