// The brush and pin parameter buttons of the perspective toolbars. A brush button is a drag: the press remembers the
// value, each move sets it from the distance moved (right and up increase it; Shift five times as fast, else Control a
// tenth), the release keeps it and puts the cursor back, and Escape or a right press restores it. The pin buttons and
// "Clear GeoH Painting" act at the press.

#include "ui/perspective/perspect_parameters.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>

#include "core/platform/ids/perspective_command_ids.h"
#include "core/platform/input.h"
#include "engine/mesh/mesh_pins.h"
#include "engine/texture/texture_alpha.h"
#include "scene/items/attributes/mesh.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/object_access.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_focus.h"
#include "scene/items/scene_windows.h"
#include "scene/items/shot_access.h"
#include "scene/items/things/thing.h"
#include "ui/gl/movable_toolbar.h"
#include "ui/perspective/perspect.h"
#include "ui/perspective/perspect_modes.h"
#include "ui/perspective/perspect_toolbars.h"
#include "widgets/cursors.h"

namespace {

/// The drag's speed factor, from the keys held now.
double SpeedNow() {
  if (IsKeyDown(VK_SHIFT)) return 5;
  return IsKeyDown(VK_CONTROL) ? 0.1 : 1;
}

}  // namespace

double AlphaDragSpeed(bool shift, bool control) { return (shift ? 5 : 1) * (control ? 0.1 : 1); }

namespace {

double& BrushSetting(int command) {
  PerspectBrush& brush = Brush();
  switch (command) {
    case IDM_PERSP_JEOBRUSHSTRENGTHMD: return brush.strength;
    case IDM_PERSP_JEOBRUSHFLOWMD: return brush.flow;
    case IDM_PERSP_JEORANGEMD: return brush.softRange;
    default: return brush.radius;
  }
}

double BrushValue(int command) {
  return command == IDM_PERSP_RELAXKERNELMD ? double(Brush().kernel) : BrushSetting(command);
}

void SetBrushValue(int command, double value) {
  if (command == IDM_PERSP_RELAXKERNELMD)
    Brush().kernel = int(value);
  else
    BrushSetting(command) = value;
}

/// "GeoH Paint Parameters": a GeoH, smudge or relax brush setting, the one of the button's command (`which`). The
/// cursor stays in view while it is dragged.
class JeoPaintParamPMode final : public ToolbarDragMode {
 public:
  JeoPaintParamPMode(Perspect& view, int which) : view_(view), which(which) {}

  bool MouseDown(IPoint point, WPARAM) override {
    anchor_ = point;
    start_ = BrushValue(which);
    if (which == IDM_PERSP_JEOBRUSHSIZEMD) ShowOutline();
    return true;
  }
  Redraw MouseDrag(IPoint point, WPARAM) override {
    if (view_.window) anchor_ = anchor_ + WrapCursorAtScreenEdge(view_.window, point);
    const double f = 0.5 * ((point.x - anchor_.x) - (point.y - anchor_.y)) * SpeedNow();
    SetBrushValue(which, DraggedBrushValue(which, start_, f));
    if (which == IDM_PERSP_JEOBRUSHSIZEMD) ShowOutline();
    UpdateBrushPinToolbarTexts(view_);
    return Redraw::Scene;
  }
  Release MouseUp(IPoint, WPARAM) override {
    view_.brushOutline.reset();
    Windows(view_.scene).RedrawAll();
    return Release::RestoreCursor;
  }
  void Cancel() override {
    SetBrushValue(which, start_);
    view_.brushOutline.reset();
    UpdateBrushPinToolbarTexts(view_);
  }

 private:
  void ShowOutline() { view_.brushOutline = MvPoint{view_.clientWidth / 2.0, view_.clientHeight / 2.0}; }

  Perspect& view_;
  int which;
  IPoint anchor_{};
  double start_ = 0;
};

double& AlphaSetting(int command) {
  AlphaBrush& brush = Alpha();
  switch (command) {
    case IDM_PERSP_DENSITYBUT: return brush.density;
    case IDM_PERSP_SHARPBUT: return brush.sharpness;
    default: return brush.size;
  }
}

/// The value of an alpha parameter in a stroke record, which keeps them as floats.
float& StrokeSetting(StrokeHeader& header, int command) {
  switch (command) {
    case IDM_PERSP_DENSITYBUT: return header.density;
    case IDM_PERSP_SHARPBUT: return header.sharpness;
    default: return header.size;
  }
}

const char* AlphaUndoName(int command) {
  switch (command) {
    case IDM_PERSP_DENSITYBUT: return "Brush density";
    case IDM_PERSP_SHARPBUT: return "Brush sharpness";
    default: return "Brush size";
  }
}

/// The alpha brush's size, density or sharpness, or the last stroke's while it is being edited (one undo step).
class PaintParamPMode final : public ToolbarDragMode {
 public:
  PaintParamPMode(Perspect& view, int command) : view_(view), which(command) {}

  bool MouseDown(IPoint point, WPARAM) override {
    MrvI& scene = view_.scene;
    anchor_ = point;
    mesh_ = LastStrokeMesh(scene);
    if (mesh_ >= 0) {
      StrokeHeader header = LastStroke();
      startValue = StrokeSetting(header, which);
      Db(scene).Begin();
      open_ = true;
    } else {
      startValue = AlphaSetting(which);
    }
    return true;
  }
  Redraw MouseDrag(IPoint point, WPARAM) override {
    if (view_.window) anchor_ = anchor_ + WrapCursorAtScreenEdge(view_.window, point);
    const double v =
        ((point.x - anchor_.x) - (point.y - anchor_.y)) * AlphaDragSpeed(IsKeyDown(VK_SHIFT), IsKeyDown(VK_CONTROL));
    const double value = DraggedAlphaValue(which, startValue, v);
    if (open_) {
      // Each move replaces the previous move's change, so that the drag stays one step.
      MrvI& scene = view_.scene;
      Db(scene).Cancel();
      Db(scene).Begin();
      StrokeHeader header = LastStroke();
      StrokeSetting(header, which) = float(value);
      Db(scene).Put(header, MESH, mesh_, MESH_STROKEHDR, Db(scene).Count(MESH, mesh_, MESH_STROKEHDR) - 1);
      UpdateTextureAlpha(scene, mesh_);
      Windows(scene).FlushGLCaches();
    } else {
      AlphaSetting(which) = value;
    }
    UpdatePaintParamButtons(view_);
    return Redraw::Scene;
  }
  Release MouseUp(IPoint, WPARAM) override {
    if (std::exchange(open_, false)) Db(view_.scene).Accept(AlphaUndoName(which));
    return Release::RestoreCursor;
  }
  void Cancel() override {
    if (std::exchange(open_, false)) {
      Db(view_.scene).Cancel();
      Windows(view_.scene).FlushGLCaches();
    } else {
      AlphaSetting(which) = startValue;
    }
    UpdatePaintParamButtons(view_);
  }

 private:
  StrokeHeader LastStroke() const {
    const MrvI& scene = view_.scene;
    return Db(scene).Get<StrokeHeader>(MESH, mesh_, MESH_STROKEHDR, Db(scene).Count(MESH, mesh_, MESH_STROKEHDR) - 1);
  }

  Perspect& view_;
  /// The button's command: size, density or sharpness; and its value at the press.
  int which;
  IPoint anchor_{};
  double startValue = 0;
  int mesh_ = -1;
  bool open_ = false;
};

/// A button that acts when it is pressed and takes no drag.
class PressCommand : public ToolbarDragMode {
 public:
  PressCommand(Perspect& view, int command) : view_(view), command_(command) {}

  bool MouseDown(IPoint, WPARAM) override {
    view_.OnCommand(command_, 0);
    UpdateBrushPinToolbarTexts(view_);
    Windows(view_.scene).RedrawAll();
    return false;
  }
  Redraw MouseDrag(IPoint, WPARAM) override { return Redraw::Nothing; }
  Release MouseUp(IPoint, WPARAM) override { return Release::Done; }
  void Cancel() override {}

 protected:
  Perspect& view_;
  int command_;
};

/// The pin buttons: the pin fit's switches, what it moves, the jump to the pins' frame and the pin drawing. They act on
/// a selected mesh only; without one a press does nothing, even on the drawing switch that the menu sets freely.
class PinParamPMode final : public PressCommand {
 public:
  using PressCommand::PressCommand;

  bool MouseDown(IPoint at, WPARAM keys) override {
    const ThingPtr selection = MakeSelectionThing(view_.scene);
    if (!selection || selection->Kind() != THING_MESH) return false;
    return PressCommand::MouseDown(at, keys);
  }
};

/// "Clear GeoH Painting".
class JeoParamPMode final : public PressCommand {
 public:
  explicit JeoParamPMode(Perspect& view) : PressCommand(view, IDM_PERSP_JEOCLRPAINT) {}
};

constexpr int kBrushCommands[] = {IDM_PERSP_JEOBRUSHSIZEMD, IDM_PERSP_JEOBRUSHSTRENGTHMD, IDM_PERSP_JEOBRUSHFLOWMD,
                                  IDM_PERSP_JEORANGEMD, IDM_PERSP_RELAXKERNELMD};
constexpr int kAlphaCommands[] = {IDM_PERSP_SIZEBUT, IDM_PERSP_DENSITYBUT, IDM_PERSP_SHARPBUT};
constexpr int kPinCommands[] = {IDM_PERSP_PINFOVMD, IDM_PERSP_PINSCLXMD, IDM_PERSP_PINSCLYMD,     IDM_PERSP_PINSCLZMD,
                                IDM_PERSP_PINCAMMD, IDM_PERSP_PINJMPMD,  IDM_PERSP_PINDRAWASLINES};

/// Whether a shown toolbar of the view holds a button of that command.
bool Shows(const Perspect& view, int command) {
  if (!view.toolbars) return false;
  for (const MovableToolbar& bar : view.toolbars->set.bars)
    if (bar.visible)
      for (const MovableButton& button : bar.buttons)
        if (button.id == command) return true;
  return false;
}

/// Gives every button of a command a new text, laying out again the bars whose text changed.
void SetText(Perspect& view, int command, const std::string& text) {
  MovableToolbarSet& set = view.toolbars->set;
  for (MovableToolbar& bar : set.bars) {
    bool changed = false;
    for (MovableButton& button : bar.buttons)
      if (button.id == command && button.name != text) button.name = text, changed = true;
    if (changed) bar.Layout();
  }
}

template <class... Args>
std::string Format(const char* format, Args... args) {
  char text[96];
  std::snprintf(text, sizeof text, format, args...);
  return text;
}

void UpdateBrushTexts(Perspect& view) {
  const PerspectBrush& brush = Brush();
  SetText(view, IDM_PERSP_JEOBRUSHSIZEMD, Format("Brush: %.0lf px", brush.radius));
  SetText(view, IDM_PERSP_JEOBRUSHSTRENGTHMD, Format("Strength: %.0lf%%", brush.strength));
  SetText(view, IDM_PERSP_JEOBRUSHFLOWMD, Format("Flow: %.3lf", brush.flow));
  SetText(view, IDM_PERSP_JEORANGEMD, Format("Range: %6lg", brush.softRange));
  SetText(view, IDM_PERSP_RELAXKERNELMD, Format("Kernel: %d", brush.kernel));
  SetText(view, IDM_PERSP_JEOSURFORTHRU, brush.through ? "Brush: Thru" : "Brush: Surface");
  SetText(view, IDM_PERSP_JEOBRUPDATING, brush.updating ? "Updating: On" : "Updating: Off");
  SetText(view, IDM_PERSP_SOFTSMUDGE, brush.softly ? "Softly: Yes" : "Softly: No");
  SetText(view, IDM_PERSP_RELAXLOCKBOUND, brush.lockBoundary ? "Lock Edge: Yes" : "Lock Edge: No");
}

void UpdatePinTexts(Perspect& view) {
  MrvI& scene = view.scene;
  const ThingPtr selection = MakeSelectionThing(scene);
  if (!selection || selection->Kind() != THING_MESH) {
    SetText(view, IDM_PERSP_PINFOVMD, "FOV changes or not");
    SetText(view, IDM_PERSP_PINSCLXMD, "Width changes or not");
    SetText(view, IDM_PERSP_PINSCLYMD, "Depth changes or not");
    SetText(view, IDM_PERSP_PINSCLZMD, "Height changes or not");
    SetText(view, IDM_PERSP_PINCAMMD, "(Pin mesh/cam/obj)");
    SetText(view, IDM_PERSP_PINJMPMD, "Jump to frame/Re-pin");
    SetText(view, IDM_PERSP_PINDRAWASLINES, "Pins as lines or polys");
    return;
  }
  const int mesh = selection->MeshIndex(), flags = Db(scene).Get<int>(MESH, mesh, MESH_PIN_FLAGS);
  const int pinFrame = Db(scene).Get<int>(MESH, mesh, MESH_PIN_FRAME), shot = GetPinShot(scene, mesh);
  std::string fov = "FOV is fixed";
  if (flags & kPinFov) {
    const int camera = shot >= 0 ? Shots(scene).GetShotCamera(shot) : -1;
    fov = "FOV changes";
    if (camera >= 0) {
      // A zooming lens shows its field of view at the pins' frame; any other the one it has from the shot's start.
      const int at = Db(scene).Get<int>(OBJECT, camera, OBJ_LENSMODE) == LENSMODE_ZOOMING
                         ? pinFrame
                         : Db(scene).Get<int>(SHOT, shot, SHOT_START);
      // The solved field of view, or the seed's while nothing is solved, whatever path is being shown.
      fov = Format("FOV chgs: %.2lf", Objects(scene).GetObjFOVKey(camera, at, PATH_CURRENT).fov * 180 / M_PI);
    }
  }
  SetText(view, IDM_PERSP_PINFOVMD, fov);
  SetText(view, IDM_PERSP_PINSCLXMD, flags & kPinWidth ? "Width changes" : "Width is fixed");
  SetText(view, IDM_PERSP_PINSCLYMD, flags & kPinDepth ? "Depth changes" : "Depth is fixed");
  SetText(view, IDM_PERSP_PINSCLZMD, flags & kPinHeight ? "Height changes" : "Height is fixed");
  const bool hosted = Db(scene).Get<int>(MESH, mesh, MESH_PARENT) >= 0;
  SetText(view, IDM_PERSP_PINCAMMD,
          flags & kPinScene    ? "Pin whole scene"
          : flags & kPinObject ? (hosted ? "Pin the object" : "Pin the camera")
                               : "Pin the mesh");
  const int offset = Shots(scene).GetFrameUIOffset(shot >= 0 ? shot : Focus(scene).ActiveShot());
  SetText(view, IDM_PERSP_PINJMPMD,
          pinFrame < 0 ? std::string("Jump to frame/Re-pin") : Format("Jump to %d/Re-pin", pinFrame + offset));
  SetText(view, IDM_PERSP_PINDRAWASLINES, view.display.pinsAsLines ? "Pins as lines" : "Pins as polys");
}

}  // namespace

double DraggedBrushValue(int command, double start, double pixels) {
  switch (command) {
    case IDM_PERSP_JEOBRUSHSIZEMD: return std::clamp(start + 0.25 * pixels, 1.0, 1000.0);
    case IDM_PERSP_JEOBRUSHSTRENGTHMD: return std::clamp(start + 0.25 * pixels, 0.0, 100.0);
    case IDM_PERSP_JEOBRUSHFLOWMD: return std::clamp(start + 0.005 * pixels, 0.0, 2.0);
    case IDM_PERSP_JEORANGEMD: return std::clamp(start * std::exp(0.005 * pixels), 1e-8, 1e8);
    // The kernel counts rings of edges: a whole number.
    case IDM_PERSP_RELAXKERNELMD: return double(int(std::clamp(start + 0.025 * pixels, 1.0, 50.0)));
    default: return start;
  }
}

double DraggedAlphaValue(int command, double start, double pixels) {
  switch (command) {
    case IDM_PERSP_DENSITYBUT: return std::clamp(start + pixels * 0.001, -1.0, 1.0);
    case IDM_PERSP_SHARPBUT: return std::clamp(start + pixels * 0.001, 0.01, 1.0);
    case IDM_PERSP_SIZEBUT: return std::clamp(start + pixels * 0.0001, 0.0001, 0.1);
    default: return start;
  }
}

void AttachParameterButtons(Perspect& view) {
  if (!view.toolbars) return;
  MovableToolbarSet& set = view.toolbars->set;
  for (const int command : kBrushCommands)
    set.SetDragMode(command, std::make_shared<JeoPaintParamPMode>(view, command));
  for (const int command : kAlphaCommands) set.SetDragMode(command, std::make_shared<PaintParamPMode>(view, command));
  for (const int command : kPinCommands) set.SetDragMode(command, std::make_shared<PinParamPMode>(view, command));
  set.SetDragMode(IDM_PERSP_JEOCLRPAINT, std::make_shared<JeoParamPMode>(view));
}

void UpdateBrushPinToolbarTexts(Perspect& view) {
  if (Shows(view, IDM_PERSP_JEOBRUSHSIZEMD)) UpdateBrushTexts(view);
  if (Shows(view, IDM_PERSP_PINFOVMD)) UpdatePinTexts(view);
}

void UpdatePaintParamButtons(Perspect& view) {
  if (!Shows(view, IDM_PERSP_SIZEBUT)) return;
  const MrvI& scene = view.scene;
  AlphaBrush& brush = Alpha();
  const char* suffix = "";
  if (const int mesh = LastStrokeMesh(scene); mesh >= 0) {
    // The buttons show the stroke's values, which the brush takes on.
    const StrokeHeader header =
        Db(scene).Get<StrokeHeader>(MESH, mesh, MESH_STROKEHDR, Db(scene).Count(MESH, mesh, MESH_STROKEHDR) - 1);
    brush.size = header.size, brush.density = header.density, brush.sharpness = header.sharpness;
    suffix = "*";
  }
  SetText(view, IDM_PERSP_SIZEBUT, Format("Size: %.3lf%s", brush.size * 1000, suffix));
  SetText(view, IDM_PERSP_DENSITYBUT, Format("Density: %.3lf%s", brush.density, suffix));
  SetText(view, IDM_PERSP_SHARPBUT, Format("Sharpness: %.3lf%s", brush.sharpness, suffix));
}
