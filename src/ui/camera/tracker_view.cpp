/*
 * Draws the one selected tracker's surroundings magnified to fill a widget, or a planar tracker's
 * plane rectified to it, and lets the mouse edit what is shown. Painting, hit tests and cursor
 * shapes share the same mapping from image or plane to view pixels. A left press opens a scene
 * transaction and picks a drag mode. Each move first takes back what the previous move did and
 * then applies the whole travel since the press, so nothing accumulates. Release accepts the
 * transaction under the mode's name, while losing the focus cancels it.
 */
#include "ui/camera/tracker_view.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "core/language/language.h"
#include "core/platform/common_dialogs.h"
#include "core/platform/gdi.h"
#include "core/platform/input.h"
#include "core/platform/window.h"
#include "core/prefs/ids/interface_pref_ids.h"
#include "core/prefs/ids/system_pref_ids.h"
#include "core/prefs/prefs.h"
#include "engine/frames/shot_cache.h"
#include "engine/frames/track_image.h"
#include "engine/planar/planar_corners.h"
#include "engine/planar/planar_keys.h"
#include "engine/planar/planar_masks.h"
#include "engine/planar/planar_pose.h"
#include "engine/planar/planar_run.h"
#include "engine/tracking/match/tracker_match.h"
#include "engine/tracking/run_trackers.h"
#include "engine/tracking/track_guess.h"
#include "engine/tracking/track_match.h"
#include "engine/tracking/track_step.h"
#include "scene/db/bin_key.h"
#include "scene/items/attributes/tracker.h"
#include "scene/items/interface_state.h"
#include "scene/items/scene_attachment.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_focus.h"
#include "scene/items/scene_windows.h"
#include "scene/items/shot_access.h"
#include "scene/items/tracker_access.h"
#include "ui/camera/cam_view.h"
#include "ui/viewports/viewport_edit.h"
#include "ui/window/main_window.h"
#include "ui/window/view_state.h"
#include "ui/window/window_messages.h"
#include "widgets/cursors.h"
#include "widgets/paint/bitmap.h"
#include "widgets/paint/painter.h"

namespace {

/// Control slows a drag to this.
constexpr double kFineSpeed = 0.05;
/// Spot trackers snap onto a feature this close, in pixels.
constexpr double kSnapSearch = 3, kSnapReach = 4;
/// A "+" mark's arms run this far from its point, in view pixels.
constexpr int kPlusInner = 4, kPlusOuter = 8;
/// The crosshair's arms start this far from the centre.
constexpr int kCrossGap = 6;
constexpr int kCheckerSquare = 8;
/// Mouse travel over the view's size, to offset or nominal-centre travel.
constexpr double kNudgeGain = 1.0 / 3;

/// The pattern's share of the view, in plane units, for a planar tracker.
constexpr double kPlanarSpan = 0.5;

// Shown when the tracker has no valid position on the current frame; the grey below it is for a
// tracker without a usable shot or image area.
const Color kNoPositionFill{0.753f, 0.502f, 0.502f};
const Color kEmptyAreaFill{0.753f, 0.753f, 0.753f};

/// Wheel notches are whole across every tracker view.
WheelSteps wheelSteps;

IPoint Rounded(const MvPoint& p) { return {int(std::lround(p.x)), int(std::lround(p.y))}; }

// Recognises a text field by its window class. MouseMoveEvent asks this before it takes the focus,
// so that passing the pointer over the view doesn't pull the keyboard away from someone typing.
bool IsFocusedTextField() {
  const HWND focus = GetFocus();
  if (!focus) return false;
  const std::string name = GetClassNameStr(focus);
  return name == "REdit" || name == "EDIT";
}

/// The four corners of the plane as a Z-order index: bit 0 right, bit 1 lower.
MvPoint CornerPlanePoint(int corner) { return {double(corner & 1), double(corner >> 1 & 1)}; }

// Called within the base constructor's argument list, so the window class is registered before
// that constructor runs with its name.
const char* RegisteredClass() {
  RegisterTrackerViewClass();
  return kTrackerViewClass;
}

}  // namespace

TrackerView::TrackerView(WindowRef ref) : Widget(ref) { Initialize(); }

TrackerView::TrackerView(Widget* parent) : Widget(parent, RegisteredClass()) { Initialize(); }

void TrackerView::Initialize() {
  background = Color{0.2f, 0.2f, 0.2f};
  // A panel whose template holds the view gives it the scene this way.
  AddMessageHandler(kMsgSetScene, [this](WPARAM, LPARAM scene) {
    // The message carries the scene's address in its LPARAM; from then on GetScene returns it to
    // the painting and mouse code.
    SetScene(reinterpret_cast<MrvI*>(scene));
    Invalidate();
    return true;
  });
}

// The scene pointer is cleared here, before the base destructors run, so they find no scene
// attached.
TrackerView::~TrackerView() { SceneClient::scene_ = nullptr; }

// Gives -1 without a scene, with nothing selected and with several trackers selected. Callers test
// for a negative result before they use it as an index, and that test also covers the missing
// scene.
int TrackerView::Tracker() const {
  if (!GetScene()) return -1;
  const std::vector<int> selected = Trackers(*GetScene()).SelectedTrackers();
  return selected.size() == 1 ? selected[0] : -1;
}

// The pattern size is a half extent, so it is spread over half the view: a pattern of 0.02 in a
// view 200 pixels wide gives 0.02 / 100 = 0.0002 a pixel. For a planar tracker the same view gives
// 0.5 / 100 = 0.005 plane units, so its full width is one unit. The lower bound of 1 prevents a
// division by zero in a collapsed view.
MvPoint TrackerView::UnitsPerPixel(int tracker) const {
  const IPoint size = Size();
  const MvPoint span = Trackers(*GetScene()).IsTkPlanar(tracker)
                           ? MvPoint{kPlanarSpan, kPlanarSpan}
                           : Trackers(*GetScene()).GetTkPatternSize(tracker, Focus(*GetScene()).CurrentFrame());
  return {span.x / std::max(size.x / 2.0, 1.0), span.y / std::max(size.y / 2.0, 1.0)};
}

// Measures from the tracker's position without its offset, which sits at the middle of the view.
// Callers that want the offset point add the offset to `uv` themselves.
MvPoint TrackerView::ViewOfImage(int tracker, const MvPoint& uv) const {
  const int frame = Focus(*GetScene()).CurrentFrame();
  const MvPoint center = Trackers(*GetScene()).GetTkUV(tracker, frame, true);
  const MvPoint units = UnitsPerPixel(tracker);
  const IPoint size = Size();
  return {size.x / 2.0 + (uv.x - center.x) / units.x, size.y / 2.0 + (uv.y - center.y) / units.y};
}

// The unit square of the plane covers the whole view, so in a view of 200 by 100 the plane point
// (0.5, 0.5) lands on (100, 50).
MvPoint TrackerView::ViewOfPlane(const MvPoint& st) const {
  const IPoint size = Size();
  return {st.x * size.x, st.y * size.y};
}

int TrackerView::PenWidth() const { return std::max(PrefInt(scale > 1 ? Pref::fineLineWidth : Pref::thicker), 1); }

// The hit area is two crossed bars, which also cover the gap at the middle of the mark. With a pen
// 2 wide each bar reaches 9 pixels from the centre and 2 to either side: a point 7 across and 2
// down hits, one 7 across and 3 down misses.
bool TrackerView::OnPlus(IPoint point, const MvPoint& center) const {
  const double dx = std::abs(point.x - center.x), dy = std::abs(point.y - center.y);
  const double slack = PenWidth() / 2.0 + 1;
  return (dx <= kPlusOuter + 1 && dy <= slack) || (dy <= kPlusOuter + 1 && dx <= slack);
}

// Painting.

void TrackerView::PaintEvent() {
  Painter painter(this);
  const MvRect client = ClientRect();
  const Color ground = GetBackgroundColor();
  // While a background job writes the scene the view shows only its background rather than read it.
  if (GetScene() && WindowState(*GetScene()).sceneBusy) return painter.Fill(client, ground);
  const int tracker = Tracker();
  // A negative index must stop here, because the scene and tracker lookups below have no check of
  // their own.
  if (tracker < 0) {
    painter.Fill(client, Lighten(ground, -5));
    painter.Frame(client, Lighten(ground, 30));
    painter.Text(client, "No selected tracker"_tr, UiColor::UIDisabledText, kTextCenter);
    return;
  }
  const int frame = Focus(*GetScene()).CurrentFrame();
  MvPoint position;
  // Any tracker without a position here, planar ones too, shows only the fill.
  if (!(Trackers(*GetScene()).GetTkPos(tracker, frame, position, nullptr, true) & TK_VALID)) {
    painter.Fill(client, kNoPositionFill);
    return;
  }
  if (Trackers(*GetScene()).IsTkPlanar(tracker)) {
    PaintPlane(painter, tracker, frame);
  } else {
    PaintArea(painter, tracker, frame);
    PaintOverlays(painter, tracker, frame);
  }
}

// Fetches the magnified image samples around the tracker, applies its channel, brightness and
// gain, and resamples them to the view by nearest sample. PaintOverlays then draws over the result
// with the same units per pixel, which keeps the marks aligned with the samples.
void TrackerView::PaintArea(Painter& painter, int tracker, int frame) {
  MrvI& scene = *GetScene();
  const MvRect client = ClientRect();
  const int shot = Trackers(scene).GetTkShot(tracker);
  if (shot < 0 || shot >= Db(scene).Count(SHOT)) {
    painter.Fill(client, kEmptyAreaFill);
    return;
  }
  const ShotImageSize size = GetShotCache(scene, shot).GetImageSize();
  const int factor = GetShotResampling(scene, shot).factor;
  // Pixel i lies at the magnified position factor * i (as GetHiRezRegion and the tracking step place it): a
  // normalized coordinate's continuous position.
  const auto position = [factor](int pixels, double at) { return factor * ((at + 1) / 2 * pixels - 0.5); };
  // With 100 columns and a factor of 2 the last magnified column is 99 * 2 = 198, and the
  // normalised centre 0 falls on 2 * (50 - 0.5) = 99, halfway along.
  const int lastColumn = (size.width - 1) * factor, lastRow = (size.height - 1) * factor;
  const MvPoint center = Trackers(scene).GetTkUV(tracker, frame, true),
                pattern = Trackers(scene).GetTkPatternSize(tracker, frame);
  const auto bound = [](double at, int last) { return std::clamp(int(std::lround(at)), 0, last); };
  // The edges are clamped to the image, so near a border the area is smaller than the pattern and
  // off centre. The 1 added to right and bottom makes them exclusive.
  const ImgRect area{bound(position(size.width, center.x - pattern.x), lastColumn),
                     bound(position(size.height, center.y - pattern.y), lastRow),
                     bound(position(size.width, center.x + pattern.x), lastColumn) + 1,
                     bound(position(size.height, center.y + pattern.y), lastRow) + 1};
  if (area.right <= area.left || area.bottom <= area.top) {
    painter.Fill(client, kEmptyAreaFill);
    return;
  }
  ShotRegion16 region;
  GetShotTrackImage(scene, shot, frame, area, region);
  SelectChannelRGB16(region, TrackChannel(Db(scene).Get<int>(TRACKER, tracker, TRACKER_CHANNEL)));

  // (v + brightness) / gain from 0 to 1 becomes 0 to 255.
  const int brightness = int(std::lround(65535 * Db(scene).Get<double>(TRACKER, tracker, TRACKER_BRITE)));
  // The lower limit of 1 keeps the division below from dividing by zero when the tracker's gain is
  // 0.
  const int gain =
      std::clamp(int(std::lround(65535 * Db(scene).Get<double>(TRACKER, tracker, TRACKER_GAIN))), 1, 65535);
  // A fixed-point factor with 14 fraction bits; the shift by 22 in toByte removes those and the 8
  // bits between a 16-bit and an 8-bit value. A gain of 0.5 is stored as 32768 and gives the
  // factor 32767, so a sample of 16384 becomes 127, half of the output range.
  const int64_t multiplier = int64_t(65535) * 16384 / gain;
  const auto toByte = [&](int v) -> uint8_t {
    // With neutral settings the high byte of the sample is the answer, so the scaling is skipped.
    if (brightness == 0 && gain == 65535) return uint8_t(v >> 8);
    return uint8_t(std::min<int64_t>((std::clamp(v + brightness, 0, gain) * multiplier) >> 22, 255));
  };
  // Each view pixel shows the sample whose edges, where the overlays put them, enclose it: the samples stay sharp
  // blocks however far they are magnified.
  const IPoint view = Size();
  // These are the units that ViewOfImage uses for the overlays. Using another scale here would
  // shift the marks away from the features they belong to.
  const MvPoint units = UnitsPerPixel(tracker);
  // Takes the centre of a view pixel to an image coordinate, rounds it to the nearest sample and
  // makes it relative to the fetched region. With 100 columns, a factor of 1, the tracker at 0, a
  // view 200 wide and 0.001 units a pixel, view pixel 99 falls on column 49 and pixel 100 on
  // column 50, before `first` is subtracted.
  const auto sampleAt = [&](int pixels, double centerAt, double viewPixel, double half, double unit, int first) {
    return int(std::floor(position(pixels, centerAt + (viewPixel + 0.5 - half) * unit) + 0.5)) - first;
  };
  const Color ground = GetBackgroundColor();
  // An unset background colour has no packed value to take, so 0 stands in for it.
  const PackedColor fill = ground.IsSet() ? ground.Packed() : 0;
  std::vector<uint8_t> pixels(size_t(std::max(view.x, 0)) * std::max(view.y, 0) * 4);
  std::vector<int> columns(std::max(view.x, 0));
  // The column for each x doesn't depend on the row, so it is worked out once and reused for every
  // line of the view.
  for (int x = 0; x < view.x; ++x) columns[x] = sampleAt(size.width, center.x, x, view.x / 2.0, units.x, area.left);
  for (int y = 0; y < view.y; ++y) {
    const int row = sampleAt(size.height, center.y, y, view.y / 2.0, units.y, area.top);
    uint8_t* out = pixels.data() + size_t(y) * view.x * 4;
    for (int x = 0; x < view.x; ++x, out += 4) {
      const int column = columns[x];
      out[3] = 255;
      // Rows and columns outside the region occur where the view reaches past the image border,
      // because the fetched area was clamped there. Those pixels take the background colour;
      // reading a sample for them would run off the region's memory.
      if (row < 0 || row >= region.height || column < 0 || column >= region.width) {
        out[0] = uint8_t(PackedRed(fill));
        out[1] = uint8_t(PackedGreen(fill));
        out[2] = uint8_t(PackedBlue(fill));
        continue;
      }
      const uint16_t* sample = region.Row(row) + size_t(column) * ShotRegion16::kLanes;
      out[0] = toByte(sample[0]);
      out[1] = toByte(sample[1]);
      out[2] = toByte(sample[2]);
    }
  }
  image_ = std::make_shared<AlphaBitmap>(view, std::move(pixels));
  painter.DrawImage(Bitmap(image_), client);
}

// Fills the view with the rectified plane and marks its nominal centre. A missing shot, an empty
// view or a pattern that can't be built leaves plain white without the mark.
void TrackerView::PaintPlane(Painter& painter, int tracker, int frame) {
  MrvI& scene = *GetScene();
  const IPoint size = Size();
  const int shot = Trackers(scene).GetTkShot(tracker);
  if (size.x <= 0 || size.y <= 0 || shot < 0 || shot >= Db(scene).Count(SHOT)) {
    painter.Fill(ClientRect(), Color{1, 1, 1});
    return;
  }
  // The plane rectified to the view by the planar step, its in-plane mask taken out of its weight, over the
  // checkerboard.
  std::optional<PlanarImage> plane = BuildPlanarPattern(scene, tracker, frame, size.x, size.y, PlanarViewShowsRGB());
  if (!plane || plane->Empty()) {
    painter.Fill(ClientRect(), Color{1, 1, 1});
    return;
  }
  // The mask is requested at the plane image's own width and height, so the two can be multiplied
  // pixel by pixel. No mask, or an empty one, leaves the plane's weight as it is.
  if (const std::optional<PlanarImage> mask = InPlaneMaskImage(scene, tracker, plane->wid, plane->hei);
      mask && !mask->Empty()) {
    CheckMaskFits(*plane, *mask);
    MultiplyMask(*plane, *mask);
  }
  const TileImage picture =
      ComposePlanarTile(*plane, 0, 1, PrefColor(UiColor::PlanarCheckerboard1), PrefColor(UiColor::PlanarCheckerboard2));
  std::vector<uint8_t> pixels = picture.bgra;
  // The composed tile is in BGRA order while the bitmap is filled in RGBA order, as PaintArea does
  // it, so red and blue change places. Green and alpha stay.
  for (size_t i = 0; i + 3 < pixels.size(); i += 4) std::swap(pixels[i], pixels[i + 2]);
  image_ = std::make_shared<AlphaBitmap>(IPoint{picture.width, picture.height}, std::move(pixels));
  painter.DrawImage(Bitmap(image_), ClientRect());

  // This is the point that PressPlanar and CursorAt test with OnPlus, so the mark and its hit area
  // stay together.
  const IPoint c = Rounded(ViewOfPlane(Trackers(scene).GetPlanarRefPoint(tracker)));
  painter.SetPen({Color::FromPacked(PrefColor(UiColor::TrackerWindowOverlay)), PenWidth()});
  for (const int sign : {-1, 1}) {
    MoveToEx(painter.dc, c.x + sign * kPlusInner, c.y);
    LineTo(painter.dc, c.x + sign * kPlusOuter, c.y);
    MoveToEx(painter.dc, c.x, c.y + sign * kPlusInner);
    LineTo(painter.dc, c.x, c.y + sign * kPlusOuter);
  }
}

void TrackerView::PaintOverlays(Painter& painter, int tracker, int frame) {
  MrvI& scene = *GetScene();
  const IPoint size = Size();
  const PackedColor packed = PrefColor(UiColor::TrackerWindowOverlay);
  const Color ink = Color::FromPacked(packed);
  const int width = PenWidth();
  painter.SetPen({ink, width});
  const auto segment = [&](IPoint from, IPoint to) {
    MoveToEx(painter.dc, from.x, from.y);
    LineTo(painter.dc, to.x, to.y);
  };
  // The tracker's own position is at the middle of the view by construction, so the crosshair
  // needs no mapping. The gap leaves the feature under it visible.
  const IPoint c{size.x / 2, size.y / 2};
  segment({0, c.y}, {c.x - kCrossGap, c.y});
  segment({c.x + kCrossGap, c.y}, {size.x, c.y});
  segment({c.x, 0}, {c.x, c.y - kCrossGap});
  segment({c.x, c.y + kCrossGap}, {c.x, size.y});
  // A square as wide as the pen marks the centre itself; an overlay colour packed as 0 leaves it
  // out.
  if (packed != 0)
    painter.Fill({c.x - width / 2, c.y - width / 2, c.x - width / 2 + width, c.y - width / 2 + width}, ink);

  const MvPoint raw = Trackers(scene).GetTkUV(tracker, frame, true);
  // CursorAt applies the same two conditions, so the pointer changes shape just where this mark is
  // drawn.
  if (!Trackers(scene).IsTkDone(tracker) && Trackers(scene).TkOffsetActive(tracker, frame)) {
    const IPoint o = Rounded(ViewOfImage(tracker, raw + Trackers(scene).GetTkOffset(tracker, frame)));
    painter.SetPen({ink, width});
    for (const int sign : {-1, 1}) {
      segment({o.x + sign * kPlusInner, o.y}, {o.x + sign * kPlusOuter, o.y});
      segment({o.x, o.y + sign * kPlusInner}, {o.x, o.y + sign * kPlusOuter});
    }
    if (Trackers(scene).FindTkOffsetKey(tracker, frame) >= 0) {
      // Ticks across the ends of the horizontal arms show that this frame has an offset key of its
      // own. LineTo leaves out its end point, so -3 to +4 comes out as seven pixels centred on the
      // arm with a pen 1 wide.
      for (const int sign : {-1, 1}) segment({o.x + sign * kPlusOuter, o.y - 3}, {o.x + sign * kPlusOuter, o.y + 4});
    }
  }
  if (Trackers(scene).GetTkType(tracker) != TKTYPE_MATCH) {
    // A diagonal cross shows the match found around the tracker's present position, with the same
    // search range as the snapping in MoveTracker.
    if (const PatternMatch match = MatchTrackerAtFrame(scene, tracker, frame, raw, kSnapSearch)) {
      const IPoint m = Rounded(ViewOfImage(tracker, match.position));
      painter.SetPen({ink, width});
      for (const int sx : {-1, 1})
        for (const int sy : {-1, 1})
          segment({m.x + sx * kPlusInner, m.y + sy * kPlusInner}, {m.x + sx * kPlusOuter, m.y + sy * kPlusOuter});
    }
  }
}

// The mouse.

void TrackerView::BeginDrag(Drag mode, const MouseEvent& event, int tracker) {
  drag_ = mode;
  dragTracker_ = tracker;
  anchor_ = event.pos;
  speed_ = event.Control() ? kFineSpeed : 1;
  correction_ = {};
  // The scale is kept from the press, so DragDelta converts the whole travel by one measure even
  // if the pattern size changes during the drag.
  units_ = UnitsPerPixel(tracker);
  // Paired with the ReleaseMouse in EndDrag; each way out of a drag started here has to go through
  // that method.
  GrabMouse(CursorShape::Hidden);
}

void TrackerView::MousePressEvent(MouseEvent& event) {
  TraceMouseMessage(window, MouseMessageOf(event, true), int(drag_));
  event.accepted = true;
  // While one button drags, a press of another is ignored, so a second transaction can't open
  // inside the first.
  if (!GetScene() || drag_ != Drag::None) return;
  MrvI& scene = *GetScene();
  if (event.Middle()) {
    if (!event.Control()) return;
    drag_ = Drag::Scrub;
    // Kept in screen coordinates, because the release puts the pointer back to this spot with
    // SetCursorPos.
    scrubStart_ = event.screenPos;
    const WPARAM keys = (event.Shift() ? MK_SHIFT : 0) | (event.Control() ? MK_CONTROL : 0);
    BeginScrub(scene, window, std::max(Focus(scene).ActiveObject(), 0), keys, event.pos);
    return;
  }
  const int tracker = Tracker();
  if (tracker < 0) return;
  if (event.Left()) {
    if (Trackers(scene).IsTkPlanar(tracker))
      PressPlanar(event, tracker);
    else
      PressLeft(event, tracker);
  } else if (event.Right()) {
    PressRight(tracker);
  }
}

// Chooses between dragging the offset and dragging the tracker. A locked tracker is turned away
// before the transaction opens, so there is nothing to cancel. Pressing on the tracker sets a key
// at once, so a click without a move still leaves one when the release accepts it.
void TrackerView::PressLeft(MouseEvent& event, int tracker) {
  MrvI& scene = *GetScene();
  TrackerAccess& trackers = Trackers(scene);
  if (trackers.IsTkDone(tracker)) {
    Windows(scene).WarnLocked();
    return;
  }
  const int frame = Focus(scene).CurrentFrame();
  const bool offsetActive = trackers.TkOffsetActive(tracker, frame);
  Db(scene).Begin();
  // In offset editing mode a press anywhere drags the offset; otherwise it has to hit the \"+\" of
  // an active offset.
  if (UiState(scene).editOffsets ||
      (offsetActive && OnPlus(event.pos, ViewOfImage(tracker, trackers.GetTkUV(tracker, frame, true) +
                                                                  trackers.GetTkOffset(tracker, frame))))) {
    startOffset_ = trackers.GetTkOffset(tracker, frame);
    BeginDrag(Drag::Offset, event, tracker);
    return;
  }
  // Read before the tracker is enabled below, since enabling changes the state that this test
  // looks at.
  const bool disabledByKey = !trackers.TkEnabled(tracker, frame) && trackers.TkHasEnableKey(tracker, frame);
  // In a survey shot only this frame is enabled.
  if (!trackers.TkEnabled(tracker, frame)) EnableTrackerFrom(scene, tracker, frame);
  if (disabledByKey && !Db(scene).Get<int>(TRACKER, tracker, TRACKER_CLIFFHANGER) &&
      TrackerNearEdge(scene, tracker, frame))
    trackers.SetTkCliffhanger(tracker, 1);
  // The restore point comes after the enabling and the cliffhanger flag. The SubCancel of each
  // move returns to here, so those changes last through the drag and only the keys and tracking
  // that follow are redone.
  Db(scene).SubStart();
  BeginDrag(event.Shift() && offsetActive ? Drag::MoveKeepOffset : Drag::Move, event, tracker);
  startOffset_ = trackers.GetTkOffset(tracker, frame);
  // Without a valid position on this frame the drag starts from a guessed one, which is written
  // into start_.
  if (!(trackers.GetTkStatus(tracker, frame) & TK_VALID))
    GetTkGuessUV(scene, tracker, frame, start_);
  else
    start_ = trackers.GetTkUV(tracker, frame, true);
  // Every move takes this key back and sets its own.
  trackers.SetTkKey(tracker, frame, start_, true);
  RunTrackerAtFrame(scene, tracker, frame);
}

// The mark has priority, then the four corner areas, then the plane itself. The start corners are
// saved for KeepPerspectiveRectangle, which fits the original pose from them.
void TrackerView::PressPlanar(MouseEvent& event, int tracker) {
  MrvI& scene = *GetScene();
  const int frame = Focus(scene).CurrentFrame();
  const IPoint size = Size();
  Db(scene).Begin();
  start_ = Trackers(scene).GetPlanarRefPoint(tracker);
  startCorners_ = GetPlanarCorners(scene, tracker, frame).ImagePositions();
  if (OnPlus(event.pos, ViewOfPlane(start_))) {
    BeginDrag(Drag::NominalCenter, event, tracker);
    return;
  }
  // The sum is 1 on the diamond joining the middles of the view's sides. In a view of 200 by 100
  // the point (180, 20) gives 0.8 + 0.6 = 1.4 and takes corner 1, the upper right; (130, 40) gives
  // 0.3 + 0.2 = 0.5 and moves the plane.
  const double distance = std::abs(2.0 * event.pos.x - size.x) / std::max(size.x, 1) +
                          std::abs(2.0 * event.pos.y - size.y) / std::max(size.y, 1);
  if (distance > 1) {
    corner_ = (2 * event.pos.x > size.x ? 1 : 0) | (2 * event.pos.y > size.y ? 2 : 0);
    Db(scene).SubStart();
    BeginDrag(Drag::Corner, event, tracker);
    return;
  }
  // Enabled before the restore point, so the moves keep it; the key made after SubStart is taken
  // back by each of them.
  Trackers(scene).SetTkEnabled(tracker, frame, true);
  Db(scene).SubStart();
  BeginDrag(Drag::MovePlane, event, tracker);
  MakeKeyAt(scene, tracker, frame);
  RunTrackerAtFrame(scene, tracker, frame);
}

// Toggles the key on the current frame. Each branch opens and accepts its own transaction within
// the press, so no drag mode is set and the release has nothing to finish.
void TrackerView::PressRight(int tracker) {
  MrvI& scene = *GetScene();
  Scene& db = Db(scene);
  const int frame = Focus(scene).CurrentFrame();
  if (Trackers(scene).IsTkPlanar(tracker)) {
    if (HasKeyAt(scene, tracker, frame)) {
      db.Begin();
      const PlanarKeysDeleted deleted =
          DeletePlanarKeys(scene, tracker, frame, KeyHeld(VK_CONTROL) ? kDeleteKeysOnward : 0);
      RunTrackerAtFrame(scene, tracker, frame);
      db.Accept("Delete planar tracker key");
      Windows(scene).RedrawAll();
      // The message box runs its own message loop, so it comes after Accept and the redraw: the
      // views can repaint meanwhile with the deletion complete.
      if (deleted == PlanarKeysDeleted::ReferenceMoved)
        MessageBox(window,
                   "Warning: Main frame changed. You may need to rerun the tracker on already-tracked frames."_tr,
                   "Planar Perspective Tracker"_tr, MB_OK);
    } else {
      db.Begin();
      MakeKeyAt(scene, tracker, frame);
      RunTrackerAtFrame(scene, tracker, frame);
      db.Accept("Add keys @ tracker location");
      Windows(scene).RedrawAll();
    }
    return;
  }
  if (Trackers(scene).IsTkDone(tracker)) {
    Windows(scene).WarnLocked();
    return;
  }
  if (Trackers(scene).TkIsKeyed(tracker, frame)) {
    db.Begin();
    RemoveKeyAt(scene, tracker, frame);
    RunTrackerAtFrame(scene, tracker, frame);
    db.Accept("Remove Key");
  } else if (const auto position = Trackers(scene).GetTkValidUV(tracker, frame)) {
    // The new key goes where the tracker already is, so this pins the position rather than moving
    // it. Without a valid position nothing is opened, changed or redrawn.
    db.Begin();
    Trackers(scene).SetTkKey(tracker, frame, *position);
    RunTrackerAtFrame(scene, tracker, frame);
    db.Accept("Set Key");
  } else {
    return;
  }
  Windows(scene).RedrawAll();
}

MvPoint TrackerView::DragDelta(const MouseEvent& event) {
  const double speed = event.Control() ? kFineSpeed : 1;
  const MvPoint travel{double(event.pos.x - anchor_.x), double(event.pos.y - anchor_.y)};
  if (speed != speed_) {
    // The position stays where it is; only what follows moves at the new speed.
    correction_ = correction_ + MvPoint{travel.x * units_.x, travel.y * units_.y} * (speed_ - speed);
    speed_ = speed;
  }
  return MvPoint{travel.x * units_.x, travel.y * units_.y} * speed_ + correction_;
}

// The anchor goes in by address, so that a jump of the pointer can shift it too and the travel
// measured from it stays continuous. It runs after the move has been applied, because that still
// needs the old anchor.
void TrackerView::WrapPointer(const MouseEvent& event) {
  WrapCursorForDrag(window, MAKELPARAM(event.pos.x, event.pos.y), &anchor_.x, &anchor_.y);
}

void TrackerView::MouseMoveEvent(MouseEvent& event) {
  TraceMouseMessage(window, WM_MOUSEMOVE, int(drag_));
  if (!HasFocus() && !IsFocusedTextField() && IsVisible()) SetFocus();
  if (drag_ == Drag::None || !GetScene()) return;
  event.accepted = true;
  if (drag_ == Drag::Scrub) {
    const WPARAM keys = (event.Shift() ? MK_SHIFT : 0) | (event.Control() ? MK_CONTROL : 0);
    ScrubTo(keys, event.pos);
    return;
  }
  MrvI& scene = *GetScene();
  const int tracker = dragTracker_, frame = Focus(scene).CurrentFrame();
  // The tracker was chosen at the press, so its index is checked against the present count before
  // it is used.
  if (tracker < 0 || tracker >= Db(scene).Count(TRACKER)) return;
  const MvPoint delta = DragDelta(event);
  switch (drag_) {
    case Drag::Move:
    case Drag::MoveKeepOffset: MoveTracker(tracker, frame, delta); break;
    case Drag::Offset: MoveOffset(tracker, frame, event); break;
    case Drag::MovePlane: MovePlane(tracker, frame, delta); break;
    case Drag::NominalCenter: MoveNominalCenter(tracker, event); break;
    case Drag::Corner: MoveCorner(tracker, frame, delta); break;
    default: break;
  }
  WrapPointer(event);
  Windows(scene).RedrawAll();
}

void TrackerView::MoveTracker(int tracker, int frame, const MvPoint& delta) {
  MrvI& scene = *GetScene();
  TrackerAccess& trackers = Trackers(scene);
  Db(scene).SubCancel();
  // The view is centred on the tracker, so the user drags the image under it: pulling the image
  // right moves the tracker left, hence the minus.
  MvPoint position = start_ - delta;
  if (drag_ == Drag::MoveKeepOffset) {
    // Later frames keep the offset they have.
    const int next = frame + (trackers.IsTkBackward(tracker) ? -1 : 1);
    if (trackers.TkOffsetActive(tracker, frame) && trackers.TkOffsetActive(tracker, next))
      trackers.SetTkOffsetKey(tracker, next, trackers.GetTkOffset(tracker, next));
  }
  if (trackers.GetTkType(tracker) != TKTYPE_MATCH && !KeyHeld(VK_MENU)) {
    const ShotImageSize size = GetShotCache(scene, trackers.GetTkShot(tracker)).GetImageSize();
    const PatternMatch match = MatchTrackerAtFrame(scene, tracker, frame, position, kSnapSearch);
    // Each axis is tested on its own, so the reach is a box around the dragged position. A match
    // beyond it is dropped and the position stays unsnapped, as it does while VK_MENU is held.
    if (match && std::abs(match.position.x - position.x) <= kSnapReach / std::max(size.width, 1) &&
        std::abs(match.position.y - position.y) <= kSnapReach / std::max(size.height, 1))
      position = match.position;
  }
  if (drag_ == Drag::MoveKeepOffset) {
    trackers.SetTkOffsetKey(tracker, frame, start_ - (position - startOffset_));
    position = start_;
  }
  trackers.SetTkKey(tracker, frame, position, true);
  RunTrackerAtFrame(scene, tracker, frame);
  RefreshTkSolve(scene, tracker, frame);
}

void TrackerView::MoveOffset(int tracker, int frame, const MouseEvent& event) {
  MrvI& scene = *GetScene();
  // The press changed nothing before this drag, so the whole transaction can be dropped and
  // reopened instead of using a restore point.
  Db(scene).Cancel();
  Db(scene).Begin();
  const IPoint size = Size();
  const MvPoint pattern = Trackers(scene).GetTkPatternSize(tracker, frame);
  const double sign = UiState(scene).editOffsets ? -1 : 1;
  const MvPoint travel{double(event.pos.x - anchor_.x) / std::max(size.x, 1),
                       double(event.pos.y - anchor_.y) / std::max(size.y, 1)};
  // Half the view's width with a pattern of 0.03 changes the offset by 0.03 * 0.5 / 3 = 0.005.
  // Dragging the \"+\" moves it with the mouse, while offset editing mode turns the sign round.
  // Control has no effect here, since the travel is taken from the event and not from DragDelta.
  Trackers(scene).SetTkOffsetKey(
      tracker, frame, startOffset_ + MvPoint{pattern.x * travel.x, pattern.y * travel.y} * (kNudgeGain * sign));
}

void TrackerView::MovePlane(int tracker, int frame, const MvPoint& delta) {
  MrvI& scene = *GetScene();
  Db(scene).SubCancel();
  // The plane point that the drag brings under the nominal centre.
  const PlanarCorners corners = GetPlanarCorners(scene, tracker, frame);
  // For a planar tracker start_ and delta are in plane units; PlanePoint takes their difference to
  // the image. The corners were read after SubCancel, so they are those from before the last move.
  SetPlanarKey(scene, tracker, frame, corners.PlanePoint(start_ - delta), false);
  RunTrackerAtFrame(scene, tracker, frame);
  RefreshTkSolve(scene, tracker, frame);
}

void TrackerView::MoveNominalCenter(int tracker, const MouseEvent& event) {
  MrvI& scene = *GetScene();
  Db(scene).Cancel();
  Db(scene).Begin();
  if (Trackers(scene).IsTkDone(tracker)) {
    Windows(scene).WarnLocked();
    return;
  }
  const IPoint size = Size();
  const MvPoint travel{double(event.pos.x - anchor_.x) / std::max(size.x, 1),
                       double(event.pos.y - anchor_.y) / std::max(size.y, 1)};
  // Plane units again: a drag over half the view's width moves the centre by 0.5 / 3, about 0.167.
  Trackers(scene).SetPlanarRefPoint(tracker, start_ + travel * kNudgeGain);
  // The 2-D track follows the centre onto the plane at every frame.
  PlanarToTrack(scene, tracker);
}

void TrackerView::MoveCorner(int tracker, int frame, const MvPoint& delta) {
  MrvI& scene = *GetScene();
  Db(scene).SubCancel();
  const PlanarCorners corners = GetPlanarCorners(scene, tracker, frame);
  std::array<MvPoint, 4> moved = corners.ImagePositions();
  // The corner moves with the mouse, so delta is added. In a view 200 wide, 20 pixels to the right
  // take corner 1 from the plane point (1, 0) to (1.1, 0).
  moved[corner_] = corners.PlanePoint(CornerPlanePoint(corner_) + delta);
  // A refused outline returns after SubCancel, so the plane shows its state from the restore point
  // until a later move gives a valid one.
  if (Trackers(scene).IsPlanar3D(tracker) && !KeepPerspectiveRectangle(tracker, moved)) return;
  // All four corners are keyed, because fitting the outline to a pose can shift the ones that
  // weren't dragged.
  for (int corner = 0; corner < 4; ++corner) SetCornerKey(scene, corner, tracker, frame, moved[corner]);
  RunTrackerAtFrame(scene, tracker, frame);
  // The plane follows its new outline: its grid and its 2-D track.
  CalcPlanarGridCounts(scene, tracker, frame);
  PlanarToTrack(scene, tracker);
}

bool TrackerView::KeepPerspectiveRectangle(int tracker, std::array<MvPoint, 4>& corners) const {
  const MrvI& scene = *GetScene();
  const double shotAspect = Shots(scene).GetShotAspect(Trackers(scene).GetTkShot(tracker));
  const double aspect = shotAspect > 0 ? shotAspect : 1;
  // With Command the plane's pose is refitted to the moved corner; otherwise the corner itself goes to the nearest
  // place that still outlines a plane in front of the camera.
  if (KeyHeld(VK_MENU)) {
    // The pose comes from the corners at the press, not from the last move, so the refit doesn't
    // drift during a drag. If no pose can be found the move is refused.
    std::optional<PlanarPose> pose = PlanarPoseFromCorners(startCorners_, aspect);
    return pose && RefitPlanarPose(corners, *pose, 0, 0, aspect);
  }
  return MakePlanarCornerValid(corners, corner_, aspect);
}

void TrackerView::MouseReleaseEvent(MouseEvent& event) {
  TraceMouseMessage(window, MouseMessageOf(event, false), int(drag_));
  if (!GetScene() || drag_ == Drag::None) return;
  event.accepted = true;
  if (drag_ == Drag::Scrub) {
    // A scrub ends with the middle button and the other drags with the left; releasing a different
    // button leaves the drag running.
    if (!event.Middle()) return;
    EndScrub();
    SetCursorPos(scrubStart_.x, scrubStart_.y);
    drag_ = Drag::None;
    return;
  }
  if (!event.Left()) return;
  const char* name = drag_ == Drag::Move             ? "Move Tracker"
                     : drag_ == Drag::Offset         ? "Change Offset"
                     : drag_ == Drag::MoveKeepOffset ? "Drag tracker, not offset"
                     : drag_ == Drag::MovePlane      ? "Move planar tracker"
                     : drag_ == Drag::NominalCenter  ? "Change nominal center"
                                                     : "Move planar corner";
  if (drag_ == Drag::NominalCenter) {
    PlanarToTrack(*GetScene(), dragTracker_);
    Windows(*GetScene()).RedrawAll();
  }
  // Closes the transaction that the press or the last move left open; the name chosen above goes
  // with it.
  Db(*GetScene()).Accept(name);
  Windows(*GetScene()).RedrawAll();
  EndDrag();
  CenterPointer();
}

// Without the focus the release may never arrive, so an open drag is undone here rather than left
// holding the transaction and the mouse.
void TrackerView::FocusOutEvent() {
  if (!GetScene()) return;
  switch (drag_) {
    case Drag::None: return;
    case Drag::Scrub: CancelScrub(); break;
    default:
      Db(*GetScene()).Cancel();
      Windows(*GetScene()).RedrawAll();
      CenterPointer();
      break;
  }
  EndDrag();
}

void TrackerView::EndDrag() {
  drag_ = Drag::None;
  dragTracker_ = -1;
  ReleaseMouse();
}

// The pointer was hidden and may have been wrapped during the drag, so it reappears at the middle
// of the view, where a 2-D tracker sits.
void TrackerView::CenterPointer() {
  const IPoint center = ToScreen({Width() / 2, Height() / 2});
  SetCursorPos(center.x, center.y);
}

void TrackerView::MouseWheelEvent(WheelEvent& event) {
  event.accepted = true;
  // Turning the wheel in mid-drag would change the frame under an open transaction, so it is
  // ignored while one is held.
  if (!GetScene() || Db(*GetScene()).IsHolding()) return;
  MrvI& scene = *GetScene();
  SetFocus();
  // Small deltas add up in the shared counter, and the result is 0 until a whole notch is reached.
  const int notches = wheelSteps.Add(event.delta);
  if (!notches) return;
  const bool backward = UiState(scene).pbrate < 0;
  // Tracking runs just when the wheel turns the way playback goes. With a negative pbrate, -2
  // notches step back and track twice, while +2 notches jump two frames ahead without tracking.
  if (TrackModeOn(scene) && (notches < 0) == backward) {
    Db(scene).Continue("Track Trackers");
    for (int i = 0; i < std::abs(notches); ++i) {
      // Frames are visited one at a time, so that each is tracked before the next; a single jump
      // would leave those between untracked.
      Focus(scene).SetFrame(Focus(scene).CurrentFrame() + (backward ? -1 : 1));
      RunTrackers(scene, backward ? TrackDirection::Backward : TrackDirection::Forward);
    }
    Db(scene).Accept("Track Trackers");
  } else {
    Focus(scene).SetFrame(Focus(scene).CurrentFrame() + notches);
  }
  Windows(scene).RedrawAll();
}

// Repeats the hit tests of PressPlanar, and the \"+\" test of PressLeft, to show what a press
// would take hold of. The two sides have to change together.
CursorShape TrackerView::CursorAt() {
  const int tracker = Tracker();
  if (tracker < 0) return CursorShape::Arrow;
  const IPoint pointer = PointerPos(), size = Size();
  const int frame = Focus(*GetScene()).CurrentFrame();
  if (!Trackers(*GetScene()).IsTkPlanar(tracker)) {
    // The offset "+" is drawn, and can be dragged, only on a tracker that is not done.
    if (Trackers(*GetScene()).IsTkDone(tracker) || !Trackers(*GetScene()).TkOffsetActive(tracker, frame))
      return CursorShape::Arrow;
    const MvPoint offset =
        Trackers(*GetScene()).GetTkUV(tracker, frame, true) + Trackers(*GetScene()).GetTkOffset(tracker, frame);
    return OnPlus(pointer, ViewOfImage(tracker, offset)) ? CursorShape::Move : CursorShape::Arrow;
  }
  if (OnPlus(pointer, ViewOfPlane(Trackers(*GetScene()).GetPlanarRefPoint(tracker)))) return CursorShape::Move;
  const double distance = std::abs(2.0 * pointer.x - size.x) / std::max(size.x, 1) +
                          std::abs(2.0 * pointer.y - size.y) / std::max(size.y, 1);
  if (distance <= 1) return CursorShape::Arrow;
  const bool right = 2 * pointer.x > size.x, lower = 2 * pointer.y > size.y;
  // Upper left and lower right, where both flags agree, take the NW-SE arrow. The point (180, 20)
  // in a view of 200 by 100 is right but not lower, so it gets the other.
  return right == lower ? CursorShape::SizeNWSE : CursorShape::SizeNESW;
}

void TrackerView::FrameChanged() {
  if (GetScene()) Windows(*GetScene()).RedrawAll();
}

void RegisterTrackerViewClass() { RegisterWidgetClass(kTrackerViewClass, Widget::HandleMessage<TrackerView>); }

// A null window gives a null result without a lookup.
TrackerView* TrackerViewOfWindow(HWND window) { return window ? Widget::Find<TrackerView>(window) : nullptr; }
