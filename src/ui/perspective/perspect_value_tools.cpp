// The modes that drag one value of the view up and down or sideways: "Field of view" (a view locked to a render
// camera keys the camera's field of view, as one undo step), "Move Grid" along its normal, "Scrub Timebar" through
// the frames and "Zoom 2D" about the press, or about the middle when dragged from its toolbar button. Shift makes a
// drag five times faster, Control ten times slower, both a hundred times slower. Those that change only the view make
// no undo step; a cancel puts the value back.

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/base/log.h"
#include "scene/items/attributes/object.h"
#include "scene/items/interface_state.h"
#include "scene/items/object_access.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_focus.h"
#include "scene/items/shot_access.h"
#include "ui/perspective/perspect_mode_tool.h"

namespace {

constexpr double kDegree = 0.017453292519943295;
constexpr double kMinFov = 0.03490658503988659, kMaxFov = 2.2689280275926285;
constexpr int kKeyed = 2;

std::string Format(const char* format, double value) {
  char text[96];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

/// A value drag: it writes its own status line while it lasts.
class ValueTool : public PerspectMode {
 public:
  using PerspectMode::PerspectMode;

 protected:
  bool MouseDown(Perspect& view, const ToolEvent& press) override {
    last_ = press.at;
    view.modeStatus = true;
    Save(view);
    return true;
  }
  AfterRelease MouseUp(Perspect& view, const ToolEvent&) override {
    view.modeStatus = false;
    Keep(view);
    return AfterRelease::BackToPress;
  }
  void Abort(Perspect& view) override {
    view.modeStatus = false;
    Restore(view);
  }
  /// The vertical travel since the last move; the reference follows the cursor.
  double StepY(const Perspect& view, const ToolEvent& move) {
    const double dy = move.at.y - last_.y;
    last_ = move.at;
    AddWrapJump(view, move.at, last_);
    return dy;
  }
  virtual void Save(Perspect& view) = 0;
  virtual void Keep(Perspect&) {}
  virtual void Restore(Perspect& view) = 0;

  MvPoint last_{};
};

class FOVPMode final : public ValueTool {
 public:
  FOVPMode() : ValueTool("Field of view") {}

 protected:
  void Save(Perspect& view) override {
    savedFov = view.fieldOfView, savedOrthoWidth = view.orthoWidth;
    renderCamera_ = view.lockedObject >= 0 && view.lockedObject < Db(view.scene).Count(OBJECT) &&
                    Objects(view.scene).IsRenderCamera(view.lockedObject);
    if (renderCamera_) Db(view.scene).Begin();
  }
  ModeRedraw MouseDrag(Perspect& view, const ToolEvent& move) override {
    const double dy = StepY(view, move), k = SpeedFactor(move);
    if (view.Eye().orthographic) {
      view.orthoWidth = std::max(1.0, view.orthoWidth + k * dy * (view.orthoWidth * 0.005));
      ShowStatus(Format("Orthographic width: %.2lf", view.orthoWidth));
      view.SetupView(view.Frame());
      return ModeRedraw::View;
    }
    view.fieldOfView = std::clamp(view.fieldOfView + dy * 0.1 * kDegree * k, kMinFov, kMaxFov);
    ShowStatus(Format("Field of view: %.2lf deg", view.fieldOfView / kDegree));
    if (renderCamera_) {
      MrvI& scene = view.scene;
      const int camera = view.lockedObject, frame = view.Frame();
      FOVKey key = Db(scene).Get<FOVKey>(OBJECT, camera, OBJ_FOVSEED, frame);
      key.fov = view.fieldOfView;
      key.status = kKeyed;
      Db(scene).Put(key, OBJECT, camera, OBJ_FOVSEED, frame);
      Objects(scene).InterpolateObjFOV(camera, true, true);
      view.SetupView(frame);
      return ModeRedraw::All;
    }
    view.SetupView(view.Frame());
    return ModeRedraw::View;
  }
  void Keep(Perspect& view) override {
    if (renderCamera_) Db(view.scene).Accept("Change rendercam FOV");
  }
  void Restore(Perspect& view) override {
    view.fieldOfView = savedFov, view.orthoWidth = savedOrthoWidth;
    if (renderCamera_) Db(view.scene).Cancel();
    view.SetupView(view.Frame());
  }

 private:
  double savedFov = 0, savedOrthoWidth = 0;
  bool renderCamera_ = false;
};

class GridPMode final : public ValueTool {
 public:
  GridPMode() : ValueTool("Move Grid") {}

 protected:
  void Save(Perspect& view) override {
    const bool custom = view.gridMode == GridMode::Custom;
    savedGridPos = custom ? 0 : view.gridPosition;
    if (custom) savedCustomGrid = UiState(view.scene).custom_grid;
    view.modeStatus = false;
  }
  ModeRedraw MouseDrag(Perspect& view, const ToolEvent& move) override {
    const double d = SpeedFactor(move) * StepY(view, move) * 0.001 * view.worldSize;
    if (view.gridMode == GridMode::Custom)
      UiState(view.scene).custom_grid.t -= savedCustomGrid.row[2] * d;
    else
      view.gridPosition -= d;
    return ModeRedraw::View;
  }
  void Restore(Perspect& view) override {
    if (view.gridMode == GridMode::Custom)
      UiState(view.scene).custom_grid = savedCustomGrid;
    else
      view.gridPosition = savedGridPos;
  }

 private:
  double savedGridPos = 0;    ///< the view's grid position at the press; 0 for the custom grid
  Transform savedCustomGrid;  ///< the scene's custom grid placement at the press
};

class ScrubPMode final : public ValueTool {
 public:
  ScrubPMode() : ValueTool("Scrub Timebar") {}

 protected:
  void Save(Perspect& view) override { startFrame = view.Frame(); }
  ModeRedraw MouseDrag(Perspect& view, const ToolEvent& move) override {
    MrvI& scene = view.scene;
    const int object = view.IsLocked() ? view.lockedObject : Focus(scene).ActiveObject();
    const int shot = Objects(scene).GetObjShot(object);
    int frame = startFrame + int(std::lround((move.at.x - last_.x) * 0.1 * SpeedFactor(move)));
    if (shot >= 0) frame = std::clamp(frame, Shots(scene).GetShotStart(shot), Shots(scene).GetShotEnd(shot));
    if (view.frozenFrame >= 0)
      view.frozenFrame = frame;
    else
      Focus(scene).SetFrame(frame);
    ShowStatus(Format("Scrub to Frame %.0f", double(frame + (shot >= 0 ? Shots(scene).GetFrameUIOffset(shot) : 0))));
    AddWrapJump(view, move.at, last_);
    return ModeRedraw::All;
  }
  void Restore(Perspect& view) override {
    if (view.frozenFrame >= 0)
      view.frozenFrame = startFrame;
    else
      Focus(view.scene).SetFrame(startFrame);
  }

 private:
  int startFrame = 0;
};

class ZoomPMode final : public ValueTool {
 public:
  ZoomPMode() : ValueTool("Zoom 2D") {}

 protected:
  void Save(Perspect& view) override { savedZoom = view.zoom2D, savedOffset = view.offset2D; }
  ModeRedraw MouseDrag(Perspect& view, const ToolEvent& move) override {
    AddWrapJump(view, move.at, last_);
    const double w = std::max(view.Eye().width, 1), h = std::max(view.Eye().height, 1);
    // About the press point; a drag that began on the toolbar's button zooms about the middle of the view.
    const MvPoint c = view.toolbarDrag ? MvPoint{0, 0} : MvPoint{2 * last_.x / w - 1, 2 * last_.y / h - 1};
    double e = (last_.y - move.at.y) * 0.6931471805599453 / 100;
    if (move.Shift()) e *= 5;
    if (move.Control()) e *= 0.1;
    view.zoom2D = savedZoom * std::exp(e);
    view.offset2D = MvPoint{c.x, -c.y} * (1 / savedZoom - 1 / view.zoom2D) + savedOffset;
    ShowStatus(Format("2D Zoom: %.3lf", view.zoom2D));
    view.SetupView(view.Frame());
    return ModeRedraw::View;
  }
  void Restore(Perspect& view) override {
    view.zoom2D = savedZoom, view.offset2D = savedOffset;
    view.SetupView(view.Frame());
  }

 private:
  double savedZoom = 1;
  MvPoint savedOffset{};
};

}  // namespace

std::unique_ptr<PerspectTool> MakeFieldOfViewTool() { return std::make_unique<FOVPMode>(); }
std::unique_ptr<PerspectTool> MakeMoveGridTool() { return std::make_unique<GridPMode>(); }
std::unique_ptr<PerspectTool> MakeScrubTimebarTool() { return std::make_unique<ScrubPMode>(); }
std::unique_ptr<PerspectTool> MakeZoomModeTool() { return std::make_unique<ZoomPMode>(); }
