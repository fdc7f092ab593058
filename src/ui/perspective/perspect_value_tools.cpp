// The modes that drag one value of the view up and down or sideways: "Field of view" (a view locked to a render
// camera keys the camera's field of view, as one undo step), "Move Grid" along its normal, "Scrub Timebar" through
// the frames and "Zoom 2D" about the press. Shift makes a drag five times faster, Control ten times slower, both a
// hundred times slower. Those that change only the view make no undo step; a cancel puts the value back.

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
class ValueTool : public PerspectModeTool {
 public:
  using PerspectModeTool::PerspectModeTool;

 protected:
  bool Down(Perspect& view, const ToolEvent& press) override {
    last_ = press.at;
    view.modeStatus = true;
    Save(view);
    return true;
  }
  void Up(Perspect& view, const ToolEvent&) override {
    view.modeStatus = false;
    Keep(view);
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

class FieldOfViewTool final : public ValueTool {
 public:
  FieldOfViewTool() : ValueTool("Field of view") {}

 protected:
  void Save(Perspect& view) override {
    fov_ = view.fieldOfView, width_ = view.orthoWidth;
    renderCamera_ = view.lockedObject >= 0 && view.lockedObject < Db(view.scene).Count(OBJECT) &&
                    Objects(view.scene).IsRenderCamera(view.lockedObject);
    if (renderCamera_) Db(view.scene).Begin();
  }
  ModeRedraw Move(Perspect& view, const ToolEvent& move) override {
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
    view.fieldOfView = fov_, view.orthoWidth = width_;
    if (renderCamera_) Db(view.scene).Cancel();
    view.SetupView(view.Frame());
  }

 private:
  double fov_ = 0, width_ = 0;
  bool renderCamera_ = false;
};

class MoveGridTool final : public ValueTool {
 public:
  MoveGridTool() : ValueTool("Move Grid") {}

 protected:
  void Save(Perspect& view) override {
    position_ = view.gridPosition;
    custom_ = UiState(view.scene).custom_grid;
    view.modeStatus = false;
  }
  ModeRedraw Move(Perspect& view, const ToolEvent& move) override {
    const double d = SpeedFactor(move) * StepY(view, move) * 0.001 * view.worldSize;
    if (view.gridMode == GridMode::Custom)
      UiState(view.scene).custom_grid.t -= custom_.row[2] * d;
    else
      view.gridPosition -= d;
    return ModeRedraw::View;
  }
  void Restore(Perspect& view) override {
    view.gridPosition = position_;
    UiState(view.scene).custom_grid = custom_;
  }

 private:
  double position_ = 0;
  Transform custom_;
};

class ScrubTimebarTool final : public ValueTool {
 public:
  ScrubTimebarTool() : ValueTool("Scrub Timebar") {}

 protected:
  void Save(Perspect& view) override { startFrame_ = view.Frame(); }
  ModeRedraw Move(Perspect& view, const ToolEvent& move) override {
    MrvI& scene = view.scene;
    const int object = view.IsLocked() ? view.lockedObject : Focus(scene).ActiveObject();
    const int shot = Objects(scene).GetObjShot(object);
    int frame = startFrame_ + int(std::lround((move.at.x - last_.x) * 0.1 * SpeedFactor(move)));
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
      view.frozenFrame = startFrame_;
    else
      Focus(view.scene).SetFrame(startFrame_);
  }

 private:
  int startFrame_ = 0;
};

class ZoomModeTool final : public ValueTool {
 public:
  ZoomModeTool() : ValueTool("Zoom 2D") {}

 protected:
  void Save(Perspect& view) override { zoom_ = view.zoom2D, offset_ = view.offset2D; }
  ModeRedraw Move(Perspect& view, const ToolEvent& move) override {
    AddWrapJump(view, move.at, last_);
    const double w = std::max(view.Eye().width, 1), h = std::max(view.Eye().height, 1);
    const MvPoint c{2 * last_.x / w - 1, 2 * last_.y / h - 1};
    double e = (last_.y - move.at.y) * 0.6931471805599453 / 100;
    if (move.Shift()) e *= 5;
    if (move.Control()) e *= 0.1;
    view.zoom2D = zoom_ * std::exp(e);
    view.offset2D = MvPoint{c.x, -c.y} * (1 / zoom_ - 1 / view.zoom2D) + offset_;
    ShowStatus(Format("2D Zoom: %.3lf", view.zoom2D));
    view.SetupView(view.Frame());
    return ModeRedraw::View;
  }
  void Restore(Perspect& view) override {
    view.zoom2D = zoom_, view.offset2D = offset_;
    view.SetupView(view.Frame());
  }

 private:
  double zoom_ = 1;
  MvPoint offset_{};
};

}  // namespace

std::unique_ptr<PerspectTool> MakeFieldOfViewTool() { return std::make_unique<FieldOfViewTool>(); }
std::unique_ptr<PerspectTool> MakeMoveGridTool() { return std::make_unique<MoveGridTool>(); }
std::unique_ptr<PerspectTool> MakeScrubTimebarTool() { return std::make_unique<ScrubTimebarTool>(); }
std::unique_ptr<PerspectTool> MakeZoomModeTool() { return std::make_unique<ZoomModeTool>(); }
