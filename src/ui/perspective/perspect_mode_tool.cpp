#include "ui/perspective/perspect_mode_tool.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "core/platform/input.h"
#include "core/platform/window.h"
#include "scene/items/interface_state.h"
#include "scene/items/object_access.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_focus.h"
#include "scene/items/scene_windows.h"
#include "scene/items/things/thing.h"
#include "ui/perspective/perspect_modes.h"
#include "widgets/cursors.h"

namespace {

// A press that moves no further than this, each way, is a click.
constexpr double kClickSlop = 3;

void Show(Perspect& view, ModeRedraw redraw) {
  if (redraw == ModeRedraw::All)
    Windows(view.scene).RedrawAll();
  else if (redraw == ModeRedraw::View)
    view.Redraw();
}

}  // namespace

ToolPress PerspectMode::Press(Perspect& view, const ToolEvent& press) {
  start_ = press.at;
  moved_ = false;
  // A press the mode refuses ends here: it selects nothing.
  if (!Accepts(view, press) || !MouseDown(view, press)) return ToolPress::Done;
  view.drag = PerspectDrag::Mode;
  // A cross while the drag lasts; the cursor it replaces comes back at its end.
  if (view.window) savedCursor_ = SetCursor(LoadAppCursor(IDC_CROSS));
  if (view.window && HideCursorOnDrag() && !cursorHidden_) ShowCursor(false), cursorHidden_ = true;
  return ToolPress::Drag;
}

void PerspectMode::ShowCursorAgain() {
  if (savedCursor_) SetCursor(*std::exchange(savedCursor_, std::nullopt));
  if (cursorHidden_) ShowCursor(true), cursorHidden_ = false;
}

void PerspectMode::Drag(Perspect& view, const ToolEvent& move) {
  if (std::abs(move.at.x - start_.x) > kClickSlop || std::abs(move.at.y - start_.y) > kClickSlop) moved_ = true;
  Show(view, MouseDrag(view, move));
}

/// The brush's step timer, and the outline a wheel turn showed, end with the drag.
static void StopStepTimer(Perspect& view) {
  if (view.window) KillTimer(view.window, kBrushStepTimer), KillTimer(view.window, kBrushOutlineTimer);
  view.brushOutline.reset();
}

void PerspectMode::Release(Perspect& view, const ToolEvent& release) {
  StopStepTimer(view);
  ShowCursorAgain();
  view.drag = PerspectDrag::None;
  // With the selection locked a click is the mode's as a drag is; otherwise it selects.
  if (moved_ || UiState(view.scene).should_lock) {
    if (MouseUp(view, release) == AfterRelease::BackToPress && view.window) {
      POINT back{int(std::lround(start_.x)), int(std::lround(start_.y))};
      ClientToScreen(view.window, &back);
      SetCursorPos(back.x, back.y);
    }
  } else {
    Abort(view);
    Focus(view.scene).SyncActiveObject();
    view.ClickSelect(release.at, release.Shift());
  }
  Windows(view.scene).RedrawAll();
}

void PerspectMode::Cancel(Perspect& view) {
  StopStepTimer(view);
  ShowCursorAgain();
  view.drag = PerspectDrag::None;
  Abort(view);
  Focus(view.scene).SyncActiveObject();
  Windows(view.scene).RedrawAll();
}

void PerspectMode::SelectHit(Perspect& view, const PickHit& hit, std::initializer_list<PickClass> kinds,
                             std::string_view undoName) {
  MrvI& scene = view.scene;
  int kind = 0;
  if (std::find(kinds.begin(), kinds.end(), hit.kind) != kinds.end()) switch (hit.kind) {
      case PickClass::Tracker: kind = hit.part == 1 ? THING_SEED : THING_TRACKER; break;
      case PickClass::Extra: kind = THING_EXTRA; break;
      // A pin's or a link's dot stands for its mesh.
      case PickClass::Mesh:
      case PickClass::Vertex:
      case PickClass::Link:
      case PickClass::Pin: kind = THING_MESH; break;
      case PickClass::Object: kind = THING_OBJECT; break;
      case PickClass::Light: kind = THING_LIGHT; break;
      case PickClass::Flex: kind = THING_FLEX; break;
      case PickClass::Constraint: kind = THING_CONSTRAINT; break;
      default: break;
    }
  Db(scene).Begin();
  // A light or flex is selected with the part that was hit: a flex's control point, start or end marker, or curve.
  const int index = kind == THING_FLEX || kind == THING_LIGHT ? PackThingIndex(hit.item, hit.part) : hit.item;
  const ThingPtr thing = kind ? MakeThing(scene, kind, index) : nullptr;
  SelectThing(scene, thing.get());
  Db(scene).Accept(undoName);
  Windows(scene).RedrawAll();
}

bool PerspectMode::SelectPressedObject(Perspect& view, const MvPoint& at) {
  const PickHit hit = view.Pick(at);
  if (hit.kind != PickClass::Object || Objects(view.scene).IsCamera(hit.item)) return false;
  // The selected object is picked by its bones and axes, which lie inside the mesh it holds: were a press on them to
  // select it again, no stroke could start over them. A press on it goes on to the mode.
  if (const ThingPtr selection = MakeSelectionThing(view.scene);
      selection && selection->Kind() == THING_OBJECT && selection->Index() == hit.item)
    return false;
  SelectHit(view, hit, {PickClass::Object}, "Select different object");
  return true;
}

void PerspectMode::StepAt(Perspect& view, const ToolEvent& at) { Show(view, MouseDrag(view, at)); }

ToolEvent PerspectMode::LiveEvent(const Perspect& view, const MvPoint& last) {
  ToolEvent event{.at = last};
  POINT point{};
  if (view.window && GetCursorPos(&point) && ScreenToClient(view.window, &point))
    event.at = {double(point.x), double(point.y)};
  event.keys = (IsKeyDown(VK_SHIFT) ? MK_SHIFT : 0) | (IsKeyDown(VK_CONTROL) ? MK_CONTROL : 0);
  return event;
}

void PerspectMode::StartStepTimer(const Perspect& view) {
  if (view.window) SetTimer(view.window, kBrushStepTimer, kBrushStepMilliseconds);
}

void PerspectMode::FlashBrushOutline(Perspect& view, const MvPoint& at) {
  view.brushOutline = at;
  if (view.window) SetTimer(view.window, kBrushOutlineTimer, kBrushOutlineMilliseconds);
}

bool PerspectMode::StepFromPress(Perspect& view, const ToolEvent& press, int& mark) {
  mark = Db(view.scene).SubStart();
  SetMoved();
  MouseDrag(view, press);
  return true;
}

void PerspectMode::AddWrapJump(const Perspect& view, const MvPoint& at, MvPoint& reference) {
  if (!view.window) return;
  const IPoint jump = WrapCursorAtScreenEdge(view.window, {int(std::lround(at.x)), int(std::lround(at.y))});
  reference = reference + MvPoint{double(jump.x), double(jump.y)};
}
