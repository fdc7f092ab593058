// Checklines with the mouse, where no tracker lies under the press: while the lens panel is current an end or the body
// of one is dragged; in add mode a new one is drawn from the press, and its type is asked for at the release.

#include <cmath>

#include "core/platform/input.h"
#include "core/platform/window.h"
#include "scene/items/attributes/object.h"
#include "scene/items/interface_state.h"
#include "scene/items/object_access.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_windows.h"
#include "scene/items/things/thing.h"
#include "ui/camera/cam_overlays.h"
#include "ui/camera/cam_picking.h"
#include "ui/camera/cam_view.h"
#include "ui/window/panels.h"

namespace {

/// A checkline drag starts only this far, in window pixels, from the press.
constexpr double kDeadZone = 4;

class ChecklineTool : public CamTool {
 public:
  bool ReadoutAfterDrag() const override { return adding_ || pastSlop_; }
  void Drag(CamView& view, const ToolEvent& move) override {
    const MvPoint& at = move.at;
    if (!adding_ && !pastSlop_) {
      if (std::abs(at.x - press_.x) <= kDeadZone && std::abs(at.y - press_.y) <= kDeadZone) return;
      pastSlop_ = true;
    }
    MrvI& scene = view.scene;
    const int object = view.objectIndex, line = corner_ >> 2, end = corner_ & 3;
    if (line >= Db(scene).CountOrZero(OBJECT, object, OBJ_CKLINE) / 2) return;
    Db(scene).SubCancel();
    const MvPoint p = view.FromWindow(at);
    if (end == 0) {
      const MvPoint shift = p - view.FromWindow(press_);
      for (const int entry : {2 * line, 2 * line + 1})
        Db(scene).Put(Db(scene).Get<MvPoint>(OBJECT, object, OBJ_CKLINE, entry) + shift, OBJECT, object, OBJ_CKLINE,
                      entry);
    } else {
      Db(scene).Put(p, OBJECT, object, OBJ_CKLINE, 2 * line + end - 1);
    }
    Windows(scene).RedrawAll();
  }
  void Cancel(CamView& view) override {
    Db(view.scene).Cancel();
    if (adding_) ShowCursor(true);
    Windows(view.scene).RedrawAll();
  }

 protected:
  explicit ChecklineTool(bool adding) : adding_(adding) {}

  /// Holds the mouse for the checkline `corner`: 4 times the line, plus 1 or 2 for an end or 0 for the whole line.
  ToolPress Hold(CamView& view, int corner, const MvPoint& at) {
    corner_ = corner;
    press_ = at;
    pastSlop_ = false;
    SetCapture(view.hwnd);
    if (adding_) ShowCursor(false);
    Windows(view.scene).RedrawAll();
    return ToolPress::Drag;
  }

  const bool adding_;
  int corner_ = 0;
  MvPoint press_;
  bool pastSlop_ = false;
};

class MoveChecklineTool final : public ChecklineTool {
 public:
  MoveChecklineTool() : ChecklineTool(false) {}

  bool MayStart(const CamView& view, const ToolEvent& press) const override {
    int code = 0;
    return press.button == ToolButton::Left && UiState(view.scene).primaryPanel == PANEL_LENS &&
           TrackerAt(view, press.at) < 0 && ChecklineAt(view, press.at, view.objectIndex, code);
  }
  ToolPress Press(CamView& view, const ToolEvent& press) override {
    MrvI& scene = view.scene;
    int code = 0;
    ChecklineAt(view, press.at, view.objectIndex, code);
    const ThingPtr line =
        MakeThing(scene, THING_CHECKLINE, PackChecklineIndex(view.objectIndex, code >> 2, (code & 3) - 1));
    Db(scene).Begin();
    view.MakeObjectActive();
    SelectThing(scene, line.get());
    Db(scene).SubStart();
    return Hold(view, code, press.at);
  }
  void Release(CamView& view, const ToolEvent&) override {
    MrvI& scene = view.scene;
    if (pastSlop_) {
      Db(scene).Put(view.Frame(), OBJECT, view.objectIndex, OBJ_CKLFRM);
      Db(scene).Accept("Move checkline");
    } else {
      Db(scene).Accept("Select checkline");
    }
    ReleaseCapture();
    Windows(scene).RedrawAll();
  }
};

class AddChecklineTool final : public ChecklineTool {
 public:
  AddChecklineTool() : ChecklineTool(true) {}

  bool MayStart(const CamView& view, const ToolEvent& press) const override {
    return press.button == ToolButton::Left && UiState(view.scene).create_ckl_mode && TrackerAt(view, press.at) < 0;
  }
  ToolPress Press(CamView& view, const ToolEvent& press) override {
    // The new line's two ends start at the press; the drag places the second.
    MrvI& scene = view.scene;
    const int object = view.objectIndex;
    UiState(scene).should_lock = 0;
    Db(scene).Begin();
    view.MakeObjectActive();
    const int line = Objects(scene).AddCheckLine(object);
    const MvPoint uv = view.FromWindow(press.at);
    Db(scene).Put(uv, OBJECT, object, OBJ_CKLINE, 2 * line);
    Db(scene).Put(uv, OBJECT, object, OBJ_CKLINE, 2 * line + 1);
    const ThingPtr thing = MakeThing(scene, THING_CHECKLINE, PackChecklineIndex(object, line, 1));
    SelectThing(scene, thing.get());
    Db(scene).Put(view.Frame(), OBJECT, object, OBJ_CKLFRM);
    Db(scene).SubStart();
    return Hold(view, 4 * line + 2, press.at);
  }
  void Release(CamView& view, const ToolEvent& release) override {
    Db(view.scene).Accept("Add Checkline");
    ReleaseCapture();
    ShowCursor(true);
    Windows(view.scene).RedrawAll();
    view.ShowChecklineMenu(release.at);
  }
};

}  // namespace

std::unique_ptr<CamTool> MakeMoveChecklineTool() { return std::make_unique<MoveChecklineTool>(); }
std::unique_ptr<CamTool> MakeAddChecklineTool() { return std::make_unique<AddChecklineTool>(); }
