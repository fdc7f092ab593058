// A tracker as the painter without OpenGL draws it: straight through the device context of its back buffer, with the
// preferences' cached pens and brushes, in whole window pixels.

#include "ui/camera/cam_tracker_gdi.h"

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "core/platform/gdi.h"
#include "core/prefs/ids/interface_pref_ids.h"
#include "core/prefs/prefs.h"
#include "engine/raster/map3d.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/tracker.h"
#include "scene/items/interface_state.h"
#include "scene/items/scene_db.h"
#include "scene/items/shot_access.h"
#include "scene/items/tracker_access.h"
#include "ui/camera/cam_drawing.h"
#include "ui/camera/cam_view.h"
#include "ui/gl/view_surface.h"
#include "ui/window/main_window.h"
#include "widgets/paint/painter.h"
#include "widgets/paint/pref_pens.h"

HPEN CachedColourPen(COLORREF colour, int width) {
  // The colour starts as one no COLORREF has, so that the first call makes a pen.
  static HPEN pen = nullptr;
  static int64_t cachedColour = -1;
  static int cachedWidth = 0;
  if (pen && cachedColour == int64_t(colour) && cachedWidth == width) return pen;
  if (pen) DeleteObject(pen);
  pen = CreatePen(PS_SOLID, width, colour);
  cachedColour = colour;
  cachedWidth = width;
  return pen;
}

void DrawDotTick(HDC dc, int big, double x, double y) {
  const int px = int(std::nearbyint(x)), py = int(std::nearbyint(y));
  MoveToEx(dc, px, big ? py - 1 : py);
  LineTo(dc, px, py + 1);
}

namespace {

constexpr COLORREF kNoOwnColour = 0x818283;
/// The label anchor's x while the tracker has no place for its name.
constexpr int kUnset = -9999;

/// Puts back, when it ends, the pen, brush, text colour and background mode it found in the context.
class DCRestore {
 public:
  explicit DCRestore(HDC dc) : dc_(dc) {}
  DCRestore(const DCRestore&) = delete;
  DCRestore& operator=(const DCRestore&) = delete;
  ~DCRestore() {
    if (penTaken_) SelectObject(dc_, pen_);
    if (brushTaken_) SelectObject(dc_, brush_);
    if (textTaken_) {
      SetTextColor(dc_, text_);
      SetBkMode(dc_, mode_);
    }
  }
  void Pen(HPEN pen) { Keep(SelectObject(dc_, pen), pen_, penTaken_); }
  void Brush(HGDIOBJ brush) { Keep(SelectObject(dc_, brush), brush_, brushTaken_); }
  void Text(COLORREF colour) {
    const COLORREF text = SetTextColor(dc_, colour);
    const int mode = SetBkMode(dc_, TRANSPARENT);
    if (!textTaken_) text_ = text, mode_ = mode, textTaken_ = true;
  }

 private:
  static void Keep(HGDIOBJ previous, HGDIOBJ& kept, bool& taken) {
    if (!taken) kept = previous, taken = true;
  }
  HDC dc_;
  HGDIOBJ pen_ = nullptr, brush_ = nullptr;
  COLORREF text_ = 0;
  int mode_ = OPAQUE;
  bool penTaken_ = false, brushTaken_ = false, textTaken_ = false;
};

/// What decides how one tracker is drawn at one frame.
struct TrackerState {
  int tracker = -1, frame = 0;
  bool own = false, sel = false, cross = false, zwt = false, supervised = false, done = false;
  /// 1 highlighted, 0 plain, -1 when the tracker doesn't flash.
  int flashPhase = -1;
  COLORREF colour = kNoOwnColour;
  /// R, the tracked position without its offset, and P, where the tracker is shown.
  MvPoint raw, shown;
  int status = 0;
  bool valid = false, offsetActive = false, large = false, largeOffset = false, handles = false;
  MvPoint pattern, search;
  int lineWidth = 0, handleSize = 0;
};

TrackerState StateOf(const CamView& view, int tracker, int frame) {
  MrvI& scene = view.scene;
  const InterfaceState& ui = UiState(scene);
  TrackerState s;
  s.tracker = tracker, s.frame = frame;
  s.own = Trackers(scene).GetTkObject(tracker) == view.objectIndex;
  s.sel = s.own && Trackers(scene).IsTkSelected(tracker);
  s.cross = !s.sel && view.IsViewSelected(tracker);
  s.flashPhase = TrackerFlashPhase(scene, tracker);
  s.colour = COLORREF(
      Db(scene).Get<int>(TRACKER, tracker, ui.taffy_flags & TAFFY_ALT_COLORS ? TRACKER_ALTCOLOR : TRACKER_COLOR));
  s.zwt = Trackers(scene).IsTkZWT(tracker);
  s.supervised = Db(scene).Get<int>(TRACKER, tracker, TRACKER_BLIP) < 0;
  s.done = Trackers(scene).IsTkDone(tracker);
  s.status = Trackers(scene).GetTkPos(tracker, frame, s.raw, nullptr, true);
  s.valid = s.status & TK_VALID;
  s.offsetActive = Trackers(scene).TkOffsetActive(tracker, frame);
  s.shown = s.offsetActive && s.valid ? s.raw + Trackers(scene).GetTkOffset(tracker, frame) : s.raw;
  s.pattern = Trackers(scene).GetTkPatternSize(tracker, frame);
  s.search = Trackers(scene).GetTkSearchSize(tracker, frame);
  s.large = ui.largeCrosshairs;
  s.largeOffset = s.large && s.offsetActive;
  s.handles = ui.editMode == 1 && WindowState(scene).panelWindows[PANEL_TRACKER] && s.sel && !s.done;
  s.lineWidth = TrackerLineWidth(view);
  s.handleSize = PrefInt(Pref::handleSize);
  return s;
}

bool HasOwnColour(const TrackerState& s) { return s.colour != kNoOwnColour; }

/// The tracker's pen for a shape: the dot and the diamond take the automatic trackers' default colour, the boxes the
/// supervised ones'.
HPEN TrackerPen(const TrackerState& s, bool dotOrDiamond) {
  const int t = s.lineWidth;
  if (s.flashPhase >= 0) return GetPrefPen(s.flashPhase ? UiColor::FlashOn : UiColor::FlashOff, t);
  if (s.sel) return GetPrefPen(UiColor::CamVuSelectedTrackers, t);
  if (s.cross) return GetPrefPen(UiColor::CamVuCrossTrackers, t);
  if (!s.own) return GetPrefPen(UiColor::CamVuOtherTrackers, 0);
  // An active tracker of the shown object that has lost its position is drawn thin in the dead trackers' colour.
  if (s.supervised && !s.done && !s.valid) return GetPrefPen(UiColor::CamVuDeadTrackers, 0);
  if (HasOwnColour(s)) return CachedColourPen(s.colour, t);
  if (s.zwt) return GetPrefPen(UiColor::CamVuZWTTrackers, t);
  return GetPrefPen(dotOrDiamond ? UiColor::CamVuAutoTrackers : UiColor::CamVuTrackers, t);
}

/// Integer halving that rounds down, also for negative sums.
int Half(int sum) { return sum >= 0 ? sum / 2 : -((1 - sum) / 2); }

struct Anchor {
  int x = kUnset, y = 0;
  bool Set() const { return x != kUnset; }
};

/// Draws one tracker into a device context; every step is one of the routine's stages, in the order they are drawn.
class TrackerPainter {
 public:
  TrackerPainter(const CamView& view, HDC dc, const Map3DCamView& projection, const TrackerState& s)
      : view_(view), scene_(view.scene), dc_(dc), map_(projection), s_(s), restore_(dc) {}

  void Draw();

 private:
  /// The window point where an image point is shown, each coordinate taken to the nearest integer (ties to even), the
  /// device context's own grid.
  IPoint Window(const MvPoint& uv) const { return WholePixel(view_.ToWindow(uv)); }
  static IPoint WholePixel(const MvPoint& window) {
    return {int(std::nearbyint(window.x)), int(std::nearbyint(window.y))};
  }
  /// A world point through the projection, when it lies in front of the camera.
  std::optional<IPoint> InFront(const Vector& world) const {
    const Projected point = map_.Project(world);
    if (!point.inFront) return std::nullopt;
    return WholePixel(point.position);
  }
  std::optional<IPoint> Solved(int tracker) const {
    if (!Db(scene_).Get<int>(TRACKER, tracker, TRACKER_ISSOLVED)) return std::nullopt;
    const auto solved = Trackers(scene_).GetTkSolvedWorld(tracker, s_.frame);
    return solved ? InFront(*solved) : std::nullopt;
  }
  void Line(IPoint from, IPoint to) {
    MoveToEx(dc_, from.x, from.y);
    LineTo(dc_, to.x, to.y);
  }
  /// The closed line through the four corners of the box between two corners.
  void Box(IPoint a, IPoint b) {
    const POINT corners[] = {{a.x, a.y}, {b.x, a.y}, {b.x, b.y}, {a.x, b.y}, {a.x, a.y}};
    Polyline(dc_, corners, 5);
  }
  void HandleSquare(IPoint at, int reach) {
    const RECT square{at.x - reach - 1, at.y - reach - 1, at.x + reach, at.y + reach};
    FillRect(dc_, &square, GetPrefBrush(UiColor::CamVuSelectedTrackers));
  }

  void Trail(int step);
  void AxisMarker();
  void LinkLine();
  void Body();
  void ActiveBox();
  void Seed();
  void SolvedPoint();
  void Radar();
  void Name();
  void FlashRing();

  const CamView& view_;
  MrvI& scene_;
  HDC dc_;
  const Map3DCamView& map_;
  const TrackerState& s_;
  DCRestore restore_;
  Anchor anchor_;
};

void TrackerPainter::Draw() {
  const int flags = UiState(scene_).view_flags;
  // A tracker of an object on another shot than the view's shows no trail, guides or body.
  if (Trackers(scene_).GetTkShot(s_.tracker) == view_.shotIndex) {
    if (flags & VIEW_TRAILS)
      for (const int step : {1, -1}) Trail(step);
    if (flags & VIEW_TRACKERS) {
      AxisMarker();
      LinkLine();
      Body();
    }
  }
  Seed();
  SolvedPoint();
  Radar();
  Name();
  FlashRing();
}

/// The path ahead (`step` 1) or behind (-1), from the shown position through at most the trail length of frames, to
/// the first frame without a position or the shot's end. Close up each vertex is marked by a square, those behind one
/// pixel up and left of those ahead.
void TrackerPainter::Trail(int step) {
  const int shot = view_.shotIndex, visits = PrefInt(Pref::trail) + 1;
  const int first = Shots(scene_).GetShotStart(shot), last = Shots(scene_).GetShotEnd(shot);
  restore_.Pen(GetPrefPen(step > 0 ? UiColor::CamVuFutureBlipPath : UiColor::CamVuPriorBlipPath, 0));
  const IPoint start = Window(s_.shown);
  MoveToEx(dc_, start.x, start.y);
  std::vector<IPoint> vertices;
  for (int f = s_.frame, count = 1; count <= visits && f >= first && f <= last; f += step, ++count) {
    MvPoint at;
    if (!(Trackers(scene_).GetTkPos(s_.tracker, f, at) & TK_VALID)) break;
    const IPoint p = Window(at);
    // The current frame's vertex is where the line starts.
    if (f != s_.frame) LineTo(dc_, p.x, p.y);
    vertices.push_back(p);
  }
  if (view_.zoom <= 4) return;
  const int h = s_.handleSize, shift = step > 0 ? 0 : 1;
  const HBRUSH brush = GetPrefBrush(step > 0 ? UiColor::CamVuFutureBlipPath : UiColor::CamVuPriorBlipPath);
  for (const IPoint& p : vertices) {
    const RECT square{p.x - h - shift, p.y - h - shift, p.x + h + 1 - shift, p.y + h + 1 - shift};
    FillRect(dc_, &square, brush);
  }
}

/// The marker of a tracker with locked coordinates: at its solved point, or unsolved at where it is shown.
void TrackerPainter::AxisMarker() {
  if (!(UiState(scene_).view_flags & VIEW_SEEDS) ||
      !(Db(scene_).Get<int>(TRACKER, s_.tracker, TRACKER_AXLOCK) & TKLOCK_ANY))
    return;
  const int target = Db(scene_).Get<int>(TRACKER, s_.tracker, TRACKER_LINK);
  const bool linked = target >= 0 && target < Db(scene_).Count(TRACKER);
  const int targetObject = linked ? Trackers(scene_).GetTkObject(target) : -1;
  if (linked && targetObject == Trackers(scene_).GetTkObject(s_.tracker)) return;
  if (linked && targetObject == view_.oppositeObject && !(UiState(scene_).taffy_flags & TAFFY_STEREO_LINKS)) return;
  std::optional<IPoint> marker;
  if (Db(scene_).Get<int>(TRACKER, s_.tracker, TRACKER_ISSOLVED)) {
    if (const auto solved = Trackers(scene_).GetTkSolvedWorld(s_.tracker, s_.frame))
      if (const Projected normalized = map_.ProjectNormalized(*solved); normalized.visible)
        marker = Window(normalized.position);
  } else if (s_.valid) {
    marker = Window(s_.shown);
  }
  if (!marker) return;
  restore_.Pen(GetPrefPen(UiColor::TrackerCoordinateAxis, s_.lineWidth));
  const auto [x, y] = *marker;
  Line({x, y + 8}, {x, y - 8});
  Line({x - 8, y}, {x + 8, y});
  Line({x - 6, y + 6}, {x + 6, y - 6});
}

/// A line to the tracker this one is linked to on its own object, between their solved points where those are in front,
/// else their positions on the frame.
void TrackerPainter::LinkLine() {
  const int target = Db(scene_).Get<int>(TRACKER, s_.tracker, TRACKER_LINK);
  if (target < 0 || target >= Db(scene_).Count(TRACKER) ||
      Trackers(scene_).GetTkObject(target) != Trackers(scene_).GetTkObject(s_.tracker))
    return;
  std::optional<IPoint> from = Solved(s_.tracker);
  if (!from && s_.valid) from = Window(s_.shown);
  std::optional<IPoint> to = Solved(target);
  MvPoint at;
  if (!to && (Trackers(scene_).GetTkPos(target, s_.frame, at) & TK_VALID)) to = Window(at);
  if (!from || !to) return;
  restore_.Pen(GetPrefPen(UiColor::TrackerLinkedTargetTracker, 0));
  Line(*from, *to);
}

void TrackerPainter::Body() {
  if ((Trackers(scene_).GetTkType(s_.tracker) & ~2) == TKTYPE_PLANAR) {
    // A planar tracker draws itself, and leaves no place for a name.
    const PlanarLook look{s_.own, s_.sel, s_.cross, s_.colour, s_.flashPhase};
    PaintOnDC(dc_, {view_.clientWidth, view_.clientHeight},
              [&](ViewCanvas& canvas) { DrawPlanarTracker(canvas, view_, s_.tracker, look, s_.lineWidth); });
    return;
  }
  const int taffy = UiState(scene_).taffy_flags, t = s_.lineWidth;
  const IPoint p = Window(s_.shown);
  if ((taffy & TAFFY_ONLY_DOTS) && s_.done) {
    if (!s_.valid) return;
    restore_.Pen(TrackerPen(s_, true));
    DrawDotTick(dc_, t, p.x, p.y);
    anchor_ = {p.x, p.y};
  } else if (!s_.supervised) {
    if (!s_.valid) return;
    restore_.Pen(TrackerPen(s_, true));
    // The half-widths are the rounded window distances, not the difference of two rounded points.
    const MvPoint centre = view_.ToWindow(s_.shown), corner = view_.ToWindow(s_.shown + s_.pattern);
    const int b = int(std::nearbyint(std::abs(corner.x - centre.x)));
    const int a = int(std::nearbyint(std::abs(corner.y - centre.y)));
    const POINT diamond[] = {{p.x, p.y + a}, {p.x - b, p.y}, {p.x, p.y - a}, {p.x + b, p.y}, {p.x, p.y + a}};
    Polyline(dc_, diamond, 5);
    if (taffy & TAFFY_CENTRAL_DOT) DrawDotTick(dc_, t, p.x, p.y);
    anchor_ = {p.x, p.y + a};
  } else if (s_.done) {
    if (!s_.valid) return;
    restore_.Pen(TrackerPen(s_, false));
    const IPoint a = Window(s_.shown - s_.pattern), b = Window(s_.shown + s_.pattern);
    Box(a, b);
    const int mx = Half(a.x + b.x), my = Half(a.y + b.y);
    Line({mx, a.y}, {mx, a.y - 4});
    Line({mx, b.y}, {mx, b.y + 4});
    Line({a.x, my}, {a.x - 4, my});
    Line({b.x, my}, {b.x + 4, my});
    if (taffy & TAFFY_CENTRAL_DOT) DrawDotTick(dc_, t, p.x, p.y);
    anchor_ = {mx, b.y + 3};
  } else {
    ActiveBox();
  }
}

/// A tracker still being tracked: its search region, its pattern box and dot, the crosshair of its offset, and while
/// it can be edited its handles and reference crosshair.
void TrackerPainter::ActiveBox() {
  const HPEN pen = TrackerPen(s_, false);
  restore_.Pen(pen);
  const int t = s_.lineWidth, h = s_.handleSize;
  MvPoint guess;
  if (s_.own && !s_.largeOffset && !Trackers(scene_).TkHandAnimated(s_.tracker, s_.frame) &&
      CamSearchGuess(view_, s_.tracker, s_.frame, guess)) {
    if (s_.offsetActive) guess = guess - Trackers(scene_).GetTkOffset(s_.tracker, s_.frame);
    const IPoint a = Window(guess - (s_.search + s_.pattern)), b = Window(guess + (s_.search + s_.pattern));
    Box(a, b);
    anchor_ = {Half(a.x + b.x), b.y};
    if (s_.handles) HandleSquare(b, h);
  }
  if (!s_.valid) return;
  const IPoint a = Window(s_.raw - s_.pattern), b = Window(s_.raw + s_.pattern);
  if (!s_.largeOffset) {
    Box(a, b);
    const IPoint r = Window(s_.raw);
    DrawDotTick(dc_, t, r.x, r.y);
    if (!anchor_.Set()) anchor_ = {Half(a.x + b.x), b.y};
  }
  if (s_.offsetActive) {
    const auto [x, y] = Window(s_.shown);
    const int k = s_.large ? 16 : 8;
    Line({x + 4, y}, {x + k, y});
    Line({x - 4, y}, {x - k, y});
    Line({x, y + 4}, {x, y + k});
    Line({x, y - 4}, {x, y - k});
    if (s_.large && !anchor_.Set()) anchor_ = {x, y + 16};
    // Bars across the ends of the horizontal arms mark a key of the offset on this frame.
    if (s_.sel && Trackers(scene_).FindTkOffsetKey(s_.tracker, s_.frame) >= 0) {
      Line({x + k, y - 4}, {x + k, y + 4});
      Line({x - k, y - 4}, {x - k, y + 4});
    }
  }
  if (!s_.handles || s_.largeOffset) return;
  // A stroke across the pattern box's first corner marks a key on this frame.
  if (s_.status & TK_KEYED) Line({a.x + 8, a.y}, {a.x, a.y + 8});
  HandleSquare(b, h);
  if (!(UiState(scene_).taffy_flags & TAFFY_CROSSHAIRS)) return;
  MvPoint reach[2];
  for (const int i : {0, 1}) {
    reach[i] = Trackers(scene_).GetTkCrosshair(i, s_.tracker, s_.frame);
    Line(Window(s_.shown + reach[i]), Window(s_.shown - reach[i]));
  }
  for (const int i : {0, 1}) {
    const int size = h + (Trackers(scene_).TkCrosshairKeyedAt(i, s_.tracker, s_.frame) ? 1 : 0);
    HandleSquare(Window(s_.shown + reach[i]), size);
    HandleSquare(Window(s_.shown - reach[i]), size);
  }
}

/// The 3-D seed of one of the shown object's trackers, a plus.
void TrackerPainter::Seed() {
  if (!s_.own || !(UiState(scene_).view_flags & VIEW_SEEDS) ||
      !Db(scene_).Get<int>(TRACKER, s_.tracker, TRACKER_ISSEED))
    return;
  const std::optional<IPoint> seed = InFront(Trackers(scene_).GetTkSeedWorld(s_.tracker, s_.frame));
  if (!seed) return;
  const int t = s_.lineWidth;
  restore_.Pen(s_.sel             ? GetPrefPen(UiColor::CamVuSelected3DSeed, t)
               : HasOwnColour(s_) ? CachedColourPen(s_.colour, t)
                                  : GetPrefPen(UiColor::CamVu3DSeed, t));
  const auto [x, y] = *seed;
  Line({x - 4, y}, {x + 4, y});
  Line({x, y - 4}, {x, y + 4});
}

/// The solved 3-D position, an X, which names a tracker that has no other place for its name.
void TrackerPainter::SolvedPoint() {
  const InterfaceState& ui = UiState(scene_);
  if (!(ui.view_flags & VIEW_POINTS) || ((ui.taffy_flags & TAFFY_ONLY_VISIBLE_3D) && !s_.valid)) return;
  const std::optional<IPoint> solved = Solved(s_.tracker);
  if (!solved) return;
  const int t = s_.lineWidth;
  restore_.Pen(s_.sel             ? GetPrefPen(UiColor::CamVu3DPosSelected, t)
               : s_.cross         ? GetPrefPen(UiColor::CamVu3DPosCross, t)
               : !s_.own          ? GetPrefPen(UiColor::CamVu3DPosOthers, 0)
               : HasOwnColour(s_) ? CachedColourPen(s_.colour, t)
                                  : GetPrefPen(UiColor::CamVu3DPosition, t));
  const auto [x, y] = *solved;
  Line({x - 4, y - 4}, {x + 4, y + 4});
  Line({x + 4, y - 4}, {x - 4, y + 4});
  if (!anchor_.Set()) anchor_ = {x, y + 4};
}

/// A circle about the solved point whose radius grows with the tracker's error against its object's: four image widths
/// across a unit of normalized deviation at the object's error. An object without an error has no radar.
void TrackerPainter::Radar() {
  if (!(UiState(scene_).taffy_flags & TAFFY_RADAR) || !s_.own || !s_.valid ||
      !Db(scene_).Get<int>(TRACKER, s_.tracker, TRACKER_ISSOLVED))
    return;
  const auto solved = Trackers(scene_).GetTkSolvedWorld(s_.tracker, s_.frame);
  if (!solved) return;
  const Projected q = map_.ProjectNormalized(*solved);
  const double error = Db(scene_).Get<double>(OBJECT, Trackers(scene_).GetTkObject(s_.tracker), OBJ_SCNERR);
  if (!q.visible || !(error > 0)) return;
  const int shot = view_.shotIndex;
  const double deviation =
      RadarDeviation(s_.shown, q.position, Shots(scene_).IsShot360(shot), Shots(scene_).GetShotAspect(shot));
  const int r = int(std::lround(view_.imageWidth * 4 / error * deviation));
  const auto [x, y] = Window(q.position);
  restore_.Brush(GetStockObject(NULL_BRUSH));
  restore_.Pen(GetPrefPen(UiColor::CamVuRadarOutline, 2));
  Ellipse(dc_, x - r, y - r, x + r, y + r);
}

void TrackerPainter::Name() {
  const int taffy = UiState(scene_).taffy_flags;
  const bool named = (taffy & TAFFY_ALL_NAMES) || ((taffy & TAFFY_SELECTED_NAMES) && (s_.sel || s_.cross)) ||
                     ((taffy & TAFFY_SUPERVISED_NAMES) && s_.supervised);
  if (!anchor_.Set() || !named) return;
  const COLORREF colour = s_.sel             ? PrefColor(UiColor::CamVuSelectedTrackers)
                          : s_.cross         ? PrefColor(UiColor::CamVuCrossTrackers)
                          : !s_.own          ? PrefColor(UiColor::CamVuOtherTrackers)
                          : HasOwnColour(s_) ? s_.colour
                          : s_.zwt           ? PrefColor(UiColor::CamVuZWTTrackers)
                          : s_.supervised    ? PrefColor(UiColor::CamVuTrackers)
                                             : PrefColor(UiColor::CamVuAutoTrackers);
  restore_.Text(colour);
  const std::string name = Trackers(scene_).GetTkName(s_.tracker);
  RECT box{};
  DrawText(dc_, name.c_str(), -1, &box, DT_CALCRECT | DT_NOPREFIX);
  OffsetRect(&box, anchor_.x - Half(box.right - box.left), anchor_.y + 2);
  DrawText(dc_, name.c_str(), -1, &box, DT_NOPREFIX | DT_VCENTER | DT_CENTER);
}

/// A ring around a flashing tracker: about its position on the frame, or without one about its solved point.
void TrackerPainter::FlashRing() {
  if (s_.flashPhase < 0 || Trackers(scene_).GetTkShot(s_.tracker) != view_.shotIndex) return;
  std::optional<IPoint> center;
  if (s_.valid) {
    center = Window(s_.shown);
  } else if (const auto solved = Trackers(scene_).GetTkSolvedWorld(s_.tracker, s_.frame)) {
    center = InFront(*solved);
  }
  if (!center) return;
  restore_.Brush(GetStockObject(NULL_BRUSH));
  restore_.Pen(GetPrefPen(UiColor::FlashOutline, 5));
  Ellipse(dc_, center->x - 20, center->y - 20, center->x + 20, center->y + 20);
}

}  // namespace

void CamView::DrawTrackerGdi(HDC dc, int tracker, int frame, const Map3DCamView& projection) const {
  if (!dc || tracker < 0 || tracker >= Db(scene).Count(TRACKER) || !Db(scene).Get<int>(TRACKER, tracker, TRACKER_SHOWN))
    return;
  const TrackerState state = StateOf(*this, tracker, frame);
  TrackerPainter(*this, dc, projection, state).Draw();
}
