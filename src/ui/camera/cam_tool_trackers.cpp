// Placing and shaping supervised trackers with the mouse: creating one at the click (C held, or the create mode),
// keying the selected one at the click (Z or ' held, or the Z-drop lock), resizing its pattern or search box by the
// handles, moving its offset, and moving a tracker by its body. Each drag is one undo transaction from the press to
// the release; the tracker moves by a fraction of the mouse's travel, finer with Control and coarser with Shift.

#include <algorithm>
#include <cmath>
#include <optional>

#include "core/base/log.h"
#include "core/language/language.h"
#include "core/platform/application.h"
#include "core/platform/input.h"
#include "core/platform/window.h"
#include "engine/planar/planar_keys.h"
#include "engine/tracking/combine_trackers.h"
#include "engine/tracking/track_guess.h"
#include "engine/tracking/track_match.h"
#include "engine/tracking/track_step.h"
#include "scene/items/attributes/tracker.h"
#include "scene/items/interface_state.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_windows.h"
#include "scene/items/tracker_access.h"
#include "ui/camera/cam_picking.h"
#include "ui/camera/cam_view.h"
#include "ui/window/main_window.h"
#include "ui/window/panels.h"
#include "ui/window/rooms.h"
#include "ui/window/scene_window.h"
#include "widgets/cursors.h"

namespace {

/// A tracker drag starts only this far, in window pixels, from the press.
constexpr double kDeadZone = 4;
/// An offset moves once the mouse has travelled this far, across and down together.
constexpr double kOffsetDeadZone = 5;
/// Mouse movement to resize movement.
constexpr double kResizeGain = 0.3;

// The scene's drag state for the drags whose row has more than one kind.
constexpr int kDragMoveTracker = 3, kDragPatternBox = 10, kDragSearchBox = 11, kDragOffset = 20,
              kDragKeepingOffset = 21, kDragCrosshair = 70;

bool OneSelected(const CamView& view) { return Trackers(view.scene).SelectedTrackers().size() == 1; }

bool IsPlanarKind(int type) { return type == TKTYPE_PLANAR || type == TKTYPE_TEVRA; }

/// Keys the tracker at the point: a planar tracker moves its shape there, or with Shift only its search region.
void KeyTrackerAt(MrvI& scene, int tracker, int frame, const MvPoint& at, bool shift) {
  if (!IsPlanarKind(Trackers(scene).GetTkType(tracker))) {
    Trackers(scene).SetTkKey(tracker, frame, at);
    return;
  }
  SetPlanarKey(scene, tracker, frame, at, shift);
  ShowStatus(
      "Hold down SHIFT to reposition the *search* window of the planar tracker, to avoid changing the keyed "
      "position."_tr);
}

/// The handles of the one selected, unlocked tracker of the shown object under the press: kHandle bits. Handles take
/// the mouse only while the tracker panel is the primary panel.
int SelectedHandlesAt(const CamView& view, const ToolEvent& press) {
  if (press.button != ToolButton::Left || !view.ShowsActiveObject() || !OneSelected(view)) return 0;
  if (UiState(view.scene).primaryPanel != PANEL_TRACKER) return 0;
  const int tracker = Trackers(view.scene).SelectedTrackers()[0];
  return Trackers(view.scene).IsTkDone(tracker) ? 0 : TrackerHandleAt(view, tracker, press.at);
}

/// What every tracker drag shares: the press, the capture with the cursor hidden, and the end of the transaction.
class TrackerDragTool : public CamTool {
 public:
  void Release(CamView& view, const ToolEvent&) override {
    MrvI& scene = view.scene;
    Db(scene).Accept(UndoName());
    Trackers(scene).UpdateTkCache();
    view.ClosePopupView();
    ReleaseCapture();
    ShowCursor(true);
    Windows(scene).RedrawAll();
  }
  void Cancel(CamView& view) override {
    Db(view.scene).Cancel();
    UiState(view.scene).offsetDrag = 0;
    ShowCursor(true);
    view.ClosePopupView();
    Trackers(view.scene).UpdateTkCache();
    Windows(view.scene).RedrawAll();
  }

 protected:
  virtual const char* UndoName() const = 0;

  ToolPress Hold(CamView& view, const MvPoint& at) {
    press_ = anchor_ = at;
    pastSlop_ = false;
    SetCapture(view.hwnd);
    ShowCursor(false);
    Windows(view.scene).RedrawAll();
    return ToolPress::Drag;
  }
  /// Opens the drag's transaction, marked so that every step starts again from the press.
  ToolPress HoldStepped(CamView& view, const MvPoint& at) {
    Db(view.scene).Begin();
    Db(view.scene).SubStart();
    return Hold(view, at);
  }
  /// Takes back the last step; then the one selected tracker, if there is one.
  std::optional<int> RestartStep(CamView& view) const {
    Db(view.scene).SubCancel();
    const std::vector<int> selected = Trackers(view.scene).SelectedTrackers();
    return selected.size() == 1 ? std::optional(selected[0]) : std::nullopt;
  }
  /// A handle's travel from the press in normalized units, geared down.
  MvPoint HandleTravel(const CamView& view, const MvPoint& at) const {
    return (view.FromWindow(at) - view.FromWindow(anchor_)) * kResizeGain;
  }
  /// A hidden cursor that reaches the edge of its display jumps to the opposite edge; the anchor jumps with it, so
  /// that a long drag goes on.
  void WrapCursor(const CamView& view, const MvPoint& at) {
    int jumpX = 0, jumpY = 0;
    WrapCursorForDrag(view.hwnd, MAKELPARAM(int(std::lround(at.x)), int(std::lround(at.y))), &jumpX, &jumpY);
    anchor_ = anchor_ + MvPoint{double(jumpX), double(jumpY)};
  }
  /// False until the mouse leaves the dead zone around the press.
  bool PastSlop(const MvPoint& at) {
    if (!pastSlop_ && std::abs(at.x - press_.x) <= kDeadZone && std::abs(at.y - press_.y) <= kDeadZone) return false;
    return pastSlop_ = true;
  }

  bool ReadoutAfterDrag() const override { return pastSlop_; }

  MvPoint press_, anchor_;
  bool pastSlop_ = false;
};

/// Moves the one selected tracker's key with the mouse: by the scaled travel from a normalized start point, snapping a
/// spot, symmetric or neural tracker onto its feature unless Alt is held.
class TrackerMoveTool : public TrackerDragTool {
 public:
  void Drag(CamView& view, const ToolEvent& move) override {
    if (!PastSlop(move.at)) return;
    MrvI& scene = view.scene;
    Db(scene).SubCancel();
    MvPoint p = ScaledDragPoint(view, move);
    const std::vector<int> selected = Trackers(scene).SelectedTrackers();
    planar_ = selected.size() == 1 && IsPlanarKind(Trackers(scene).GetTkType(selected[0]));
    if (selected.size() == 1) {
      const int tracker = selected[0], frame = view.Frame();
      const int type = Trackers(scene).GetTkType(tracker);
      const bool snaps =
          type == TKTYPE_BLACK_SPOT || type == TKTYPE_WHITE_SPOT || type == TKTYPE_SYMMETRIC || type == TKTYPE_NEURAL;
      if (snaps && !KeyHeld(VK_MENU)) {
        const PatternMatch match = MatchTrackerAtFrame(scene, tracker, frame, p, 3.0);
        const MvPoint size = view.ImageSize();
        if (match && std::abs(match.position.x - p.x) <= 4 / size.x && std::abs(match.position.y - p.y) <= 4 / size.y)
          p = match.position;
      }
      KeyTrackerAt(scene, tracker, frame, p, move.Shift());
      RunTrackerAtFrame(scene, tracker, frame);
      RefreshTkSolve(scene, tracker, frame);
      view.OpenPopupTrackerView(2);
      view.PlacePopupView();
    }
    Windows(scene).RedrawAll();
  }

  /// A planar tracker's step leaves its status text standing, which tells how to move the search window alone.
  bool ReadoutAfterDrag() const override { return pastSlop_ && !planar_; }

 protected:
  MvPoint ScaledDragPoint(CamView& view, const ToolEvent& move) {
    return view.ScaledDragPoint(move.keys, PackWindowPoint(move.at), true);
  }

  bool planar_ = false;  ///< the one selected tracker of the last step is planar
};

/// A new tracker at the click, placed by the drag. C opens the tracker room to show its settings: its panels at once,
/// and its layout and time bar once the drag ends, since a new layout would replace this view during its press.
class CreateTrackerTool final : public TrackerMoveTool {
 public:
  /// `inCreateMode`: the row of the create mode, which takes a press where nothing else lies; else the C key's.
  explicit CreateTrackerTool(bool inCreateMode) : inCreateMode_(inCreateMode) {}

  bool MayStart(const CamView& view, const ToolEvent& press) const override {
    if (press.button != ToolButton::Left) return false;
    if (!inCreateMode_) return KeyHeld('C');
    return UiState(view.scene).create_trk_mode && TrackerAt(view, press.at) < 0;
  }
  ToolPress Press(CamView& view, const ToolEvent& press) override {
    MrvI& scene = view.scene;
    roomAfterRelease_ = KeyHeld('C') && MainWindowOf(scene) && !WindowState(scene).panelWindows[PANEL_TRACKER];
    if (roomAfterRelease_) RoomManager::ChangeRoomById(scene, PANEL_TRACKER, true);
    UiState(scene).view_flags |= VIEW_TRACKERS;
    UiState(scene).should_lock = 0;
    Db(scene).Begin();
    // Created in one eye's view while the other eye's tracker is selected, the two become a stereo pair.
    const int partner = StereoPartnerCandidate(scene, view.objectIndex);
    view.MakeObjectActive();
    CreateTrackerAt(view, BeginFineDrag(view, press.at));
    if (partner >= 0) LinkStereoPair(scene, partner);
    Db(scene).SubStart();
    view.OpenPopupTrackerView(1);
    return Hold(view, press.at);
  }
  void Release(CamView& view, const ToolEvent& release) override {
    TrackerMoveTool::Release(view, release);
    if (!std::exchange(roomAfterRelease_, false)) return;
    // After the view has let the mouse go and this tool is done with it.
    MrvI* scene = &view.scene;
    PostToMainThread([scene] { RoomManager::ChangeRoomById(*scene, PANEL_TRACKER); });
  }
  void Cancel(CamView& view) override {
    roomAfterRelease_ = false;
    TrackerMoveTool::Cancel(view);
  }

 private:
  const char* UndoName() const override { return "Create Tracker"; }
  const bool inCreateMode_;
  bool roomAfterRelease_ = false;
};

/// Moves a tracker by its body, or keys the selected one at the click; the release puts the cursor back over it.
class MoveTrackerTool : public TrackerMoveTool {
 public:
  void Release(CamView& view, const ToolEvent& release) override {
    if (pastSlop_) {
      // The cursor reappears over the tracker, which moved more finely than the mouse.
      const std::vector<int> selected = Trackers(view.scene).SelectedTrackers();
      if (selected.size() == 1) {
        const MvPoint uv = Trackers(view.scene).GetTkUV(selected[0], view.Frame());
        view.WarpCursorTo(view.hwnd, uv.x, uv.y);
      }
    }
    TrackerDragTool::Release(view, release);
  }

 protected:
  const char* UndoName() const override { return pastSlop_ ? "Move Tracker" : "Select Tracker"; }
};

/// Keys the one selected tracker at the click and drags it from there: with Z or ' held, or under the Z-drop lock on
/// empty space.
class KeySelectedTool final : public MoveTrackerTool {
 public:
  explicit KeySelectedTool(bool dropLock) : dropLock_(dropLock) {}

  bool MayStart(const CamView& view, const ToolEvent& press) const override {
    if (press.button != ToolButton::Left || !OneSelected(view)) return false;
    if (dropLock_) return UiState(view.scene).zdrop_lock && !press.Shift() && TrackerAt(view, press.at) < 0;
    return KeyHeld('Z') || KeyHeld(VK_OEM_7);
  }
  ToolPress Press(CamView& view, const ToolEvent& press) override {
    if (!view.ShowsActiveObject()) {
      MessageBeep();
      return ToolPress::Done;
    }
    MrvI& scene = view.scene;
    const int tracker = Trackers(scene).SelectedTrackers()[0], frame = view.Frame();
    Db(scene).Begin();
    EnableTrackerFrom(scene, tracker, frame);
    const MvPoint uv = BeginFineDrag(view, press.at);
    Db(scene).SubStart();
    KeyTrackerAt(scene, tracker, frame, uv, press.Shift());
    RunTrackerAtFrame(scene, tracker, frame);
    RefreshTkSolve(scene, tracker, frame);
    view.OpenPopupTrackerView(1);
    Hold(view, press.at);
    pastSlop_ = true;
    return ToolPress::Drag;
  }

  int DragKind() const override { return kDragMoveTracker; }

 private:
  const bool dropLock_;
};

/// Selects the tracker under the press and moves it; it keeps its distance from the mouse. A press on its search box
/// takes the tracker's guess as the start. Its cursor tells the tracker's handles from its body.
class DragTrackerTool final : public MoveTrackerTool {
 public:
  bool MayStart(const CamView& view, const ToolEvent& press) const override {
    return press.button == ToolButton::Left && TrackerAt(view, press.at) >= 0;
  }
  ToolPress Press(CamView& view, const ToolEvent& press) override {
    MrvI& scene = view.scene;
    const int tracker = TrackerAt(view, press.at), frame = view.Frame();
    Db(scene).Begin();
    view.MakeObjectActive();
    Trackers(scene).ClearTkSelection();
    Trackers(scene).SetTkSelected(tracker);
    EnableTrackerFrom(scene, tracker, frame);
    Db(scene).SubStart();
    MvPoint position = Trackers(scene).GetTkUV(tracker, frame);
    if (HitTracker(view, tracker, press.at) == kHitSearch) GetTkGuessUV(scene, tracker, frame, position);
    BeginFineDrag(view, press.at);
    view.dragStartU = position.x;
    view.dragStartV = position.y;
    view.OpenPopupTrackerView(0);
    return Hold(view, press.at);
  }
};

/// The selected tracker's pattern or search box, by its handles.
class ResizeTrackerTool final : public TrackerDragTool {
 public:
  bool MayStart(const CamView& view, const ToolEvent& press) const override {
    return SelectedHandlesAt(view, press) & (kHandleSearch | kHandlePattern);
  }
  ToolPress Press(CamView& view, const ToolEvent& press) override {
    search_ = SelectedHandlesAt(view, press) & kHandleSearch;
    return HoldStepped(view, press.at);
  }
  bool ReadoutAfterDrag() const override { return true; }
  int DragKind() const override { return search_ ? kDragSearchBox : kDragPatternBox; }
  void Drag(CamView& view, const ToolEvent& move) override {
    MrvI& scene = view.scene;
    if (const std::optional<int> selected = RestartStep(view)) {
      const int tracker = *selected, frame = view.Frame();
      const MvPoint change = HandleTravel(view, move.at);
      if (!search_) {
        const MvPoint size = Trackers(scene).GetTkPatternSize(tracker, frame) + change;
        Trackers(scene).SetTkPatternSizeKey(tracker, frame, {std::max(size.x, 0.0001), std::max(size.y, 0.0001)});
      } else {
        const MvPoint size = Trackers(scene).GetTkSearchSize(tracker, frame) + change;
        Trackers(scene).SetTkSearchSizeKey(tracker, frame, {std::max(size.x, 0.0), std::max(size.y, 0.0)});
      }
      WrapCursor(view, move.at);
    }
    Windows(scene).RedrawAll();
  }

 private:
  const char* UndoName() const override { return search_ ? "Resize Search" : "Resize Tracker"; }

  bool search_ = false;
};

/// The selected tracker's offset: by its handle (with Shift, the tracked position moves under a fixed offset point, as
/// it does for Shift on the body of the one selected tracker), or in offset mode by a click on a tracker whose offset
/// is on.
class OffsetTool final : public TrackerDragTool {
 public:
  enum class Start { Handle, ShiftOnBody, OffsetMode };
  explicit OffsetTool(Start start) : start_(start) {}

  bool MayStart(const CamView& view, const ToolEvent& press) const override {
    if (start_ == Start::Handle) return SelectedHandlesAt(view, press) & kHandleOffset;
    if (press.button != ToolButton::Left) return false;
    const int tracker = TrackerAt(view, press.at);
    if (tracker < 0 || !Trackers(view.scene).TkOffsetActive(tracker, view.Frame())) return false;
    if (start_ == Start::OffsetMode) return UiState(view.scene).editOffsets;
    const std::vector<int> selected = Trackers(view.scene).SelectedTrackers();
    return press.Shift() && view.ShowsActiveObject() && selected.size() == 1 && selected[0] == tracker &&
           !Trackers(view.scene).IsTkDone(tracker);
  }
  ToolPress Press(CamView& view, const ToolEvent& press) override {
    MrvI& scene = view.scene;
    Db(scene).Begin();
    keepOffset_ = start_ == Start::ShiftOnBody || (start_ == Start::Handle && press.Shift());
    if (start_ == Start::OffsetMode) {
      const int tracker = TrackerAt(view, press.at);
      view.MakeObjectActive();
      Trackers(scene).ClearTkSelection();
      Trackers(scene).SetTkSelected(tracker);
    }
    Db(scene).SubStart();
    moved_ = false;
    Hold(view, press.at);
    if (!keepOffset_) {
      UiState(scene).offsetDrag = 1;
      view.OpenPopupTrackerView(0);
    }
    return ToolPress::Drag;
  }
  void Release(CamView& view, const ToolEvent& release) override {
    UiState(view.scene).offsetDrag = 0;
    TrackerDragTool::Release(view, release);
  }
  bool ReadoutAfterDrag() const override { return keepOffset_ || moved_; }
  int DragKind() const override { return keepOffset_ ? kDragKeepingOffset : kDragOffset; }
  void Drag(CamView& view, const ToolEvent& move) override {
    const MvPoint& at = move.at;
    if (!keepOffset_ && !moved_) {
      if (std::abs(at.x - press_.x) + std::abs(at.y - press_.y) < kOffsetDeadZone) return;
      moved_ = true;
    }
    MrvI& scene = view.scene;
    Db(scene).SubCancel();
    const std::vector<int> selected = Trackers(scene).SelectedTrackers();
    if (selected.size() == 1) {
      const int tracker = selected[0], frame = view.Frame();
      const MvPoint change = (view.FromWindow(at) - view.FromWindow(anchor_)) * kResizeGain;
      const MvPoint offset = Trackers(scene).GetTkOffset(tracker, frame);
      if (!keepOffset_) {
        Trackers(scene).SetTkOffsetKey(tracker, frame, offset + change);
        view.OpenPopupTrackerView(2);
        view.PlacePopupView();
      } else {
        // The offset point stays where it is drawn; the change stays at this frame.
        Trackers(scene).PinTkOffsetNext(tracker, frame);
        Trackers(scene).SetTkKey(tracker, frame, Trackers(scene).GetTkUV(tracker, frame, true) + change, true);
        Trackers(scene).SetTkOffsetKey(tracker, frame, offset - change);
        RunTrackerAtFrame(scene, tracker, frame);
        RefreshTkSolve(scene, tracker, frame);
      }
      WrapCursor(view, at);
    }
    Windows(scene).RedrawAll();
  }

 private:
  const char* UndoName() const override { return keepOffset_ ? "Drag tracker, not offset" : "Change offset channel"; }

  const Start start_;
  bool keepOffset_ = false, moved_ = false;
};

/// An end of one of the selected tracker's reference crosshairs: the end under the mouse follows it.
class CrosshairTool final : public TrackerDragTool {
 public:
  bool MayStart(const CamView& view, const ToolEvent& press) const override {
    return SelectedHandlesAt(view, press) & kHandleCrosshairs;
  }
  ToolPress Press(CamView& view, const ToolEvent& press) override {
    const int handles = SelectedHandlesAt(view, press);
    // The first end found, in the order of the bits.
    end_ = handles & kHandleCrosshair0Plus    ? 0
           : handles & kHandleCrosshair0Minus ? 1
           : handles & kHandleCrosshair1Plus  ? 2
                                              : 3;
    return HoldStepped(view, press.at);
  }
  bool ReadoutAfterDrag() const override { return true; }
  int DragKind() const override { return kDragCrosshair + end_; }
  void Drag(CamView& view, const ToolEvent& move) override {
    MrvI& scene = view.scene;
    if (const std::optional<int> selected = RestartStep(view)) {
      const int tracker = *selected, frame = view.Frame(), point = end_ / 2;
      const MvPoint change = HandleTravel(view, move.at);
      const MvPoint reach = Trackers(scene).GetTkCrosshair(point, tracker, frame);
      // The far end of the line is the point negated, so moving it moves the point the other way.
      Trackers(scene).SetTkCrosshairKey(point, tracker, frame, end_ % 2 ? reach - change : reach + change);
      WrapCursor(view, move.at);
    }
    Windows(scene).RedrawAll();
  }

 private:
  const char* UndoName() const override { return "Change crosshair"; }

  int end_ = 0;
};

}  // namespace

std::unique_ptr<CamTool> MakeCrosshairTool() { return std::make_unique<CrosshairTool>(); }
std::unique_ptr<CamTool> MakeCreateTrackerTool() { return std::make_unique<CreateTrackerTool>(false); }
std::unique_ptr<CamTool> MakeCreateModeTrackerTool() { return std::make_unique<CreateTrackerTool>(true); }
std::unique_ptr<CamTool> MakeKeySelectedTool() { return std::make_unique<KeySelectedTool>(false); }
std::unique_ptr<CamTool> MakeDropSelectedTool() { return std::make_unique<KeySelectedTool>(true); }
std::unique_ptr<CamTool> MakeResizeTrackerTool() { return std::make_unique<ResizeTrackerTool>(); }
std::unique_ptr<CamTool> MakeOffsetHandleTool() { return std::make_unique<OffsetTool>(OffsetTool::Start::Handle); }
std::unique_ptr<CamTool> MakeShiftDragTrackerTool() {
  return std::make_unique<OffsetTool>(OffsetTool::Start::ShiftOnBody);
}
std::unique_ptr<CamTool> MakeOffsetModeTool() { return std::make_unique<OffsetTool>(OffsetTool::Start::OffsetMode); }
std::unique_ptr<CamTool> MakeDragTrackerTool() { return std::make_unique<DragTrackerTool>(); }
