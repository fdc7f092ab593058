// The flex panel's tools in the camera view, over the curves that the view draws: a current curve without points
// given them by clicks, control points and whole curves dragged, points added with Shift,
// keys and points killed with the right button, and the flex's start or end placed on a picked tracker. Curve points
// are normalized image coordinates, -1 to 1 across the width and the height.

#include <cmath>
#include <utility>

#include "core/platform/input.h"
#include "engine/roto/curves.h"
#include "scene/db/open_edit.h"
#include "scene/items/interface_state.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_windows.h"
#include "scene/items/things/thing.h"
#include "ui/camera/cam_overlays.h"
#include "ui/camera/cam_picking.h"
#include "ui/camera/cam_view.h"
#include "ui/gl/view_canvas.h"
#include "ui/roto/flex_panel.h"
#include "widgets/cursors.h"

namespace {

constexpr double kDeadZone = 3;

// The flex panel's overlay gives these tools the mouse, over the views that show the active object.
bool Editing(const CamView& view) { return FlexOverlayInstalled(view.scene) && view.ShowsActiveObject(); }

struct CurveHit {
  int curve = -1;
  int point = -1;  ///< -1 on the line.
  double parameter = 0;
};

/// The curve under the pointer, as the camera view tests it: a control point of the selected curve, else the line of
/// a curve drawn there (with `parameter` the position along it, 0 to 1).
CurveHit CurveAt(const CamView& view, const MvPoint& at) {
  double parameter = 0;
  const ThingPtr hit = HitTestCurve(view, at, &parameter);
  if (!hit) return {};
  if (hit->PartIndex() >= 0) return {hit->CurveIndex(), hit->PartIndex(), 0};
  return {hit->CurveIndex(), -1, parameter};
}

// A placement armed for the current flex's start or end point takes the click; without a current flex the click
// goes on to the curves.
bool Placing(MrvI& scene) { return FlexPlacementMode() != FlexPlacement::None && SelectedFlexAndCurve(scene) >= 0; }

class FlexCurveTool final : public CamTool, OpenEdit {
 public:
  // A view that closes takes its unfinished edit back.
  ~FlexCurveTool() override {
    if (scene_ && HoldsOpenEdit(*scene_, *this)) {
      LetGoOpenEdit(*scene_, *this);
      scene_->Cancel();
    }
  }

  bool MayStart(const CamView& view, const ToolEvent& press) const override {
    if (press.button != ToolButton::Left || !Editing(view)) return false;
    if (Placing(view.scene)) return true;
    if (FlexRoughImportArmed() && CurveAt(view, press.at).curve >= 0) return true;
    int current = -1;
    SelectedFlexAndCurve(view.scene, &current);
    if (TakesHit(CurveAt(view, press.at), current, press)) return true;
    return current >= 0 && CurvePointCount(view.scene, current) == 0;
  }

  ToolPress Press(CamView& view, const ToolEvent& press) override {
    MrvI& scene = view.scene;
    const MvPoint uv = view.FromWindow(press.at);
    if (Placing(scene)) {
      const ThingPtr picked = ThingAt(view, press.at);
      if (!picked) return ToolPress::Done;
      Db(scene).Begin();
      SetFlexEndFromThing(scene, picked.get());
      Db(scene).Accept("Set Flex start/end point");
      Windows(scene).RedrawAll();
      return ToolPress::Done;
    }
    if (FlexRoughImportArmed()) {
      // The import asks with a dialog, which waits for the button to come up. Off the curves the press goes on.
      if (const CurveHit hit = CurveAt(view, press.at); hit.curve >= 0) {
        rough_ = hit;
        return ToolPress::Drag;
      }
    }
    int current = -1;
    SelectedFlexAndCurve(scene, &current);
    const CurveHit hit = CurveAt(view, press.at);
    down_ = press.at;
    downUV_ = uv;
    moved_ = false;
    if (TakesHit(hit, current, press)) {
      Db(scene).Begin();
      curve_ = hit.curve;
      point_ = hit.point;
      if (hit.point < 0 && press.Shift()) point_ = InsertCurvePoint(scene, curve_, view.Frame(), hit.parameter);
      const ThingPtr thing = MakeThing(scene, THING_CURVE, PackThingIndex(curve_, point_));
      SelectThing(scene, thing.get());
      Db(scene).SubStart();
      SetCapture(view.hwnd);
      Windows(scene).RedrawAll();
      return ToolPress::Drag;
    }
    // A current curve without points gets them by clicks: each release fixes one where the button came up, and the
    // tool holds the mouse until the right button or the loss of the capture ends the curve.
    creating_ = current;
    Db(scene).Begin();
    Db(scene).SubStart();
    SetCapture(view.hwnd);
    ShowCursor(false);
    view_ = &view;
    scene_ = &Db(*&view.scene);
    HoldOpenEdit(Db(scene), *this);
    return ToolPress::Drag;
  }

  void Drag(CamView& view, const ToolEvent& move) override {
    if (rough_.curve >= 0) return;
    if (creating_ >= 0) {
      if (!Creating(view)) return view.CancelDrag();
      const MvPoint uv = view.FromWindow(move.at);
      if (uv != last_) AddPoint(view, uv, false);
      return;
    }
    if (!moved_ && std::abs(move.at.x - down_.x) < kDeadZone && std::abs(move.at.y - down_.y) < kDeadZone) return;
    moved_ = true;
    MrvI& scene = view.scene;
    Db(scene).SubCancel();
    const MvPoint uv = view.FromWindow(move.at);
    const int frame = view.Frame();
    if (point_ < 0) {
      TransformCurveAtFrame(scene, curve_, frame, uv - downUV_, 1, 0);
    } else {
      SetCurvePointKey(scene, curve_, point_, frame, uv, true);
      if (UiState(scene).key_all_flex) KeyCurveAtFrame(scene, curve_, frame);
    }
    Windows(scene).RedrawAll();
  }

  // While a curve is made, presses of the left button do nothing and its releases fix the points.
  ToolButtons ButtonChange(CamView& view, const ToolEvent& event, bool pressed) override {
    if (creating_ < 0) return ToolButtons::Usual;
    if (!Creating(view)) return ToolButtons::Ended;
    if (!pressed && event.button == ToolButton::Left) AddPoint(view, view.FromWindow(event.at), true);
    return ToolButtons::Held;
  }

  void Release(CamView& view, const ToolEvent&) override {
    if (rough_.curve >= 0) return ImportRough(view, std::exchange(rough_, {}));
    if (creating_ >= 0) return EndIfCreating(view);
    if (curve_ < 0) return;
    Db(view.scene).Accept(point_ < 0 ? "Drag curve" : "Drag curve pt");
    curve_ = -1;
    ReleaseCapture();
    Windows(view.scene).RedrawAll();
  }

  // The right button and the loss of the capture: a drag is taken back, a curve being made is ended.
  void Cancel(CamView& view) override {
    if (std::exchange(rough_, {}).curve >= 0) return;
    if (creating_ >= 0) return EndIfCreating(view);
    if (std::exchange(curve_, -1) < 0) return;
    Db(view.scene).Cancel();
    ReleaseCapture();
    Windows(view.scene).RedrawAll();
  }

  std::optional<int> Cursor(const CamView& view, const MvPoint& at, bool holding) const override {
    if (holding) return kCursorMove;
    if (!Editing(view)) return std::nullopt;
    const CurveHit hit = CurveAt(view, at);
    if (hit.curve < 0) return std::nullopt;
    if (GetAsyncKeyState(VK_SHIFT) & 0x8000) return hit.point < 0 ? std::optional(kCursorAddPoint) : std::nullopt;
    return hit.point >= 0 ? std::optional(kCursorMove) : std::nullopt;
  }

 private:
  /// A press on a curve drags it: a control point, the line with Shift (which inserts a point there), or the current
  /// curve's line. A plain press on another curve's line starts the current curve's points when it has none.
  static bool TakesHit(const CurveHit& hit, int current, const ToolEvent& press) {
    return hit.curve >= 0 && (hit.point >= 0 || press.Shift() || hit.curve == current);
  }

  void ImportRough(CamView& view, const CurveHit& picked) {
    MrvI& scene = view.scene;
    Db(scene).Begin();
    if (!RoughImportClickedCurve(scene, picked.curve)) return Db(scene).Cancel();
    // A click on the line imports one curve; on a control point more may follow.
    if (picked.point < 0) {
      const ThingPtr thing = MakeThing(scene, THING_CURVE, PackThingIndex(picked.curve));
      SelectThing(scene, thing.get());
      FlexRoughImportArmed() = false;
    }
    Db(scene).Accept("Import trackers to curve");
    Windows(scene).RedrawAll();
  }

  /// Keyed where the button came up, or as the point that follows the pointer until the next release.
  void AddPoint(CamView& view, const MvPoint& uv, bool fixed) {
    MrvI& scene = view.scene;
    Db(scene).SubCancel();
    const int point = AddCurvePoint(scene, creating_);
    if (view.Frame() != 0 && point == 0) SetCurvePointKey(scene, creating_, point, 0, uv, true);
    SetCurvePointKey(scene, creating_, point, view.Frame(), uv, true);
    if (fixed) Db(scene).SubStart();
    last_ = uv;
    Windows(scene).RedrawAll();
  }

  // Another room, tool or command ends the curve as a right click would, and the view lets go of the mouse.
  void Close(Scene&) override {
    if (creating_ < 0 || !view_) return;
    CamView& view = *view_;
    FinishCreation(view);
    view.CancelDrag();
  }

  // Whether a curve is being made; one whose step something else ended is forgotten.
  bool Creating(CamView& view) {
    if (creating_ >= 0 && !HoldsOpenEdit(Db(view.scene), *this)) EndCreation(view);
    return creating_ >= 0;
  }

  void EndIfCreating(CamView& view) {
    if (Creating(view)) FinishCreation(view);
  }

  // A curve of fewer than two points, the one that follows the pointer among them, leaves no trace.
  void FinishCreation(CamView& view) {
    MrvI& scene = view.scene;
    LetGoOpenEdit(Db(scene), *this);
    if (CurvePointCount(scene, creating_) < 2) {
      Db(scene).Cancel();
    } else {
      Db(scene).SubCancel();  // The point that followed the pointer.
      Db(scene).Accept("Create curve");
    }
    EndCreation(view);
  }

  void EndCreation(CamView& view) {
    creating_ = -1;
    ShowCursor(true);
    if (GetCapture() == view.hwnd) ReleaseCapture();
    Windows(view.scene).RedrawAll();
  }

  CurveHit rough_;
  int creating_ = -1;
  CamView* view_ = nullptr;
  Scene* scene_ = nullptr;
  int curve_ = -1, point_ = -1;
  bool moved_ = false;
  MvPoint down_{}, downUV_{}, last_{};
};

/// The right button on a curve: a point's key at this frame, with Shift the point; on the line with Shift, every key
/// at this frame.
class FlexCurveKillTool final : public CamTool {
 public:
  bool MayStart(const CamView& view, const ToolEvent& press) const override {
    if (press.button != ToolButton::Right || !Editing(view)) return false;
    const CurveHit hit = CurveAt(view, press.at);
    return hit.curve >= 0 && (hit.point >= 0 || press.Shift());
  }

  ToolPress Press(CamView& view, const ToolEvent& press) override {
    MrvI& scene = view.scene;
    const CurveHit hit = CurveAt(view, press.at);
    const int frame = view.Frame();
    Db(scene).Begin();
    const char* name = "Kill spline key";
    if (hit.point < 0) {
      name = "Kill all keys on curve for this frame";
      for (int point = 0; point < CurvePointCount(scene, hit.curve); ++point) {
        if (IsCurveKeyed(scene, hit.curve, point, frame)) UnkeyCurvePoint(scene, hit.curve, point, frame);
      }
    } else if (press.Shift()) {
      name = "Kill spline point";
      DeleteCurvePoint(scene, hit.curve, hit.point);
    } else {
      UnkeyCurvePoint(scene, hit.curve, hit.point, frame);
    }
    Db(scene).Accept(name);
    Windows(scene).RedrawAll();
    return ToolPress::Done;
  }
};

}  // namespace

std::unique_ptr<CamTool> MakeFlexCurveTool() { return std::make_unique<FlexCurveTool>(); }
std::unique_ptr<CamTool> MakeFlexCurveKillTool() { return std::make_unique<FlexCurveKillTool>(); }
