// What the user does in the tracker tile view: clicks on a tile's labels, gutter and body, dragging a tracker or its
// offset inside a tile, panning, scrubbing, the scroll bar, the context menu's commands and the tile's tooltip.
#include <algorithm>
#include <cmath>
#include <functional>
#include <thread>

#include "core/base/strings.h"
#include "core/os/assertion.h"
#include "core/platform/ids/camera_command_ids.h"
#include "core/platform/ids/gallery_command_ids.h"
#include "core/platform/ids/graph_command_ids.h"
#include "core/platform/input.h"
#include "core/platform/window.h"
#include "core/prefs/ids/perspective_pref_ids.h"
#include "core/prefs/prefs.h"
#include "engine/frames/shot_cache.h"
#include "engine/tracking/track_editing.h"
#include "engine/tracking/track_guess.h"
#include "engine/tracking/track_match.h"
#include "engine/tracking/track_step.h"
#include "scene/items/attributes/tracker.h"
#include "scene/items/pick_tests.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_focus.h"
#include "scene/items/scene_windows.h"
#include "scene/items/shot_access.h"
#include "scene/items/tracker_access.h"
#include "ui/auxviews/eagle_i_view.h"
#include "ui/gl/icon_sheet.h"
#include "ui/viewports/viewport_edit.h"
#include "ui/window/key_map.h"
#include "ui/window/main_window.h"
#include "ui/window/scene_window.h"
#include "widgets/cursors.h"
#include "widgets/toolkit_host.h"

namespace {

// The first is handed to the pattern matcher as its search size. The second limits, on each axis,
// how far a match may pull the dragged position, divided by the image size: at a width of 2000 it
// is 0.002, or 2 pixels by the conversion in TipTextFor.
constexpr double kSnapSearch = 3, kSnapReach = 4;
/// How often a lit scroll-bar thumb looks whether the cursor is still on it.
constexpr int kThumbHoverMilliseconds = 100;

/// The colour a tracker shows: its own, or the default of its kind.
PackedColor ShownColor(const MrvI& scene, int tracker) {
  const PackedColor own = Db(scene).Get<PackedColor>(TRACKER, tracker, TRACKER_COLOR);
  // The default colour value stands for no colour of its own, so a tracker set to exactly that
  // value also takes the preference's colour.
  if (own != kDefaultItemColor) return own;
  const UiColor fallback = Trackers(scene).IsTkZWT(tracker)                         ? UiColor::CamVuZWTTrackers
                           : Db(scene).Get<int>(TRACKER, tracker, TRACKER_BLIP) < 0 ? UiColor::CamVuTrackers
                                                                                    : UiColor::CamVuAutoTrackers;
  return PrefColor(fallback);
}

}  // namespace

// The parentheses of a locked tracker belong to the label, so TilePart measures them and the
// clickable area grows with them.
std::string EagleI::NameLabel(int tracker) const {
  const std::string name = Trackers(scene).GetTkName(tracker);
  return Trackers(scene).IsTkDone(tracker) ? "(" + name + ")" : name;
}

double EagleI::TextAscent() const { return surface_->TextMetrics().ascent; }

MvPoint EagleI::TextSize(std::string_view text) const {
  const MvPoint size = surface_->MeasureText(text);
  return {std::round(size.x), std::round(size.y)};
}

// Takes the part below the baseline off the text's height and adds a margin of 4: a height of 16
// with line height 16 and ascent 12 gives 16 - 4 + 4 = 16.
int EagleI::LabelBandBottom(const MvPoint& textSize) const {
  const ViewSurface::FontMetrics font = surface_->TextMetrics();
  return int(textSize.y) - int(std::lround(font.lineHeight - font.ascent)) + 4;
}

// The tests run in order and the first that fits wins, so where labels overlap on a small tile the
// frame label beats the strobe label, and that beats the name. The measures must match how the
// labels are drawn, or clicks miss them.
int EagleI::TilePart(int tracker, int frame, IPoint at) const {
  if (at.x > grid.tileWidth) return kGutter;
  // Measures the number with the shot's display offset, as the user sees it. Frame 99 with offset
  // 1 reads "100" and is a digit wider.
  const MvPoint frameSize = TextSize(std::to_string(frame + frameUIOffset));
  if (at.x > 0 && at.x <= frameSize.x + 5 && at.y >= 0 && at.y <= LabelBandBottom(frameSize)) return kFrameLabel;
  const MvPoint sSize = TextSize("S");
  if (at.x >= grid.tileWidth - sSize.x - 7 && at.x <= grid.tileWidth - 3 && at.y >= 0 && at.y <= LabelBandBottom(sSize))
    return kStrobeLabel;
  const MvPoint nameSize = TextSize(NameLabel(tracker));
  // The name is centred: on a tile 96 wide a name 40 wide starts at 48 - 20 - 3 = 25 and takes
  // clicks up to 69.
  const int left = grid.tileWidth / 2 - int(nameSize.x) / 2 - 3;
  if (at.x >= left && at.x <= left + nameSize.x + 4 && at.y >= grid.tileHeight - nameSize.y - 5 &&
      at.y <= grid.tileHeight - 1)
    return kNameLabel;
  return kTileBody;
}

void EagleI::SelectTileTracker(int tracker, bool on) {
  // A tracker of another object than the active one stands for its stereo opposite here.
  if (Trackers(scene).GetTkObject(tracker) != Focus(scene).ActiveObject())
    tracker = Trackers(scene).GetTkOpposite(tracker);
  // A tracker without an opposite has become negative by now and is passed over.
  if (tracker >= 0) Trackers(scene).SetTkSelected(tracker, on);
}

// One drag runs at a time. While one is under way a right press cancels it and the other buttons
// are ignored. Otherwise the button, the modifier keys and whether the point lies in the scroll
// bar decide what begins.
void EagleI::MousePressEvent(MouseEvent& event) {
  TraceMouseMessage(window, MouseMessageOf(event, true), dragMode_);
  const IPoint at = event.pos;
  if (event.Right()) {
    if (dragMode_ != kNoDrag) return EndDrag(false);
    // In the scroll bar it scrolls back to the top.
    if (at.x >= tileAreaWidth) return SetYOffset(0);
    if (event.Shift()) return ShiftRightClick(at);
    return ShowContextMenu(at);
  }
  if (dragMode_ != kNoDrag) return;
  if (event.Middle()) {
    if (event.Control()) {
      dragMode_ = kTimeScrub;
      BeginScrub(scene, window, Focus(scene).ActiveObject(), event.Shift() ? MK_SHIFT | MK_CONTROL : MK_CONTROL, at);
      return;
    }
    if (at.x >= tileAreaWidth) return ScrollBarMouse(at, false);
    anchor_ = at;
    // Kept for two uses: the pan adds the mouse's way to them, and cancelling puts them back.
    startXOffset_ = xOffset, startYOffset_ = yOffset;
    dragMode_ = kPan;
    CaptureMouse();
    return;
  }
  if (!event.Left()) return;
  if (at.x >= tileAreaWidth) return ScrollBarMouse(at, false);
  if (IsKeyDown(VK_MENU)) {
    dragMode_ = kFrameScrub;
    // The frame scrub counts from this frame, and cancelling returns to it.
    dragFrame_ = Focus(scene).CurrentFrame();
    anchor_ = at;
    GrabMouse(CursorShape::Hidden);
    return;
  }
  PressTile(event);
}

// Labels and gutter act at once and return. What is left is the tile's body, where a press grabs
// the offset marker if it is on it and otherwise starts to move the tracker.
void EagleI::PressTile(MouseEvent& event) {
  const Hit hit = Resolve(event.pos);
  // An empty cell has no tile to act on.
  if (hit.tracker < 0 || hit.frame < 0) return;
  switch (TilePart(hit.tracker, hit.frame, hit.inCell)) {
    case kFrameLabel:
      Focus(scene).SetFrame(hit.frame);
      Windows(scene).RedrawAll();
      return;
    case kNameLabel: {
      Db(scene).Begin();
      if (event.Shift()) {
        SelectTileTracker(hit.tracker, false);
        Db(scene).Accept("Unselect tracker");
      } else {
        // A plain click makes this the one selected tracker, while Shift takes it out and leaves
        // the others. Begin and Accept enclose both steps, so they form one change.
        Trackers(scene).ClearTkSelection();
        SelectTileTracker(hit.tracker, true);
        // With one tracker left the view shows that tracker's frames instead, so the old scroll
        // position no longer fits.
        yOffset = 0;
        Db(scene).Accept("Select tracker");
      }
      WindowState(scene).flashTrackers = {hit.tracker};
      FlashTrackers(scene);
      Windows(scene).RedrawAll();
      return;
    }
    case kStrobeLabel:
      SetStrobe(hit.tracker, hit.frame, GetStrobe(hit.tracker, hit.frame) ? 0 : 1);
      Windows(scene).RedrawAll();
      return;
    case kGutter:
      ToggleExpansion(hit.tracker, hit.frame);
      Windows(scene).RedrawAll();
      return;
    default: break;
  }
  // A locked tracker cannot be dragged. The labels and the gutter were handled above, so they work
  // for it all the same.
  if (Trackers(scene).IsTkDone(hit.tracker)) return;
  // `anchor_` shifts whenever the cursor wraps at the screen's edge. `home_` stays, so that
  // EndDrag can put the cursor back where the press was.
  anchor_ = home_ = event.pos;
  const int tracker = hit.tracker, frame = hit.frame;
  const bool offsetActive = Trackers(scene).TkOffsetActive(tracker, frame);
  if (offsetActive) {
    const MvPoint pattern = Trackers(scene).GetTkPatternSize(tracker, frame),
                  offset = Trackers(scene).GetTkOffset(tracker, frame);
    const int hx = grid.tileWidth / 2, hy = grid.tileHeight / 2;
    // Half a tile stands for one pattern size: on a tile 96 wide with pattern 0.02, an offset of
    // 0.01 puts the marker at 0.01 * 48 / 0.02 + 48 = 72.
    const int px = int(std::lround(offset.x * hx / pattern.x + hx)),
              py = int(std::lround(offset.y * hy / pattern.y + hy));
    bool onMarker = false;
    // The program's line pick: the "hitlineTOL" preference's distance from any arm of the cross.
    if (px >= 0 && px < grid.tileWidth && py >= 0 && py < grid.tileHeight)
      for (const auto& [a, b] : {std::pair{IPoint{px + 4, py}, IPoint{px + 8, py}},
                                 {IPoint{px - 4, py}, IPoint{px - 8, py}},
                                 {IPoint{px, py + 4}, IPoint{px, py + 8}},
                                 {IPoint{px, py - 4}, IPoint{px, py - 8}}})
        onMarker = onMarker || PointNearSegment(a, b, hit.inCell);
    if (onMarker) {
      dragMode_ = kOffset, dragTracker_ = tracker, dragFrame_ = frame;
      // Left open for the whole drag. DragOffset begins by cancelling it, so it must be open
      // before the first move.
      Db(scene).Begin();
      GrabMouse(CursorShape::Hidden);
      return;
    }
  }
  // Shift has a meaning only where there is an offset to keep; otherwise it is an ordinary move.
  StartMove(hit, event.Shift() && offsetActive, event.pos);
}

// Opens the change that EndDrag accepts or cancels, and keys the tracker where it stands, so a
// click without any movement already sets a key.
void EagleI::StartMove(const Hit& hit, bool keepOffset, IPoint) {
  const int tracker = hit.tracker, frame = hit.frame;
  dragMode_ = keepOffset ? kMoveKeepOffset : kMove;
  dragTracker_ = tracker, dragFrame_ = frame;
  Db(scene).Begin();
  // Done before SubStart, so the SubCancel in each later move does not take the enabling back.
  Trackers(scene).SetTkEnabled(tracker, frame, true);
  Db(scene).SubStart();
  // Without a valid position at this frame the drag starts from a guess.
  if (!(Trackers(scene).GetTkStatus(tracker, frame) & kTileValid))
    GetTkGuessUV(scene, tracker, frame, start_);
  else
    start_ = Trackers(scene).GetTkUV(tracker, frame, true);
  const MvPoint pattern = Trackers(scene).GetTkPatternSize(tracker, frame);
  // How far one mouse point moves the tracker: pattern 0.02 on a tile 96 wide is 0.02 / 48, about
  // 0.0004. The max keeps a tile of width 0 or 1 from dividing by zero.
  unitsPerPoint_ = {pattern.x / std::max(grid.tileWidth / 2, 1), pattern.y / std::max(grid.tileHeight / 2, 1)};
  fine_ = 1;
  correction_ = {};
  Trackers(scene).SetTkKey(tracker, frame, start_, true);
  // The tracker is run after its key is set and its solve refreshed after that, as each step works
  // on the result of the one before. DragMove keeps the same order.
  RunTrackerAtFrame(scene, tracker, frame);
  RefreshTkSolve(scene, tracker, frame);
  Windows(scene).RedrawAll();
  GrabMouse(CursorShape::Hidden);
}

MvPoint EagleI::DragPosition(IPoint point, bool fine) {
  // The correction keeps the position from jumping when the fine factor changes.
  const MvPoint delta{(point.x - anchor_.x) * unitsPerPoint_.x, (point.y - anchor_.y) * unitsPerPoint_.y};
  const double factor = fine ? 0.05 : 1.0;
  if (factor != fine_) {
    // Say the mouse has gone 10 units at full speed and Control is pressed: the correction becomes
    // 10 - 0.5 = 9.5, and 0.5 + 9.5 is still 10. At 20 units the total is 1 + 9.5 = 10.5.
    correction_ = correction_ + delta * fine_ - delta * factor;
    fine_ = factor;
  }
  // Subtracted, because the picture is what is dragged: pulling it to the right brings a point
  // further left under the tile's centre.
  return start_ - (delta * fine_ + correction_);
}

void EagleI::DragMove(const MouseEvent& event) {
  const int tracker = dragTracker_, frame = dragFrame_;
  // Takes back what the previous move did, down to the state StartMove left. Each move is then
  // worked out from the start, and the moves do not pile up.
  Db(scene).SubCancel();
  MvPoint kept;
  if (dragMode_ == kMoveKeepOffset) {
    // The point the offset leads to, read after the SubCancel and so as it was at the press. It is
    // to stay put while the tracker moves away from it.
    kept = Trackers(scene).GetTkUV(tracker, frame, true) + Trackers(scene).GetTkOffset(tracker, frame);
    PinTkOffsetBefore(scene, tracker, frame);
  }
  MvPoint position = DragPosition(event.pos, event.Control());
  const int type = Trackers(scene).GetTkType(tracker);
  // Alt turns snapping off for as long as it is held, and trackers of these three types are not
  // snapped at all.
  if (!IsKeyDown(VK_MENU) && type != TKTYPE_MATCH && type != TKTYPE_PLANAR && type != TKTYPE_TEVRA) {
    const PatternMatch match = MatchTrackerAtFrame(scene, tracker, frame, position, kSnapSearch);
    if (match && std::abs(match.position.x - position.x) <= kSnapReach / std::max(imageWidth, 1) &&
        std::abs(match.position.y - position.y) <= kSnapReach / std::max(imageHeight, 1))
      position = match.position;
  }
  // The position is the stored one, without the offset: the offset now reaches from it to the point kept.
  if (dragMode_ == kMoveKeepOffset) Trackers(scene).SetTkOffsetKey(tracker, frame, kept - position);
  // The final `true` marks a position without the offset, the same kind that StartMove read.
  Trackers(scene).SetTkKey(tracker, frame, position, true);
  RunTrackerAtFrame(scene, tracker, frame);
  RefreshTkSolve(scene, tracker, frame);
  const IPoint jump = WrapCursorAtScreenEdge(window, event.pos);
  // The wrap moves the cursor without the user moving the mouse. Shifting the anchor by the same
  // jump keeps the distance unchanged, so the tracker does not leap.
  anchor_ = anchor_ + jump;
  Windows(scene).RedrawAll();
}

void EagleI::DragOffset(const MouseEvent& event) {
  const int tracker = dragTracker_, frame = dragFrame_;
  // Undoes the previous move entirely, so the offset read below is the one from before the drag
  // and `change` is added to it just once.
  Db(scene).Cancel();
  Db(scene).Begin();
  const MvPoint pattern = Trackers(scene).GetTkPatternSize(tracker, frame),
                offset = Trackers(scene).GetTkOffset(tracker, frame);
  // The marker follows the mouse at a third of its speed.
  const MvPoint change{pattern.x * (event.pos.x - anchor_.x) / std::max(grid.tileWidth / 2, 1) / 3,
                       pattern.y * (event.pos.y - anchor_.y) / std::max(grid.tileHeight / 2, 1) / 3};
  Trackers(scene).SetTkOffsetKey(tracker, frame, offset + change);
  anchor_ = anchor_ + WrapCursorAtScreenEdge(window, event.pos);
  Windows(scene).RedrawAll();
}

// Without a drag it only follows whether the pointer is on the scroll bar's thumb.
void EagleI::MouseMoveEvent(MouseEvent& event) {
  TraceMouseMessage(window, WM_MOUSEMOVE, dragMode_);
  const IPoint at = event.pos;
  switch (dragMode_) {
    case kMove:
    case kMoveKeepOffset: return DragMove(event);
    case kOffset: return DragOffset(event);
    case kThumb: {
      const int content = ContentRows() * grid.cellHeight;
      // Mouse points are scaled from bar to content: with 3000 of content in a view 600 high, 10
      // points down scroll by 50. SetYOffset then brings the result into range.
      yOffset = int(std::lround(double(content) / std::max(Size().y, 1) * (at.y - anchor_.y))) + thumbStartY_;
      return SetYOffset(yOffset);
    }
    case kPan:
      // The content follows the pointer: dragging to the right raises xOffset, while dragging down
      // lowers yOffset.
      if (layoutMode == 1)
        xOffset = std::clamp(at.x + startXOffset_ - anchor_.x, 0, MaxXOffset());
      else
        yOffset = std::clamp(startYOffset_ + anchor_.y - at.y, 0, MaxYOffset());
      RepaintNow();
      anchor_ = anchor_ + WrapCursorAtScreenEdge(window, at);
      return;
    case kFrameScrub:
      // Four points of mouse travel make one frame, so 40 points to the right go 10 frames on,
      // held within the range of the shown shot.
      Focus(scene).SetFrame(
          std::clamp(int(std::lround((at.x - anchor_.x) * 0.25)) + dragFrame_, firstFrame, lastFrame));
      Windows(scene).RedrawAll();
      anchor_.x += WrapCursorAtScreenEdge(window, at).x;
      return;
    case kTimeScrub: return ScrubTo((event.Shift() ? MK_SHIFT : 0) | (event.Control() ? MK_CONTROL : 0), at);
    default: break;
  }
  const bool hot = at.x >= tileAreaWidth && thumbRect.Contains(at.x, at.y);
  // Repaints only when the state changes, not on each move over the bar.
  if (hot == thumbHot) return;
  thumbHot = hot;
  if (!hot) return RepaintNow();
  // No move message comes once the pointer has left the window, so a timer looks where it is and
  // puts the highlight out.
  hoverTimer_.Start(kThumbHoverMilliseconds);
  Windows(scene).RedrawAll();
}

void EagleI::CheckThumbHover() {
  POINT cursor{};
  if (!GetCursorPos(&cursor)) return;
  const IPoint at = FromScreen({int(cursor.x), int(cursor.y)});
  // During a thumb drag the highlight stays even when the pointer strays off the bar. The timer
  // runs on until neither condition holds.
  if (dragMode_ == kThumb || thumbRect.Contains(at.x, at.y)) return;
  hoverTimer_.Stop();
  thumbHot = false;
  RepaintNow();
}

// Each drag ends with the button that began it: moves, offsets and the frame scrub with the left, the pan and the
// time scrub with the middle, the thumb with either.
void EagleI::MouseReleaseEvent(MouseEvent& event) {
  TraceMouseMessage(window, MouseMessageOf(event, false), dragMode_);
  // What the right button does happens at its press.
  if (event.Right()) return;
  const bool left = event.Left(), middle = event.Middle();
  switch (dragMode_) {
    case kMove:
    case kMoveKeepOffset:
    case kOffset:
      if (left) EndDrag(true);
      return;
    case kFrameScrub:
      if (!left) return;
      // Cleared before the mouse is released: the release sends WM_CAPTURECHANGED, which would
      // otherwise cancel the drag and jump back to the old frame. The pan and the thumb follow the
      // same order.
      dragMode_ = kNoDrag;
      ReleaseMouse();
      return;
    case kPan:
      if (!middle) return;
      dragMode_ = kNoDrag;
      ReleaseMouse();
      return;
    case kThumb:
      dragMode_ = kNoDrag;
      ReleaseMouse();
      return;
    case kTimeScrub:
      if (middle) {
        dragMode_ = kNoDrag;
        EndScrub();
      }
      return;
    default: return;
  }
}

void EagleI::MouseDoubleClickEvent(MouseEvent& event) {
  TraceMouseMessage(window, MouseMessageOf(event, true, true), dragMode_);
  // Only the scroll bar answers to double clicks. The first click of the pair has already been
  // handled as an ordinary press.
  if (event.Left() && event.pos.x >= tileAreaWidth) ScrollBarMouse(event.pos, true);
}

void EagleI::EndDrag(bool accept) {
  // The mode is cleared first, as releasing the capture below sends WM_CAPTURECHANGED, whose
  // handler would otherwise call this again in the middle.
  const int mode = std::exchange(dragMode_, kNoDrag);
  // `accept` matters only for the three drags that edit the scene. For the others a call means
  // cancelling, and each goes back to its starting offset or frame.
  switch (mode) {
    case kMove:
    case kMoveKeepOffset:
    case kOffset:
      if (accept)
        Db(scene).Accept(mode == kMove     ? "Move Tracker"
                         : mode == kOffset ? "Change Offset"
                                           : "Drag tracker, not offset");
      else
        Db(scene).Cancel();
      ReleaseMouse();
      // The cursor was hidden and may have wrapped during the drag, so it reappears where the
      // button went down.
      SetCursorPos(ToScreen(home_).x, ToScreen(home_).y);
      Windows(scene).RedrawAll();
      return;
    case kPan:
      xOffset = startXOffset_, yOffset = startYOffset_;
      ReleaseMouse();
      RepaintNow();
      return;
    case kThumb:
      yOffset = startYOffset_;
      ReleaseMouse();
      Windows(scene).RedrawAll();
      return;
    case kFrameScrub:
      Focus(scene).SetFrame(dragFrame_);
      ReleaseMouse();
      Windows(scene).RedrawAll();
      return;
    case kTimeScrub: CancelScrub(); return;
    default: return;
  }
}

void EagleI::ScrollBarMouse(IPoint at, bool doubleClick) {
  // The heights below depend on the number of rows, which may have changed with the selection.
  RebuildTrackerList();
  const int content = ContentRows() * grid.cellHeight, height = std::max(Size().y, 1);
  // Nothing to scroll, and the divisions by `content` below need it to be above 0.
  if (content <= 0) return;
  // Centres the view on the clicked place: with 3000 of content in a height of 600, y = 300 gives
  // 1500 - 300 = 1200, so the content's middle lands in the view's middle.
  if (doubleClick) return SetYOffset(int(std::lround(double(content) / height * at.y - height / 2.0)));
  // The thumb runs from yOffset to yOffset + height, scaled to the bar: at offset 1200, content
  // 3000 and height 600 that is 240 to 360. A press above or below it pages by the view's height
  // less one cell, so one row stays in sight.
  if (at.y < double(yOffset) * height / content) return SetYOffset(yOffset + grid.cellHeight - height);
  if (at.y > double(height) * (height + yOffset) / content + 1) return SetYOffset(yOffset + height - grid.cellHeight);
  dragMode_ = kThumb;
  anchor_ = at;
  // The first is the base for the drag, the second what cancelling returns to.
  thumbStartY_ = startYOffset_ = yOffset;
  CaptureMouse();
}

void EagleI::ShowContextMenu(IPoint at) {
  // Menu commands run after the pointer has moved on to the menu. RunCommand looks up the tile at
  // this point instead.
  menuAt = at;
  RebuildTrackerList();
  ShowActions(at);
}

// Toggles the key at a tile: a keyed frame loses its key, a tracked one is keyed at the position
// it already has, and an untracked one is left alone without opening a change.
void EagleI::ShiftRightClick(IPoint at) {
  const Hit hit = Resolve(at);
  if (hit.tracker < 0 || hit.frame < 0) return;
  const int status = Trackers(scene).GetTkStatus(hit.tracker, hit.frame);
  if (status & kTileKey) {
    Db(scene).Begin();
    if (const int key = Trackers(scene).FindTkKey(hit.tracker, hit.frame); key >= 0)
      Trackers(scene).DeleteTkKey(hit.tracker, key);
    // The tracker is run again because without the key its position at this frame has to come from
    // tracking.
    RunTrackerAtFrame(scene, hit.tracker, hit.frame);
    Db(scene).Accept("Remove Key");
  } else if (status & kTileValid) {
    Db(scene).Begin();
    Trackers(scene).SetTkKey(hit.tracker, hit.frame, Trackers(scene).GetTkUV(hit.tracker, hit.frame, true), true);
    RunTrackerAtFrame(scene, hit.tracker, hit.frame);
    RefreshTkSolve(scene, hit.tracker, hit.frame);
    Db(scene).Accept("Set Key");
  } else {
    return;
  }
  Windows(scene).RedrawAll();
}

void EagleI::KeyPressEvent(KeyEvent& event) {
  TraceMouseMessage(window, WM_KEYDOWN, dragMode_);
  event.accepted = true;
  if (event.key == VK_ESCAPE && HasCapture() && dragMode_ != kNoDrag) return EndDrag(false);
  // Other keys go to the main window, so its shortcuts work while this view has the focus. Escape
  // goes there too when no drag holds the mouse.
  if (const HWND main = MainWindowOf(scene)) SendMessage(main, WM_KEYDOWN, WPARAM(event.key), 0);
}

// For `n` of 12, opening passes through 3, 6 and 9 and ends at 127; closing passes through 9, 6
// and 3 and ends at 0. It blocks for about 60 milliseconds plus the painting.
void EagleI::AnimateExpansion(const std::vector<int>& list, int frame, int n, bool open) {
  const std::vector<double> steps = open ? std::vector<double>{0.25, 0.5, 0.75} : std::vector<double>{0.75, 0.5, 0.25};
  for (const double step : steps) {
    for (const int tracker : list) SetExpand(tracker, frame, int(std::lround(step * n)));
    RepaintNow();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // The steps were rounded counts of frames. The last value is the lasting state: open up to the
  // next key, however far that is, or closed.
  for (const int tracker : list) SetExpand(tracker, frame, open ? 127 : 0);
}

void EagleI::ToggleExpansion(int tracker, int frame) {
  // The cap keeps the steps clear of 127, which has a meaning of its own: the largest is 0.75 *
  // 120 = 90. TileFrames reads the expansion at full keys, so that is where it shows.
  const int n = std::min(NextKeyFrame(tracker, frame) - frame, 120);
  AnimateExpansion({tracker}, frame, n, GetExpand(tracker, frame) == 0);
}

std::optional<std::string> EagleI::TipText(IPoint at) {
  std::string text;
  // Asks through the window's own message, which ends in FillTipText. That takes the pointer's
  // place itself and does not read the point packed here.
  if (!SendMessage(window, kMsgTipText, WPARAM(&text), LPARAM((at.y & 0xFFFF) << 16 | (at.x & 0xFFFF))))
    return std::nullopt;
  return text;
}

void EagleI::RedrawTip() { RepaintNow(); }

bool EagleI::FillTipText(std::string& text) {
  const IPoint at = FromScreen(PointerScreenPos());
  if (at.x >= tileAreaWidth) return false;
  const Hit hit = Resolve(at);
  // Over a gutter there is no tip, although the cell belongs to a tile.
  if (hit.tracker < 0 || hit.frame < 0 || hit.inCell.x > grid.tileWidth || hit.inCell.y > grid.tileHeight) return false;
  text = TipTextFor(hit.tracker, hit.frame);
  return true;
}

// Walks the shown shot once and gathers counts, range, figures of merit and errors together.
// Frames without a valid position count for nothing, and those without a prediction are left out
// of the errors.
std::string EagleI::TipTextFor(int tracker, int frame) const {
  std::string text = Trackers(scene).GetTkName(tracker);
  const bool supervised = Db(scene).Get<int>(TRACKER, tracker, TRACKER_BLIP) < 0;
  if (Trackers(scene).IsTkDone(tracker)) text += " locked";
  if (Trackers(scene).TkOffsetActive(tracker, frame)) text += " offset";
  if (Trackers(scene).IsTkBackward(tracker)) text += " backwards";
  text += supervised ? " supervised" : " auto";
  if (Trackers(scene).IsTkZWT(tracker)) text += " ZWT";
  // `first` and `last` start just outside the range on opposite sides, so the first valid frame
  // replaces both.
  int valid = 0, keys = 0, first = lastFrame + 1, last = firstFrame - 1;
  double fomHere = 0, fomMax = 0, errorHere = 0, errorMax = 0;
  for (int g = firstFrame; g <= lastFrame; ++g) {
    MvPoint raw;
    double fom = 0;
    const int status = Trackers(scene).GetTkPos(tracker, g, raw, &fom, true);
    if (!(status & kTileValid)) continue;
    ++valid;
    if (status & kTileKey) ++keys;
    first = std::min(first, g), last = std::max(last, g);
    fomMax = std::max(fomMax, fom);
    if (g == frame) fomHere = fom;
    const std::optional<MvPoint> predicted = Trackers(scene).GetTkPredictedUV(tracker, g);
    if (!predicted) continue;
    const MvPoint uv = Trackers(scene).GetTkUV(tracker, g);
    // Positions span 2 across the image, so half the width turns them into pixels: 0.01 in an
    // image 2000 wide is 10 pixels. Vertically the aspect is divided out first, which puts both
    // parts in the same unit.
    const double du = (uv.x - predicted->x) * 0.5 * imageWidth;
    const double dv = (uv.y - predicted->y) / std::max(aspect, 1e-9) * 0.5 * imageWidth;
    const double error = std::sqrt(du * du + dv * dv);
    errorMax = std::max(errorMax, error);
    if (g == frame) errorHere = error;
  }
  // Taken from the tracker's own shot, so the range reads in the frame numbers the user sees.
  const int offset = Shots(scene).GetFrameUIOffset(Trackers(scene).GetTkShot(tracker));
  text += StringPrintf("\rValid %d-%d (%d frames, %d keys)", first + offset, last + offset, valid, keys);
  if (supervised)
    text += StringPrintf("\rKey every %d, smooth over %d", Db(scene).Get<int>(TRACKER, tracker, TRACKER_AUTOKEY),
                         Db(scene).Get<int>(TRACKER, tracker, TRACKER_MIX));
  if (fomMax != 0) text += StringPrintf("\rFOM: %g this frame, %g max", fomHere, fomMax);
  // An unsolved tracker has no error worth showing. The RMS value uses the same half width as the
  // errors above, so all three are in pixels.
  if (Trackers(scene).GetTkSolveStatus(tracker) != TKSOLVE_NONE)
    text += StringPrintf("\rError: %.2f this frame, %.2f RMS, %.2f max", errorHere,
                         imageWidth * Trackers(scene).GetTkError(tracker) * 0.5, errorMax);
  return text;
}

MenuItems EagleI::GetActions(IPoint pos) {
  // Either of these two values means that no place was given, and the point where the menu was
  // opened serves instead.
  const IPoint at = pos == kKeep || pos == IPoint{-1, -1} ? menuAt : pos;
  const Hit hit = Resolve(at);
  const bool stereo = shot >= 0 && Shots(scene).IsStereoShot(shot);
  const bool onTile = hit.tracker >= 0 && hit.frame >= 0;
  const auto item = [this](const char* text, int id) {
    // The entry captures only the command's id. RunCommand finds the tile again when the entry is
    // chosen, so a menu kept open holds no stale tracker.
    return MenuItem(
        text, [this, id] { RunCommand(id); }, id);
  };
  MenuItems items{
      item("Show FOM", IDM_EAGLEI_SHOW_FOM).Checked(showFom),
      item("Show Error", IDM_EAGLEI_SHOW_ERR).Checked(showErr),
      item("Bigger tiles", IDM_EAGLEI_BIGTILES).Checked(bigTiles),
      item("Force row mode", IDM_EAGLEI_FORCEROW).Checked(forceRow),
      {},
      item("Stereo spouses", IDM_EAGLEI_SPOUSES).Checked(spouses == 1).Enabled(stereo),
      item("Stereo lefts", IDM_EAGLEI_LEFTS).Checked(spouses == 2).Enabled(stereo),
      item("Stereo rights", IDM_EAGLEI_RIGHTS).Checked(spouses == 3).Enabled(stereo),
      {},
      item("Home", IDM_EAGLEI_TOHOME),
      item("To End", IDM_EAGLEI_TOEND),
      {},
      item("(Locked)", IDM_TRK_DONE).Checked(hit.tracker >= 0 && Trackers(scene).IsTkDone(hit.tracker)),
      item("Is ZWT", IDM_EAGLEI_ISZWT).Checked(hit.tracker >= 0 && Trackers(scene).IsTkZWT(hit.tracker)),
      item("Generate autokeys", IDM_EAGLEI_GENAUTO),
      item("Exactify", IDM_EAGLEI_EXACTIFY),
      item("Lock All", IDM_EAGLEI_LOCKALL),
      item("Unlock All", IDM_EAGLEI_UNLOCKALL),
      item("Select only valid", IDM_EAGLEI_SELVALI),
      item("Select same color", IDM_EAGLEI_SELCOLR),
      {},
      {"Strobe",
       MenuItems{
           item("Strobing this", IDM_EAGLEI_STROBE_THIS).Checked(onTile && GetStrobe(hit.tracker, hit.frame)),
           item("Strobe all frames", IDM_EAGLEI_STROBE_ALL_FRMS),
           item("Strobe all on this frame", IDM_EAGLEI_STROBE_ALL_TRK),
           item("Unstrobe all frames", IDM_EAGLEI_UNSTROBE_ALL_FRMS),
           item("Unstrobe all on this frame", IDM_EAGLEI_UNSTROBE_ALL_TRK),
           item("Unstrobe all", IDM_EAGLEI_UNSTROBE_ALL),
       }},
      {"Expand",
       MenuItems{
           item("Expanded this", IDM_EAGLEI_EXPAND_THIS).Checked(onTile && GetExpand(hit.tracker, hit.frame)),
           item("Expand all frames", IDM_EAGLEI_EXPAND_ALL_FRMS),
           item("Expand all on this frame", IDM_EAGLEI_EXPAND_ALL_TRK),
           item("Expand all", IDM_EAGLEI_EXPAND_ALL),
           item("Close all frames", IDM_EAGLEI_CLOSE_ALL_FRMS),
           item("Close all on this frame", IDM_EAGLEI_CLOSE_ALL_TRK),
           item("Close all", IDM_EAGLEI_CLOSE_ALL),
       }},
      {},
      item("Remove menu ghosts", IDM_GRH_KILLMENUGHOST).Checked(PrefBool(Pref::menughost)),
  };
  // The keys as the keyboard map has them now for this view's actions.
  const std::function<void(MenuItems&)> label = [&label](MenuItems& entries) {
    // Works through the submenus as well. It captures itself by reference, which is why it must be
    // a std::function variable and not a plain lambda.
    for (MenuItem& entry : entries) {
      // Entries without an action, such as the submenu titles, have no command whose key could be
      // looked up.
      if (entry.action) entry.shortcut = GetShortcutKey(entry.id, kKeysTiles);
      label(entry.submenu);
    }
  };
  label(items);
  return items;
}

namespace {

/// The tile that a command of the context menu acts on: its tracker and frame, -1 where the menu was opened on none.
struct MenuTarget {
  int tracker, frame;
};

/// One command of the view's context menu and keys. `id` tells rows that share a handler apart.
struct TileCommand {
  int id;
  void (*run)(EagleI& view, int id, MenuTarget at);
};

// Runs over the view's own list, so `action` must not cause it to be rebuilt. Handlers that change
// the selection work on a copy instead.
void ForListed(EagleI& view, const std::function<void(int)>& action) {
  for (const int listed : view.trackers) action(listed);
}

// Locks, keys and zero-weighted trackers.

void ToggleLock(EagleI& view, int, MenuTarget at) {
  MrvI& scene = view.scene;
  Db(scene).Begin();
  if (at.tracker >= 0) SetTkDone(scene, at.tracker, !Trackers(scene).IsTkDone(at.tracker));
  Db(scene).Accept("Toggle lock");
}

void LockListed(EagleI& view, int id, MenuTarget) {
  MrvI& scene = view.scene;
  Db(scene).Begin();
  // Both commands share this handler, and the comparison itself is the new state: true for
  // locking, false for unlocking.
  ForListed(view, [&](int t) { SetTkDone(scene, t, id == IDM_EAGLEI_LOCKALL); });
  Db(scene).Accept(id == IDM_EAGLEI_LOCKALL ? "Lock all" : "Unlock all");
}

void GenerateAutokeys(EagleI& view, int, MenuTarget at) {
  if (at.tracker < 0 || at.frame < 0) return;
  Db(view.scene).Begin();
  KeyTkFromZWT(view.scene, at.tracker);
  Db(view.scene).Accept("Generate autokeys");
}

void ToggleZwt(EagleI& view, int, MenuTarget at) {
  MrvI& scene = view.scene;
  Db(scene).Begin();
  if (at.tracker >= 0) Db(scene).Put(!Trackers(scene).IsTkZWT(at.tracker), TRACKER, at.tracker, TRACKER_ISZWT);
  Db(scene).Accept("Toggle is ZWT");
}

void Exactify(EagleI& view, int, MenuTarget at) {
  MrvI& scene = view.scene;
  const int tracker = at.tracker, frame = at.frame;
  if (tracker < 0 || frame < 0 || Trackers(scene).IsTkDone(tracker)) return;
  std::optional<MvPoint> predicted = Trackers(scene).GetTkPredictedUV(tracker, frame);
  // Leaves before Begin when there is no prediction, so no change is left open.
  if (!predicted) return;
  Db(scene).Begin();
  Trackers(scene).SetTkEnabled(tracker, frame, true);
  // A zero-weighted tracker's solve follows its keys, so it is keyed again, up to 50 times more, until it stands still.
  KeyUntilSettled(*predicted, Trackers(scene).IsTkZWT(tracker) ? 50 : 0, [&](MvPoint at) {
    // Keys the position without the final flag that the drags pass, as the prediction is compared
    // with the position that includes the offset.
    Trackers(scene).SetTkKey(tracker, frame, at);
    RunTrackerAtFrame(scene, tracker, frame);
    RefreshTkSolve(scene, tracker, frame);
    // The new projection goes back to KeyUntilSettled, which keys it next if it has moved by 1e-6
    // or more.
    return Trackers(scene).GetTkPredictedUV(tracker, frame);
  });
  Db(scene).Accept("Set exact key");
}

// Strobing and expanding tiles.

void StrobeThis(EagleI& view, int, MenuTarget at) {
  if (at.tracker >= 0 && at.frame >= 0)
    view.SetStrobe(at.tracker, at.frame, view.GetStrobe(at.tracker, at.frame) ? 0 : 1);
}

void StrobeFrames(EagleI& view, int id, MenuTarget at) {
  // The comparison gives 1 or 0: strobing begins at step 1, and 0 stops it.
  if (at.tracker >= 0) view.FillStrobe(at.tracker, id == IDM_EAGLEI_STROBE_ALL_FRMS);
}

void StrobeTrackers(EagleI& view, int id, MenuTarget at) {
  // Only the byte at the menu's frame changes, for each listed tracker. Their strobing at other
  // frames goes on.
  if (at.frame >= 0) ForListed(view, [&](int t) { view.SetStrobe(t, at.frame, id == IDM_EAGLEI_STROBE_ALL_TRK); });
}

void UnstrobeAll(EagleI& view, int, MenuTarget) {
  ForListed(view, [&](int t) { view.FillStrobe(t, 0); });
}

void ExpandThis(EagleI& view, int, MenuTarget at) {
  if (at.tracker >= 0 && at.frame >= 0) view.ToggleExpansion(at.tracker, at.frame);
}

void ExpandFrames(EagleI& view, int id, MenuTarget at) {
  // Sets the bytes directly, without the animation that the commands for a single frame use.
  if (at.tracker >= 0) view.FillExpand(at.tracker, id == IDM_EAGLEI_EXPAND_ALL_FRMS ? 127 : 0);
}

/// Without a tracker under the menu, the listed trackers open by 24 frames; never by more than 120.
void ExpandTrackers(EagleI& view, int, MenuTarget at) {
  if (at.frame < 0) return;
  // The distance to the next key of the tracker under the menu sets the animation for all of them.
  // It shapes just the steps, since each tracker ends fully open whatever its own distance is.
  const int n = at.tracker >= 0 ? view.NextKeyFrame(at.tracker, at.frame) - at.frame : 24;
  view.AnimateExpansion(view.trackers, at.frame, std::min(n, 120), true);
}

void CloseTrackers(EagleI& view, int, MenuTarget at) {
  if (at.frame < 0) return;
  int n = at.tracker >= 0 ? view.NextKeyFrame(at.tracker, at.frame) - at.frame : 24;
  // A short run closes in one jump: with 1 the steps round to 1, 1 and 0.
  if (n < 4) n = 1;
  view.AnimateExpansion(view.trackers, at.frame, n, false);
}

void ExpandAll(EagleI& view, int id, MenuTarget) {
  ForListed(view, [&](int t) { view.FillExpand(t, id == IDM_EAGLEI_EXPAND_ALL ? 127 : 0); });
}

// Selecting.

void SelectValid(EagleI& view, int, MenuTarget at) {
  MrvI& scene = view.scene;
  const int frame = at.frame >= 0 ? at.frame : Focus(scene).CurrentFrame();
  // A copy, as the list follows from the selection that is about to be cleared.
  const std::vector<int> listed = view.trackers;
  Db(scene).Begin();
  Trackers(scene).ClearTkSelection();
  for (const int t : listed)
    if (Trackers(scene).GetTkStatus(t, frame) & kTileValid) view.SelectTileTracker(t, true);
  Db(scene).Accept("Select only valid");
}

void SelectByColour(EagleI& view, int, MenuTarget at) {
  if (at.tracker < 0) return;
  MrvI& scene = view.scene;
  // Read before the selection changes. It is the colour as shown, so a tracker with no colour of
  // its own matches one that was given that same colour.
  const PackedColor color = ShownColor(scene, at.tracker);
  const std::vector<int> listed = view.trackers;
  Db(scene).Begin();
  Trackers(scene).ClearTkSelection();
  for (const int t : listed)
    if (ShownColor(scene, t) == color) view.SelectTileTracker(t, true);
  Db(scene).Accept("Select by color");
}

// The view's own settings.

void KillMenuGhosts(EagleI&, int, MenuTarget) {
  SetPref(Pref::menughost, PrefBool(Pref::menughost) ? 0 : 1, "Menu ghosting setting");
}

void ScrollHome(EagleI& view, int, MenuTarget) { view.yOffset = 0; }
// The limit is up to date, because RunCommand has rebuilt the list just before.
void ScrollEnd(EagleI& view, int, MenuTarget) { view.yOffset = view.MaxYOffset(); }
void ToggleShowError(EagleI& view, int, MenuTarget) { view.showErr = !view.showErr; }
void ToggleShowFom(EagleI& view, int, MenuTarget) { view.showFom = !view.showFom; }
// Takes effect when the list is next rebuilt, which works out the layout mode.
void ToggleForceRow(EagleI& view, int, MenuTarget) { view.forceRow = !view.forceRow; }

/// Stereo spouses, lefts and rights (1, 2 and 3, as the menu lists them); choosing the one that is on turns it off.
void ChooseSpouses(EagleI& view, int id, MenuTarget) {
  const int mode = id == IDM_EAGLEI_SPOUSES ? 1 : id == IDM_EAGLEI_LEFTS ? 2 : 3;
  view.spouses = view.spouses == mode ? 0 : mode;
}

void ToggleBigTiles(EagleI& view, int, MenuTarget) {
  view.bigTiles = !view.bigTiles;
  // The flag alone changes nothing on the screen: the sizes and the column count must be loaded
  // again for it.
  view.LoadTileSizes();
}

// RunCommand searches this table from the top and runs the first row with the id. A new menu entry
// needs a row, or choosing it ends in the assertion there.
const TileCommand kTileCommands[] = {
    {IDM_TRK_DONE, ToggleLock},
    {IDM_EAGLEI_LOCKALL, LockListed},
    {IDM_EAGLEI_UNLOCKALL, LockListed},
    {IDM_EAGLEI_GENAUTO, GenerateAutokeys},
    {IDM_EAGLEI_ISZWT, ToggleZwt},
    {IDM_EAGLEI_EXACTIFY, Exactify},

    {IDM_EAGLEI_STROBE_THIS, StrobeThis},
    {IDM_EAGLEI_STROBE_ALL_FRMS, StrobeFrames},
    {IDM_EAGLEI_UNSTROBE_ALL_FRMS, StrobeFrames},
    {IDM_EAGLEI_STROBE_ALL_TRK, StrobeTrackers},
    {IDM_EAGLEI_UNSTROBE_ALL_TRK, StrobeTrackers},
    {IDM_EAGLEI_UNSTROBE_ALL, UnstrobeAll},
    {IDM_EAGLEI_EXPAND_THIS, ExpandThis},
    {IDM_EAGLEI_EXPAND_ALL_FRMS, ExpandFrames},
    {IDM_EAGLEI_CLOSE_ALL_FRMS, ExpandFrames},
    {IDM_EAGLEI_EXPAND_ALL_TRK, ExpandTrackers},
    {IDM_EAGLEI_CLOSE_ALL_TRK, CloseTrackers},
    {IDM_EAGLEI_EXPAND_ALL, ExpandAll},
    {IDM_EAGLEI_CLOSE_ALL, ExpandAll},

    {IDM_EAGLEI_SELVALI, SelectValid},
    {IDM_EAGLEI_SELCOLR, SelectByColour},

    {IDM_GRH_KILLMENUGHOST, KillMenuGhosts},
    {IDM_EAGLEI_TOHOME, ScrollHome},
    {IDM_EAGLEI_TOEND, ScrollEnd},
    {IDM_EAGLEI_SHOW_ERR, ToggleShowError},
    {IDM_EAGLEI_SHOW_FOM, ToggleShowFom},
    {IDM_EAGLEI_SPOUSES, ChooseSpouses},
    {IDM_EAGLEI_LEFTS, ChooseSpouses},
    {IDM_EAGLEI_RIGHTS, ChooseSpouses},
    {IDM_EAGLEI_FORCEROW, ToggleForceRow},
    {IDM_EAGLEI_BIGTILES, ToggleBigTiles},
};

}  // namespace

void EagleI::RunCommand(int id) {
  // Also rebuilds the tracker list, on which the handlers for all listed trackers rely.
  const Hit hit = Resolve(menuAt);
  const MenuTarget at{hit.tracker, hit.frame >= 0 ? hit.frame : -1};
  for (const TileCommand& command : kTileCommands)
    if (command.id == id) {
      {
        // The inner braces end this scope before the redraw, so it covers the command alone.
        const UIEventScope report(id, window);
        command.run(*this, id, at);
      }
      Windows(scene).RedrawAll();
      // A repaint after the menu has gone clears what it left on some displays.
      if (PrefBool(Pref::menughost)) ghostTimer_.Start(kMenuGhostMilliseconds);
      return;
    }
  // The menu and the keys of the view's own context send only the commands above.
  AssertFailed("a command of the tracker tile view");
}
