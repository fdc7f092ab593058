// The time bar's picture, in layers from the back: the background (cache state or tracker count), the current frame,
// the row of the selected item's states and keys along the bottom fifth, hold regions along the top edge, the ticks
// and frame numbers, the playback marks, the solver's first and last frames and the baseline. Only the visible frames
// are looked at, with a margin of a few pixels on each side.

#include <algorithm>
#include <array>
#include <cmath>
#include <span>
#include <string>
#include <vector>

#include "core/prefs/prefs.h"
#include "engine/formats/reader.h"
#include "engine/frames/prefetch.h"
#include "engine/frames/shot_cache.h"
#include "engine/geoh/geoh_joints.h"
#include "engine/roto/curves.h"
#include "engine/roto/splines.h"
#include "scene/db/bin_key.h"
#include "scene/items/attributes/mesh.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/scene.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/attributes/spline.h"
#include "scene/items/attributes/tracker.h"
#include "scene/items/interface_state.h"
#include "scene/items/key_track.h"
#include "scene/items/object_access.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_focus.h"
#include "scene/items/shot_access.h"
#include "scene/items/things/thing.h"
#include "scene/items/tracker_access.h"
#include "scene/items/tracker_lists.h"
#include "ui/window/main_window.h"
#include "ui/window/time_bar.h"
#include "ui/window/window_hooks.h"
#include "widgets/paint/dingbat.h"
#include "widgets/paint/painter.h"

namespace {

/// Marks of frames whose image size differs from the shot's: a fixed orange, not a preference.
constexpr Color kMismatchColor{1.0f, 0.4f, 0.0f, 1.0f};
/// A planar tracker's type with the flag 2 cleared.
constexpr int kPlanarTypeMask = ~2;
/// The hold-region flag of a camera's per-frame axis-lock word.
constexpr int kHeldFrame = SOFTLOCK_HOLD;

/// A playback mark: a right triangle with an outline, its right angle at the top left (start) or top right (end).
class AniMark final : public Dingbat {
 public:
  explicit AniMark(bool end) : end_(end) {}

  // The answer is an index into Colors: 1 for the outline, 0 for the fill and -1 for nothing.
  // Coordinates start at the mark's centre with y growing upwards. A start mark 12 wide has its
  // corner at (-5.5, 5.5), so (-5, 0) is outline, (-2, 2) is fill and (2, -2) is empty. The
  // outline is tested first so that it covers the edge of the fill.
  int HitTest(double x, double y) const override {
    constexpr double kOutline = 0.625, kDiagonalOutline = 0.8838834764831844;  // 0.625 * sqrt(2)
    if (std::abs(x - cornerX_) <= kOutline || std::abs(y - cornerY_) <= kOutline) return 1;
    // The distance to a diagonal is this difference divided by the square root of 2. Scaling the
    // limit instead gives the slanted side the same thickness as the straight ones.
    if ((end_ ? std::abs(x + y) : std::abs(y - x)) <= kDiagonalOutline) return 1;
    if (end_ ? y > -x : y > x) return 0;
    return -1;
  }
  std::vector<Color> Colors() const override {
    return {ThemeColor(end_ ? UiColor::TimebarEndMarker : UiColor::TimebarStartMarker),
            ThemeColor(UiColor::TimebarMarkerOutline)};
  }
  void Build() override {
    // Half the distance between the centres of the first and last pixels: 5.5 for a width of 12.
    const double r = (width - 1) / 2.0;
    cornerX_ = end_ ? r : -r;
    cornerY_ = r;
  }

 private:
  bool end_;
  double cornerX_ = 0, cornerY_ = 0;
};

AniMark& PlaybackMark(bool end) {
  static AniMark start(false), finish(true);
  return end ? finish : start;
}

/// Keys and lists are sorted by frame; lists keep the frame in the low 31 bits.
bool HasKeyAt(std::span<const GenKey> keys, int frame) { return GenKeyTrack::FindKey(keys, frame) >= 0; }
// Finds an entry exactly at the frame, whichever way it switches. The state in force between
// entries is what IsOnAt answers.
bool ListHas(std::span<const EnableKey> list, int frame) {
  const auto at = std::ranges::lower_bound(list, frame, {}, &EnableKey::Frame);
  return at != list.end() && at->Frame() == frame;
}

/// Everything the layers share for one paint.
struct BarPaint {
  TimeBar& bar;
  MrvI& scene;
  Painter& painter;
  MvRect client;
  // Ticks and solver lines are drawn to this height, while fills use the client rectangle.
  int height = 0;       ///< of the window rectangle
  double perFrame = 1;  ///< timeBarPixelsPerFrame
  int offset = 0;       ///< timeBarOffset
  int first = 0;        ///< F0: the first visible frame
  int last = 0;         ///< F1: one past the last visible frame
  // The larger of first and last, so that a range starting at first cannot run backwards.
  int lastOrFirst = 0;  ///< Fm
  int shot = -1;        ///< the current shot, -1 without one
  int shotStart = 0, shotEnd = 0;
  // The top of the strip for states and keys, four fifths of the way down the client area.
  int rowTop = 0;
  int markHeight = 6;

  // Each position is rounded from the full product, not added up from rounded widths. A cell
  // reaches from X(frame) to X(frame + 1), so neighbours meet without gap or overlap: at 2.5
  // pixels per frame and offset 0 the edges are 0, 2, 5, 8 and 10.
  int X(int frame) const { return int(std::nearbyint(frame * perFrame + offset)); }
  int FrameCount(int ofShot) const {
    // An invalid shot has no frames, which leaves the loops over the row with nothing to do.
    if (ofShot < 0 || ofShot >= Db(scene).Count(SHOT)) return 0;
    const int interlace = Db(scene).Get<int>(SHOT, ofShot, SHOT_INTLC);
    const int count = Db(scene).Get<int>(SHOT, ofShot, SHOT_FRAMECNT);
    return interlace == 1 || interlace == 2 ? 2 * count : count;
  }
  /// The visible frames from 0 to `limit` - 1.
  std::pair<int, int> RowFrames(int limit) const { return {std::max(first, 0), std::min(last, limit)}; }

  // The frame `to` is not included: one cell is FillRow(frame, frame + 1).
  void FillRow(int from, int to, UiColor color) const { painter.Fill({X(from), rowTop, X(to), client.bottom}, color); }
  /// A filled triangle pointing up from the bottom edge over the frame, drawn in any colour.
  void KeyMark(int frame, UiColor color, int tall) const {
    // The base spans the frame's own cell, and the tip sits over its middle: a cell from 20 to 31
    // has its tip at 25.
    const int left = X(frame), right = X(frame + 1);
    const POINT corners[3] = {
        {left, client.bottom}, {right, client.bottom}, {(left + right) / 2, client.bottom - tall}};
    painter.SetPen({});
    painter.SetBrush(ThemeColor(color));
    Polygon(painter.dc, corners, 3);
  }
  void KeyMark(int frame, UiColor color) const { KeyMark(frame, color, markHeight); }
};

void PaintBackground(const BarPaint& p) {
  // The part of the shot in view, with both ends included. It comes out reversed when the shot is
  // scrolled out of sight.
  const int visibleStart = std::max(p.first, p.shotStart), visibleEnd = std::min(p.shotEnd, p.lastOrFirst);
  const bool count = UiState(p.scene).timeBarBackground == 1;
  std::vector<PackedColor> counted;
  // Without a fetcher no frame is cached.
  std::vector<uint8_t> cached;
  // The colours or the cache status are fetched once here, not frame by frame, and not at all when
  // no frame of the shot is in view.
  if (p.shot >= 0 && visibleStart <= visibleEnd) {
    if (count) {
      const std::array<PackedColor, 5> palette = {
          PrefColor(UiColor::TimebarOffEnd), PrefColor(UiColor::TimebarCountBad),
          PrefColor(UiColor::TimebarCountAtEdge), PrefColor(UiColor::TimebarCountSafe),
          PrefColor(UiColor::TimebarCountOK)};
      counted = TrackerCoverageColors(p.scene, visibleStart, visibleEnd, palette);
    } else if (!Db(p.scene).GetS(SHOT, p.shot, SHOT_NAME).empty()) {
      cached = GetShotFrameStatus(p.scene, p.shot);
    }
  }
  const auto stateAt = [&](int frame) -> PackedColor {
    if (count) {
      // The colours are looked up by the frame's own number, not counted from visibleStart. A
      // frame without an entry looks like one outside the shot.
      return frame >= 0 && frame < int(counted.size()) ? counted[frame] : PrefColor(UiColor::TimebarOffEnd);
    }
    return PrefColor(IsCachedInStatus(p.scene, p.shot, cached, frame) ? UiColor::TimebarCachedFrms
                                                                      : UiColor::TimebarUncachedFrms);
  };
  const int width = p.bar.Width();
  // With nothing of the shot to show, one fill covers the whole bar. Otherwise the bar is painted
  // in three parts: before the shot, its visible frames and after it.
  if (p.shot < 0 || visibleStart > visibleEnd) {
    p.painter.Fill({0, p.client.top, width, p.client.bottom}, UiColor::TimebarOffEnd);
    return;
  }
  p.painter.Fill({0, p.client.top, p.X(visibleStart), p.client.bottom}, UiColor::TimebarOffEnd);
  for (int frame = visibleStart; frame <= visibleEnd;) {
    const PackedColor color = stateAt(frame);
    // Neighbouring frames of one colour become a single rectangle: if frames 10 to 19 match, one
    // fill reaches from X(10) to X(20). The last frame of the run is included, hence the + 1 in
    // the fill and in the next start.
    int runEnd = frame;
    while (runEnd + 1 <= visibleEnd && stateAt(runEnd + 1) == color) ++runEnd;
    p.painter.Fill({p.X(frame), p.client.top, p.X(runEnd + 1), p.client.bottom}, Color::FromPacked(color));
    frame = runEnd + 1;
  }
  p.painter.Fill({p.X(visibleEnd + 1), p.client.top, width, p.client.bottom}, UiColor::TimebarOffEnd);
}

/// The marker's left edge and its width, at least a few pixels.
std::pair<int, int> CurrentFrameMarker(const BarPaint& p) {
  // PaintEvent fills this rectangle and PaintTicks keeps its lines out of it when it is narrow, so
  // both take it from here. Zoomed far out, a frame can be less than a pixel wide; the minimum
  // keeps the marker visible.
  const int current = Focus(p.scene).CurrentFrame(), minimum = p.bar.Scaled(3);
  const int left = p.X(current);
  return {left, std::max(minimum, p.X(current + 1) - left)};
}

// The order of the tests is the priority: a doubtful or edge state wins over a valid one. `fills`
// turns false when no flag calls for a colour, and the returned colour is then not used.
UiColor TrackerStatusColor(int status, bool& fills) {
  fills = true;
  if (status & (TK_ON_EDGE | TK_DOUBTFUL))
    return status & TK_DOUBTFUL ? UiColor::TrackerAtEdge : UiColor::TimebarJumped;
  if (status & TK_VALID) return UiColor::TimebarOK;
  // Reached only without the valid flag: the tracker is enabled and was tracked here, but has no
  // valid position.
  if ((status & (TK_TRACKED | TK_ENABLED)) == (TK_TRACKED | TK_ENABLED)) return UiColor::TimebarBad;
  if (status & TK_ENABLED) return UiColor::TimebarEnabled;
  fills = false;
  return UiColor::TimebarOK;
}

void PaintSelectedTracker(const BarPaint& p) {
  Scene& db = Db(p.scene);
  const int panel = UiState(p.scene).primaryPanel;
  // In these two panels the row shows skipped frames or the selected spline instead.
  if (panel == PANEL_FEATURES || panel == PANEL_ROTO) return;
  const std::vector<int> selected = Trackers(p.scene).SelectedTrackers();
  // The row has room for one tracker's state, so it stays empty for none or several.
  if (selected.size() != 1) return;
  const int tracker = selected.front();
  const int object = db.Get<int>(TRACKER, tracker, TRACKER_OBJ);
  int trackerShot = object >= 0 && object < db.Count(OBJECT) ? db.Get<int>(OBJECT, object, OBJ_SHOT) : -1;
  // A tracker whose object is missing or has no shot is measured against the current shot.
  if (trackerShot < 0) trackerShot = p.shot;
  const auto [from, to] = p.RowFrames(p.FrameCount(trackerShot));
  // Leaves before the key lists are read when none of the shot's frames are in view. The lists are
  // then read once for the whole loop below.
  if (from >= to) return;

  const bool planar = (db.Get<int>(TRACKER, tracker, TRACKER_TYPE) & kPlanarTypeMask) == TKTYPE_PLANAR;
  const auto keys = [&](int attribute) { return db.List<GenKey>(TRACKER, tracker, attribute); };
  const auto list = [&](int attribute) { return db.List<EnableKey>(TRACKER, tracker, attribute); };
  const auto planarKeys = keys(TRACKER_PLANAR_SEARCH_KEYS), searchKeys = keys(TRACKER_XSRCH),
             offsetKeys = keys(TRACKER_OFFSET), sizeKeys = keys(TRACKER_SIZE);
  const auto offsetList = list(TRACKER_HASOFF), handAnimated = list(TRACKER_HANDANIM);
  // Offset mode needs an entry in the tracker's offset list; without one the usual marks are
  // shown.
  const bool followOffsets = UiState(p.scene).editOffsets && !offsetList.empty();
  // The loop starts at 0 or later, so -1 matches no frame.
  const int reference = planar ? db.Get<int>(TRACKER, tracker, TRACKER_PLANAR_REFFRAME) : -1;
  const int current = Focus(p.scene).CurrentFrame();

  for (int frame = from; frame < to; ++frame) {
    MvPoint position;
    const int status = Trackers(p.scene).GetTkPos(tracker, frame, position, nullptr, true);
    const bool keyed = status & TK_KEYED;
    bool marked = false;
    // The stronger colour belongs to the tracker's own keys; marks that come from the other lists
    // take the second one. Offset mode sets its own colour below.
    UiColor mark = keyed ? UiColor::TimebarTrackerKey : UiColor::TimebarTrackerAuxKey;
    if (followOffsets) {
      if (HasKeyAt(offsetKeys, frame)) {
        // An offset key wins over a bare entry in the offset list when both lie on the frame.
        marked = true, mark = UiColor::TimebarTrackerKey;
      } else if (ListHas(offsetList, frame)) {
        marked = true, mark = UiColor::TimebarTrackerAuxKey;
      }
    } else if (planar) {
      marked = keyed || HasKeyAt(planarKeys, frame) || HasKeyAt(searchKeys, frame);
    } else {
      marked = keyed || ListHas(offsetList, frame) || ListHas(handAnimated, frame) || HasKeyAt(offsetKeys, frame) ||
               HasKeyAt(sizeKeys, frame) || HasKeyAt(searchKeys, frame);
    }
    // In offset mode the cells still show the tracker's own state.
    if (!(marked && frame == current)) {
      // A marked current frame is left unfilled, so its triangle stands on the current-frame
      // colour painted earlier and the position stays recognisable.
      bool fills = false;
      const UiColor fill = TrackerStatusColor(status, fills);
      if (fills) p.FillRow(frame, frame + 1, fill);
    }
    // The planar reference frame's mark is twice as tall as the others, 12 pixels instead of 6 at
    // normal scale.
    if (marked) p.KeyMark(frame, mark, frame == reference ? p.markHeight << 1 : p.markHeight);
  }
}

/// An on/off list's state at a frame: that of its last entry at or before it, off before the first.
void PaintOnOffRow(const BarPaint& p, std::span<const EnableKey> list, UiColor on) {
  const auto [from, to] = p.RowFrames(p.FrameCount(p.shot));
  for (int frame = from; frame < to; ++frame) {
    if (IsOnAt(list, frame)) p.FillRow(frame, frame + 1, on);
  }
}

void PaintRoto(const BarPaint& p) {
  if (UiState(p.scene).primaryPanel != PANEL_ROTO) return;
  // The index is checked against the count as well, so neither a missing selection nor one past
  // the last spline is read.
  const int spline = Db(p.scene).GetOr(-1, SCENE, SCENE_SELSPLINE);
  if (spline < 0 || spline >= Db(p.scene).CountOrZero(SPLINE)) return;
  if (Db(p.scene).Get<int>(SPLINE, spline, SPLINE_SHOT) != p.shot) return;
  // The on/off row comes first so that the key triangles lie on top of it.
  PaintOnOffRow(p, Db(p.scene).List<EnableKey>(SPLINE, spline, SPLINE_ENA), UiColor::TimebarOK);
  const auto [from, to] = p.RowFrames(p.FrameCount(p.shot));
  for (int frame = from; frame < to; ++frame) {
    if (IsSplineKeyedAt(p.scene, spline, frame)) p.KeyMark(frame, UiColor::TimebarTrackerKey);
  }
}

void PaintSkippedFrames(const BarPaint& p) {
  if (UiState(p.scene).primaryPanel != PANEL_FEATURES || p.shot < 0) return;
  const auto skipped = Db(p.scene).List<char>(SHOT, p.shot, SHOT_SKIPFRAME);
  // The list can be shorter than the shot, so the smaller length limits the loop. Frames beyond
  // the list get no mark.
  const auto [from, to] = p.RowFrames(std::min(p.FrameCount(p.shot), int(skipped.size())));
  for (int frame = from; frame < to; ++frame) {
    if (skipped[frame]) p.KeyMark(frame, UiColor::TimebarTrackerKey);
  }
}

void PaintCurveKeys(const BarPaint& p, const Thing& selection) {
  const int curve = selection.CurveIndex();
  // A selection without a curve ends here. The three painters called by PaintSelection each make
  // such a test, so they can be called for a selection of whatever kind.
  if (curve < 0) return;
  const int point = selection.PartIndex();
  const auto [from, to] = p.RowFrames(p.FrameCount(p.shot));
  for (int frame = from; frame < to; ++frame) {
    const bool keyed = IsCurveKeyed(p.scene, curve, point, frame);
    if (keyed) p.KeyMark(frame, UiColor::TimebarTrackerKey);
  }
}

void PaintObjectKeys(const BarPaint& p, const Thing& selection) {
  const int object = selection.ObjectIndex();
  if (object < 0 || UiState(p.scene).primaryPanel == PANEL_ROTO) return;
  const int camera = Objects(p.scene).GetObjCamera(object);
  int objectShot = Db(p.scene).Get<int>(OBJECT, object, OBJ_SHOT);
  if (objectShot < 0) objectShot = p.shot;
  const int limit = p.FrameCount(objectShot);
  const bool lensPanel = UiState(p.scene).primaryPanel == PANEL_LENS;
  // Objects with this solving mode show their solved frames as filled runs with key marks over
  // them. In the lens panel they take the ordinary path below, which can show field-of-view keys.
  if (Db(p.scene).Get<int>(OBJECT, object, OBJ_SOLVEMD) == SOLVEMD_GEOH && !lensPanel) {
    const int from = std::max(p.first, 0), to = std::min(limit, p.lastOrFirst);
    for (int frame = from; frame < to;) {
      if (Objects(p.scene).GetObjPathKeyType(object, frame, PATH_SOLVED) != KEY_KEYED) {
        ++frame;
        continue;
      }
      // Here the run's end is one past its last frame: solved frames 5 to 8 are filled as
      // FillRow(5, 9).
      int runEnd = frame + 1;
      while (runEnd < to && Objects(p.scene).GetObjPathKeyType(object, runEnd, PATH_SOLVED) == KEY_KEYED) ++runEnd;
      p.FillRow(frame, runEnd, UiColor::TimebarGeoHSolved);
      frame = runEnd;
    }
    for (const int frame : CollectGeoKeyedFrames(p.scene, object, from, std::min(limit - 1, p.lastOrFirst)))
      p.KeyMark(frame, UiColor::TimebarObjectKey);
    // The ordinary key marks are not drawn as well.
    return;
  }
  const auto [from, to] = p.RowFrames(limit);
  for (int frame = from; frame < to; ++frame) {
    Transform transform;
    // The lens panel asks about the camera's field of view, the others about the object's path.
    // Only the key status is used; the transform is there because the call fills one.
    const int status = lensPanel && camera >= 0 ? Objects(p.scene).GetObjFOVKey(camera, frame, PATH_DISPLAYED).status
                                                : Objects(p.scene).GetObjDisplayTransform(object, frame, transform);
    if (status & KEY_KEYED) p.KeyMark(frame, UiColor::TimebarObjectKey);
  }
}

void PaintTextureKeys(const BarPaint& p, const Thing& selection) {
  const int mesh = selection.MeshIndex();
  // Texture switching is shown only for a selected mesh while the texture panel is open.
  if (mesh < 0 || !CallHook<bool>(WindowHooks().texturePanelOpen)) return;
  const auto list = Db(p.scene).List<EnableKey>(MESH, mesh, MESH_TXTR_ENA);
  PaintOnOffRow(p, list, UiColor::TimebarEnabled);
  const auto [from, to] = p.RowFrames(p.FrameCount(p.shot));
  for (int frame = from; frame < to; ++frame) {
    // The fill shows the state in force, and the triangles show where the list has an entry.
    if (ListHas(list, frame)) p.KeyMark(frame, UiColor::TimebarTrackerKey);
  }
}

void PaintSelection(const BarPaint& p) {
  const ThingPtr selection = MakeSelectionThing(p.scene);
  if (!selection) return;
  PaintCurveKeys(p, *selection);
  PaintObjectKeys(p, *selection);
  PaintTextureKeys(p, *selection);
}

/// The camera's held frames, as lines along the top edge.
void PaintHoldRegions(const BarPaint& p) {
  const int objects = Db(p.scene).Count(OBJECT);
  // The working object is used when it is its own camera. Otherwise the active object is taken and
  // its camera looked up.
  int object = Focus(p.scene).GetWorkingObject();
  if (object < 0 || object >= objects || Objects(p.scene).GetObjCamera(object) != object)
    object = Focus(p.scene).ActiveObject();
  if (object < 0 || object >= objects) return;
  const int camera = Objects(p.scene).GetObjCamera(object);
  if (camera < 0) return;
  const auto locks = Db(p.scene).List<int>(OBJECT, camera, OBJ_AXIS_LOCK);
  const int from = std::max({p.first, p.shotStart, 0});
  // Included as the last frame, so the list's size is reduced by 1. An empty list gives -1 and the
  // loop does not run.
  const int to = std::min(p.shotEnd, std::min(p.lastOrFirst, int(locks.size()) - 1));
  for (int frame = from; frame <= to;) {
    if (!(locks[frame] & kHeldFrame)) {
      ++frame;
      continue;
    }
    int runEnd = frame;
    while (runEnd + 1 <= to && (locks[runEnd + 1] & kHeldFrame)) ++runEnd;
    // One line for each unbroken run, along the top pixel row up to the end of the last held
    // frame's cell.
    p.painter.Line({p.X(frame), 0}, {p.X(runEnd + 1), 0}, UiColor::LifetimeHoldRgn);
    frame = runEnd + 1;
  }
}

// A minor step of 0 means no small ticks.
struct Steps {
  int step = 1, minor = 0;
};

/// The first of 1, 2, 5, 10, 20, 50 ... whose width exceeds `needed` pixels, and the minor step under it.
Steps ChooseSteps(const BarPaint& p, int needed) {
  // The largest power used is 100,000,000, so the largest candidate, 500,000,000, still fits the
  // conversion to int.
  for (long long power = 1; power <= 999999999; power *= 10) {
    for (const int multiple : {1, 2, 5}) {
      const long long candidate = multiple * power;
      if (p.X(int(candidate)) - p.X(0) > needed) {
        // At 4 pixels per frame and 30 pixels needed, steps 1, 2 and 5 give 4, 8 and 20 pixels,
        // and 10 gives 40 and is taken. Its minor step is 5. Steps 20 and 50 both have a minor
        // step of 10, so the minor step divides the main one, and single frames are not divided.
        const int minor = candidate == 1 ? 0 : multiple == 1 ? int(power / 2) : int(power);
        return {int(candidate), minor};
      }
    }
  }
  return {1, 0};
}

// Floor and ceiling work on a double because integer division rounds towards zero: -3 with a unit
// of 10 must go down to -10 here, and up to 0 in CeilTo.
int FloorTo(int value, int unit) { return int(std::floor(double(value) / unit)) * unit; }
int CeilTo(int value, int unit) { return int(std::ceil(double(value) / unit)) * unit; }

void PaintMismatches(const BarPaint& p, const Steps& steps, int from, int to) {
  const ShotCache* cache = p.shot >= 0 ? FindShotCache(p.scene, p.shot) : nullptr;
  const Reader* reader = cache ? cache->GetReader() : nullptr;
  if (!reader) return;
  // One mark stands for a whole minor step, so differing frames remain noticeable when zoomed out.
  const int interval = steps.minor > 0 ? steps.minor : 1;
  const int width = p.bar.Scaled(3);
  for (int start = from; start < to; start += interval) {
    bool differs = false;
    // The search stops at the first frame that differs. The first interval can begin before frame
    // 0, so it is cut there.
    for (int frame = std::max(start, 0); frame < start + interval && !differs; ++frame)
      differs = reader->FrameSizeDiffers(frame);
    if (!differs) continue;
    const int left = p.X(start);
    // The mark sits at the interval's start, whichever of its frames differs, in the top sixth of
    // the bar.
    p.painter.Fill({left, p.client.top, std::max(left + width, p.X(start + 1)), p.client.bottom / 6}, kMismatchColor);
  }
}

void PaintTicks(const BarPaint& p) {
  // The offset changes only the numbers shown; positions are computed from the scene's own frames.
  const int uiOffset = p.shot >= 0 ? Shots(p.scene).GetFrameUIOffset(p.shot) : 0;
  const auto label = [uiOffset](int frame) { return std::to_string(frame + uiOffset); };
  // Room for the wider of the two end labels plus a gap of a fifth of the height, so neighbouring
  // numbers do not run together.
  const int needed =
      std::max(p.painter.TextSize(label(p.first)).x, p.painter.TextSize(label(p.lastOrFirst)).x) + p.height / 5;
  const Steps steps = ChooseSteps(p, needed);
  // Widened outwards to whole steps, so ticks stay on multiples of the step as the bar is panned:
  // a first frame of 13 with a step of 10 starts at 10.
  const int from = FloorTo(p.first, steps.step), to = CeilTo(p.lastOrFirst, steps.step);
  const int tick = p.bar.Scaled(6);
  if (steps.minor > 0) {
    for (int frame = from; frame < to; frame += steps.minor)
      p.painter.Line({p.X(frame), p.height - tick}, {p.X(frame), p.height}, UiColor::TimebarSubsteps);
  }
  const auto [markerLeft, markerWidth] = CurrentFrameMarker(p);
  // A marker at its minimum width would be largely hidden by a tick line, so lines that fall
  // within it are left out. Their numbers are still written.
  const bool narrowMarker = markerWidth == p.bar.Scaled(3);
  for (int frame = from; frame < to; frame += steps.step) {
    const int at = p.X(frame);
    if (!narrowMarker || at < markerLeft || at >= markerLeft + markerWidth)
      p.painter.Line({at, 0}, {at, p.height}, UiColor::TimebarSteps);
    p.painter.TextAt({at + 2, 0}, label(frame), UiColor::TimebarText);
  }
  PaintMismatches(p, steps, from, to);
}

void PaintPlaybackMarks(const BarPaint& p) {
  const int size = 2 * p.bar.Scaled(6);
  PlaybackMark(false).Draw(p.painter, {p.X(UiState(p.scene).playStart), p.client.top,
                                       p.X(UiState(p.scene).playStart) + size, p.client.top + size});
  // The end mark's right edge is at the end of the last frame's cell, as the start mark's left
  // edge is at the beginning of the first one, so the two enclose the range with both end frames.
  const int endLeft = p.X(UiState(p.scene).playEnd + 1) - size;
  PlaybackMark(true).Draw(p.painter, {endLeft, p.client.top, endLeft + size, p.client.top + size});
}

void PaintSolverFrames(const BarPaint& p) {
  if (UiState(p.scene).primaryPanel != PANEL_SOLVER) return;
  const int object = Focus(p.scene).GetWorkingObject();
  if (object < 0 || object >= Db(p.scene).Count(OBJECT)) return;
  const auto frameLine = [&](int frame, UiColor color) {
    // Draws down one pixel column and back up the next, which makes the line two pixels wide.
    const int x = p.X(frame);
    p.painter.Line({x, 0}, {x, p.height}, color);
    p.painter.Line({x, p.height}, {x + 1, p.height}, color);
    p.painter.Line({x + 1, p.height}, {x + 1, -1}, color);
  };
  // The colour tells a frame chosen automatically from one set by hand; SetSolverEdge clears the
  // flag read here.
  frameLine(Db(p.scene).Get<int>(OBJECT, object, OBJ_STARTF), Db(p.scene).Get<int>(OBJECT, object, OBJ_AUTOBEG)
                                                                  ? UiColor::TimebarAutostartMark
                                                                  : UiColor::TimebarStartMarker);
  frameLine(Db(p.scene).Get<int>(OBJECT, object, OBJ_ENDF), Db(p.scene).Get<int>(OBJECT, object, OBJ_AUTOEND)
                                                                ? UiColor::TimebarAutoendMark
                                                                : UiColor::TimebarEndMarker);
}

}  // namespace

void TimeBar::PaintEvent() {
  Painter painter(this);
  const MainWindowState& state = WindowState(ShownScene());
  // While a background job writes the scene the bar shows only its background rather than read it.
  if (state.sceneBusy) {
    const MvRect client = ClientRect();
    painter.Fill(client, UiColor::TimebarOffEnd);
    painter.Line({client.left, client.bottom - 1}, {client.right, client.bottom - 1}, UiColor::TimebarBaseline);
    return;
  }
  // The four members given here are followed by defaults. The layers depend on the values filled
  // in below, so those come before the first layer is painted.
  BarPaint p{*this, ShownScene(), painter, ClientRect()};
  RECT frame{};
  GetWindowRect(window, &frame);
  p.height = frame.bottom - frame.top;
  // The scale is used as a divisor just below, so a value that is not positive becomes 1.
  p.perFrame = state.timeBarPixelsPerFrame > 0 ? state.timeBarPixelsPerFrame : 1;
  p.offset = state.timeBarOffset;
  // At least one whole frame, so cells cut by the bar's edges are still painted.
  const int margin = int(std::ceil(std::max(4.0, p.perFrame)));
  // With an offset of -500, 10 pixels per frame and a width of 1000, the margin is 10 and the
  // frames run from 49 to 151.
  p.first = int(std::floor((p.client.left - margin - p.offset) / p.perFrame));
  p.last = int(std::floor((p.client.right + margin - p.offset) / p.perFrame));
  p.lastOrFirst = std::max(p.first, p.last);
  // An active shot that does not exist leaves -1, which the layers test for.
  if (const int shot = Focus(ShownScene()).ActiveShot(); shot >= 0 && shot < Db(ShownScene()).Count(SHOT)) {
    p.shot = shot;
    p.shotStart = Shots(ShownScene()).GetShotStart(shot), p.shotEnd = Shots(ShownScene()).GetShotEnd(shot);
  }
  // The multiplication comes first because these are integers: a height of 40 gives 32.
  p.rowTop = (p.client.bottom - p.client.top) * 4 / 5;
  p.markHeight = Scaled(6);

  PaintBackground(p);
  const auto [markerLeft, markerWidth] = CurrentFrameMarker(p);
  // Over the background but under the row's states and marks, which therefore stay visible on the
  // current frame.
  painter.Fill({markerLeft, p.client.top, markerLeft + markerWidth, p.client.bottom}, UiColor::TimebarCurrentTime);
  PaintSelectedTracker(p);
  PaintRoto(p);
  PaintSkippedFrames(p);
  PaintSelection(p);
  PaintHoldRegions(p);
  PaintTicks(p);
  PaintPlaybackMarks(p);
  PaintSolverFrames(p);
  // Drawn last so that no other layer covers the baseline.
  painter.Line({p.client.left, p.client.bottom - 1}, {p.client.right, p.client.bottom - 1}, UiColor::TimebarBaseline);
}
