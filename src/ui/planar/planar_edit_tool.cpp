// The selected planar tracker's handles in the camera view: drag a corner, the whole tracker, its reference point,
// a rotation handle (8 pixels beyond a corner) or, with Shift, a corner to rescale about the centre; drag the search
// region, a search corner (Shift rescales) or its rotation handle; drag a 3-D planar's apex to turn its plane; drag an
// in-plane mask point, a mask's curve (the whole shape), or Shift-drag the curve to add a point. Shift with the right
// button deletes what is under the mouse: the search keys, the corner keys (Control: all of them), the reference point
// (back to the centre), a mask shape or one of its points. A double click flips a mask point between corner and smooth,
// or keys the corners where the tracker lies. Each gesture is one undo step; a press that never leaves its 5-pixel
// square leaves none, except on mask points, mask curves and the reference point.
//
// While the Options panel's in-plane "Create" is down, clicks place the points of a new mask shape on the selected
// tracker; the right button ends it, keeping it when three points or more were clicked.

#include <cmath>
#include <numbers>
#include <optional>

#include "core/base/log.h"
#include "core/language/language.h"
#include "core/platform/common_dialogs.h"
#include "core/platform/input.h"
#include "engine/planar/planar_corners.h"
#include "engine/planar/planar_engine.h"
#include "engine/planar/planar_keys.h"
#include "engine/planar/planar_mask_shapes.h"
#include "engine/planar/planar_pose.h"
#include "engine/planar/planar_run.h"
#include "engine/planar/planar_warp.h"
#include "engine/tracking/track_step.h"
#include "scene/db/bin_key.h"
#include "scene/items/attributes/tracker.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_windows.h"
#include "scene/items/shot_access.h"
#include "scene/items/things/thing.h"
#include "scene/items/tracker_access.h"
#include "ui/camera/cam_picking.h"
#include "ui/camera/cam_tools.h"
#include "ui/camera/cam_view.h"
#include "ui/planar/planar_hit.h"
#include "ui/planar/planar_panel.h"
#include "ui/planar/planar_panel_layout.h"
#include "ui/window/scene_window.h"
#include "widgets/cursors.h"

namespace {

/// A press becomes a drag once the mouse leaves this square around it, in pixels.
constexpr double kMoveSlop = 5;

enum class Mode {
  None,
  MaskPoint,      // "Move in-plane mask point"
  MaskShape,      // "Move entire in-plane mask"
  MaskAdd,        // "Add in-plane mask point"
  Move,           // "Move planar tracker"
  Corner,         // "Move planar tracker corner"
  Rescale,        // "Rescale planar tracker"
  Rotate,         // "Rotate planar tracker"
  RefPoint,       // "Move planar reference point"
  Search,         // "Move planar search"
  SearchCorner,   // "Move planar search corner"
  SearchRescale,  // "Rescale planar search region"
  SearchRotate,   // "Rotate planar search region"
  Apex,           // "Move planar apex"
};

const char* UndoName(Mode mode) {
  switch (mode) {
    case Mode::MaskPoint: return "Move in-plane mask point";
    case Mode::MaskShape: return "Move entire in-plane mask";
    case Mode::MaskAdd: return "Add in-plane mask point";
    case Mode::Move: return "Move planar tracker";
    case Mode::Corner: return "Move planar tracker corner";
    case Mode::Rescale: return "Rescale planar tracker";
    case Mode::Rotate: return "Rotate planar tracker";
    case Mode::RefPoint: return "Move planar reference point";
    case Mode::Search: return "Move planar search";
    case Mode::SearchCorner: return "Move planar search corner";
    case Mode::SearchRescale: return "Rescale planar search region";
    case Mode::SearchRotate: return "Rotate planar search region";
    case Mode::Apex: return "Move planar apex";
    default: return "";
  }
}

/// Modes that take effect only once the mouse has left the press square.
bool NeedsMove(Mode mode) {
  return mode != Mode::MaskPoint && mode != Mode::MaskShape && mode != Mode::MaskAdd && mode != Mode::RefPoint;
}

int SelectedPlanar(const MrvI& scene) {
  const std::vector<int> selected = Trackers(scene).SelectedTrackers();
  return selected.size() == 1 && Trackers(scene).IsTkPlanar(selected[0]) ? selected[0] : -1;
}

/// A selected tracker of the engine kind is edited in the view without the planar overlay while neither planar panel
/// is the primary panel.
bool EditedOutsidePanels(const MrvI& scene, int tracker) {
  return Trackers(scene).GetTkType(tracker) == TKTYPE_TEVRA && !PlanarPanelUp(scene);
}

/// Gives back the mouse that a drag held, unless something else has taken it already.
void LetGoOfMouse(const CamView& view) {
  if (GetCapture() == view.hwnd) ReleaseCapture();
}

double ImageAspect(const CamView& view) {
  const double aspect = Shots(view.scene).GetShotAspect(view.shotIndex);
  return aspect > 0 ? aspect : 1;
}

/// Turns points about a pivot in square pixels: y offsets are divided by the image aspect.
MvPoint Rotated(const MvPoint& p, const MvPoint& pivot, double angle, double aspect) {
  const MvPoint d = p - pivot;
  return {pivot.x + std::cos(angle) * d.x - std::sin(angle) * d.y / aspect,
          pivot.y + std::cos(angle) * d.y + std::sin(angle) * aspect * d.x};
}

double AngleAbout(const MvPoint& p, const MvPoint& pivot, double aspect) {
  return std::atan2((p.y - pivot.y) / aspect, p.x - pivot.x);
}

double DistanceAbout(const MvPoint& p, const MvPoint& pivot, double aspect) {
  return std::hypot(p.x - pivot.x, (p.y - pivot.y) / aspect);
}

/// One instance takes the left button, another (a row above the view's zoom) the right. While the planar panels
/// are open (their overlay installed) it serves every planar tracker; outside them only one of the engine kind, for
/// which another pair of rows sits at the top of the table.
class PlanarEditTool final : public CamTool {
 public:
  PlanarEditTool(ToolButton button, bool withPanels) : button_(button), withPanels_(withPanels) {}

  bool MayStart(const CamView& view, const ToolEvent& press) const override {
    const int tracker = SelectedPlanar(view.scene);
    if (tracker < 0 || press.button != button_ || !Serves(view.scene, tracker)) return false;
    // C makes a new planar before any handle is taken; the "Create" switches only act where no handle is.
    if (press.button == ToolButton::Left && KeyHeld('C')) return false;
    const PlanarHit hit = HitTestPlanarTracker(view, press.at, tracker, view.Frame(), nullptr, nullptr, ShiftDown());
    if (press.button == ToolButton::Right) return hit >= PHIT_SEARCH && hit <= PHIT_MASK_POINT;
    return hit >= PHIT_SEARCH;
  }

  /// Over a planar tracker, by the part of it under the pointer: rotation handles rotate, a shape's point or the
  /// pyramid's apex and the reference cross move, corners move or with Shift scale along their diagonal.
  std::optional<int> Cursor(const CamView& view, const MvPoint& at, bool holding) const override {
    if (holding || button_ != ToolButton::Left) return std::nullopt;
    const ThingPtr thing = ThingAt(view, at);
    if (!thing || thing->Kind() != THING_TRACKER || !Trackers(view.scene).IsTkPlanar(thing->TrackerIndex()))
      return std::nullopt;
    int corner = -1;
    const bool shift = ShiftDown();
    const PlanarHit hit = HitTestPlanarTracker(view, at, thing->TrackerIndex(), view.Frame(), &corner, nullptr, shift);
    if (hit == PHIT_ROTATE || hit == PHIT_SEARCH_ROTATE) return kCursorRotate;
    if (hit >= PHIT_ROTATE) return kCursorSplitCross;
    if (hit == PHIT_MASK_POINT || hit == PHIT_APEX) return kCursorMove;
    if (hit >= PHIT_MASK_POINT) return kCursorSplitCross;
    if (hit == PHIT_SEARCH_CORNER || hit == PHIT_CORNER)
      return shift ? (corner == 0 || corner == 3 ? IDC_SIZENWSE : IDC_SIZENESW) : int(kCursorMove);
    if (hit == PHIT_REFPOINT) return kCursorMove;
    return kCursorSplitCross;
  }

  ToolPress Press(CamView& view, const ToolEvent& press) override {
    tracker_ = SelectedPlanar(view.scene);
    frame_ = view.Frame();
    int index = -1, shape = -1;
    const PlanarHit hit = HitTestPlanarTracker(view, press.at, tracker_, frame_, &index, &shape, ShiftDown());
    if (press.button == ToolButton::Right) {
      if (press.Shift() || ShiftDown()) Delete(view, hit, index, shape, press.Control());
      return ToolPress::Done;
    }
    return Start(view, press, hit, index, shape) ? ToolPress::Drag : ToolPress::Done;
  }

  /// On a mask point it flips the point between corner and smooth; on the body it keys the corners where they are.
  bool DoubleClick(CamView& view, const ToolEvent& click) override {
    if (button_ != ToolButton::Left) return false;
    MrvI& scene = view.scene;
    const int tracker = SelectedPlanar(scene);
    if (tracker < 0 || !Serves(scene, tracker)) return false;
    const int frame = view.Frame();
    int index = -1, shape = -1;
    const PlanarHit hit = HitTestPlanarTracker(view, click.at, tracker, frame, &index, &shape, ShiftDown());
    if (hit != PHIT_MASK_POINT && hit != PHIT_BODY) return false;
    Db(scene).Begin();
    if (hit == PHIT_MASK_POINT) {
      const int point = shape + index;
      SetMaskPointFlags(scene, tracker, point, GetMaskPointFlags(scene, tracker, point) ^ PLANAR_MASK_CORNER);
      Db(scene).Accept("Change in-plane mask handle type");
    } else {
      const std::array<MvPoint, 4> corners = GetPlanarCorners(scene, tracker, frame).ImagePositions();
      for (int k = 0; k < 4; ++k) SetCornerKey(scene, k, tracker, frame, corners[k]);
      RunTrackerAtFrame(scene, tracker, frame);
      Db(scene).Accept("Add keys @ tracker location");
    }
    Windows(scene).RedrawAll();
    return true;
  }

  /// A planar tracker's step shows no position read-out.
  bool ReadoutAfterDrag() const override { return false; }
  void Drag(CamView& view, const ToolEvent& move) override {
    if (mode_ == Mode::None) return;
    if (!moved_ && std::max(std::abs(move.at.x - pressAt_.x), std::abs(move.at.y - pressAt_.y)) >= kMoveSlop)
      moved_ = true;
    if (NeedsMove(mode_) && !moved_) return;
    MrvI& scene = view.scene;
    Db(scene).SubCancel();
    // A corner follows the mouse finely; everything else is put where the mouse is.
    const MvPoint m = mode_ == Mode::Corner ? view.ScaledDragPoint(move.keys, PackWindowPoint(move.at), false)
                                            : view.FromWindow(move.at);
    Apply(view, m, move.Shift());
    Windows(scene).RedrawAll();
  }

  void Release(CamView& view, const ToolEvent&) override {
    MrvI& scene = view.scene;
    const Mode mode = std::exchange(mode_, Mode::None);
    if (mode == Mode::None) return;
    ShowPointer();
    // The pointer comes back over the corner, which moved more finely than the mouse.
    if (mode == Mode::Corner) {
      const MvPoint corner = GetCornerKey(scene, handle_, tracker_, frame_);
      view.WarpCursorTo(view.hwnd, corner.x, corner.y);
    }
    if (NeedsMove(mode) && !moved_) {
      Db(scene).Cancel();
    } else {
      // A moved key of an engine-kind tracker bends the frames tracked on either side onto it, and the 2-D track
      // is then made again from the corners of every frame.
      if (mode == Mode::Move || mode == Mode::Corner) ReduceTevraDrift(scene, tracker_, frame_);
      if (mode == Mode::Move || mode == Mode::Corner || mode == Mode::RefPoint) PlanarToTrack(scene, tracker_);
      if (mode >= Mode::Search && mode != Mode::Apex) RunTrackerAtFrame(scene, tracker_, frame_);
      Db(scene).Accept(UndoName(mode));
    }
    moved_ = false;
    Windows(scene).RedrawAll();
    LetGoOfMouse(view);
  }

  // A right press or the loss of the mouse takes the drag back.
  void Cancel(CamView& view) override {
    if (mode_ == Mode::None) return;
    mode_ = Mode::None;
    moved_ = false;
    ShowPointer();
    Db(view.scene).Cancel();
    Windows(view.scene).RedrawAll();
    LetGoOfMouse(view);
  }

 private:
  static bool ShiftDown() { return KeyHeld(VK_SHIFT); }

  /// The rows of the planar overlay serve every planar tracker while it is installed. Outside the planar panels (when
  /// neither is the primary panel) the view's own tools have planar trackers, except those of the engine kind, which
  /// the rows at the top of the table edit before the overlay's.
  bool Serves(const MrvI& scene, int tracker) const {
    return withPanels_ ? PlanarOverlayInstalled(scene) : EditedOutsidePanels(scene, tracker);
  }

  /// The plane point of a normalised image position, by the corners as they were at the press.
  MvPoint PlanePoint(const MvPoint& uv) const { return PlanarUVFromPoint(uv, pressQuad_, pressIs3D_); }

  bool Start(CamView& view, const ToolEvent& press, PlanarHit hit, int index, int shape) {
    MrvI& scene = view.scene;
    const MvPoint uv = view.FromWindow(press.at);
    pressAt_ = press.at;
    pressUV_ = uv;
    moved_ = false;
    handle_ = index;
    const PlanarCorners corners = GetPlanarCorners(scene, tracker_, frame_);
    pressIs3D_ = corners.is3D;
    for (int k = 0; k < 4; ++k)
      pressQuad_.corner[k] = {corners.corners[k].x, corners.corners[k].y, corners.is3D ? corners.corners[k].z : 1};
    pressCorners_ = corners.ImagePositions();
    pivot_ = corners.PlanePoint({0.5, 0.5});
    refImage_ = corners.PlanePoint(Trackers(scene).GetPlanarRefPoint(tracker_));

    if (hit == PHIT_APEX) {
      const auto pose = PlanarPoseFromCorners(pressCorners_, ImageAspect(view));
      if (!pose) return false;
      pressPose_ = *pose;
    }
    if (hit == PHIT_SEARCH || hit == PHIT_SEARCH_CORNER || hit == PHIT_SEARCH_ROTATE) {
      const auto search = GetSearchCorners(scene, tracker_, frame_);
      if (!search) return false;
      pressSearch_ = *search;
      pivot_ = {};
      for (const MvPoint& s : pressSearch_) pivot_ = pivot_ + s / 4;
    }
    Db(scene).Begin();
    view.MakeObjectActive();
    switch (hit) {
      case PHIT_MASK_EDGE:
        SetEditedMaskShape(scene, tracker_, shape);
        grabPlane_ = PlanePoint(uv);
        if (press.Shift()) {
          handle_ = shape + index + 1;
          InsertMaskPoint(scene, tracker_, handle_);
          SetMaskPointFlags(scene, tracker_, handle_, press.Control() ? 0 : PLANAR_MASK_CORNER);
          SetMaskPoint(scene, tracker_, handle_, grabPlane_);
          mode_ = Mode::MaskAdd;
        } else {
          handle_ = shape;
          mode_ = Mode::MaskShape;
        }
        break;
      case PHIT_MASK_POINT:
        handle_ = shape + index;
        mode_ = Mode::MaskPoint;
        break;
      case PHIT_SEARCH:
      case PHIT_SEARCH_CORNER:
      case PHIT_SEARCH_ROTATE:
        for (int k = 0; k < 4; ++k) SetSearchKey(scene, k, tracker_, frame_, pressSearch_[k]);
        mode_ = hit == PHIT_SEARCH          ? Mode::Search
                : hit == PHIT_SEARCH_ROTATE ? Mode::SearchRotate
                : press.Shift()             ? Mode::SearchRescale
                                            : Mode::SearchCorner;
        break;
      case PHIT_BODY: mode_ = Mode::Move; break;
      case PHIT_CORNER: mode_ = press.Shift() ? Mode::Rescale : Mode::Corner; break;
      case PHIT_ROTATE: mode_ = Mode::Rotate; break;
      case PHIT_REFPOINT: mode_ = Mode::RefPoint; break;
      case PHIT_APEX: mode_ = Mode::Apex; break;
      default: Db(scene).Cancel(); return false;
    }
    Db(scene).SubStart();
    if (mode_ == Mode::Corner) BeginFineDrag(view, press.at);
    // The pointer stays in sight where it shows what the drag does: a rescale, and a 3-D plane's turns.
    if (mode_ != Mode::Rescale && !(pressIs3D_ && (mode_ == Mode::Rotate || mode_ == Mode::Apex))) {
      ShowCursor(false);
      pointerHidden_ = true;
    }
    Windows(scene).RedrawAll();
    // The drag follows the mouse outside the view too.
    SetCapture(view.hwnd);
    return true;
  }

  void ShowPointer() {
    if (std::exchange(pointerHidden_, false)) ShowCursor(true);
  }

  /// A 3-D planar's corner keeps the plane valid. With Alt the pose of the outline at the press is refitted to the
  /// moved corner under the field of view and aspect the planar holds; else the corner goes to the nearest valid place
  /// and, when the planar holds either, is nudged to keep them before the pose is refitted. False when no valid plane
  /// is found: nothing changes.
  bool MoveCorner3D(MrvI& scene, std::array<MvPoint, 4>& corners, const MvPoint& m, double aspect) {
    const PlanarFovAspect held = GetPlanarFovAspect(scene, tracker_, frame_, aspect);
    if (KeyHeld(VK_MENU)) {
      auto pose = PlanarPoseFromCorners(corners, aspect);
      if (!pose) return false;
      corners[handle_] = m;
      return RefitPlanarPose(corners, *pose, held.fov, held.aspect, aspect);
    }
    corners[handle_] = m;
    if (!MakePlanarCornerValid(corners, handle_, aspect)) return false;
    if (!held.Any()) return true;
    if (!AdjustPlanarCornerForFOV(handle_, corners, held.fov, held.aspect, aspect)) return false;
    auto pose = PlanarPoseFromCorners(corners, aspect);
    return pose && RefitPlanarPose(corners, *pose, held.fov, held.aspect, aspect);
  }

  void KeyCorners(MrvI& scene, const std::array<MvPoint, 4>& corners) {
    for (int k = 0; k < 4; ++k) SetCornerKey(scene, k, tracker_, frame_, corners[k]);
    RunTrackerAtFrame(scene, tracker_, frame_);
  }

  void KeySearch(MrvI& scene, const std::array<MvPoint, 4>& corners) {
    for (int k = 0; k < 4; ++k) SetSearchKey(scene, k, tracker_, frame_, corners[k]);
  }

  void Apply(CamView& view, const MvPoint& m, bool shift) {
    MrvI& scene = view.scene;
    const double aspect = ImageAspect(view);
    std::array<MvPoint, 4> corners = pressCorners_, search = pressSearch_;
    switch (mode_) {
      case Mode::MaskPoint:
      case Mode::MaskAdd: SetMaskPoint(scene, tracker_, handle_, PlanePoint(m)); break;
      case Mode::MaskShape: {
        const MvPoint d = PlanePoint(m) - grabPlane_;
        const int length = MaskShapeLength(scene, tracker_, handle_);
        for (int i = handle_; i < handle_ + length; ++i)
          SetMaskPoint(scene, tracker_, i, GetMaskPoint(scene, tracker_, i) + d);
        break;
      }
      case Mode::Move:
        SetPlanarKey(scene, tracker_, frame_, refImage_ + (m - pressUV_), ShiftDown());
        ShowStatus(
            "Hold down SHIFT to reposition the *search* window of the planar tracker, to avoid changing the "
            "keyed position."_tr);
        RunTrackerAtFrame(scene, tracker_, frame_);
        PlanarToTrack(scene, tracker_);
        break;
      case Mode::Corner:
        if (pressIs3D_ && !MoveCorner3D(scene, corners, m, aspect)) break;
        if (!pressIs3D_) corners[handle_] = m;
        KeyCorners(scene, corners);
        PlanarToTrack(scene, tracker_);
        CalcPlanarGridCounts(scene, tracker_, frame_);
        break;
      case Mode::Rescale: {
        // A 3-D planar that holds its aspect keeps it: it is only ever scaled as a whole.
        const bool uniform = shift || (pressIs3D_ && GetPlanarFovAspect(scene, tracker_, frame_, aspect).aspect != 0);
        const std::optional<PlanarPose> pose =
            pressIs3D_ ? PlanarPoseFromCorners(pressCorners_, aspect) : std::optional<PlanarPose>();
        if (pressIs3D_ && !pose) break;
        if (uniform) {
          double press = DistanceAbout(pressUV_, pivot_, aspect);
          if (press == 0) press = 1;
          const double s = DistanceAbout(m, pivot_, aspect) / press;
          if (pose) {
            PlanarPose scaled = *pose;
            scaled.height *= s;
            corners = PlanarCornersFromPose(scaled, aspect);
          } else {
            for (MvPoint& c : corners) c = pivot_ + (c - pivot_) * s;
          }
        } else {
          const MvPoint uv = PlanePoint(m);
          const double du = std::abs(uv.x - 0.5), dv = std::abs(uv.y - 0.5);
          if (pose) {
            // The plane keeps its place, tilt and the field of view; only its height and width change, each by twice
            // the pointer's distance from the middle of the plane as a share of it. A pointer on the middle line
            // would make it flat: it waits for one off it.
            if (dv == 0) break;
            PlanarPose sized = *pose;
            sized.height = 2 * dv * pose->height;
            sized.aspect = pose->aspect * du / dv;
            corners = PlanarCornersFromPose(sized, aspect);
          } else {
            for (int k = 0; k < 4; ++k)
              corners[k] = PlanarPointFromCorners({k % 2 ? 0.5 + du : 0.5 - du, k / 2 ? 0.5 + dv : 0.5 - dv},
                                                  pressQuad_, pressIs3D_);
          }
        }
        KeyCorners(scene, corners);
        PlanarToTrack(scene, tracker_);
        CalcPlanarGridCounts(scene, tracker_, frame_);
        break;
      }
      case Mode::Rotate: {
        const double delta = AngleAbout(m, pivot_, aspect) - AngleAbout(pressUV_, pivot_, aspect);
        if (pressIs3D_) {
          // A 3-D planar rolls about the camera's axis through its own centre: its tilt, size and the field of view
          // stay.
          std::optional<PlanarPose> pose = PlanarPoseFromCorners(pressCorners_, aspect);
          if (!pose) break;
          pose->az = std::remainder(pose->az + delta, 2 * std::numbers::pi);
          corners = PlanarCornersFromPose(*pose, aspect);
        } else {
          for (MvPoint& c : corners) c = Rotated(c, pivot_, delta, aspect);
        }
        KeyCorners(scene, corners);
        PlanarToTrack(scene, tracker_);
        break;
      }
      case Mode::RefPoint:
        Trackers(scene).SetPlanarRefPoint(tracker_, PlanePoint(m));
        PlanarToTrack(scene, tracker_);
        break;
      case Mode::Apex: {
        // What the planar holds stays; a field of view it does not hold stays too, unless Alt frees it.
        const PlanarFovAspect held = GetPlanarFovAspect(scene, tracker_, frame_, aspect);
        const double fov = held.fov != 0 ? held.fov : KeyHeld(VK_MENU) ? 0 : -1;
        // A refitted pose is where the next move starts.
        PlanarPose pose = pressPose_;
        if (MovePlanarApex(m, corners, pose, fov, held.aspect, aspect)) {
          KeyCorners(scene, corners);
          pressPose_ = pose;
        }
        break;
      }
      case Mode::Search:
        for (MvPoint& s : search) s = s + (m - pressUV_);
        KeySearch(scene, search);
        break;
      case Mode::SearchCorner:
        search[handle_] = m;
        KeySearch(scene, search);
        break;
      case Mode::SearchRescale: {
        double press = std::hypot(pressUV_.x - pivot_.x, pressUV_.y - pivot_.y);
        if (press == 0) press = 1;
        const double s = std::hypot(m.x - pivot_.x, m.y - pivot_.y) / press;
        for (MvPoint& c : search) c = pivot_ + (c - pivot_) * s;
        KeySearch(scene, search);
        break;
      }
      case Mode::SearchRotate: {
        const double delta = AngleAbout(m, pivot_, aspect) - AngleAbout(pressUV_, pivot_, aspect);
        for (MvPoint& c : search) c = Rotated(c, pivot_, delta, aspect);
        KeySearch(scene, search);
        break;
      }
      default: break;
    }
  }

  void Delete(CamView& view, PlanarHit hit, int index, int shape, bool control) {
    MrvI& scene = view.scene;
    const char* name = nullptr;
    PlanarKeysDeleted deleted = PlanarKeysDeleted::None;
    Db(scene).Begin();
    switch (hit) {
      case PHIT_SEARCH:
      case PHIT_SEARCH_CORNER:
        DeleteSearchKeys(scene, tracker_, frame_, control ? kDeleteAllKeys : 0);
        name = "Delete planar search keys";
        break;
      case PHIT_BODY:
      case PHIT_CORNER:
        deleted = DeletePlanarKeys(scene, tracker_, frame_, control ? kDeleteAllKeys : 0);
        name = "Delete planar tracker key";
        break;
      case PHIT_REFPOINT:
        Trackers(scene).SetPlanarRefPoint(tracker_, {0.5, 0.5});
        name = "Reset planar center point";
        break;
      case PHIT_MASK_EDGE:
        DeleteMaskShape(scene, tracker_, shape);
        SetEditedMaskShape(scene, -1, -1);
        name = "Delete planar in-plane mask";
        break;
      case PHIT_MASK_POINT:
        if (MaskShapeLength(scene, tracker_, shape) >= 4) {
          DeleteMaskPoint(scene, tracker_, shape + index);
        } else {
          DeleteMaskShape(scene, tracker_, shape);
          SetEditedMaskShape(scene, -1, -1);
        }
        name = "Delete planar in-plane mask point";
        break;
      default: Db(scene).Cancel(); return;
    }
    RunTrackerAtFrame(scene, tracker_, frame_);
    Db(scene).Accept(name);
    Windows(scene).RedrawAll();
    if (deleted == PlanarKeysDeleted::ReferenceMoved)
      MessageBox(MainWindowOf(scene), PlanarPanelText(kPlanarMainFrameChanged), PlanarPanelText(kPlanarPanelTitle),
                 MB_OK | MB_ICONEXCLAMATION);
  }

  ToolButton button_;
  bool withPanels_;  ///< the planar panels' overlay installed, else an engine-kind tracker without it
  Mode mode_ = Mode::None;
  bool moved_ = false, pressIs3D_ = false, pointerHidden_ = false;
  int tracker_ = -1, frame_ = 0, handle_ = -1;
  MvPoint pressAt_, pressUV_, pivot_, refImage_, grabPlane_;
  PlanarQuad pressQuad_;
  PlanarPose pressPose_;
  std::array<MvPoint, 4> pressCorners_{}, pressSearch_{};
};

/// Clicks that place the points of a new in-plane mask shape: each click keeps the point that followed the mouse,
/// the right button ends the shape.
class PlanarMaskCreateTool final : public CamTool {
 public:
  bool MayStart(const CamView& view, const ToolEvent& press) const override {
    if (tracker_ >= 0) return true;
    if (press.button != ToolButton::Left || !PlanarMaskCreateArmed() || !PlanarOptionsWindow(view.scene)) return false;
    // With the planar panels up, C makes a new planar whatever the "Create" switches say.
    if (KeyHeld('C') && PlanarOverlayInstalled(view.scene)) return false;
    // The shape's points are plane points, mapped through the tracker's corners: only a planar has them.
    const std::vector<int> selected = Trackers(view.scene).SelectedTrackers();
    if (selected.size() != 1 || !Trackers(view.scene).IsTkPlanar(selected[0]) ||
        Trackers(view.scene).IsTkDone(selected[0]))
      return false;
    if (!PlanarOverlayInstalled(view.scene) && !EditedOutsidePanels(view.scene, selected[0])) return false;
    // The tracker's own handles keep their drags.
    return HitTestPlanarTracker(view, press.at, selected[0], view.Frame(), nullptr, nullptr, KeyHeld(VK_SHIFT)) <
           PHIT_SEARCH;
  }

  ToolPress Press(CamView& view, const ToolEvent& press) override {
    MrvI& scene = view.scene;
    if (press.button != ToolButton::Left) {
      Finish(view);
      return ToolPress::Done;
    }
    if (tracker_ < 0) {
      tracker_ = Trackers(scene).SelectedTrackers()[0];
      frame_ = view.Frame();
      const PlanarCorners corners = GetPlanarCorners(scene, tracker_, frame_);
      is3D_ = corners.is3D;
      for (int k = 0; k < 4; ++k)
        quad_.corner[k] = {corners.corners[k].x, corners.corners[k].y, corners.is3D ? corners.corners[k].z : 1};
      Db(scene).Begin();
      view.MakeObjectActive();
      first_ = MaskPointCount(scene, tracker_);
      SetEditedMaskShape(scene, tracker_, first_);
      clicks_ = 0;
      Db(scene).SubStart();
      SetMaskPoint(scene, tracker_, first_, PlaneOf(view, press.at));
      SetMaskPointFlags(scene, tracker_, first_,
                        (press.Control() ? 0 : PLANAR_MASK_CORNER) | PLANAR_MASK_START |
                            (PlanarMaskHoleArmed() ? PLANAR_MASK_HOLE : 0));
      ShowCursor(false);
      pointerHidden_ = true;
      Windows(scene).RedrawAll();
      // Held from the first point to the end of the shape: the rubber-band point follows the mouse outside the view.
      window_ = view.hwnd;
      SetCapture(window_);
    }
    return ToolPress::Drag;
  }

  bool ReadoutAfterDrag() const override { return false; }
  void Drag(CamView& view, const ToolEvent& move) override { Follow(view, move); }
  bool Hover(CamView& view, const ToolEvent& move) override {
    if (tracker_ < 0) return false;
    Follow(view, move);
    return true;
  }

  void Release(CamView& view, const ToolEvent&) override {
    if (tracker_ < 0) return;
    Db(view.scene).SubStart();  // the point placed stays
    ++clicks_;
  }

  void Cancel(CamView& view) override { Finish(view); }

  // Losing the mouse ends the shape, as the right button does.
  void CaptureLost(CamView& view) override { Finish(view); }

 private:
  MvPoint PlaneOf(const CamView& view, const MvPoint& at) const {
    return PlanarUVFromPoint(view.FromWindow(at), quad_, is3D_);
  }

  /// The first point follows the mouse until the first release; later, a rubber-band point at the end.
  void Follow(CamView& view, const ToolEvent& move) {
    MrvI& scene = view.scene;
    const int count = MaskPointCount(scene, tracker_);
    const int flags = GetMaskPointFlags(scene, tracker_, count - 1);
    Db(scene).SubCancel();
    const int at = MaskPointCount(scene, tracker_);
    const int index = clicks_ == 0 ? first_ : at;
    int newFlags = flags & ~PLANAR_MASK_CORNER;
    if (clicks_ >= 1) newFlags &= ~PLANAR_MASK_START;
    SetMaskPoint(scene, tracker_, index, PlaneOf(view, move.at));
    SetMaskPointFlags(scene, tracker_, index, newFlags | (move.Control() ? 0 : PLANAR_MASK_CORNER));
    Windows(scene).RedrawAll();
  }

  void Finish(CamView& view) {
    if (tracker_ < 0) return;
    MrvI& scene = view.scene;
    if (clicks_ < 3) {
      Db(scene).Cancel();
    } else {
      Db(scene).SubCancel();  // the rubber-band point goes
      Db(scene).Accept("Create in-plane mask");
      SetPlanarMaskCreateArmed(false);
    }
    tracker_ = -1;
    clicks_ = 0;
    if (std::exchange(pointerHidden_, false)) ShowCursor(true);
    Windows(scene).RedrawAll();
    if (const HWND window = std::exchange(window_, nullptr); window && GetCapture() == window) ReleaseCapture();
  }

  int tracker_ = -1, frame_ = 0, first_ = 0, clicks_ = 0;
  bool is3D_ = false, pointerHidden_ = false;
  HWND window_ = nullptr;
  PlanarQuad quad_;
};

}  // namespace

std::unique_ptr<CamTool> MakePlanarEditTool() { return std::make_unique<PlanarEditTool>(ToolButton::Left, true); }
std::unique_ptr<CamTool> MakePlanarHandleMenuTool() {
  return std::make_unique<PlanarEditTool>(ToolButton::Right, true);
}
std::unique_ptr<CamTool> MakeEnginePlanarEditTool() {
  return std::make_unique<PlanarEditTool>(ToolButton::Left, false);
}
std::unique_ptr<CamTool> MakeEnginePlanarHandleMenuTool() {
  return std::make_unique<PlanarEditTool>(ToolButton::Right, false);
}
std::unique_ptr<CamTool> MakePlanarMaskCreateTool() { return std::make_unique<PlanarMaskCreateTool>(); }
