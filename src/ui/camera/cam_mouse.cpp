// The camera view's mouse: each event goes to the view's tool table (cam_tools.h), which has a row for every tool;
// a move that no tool takes shows the position readout.

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/base/log.h"
#include "core/platform/input.h"
#include "core/platform/window.h"
#include "engine/frames/shot_cache.h"
#include "scene/items/interface_state.h"
#include "scene/items/scene_db.h"
#include "scene/items/things/thing.h"
#include "ui/camera/cam_overlays.h"
#include "ui/camera/cam_picking.h"
#include "ui/camera/cam_view.h"
#include "ui/gl/selection_text.h"
#include "ui/window/main_window.h"
#include "widgets/cursors.h"

namespace {

ToolButton ButtonOf(UINT message) {
  switch (message) {
    case WM_MBUTTONDOWN:
    case WM_MBUTTONUP: return ToolButton::Middle;
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP: return ToolButton::Right;
    default: return ToolButton::Left;
  }
}

}  // namespace

bool KeyHeld(int key) { return GetAsyncKeyState(key) < 0; }

int DragState(const MrvI& scene) { return UiState(scene).dragState; }

void CamView::SyncDragState(bool wasHolding) {
  int& state = UiState(scene).dragState;
  if (tools.Holding()) {
    // Tools of other panels' edits have no kind of their own.
    constexpr int kOtherDrag = 99;
    state = tools.HolderDragKind();
    if (state == 0) state = kOtherDrag;
  } else if (wasHolding) {
    state = 0;
  }
}

void CamView::CancelDrag() {
  if (!tools.Holding()) return;
  tools.Cancel(*this);
  SyncDragState(true);
  if (GetCapture() == hwnd) ReleaseCapture();
}

bool CamView::PassOnPressOutside(UINT message, WPARAM keys, const MvPoint& at) {
  RECT client{};
  GetClientRect(hwnd, &client);
  POINT point{int(std::floor(at.x)), int(std::floor(at.y))};
  if (GetCapture() != hwnd || tools.Holding() || PtInRect(&client, point)) return false;
  // A tool that holds the mouse across several presses of its own (a spline made click by click) hears of it as the
  // capture's loss, and ends its work as it then would; the press goes on to the window it landed on.
  ClientToScreen(hwnd, &point);
  ReleaseCapture();
  const HWND under = WindowFromPoint(point);
  if (!under || under == hwnd) return true;
  ScreenToClient(under, &point);
  SendMessage(under, message, keys, MAKELPARAM(point.x, point.y));
  return true;
}

void CamView::OnButtonDown(UINT message, WPARAM keys, const MvPoint& at) {
  if (PassOnPressOutside(message, keys, at)) return;
  const ToolEvent press{ButtonOf(message), at, unsigned(keys)};
  // A right press takes back the drag under way, and lets go of the mouse.
  if (press.button == ToolButton::Right && tools.Holding()) return CancelDrag();
  // One drag at a time, whichever view holds it.
  if (!tools.Holding() && DragState(scene) != 0) return;
  const bool wasHolding = tools.Holding();
  tools.Press(*this, press);
  SyncDragState(wasHolding);
}

void CamView::OnMouseMove(WPARAM keys, const MvPoint& at) {
  if (!tools.Holding()) {
    if (!tools.Move(*this, {ToolButton::Left, at, unsigned(keys)})) ShowReadout(at);
    return;
  }
  // A drag step; the read-out follows it unless the step is still inside its dead zone or shows its own.
  tools.Move(*this, {ToolButton::Left, at, unsigned(keys)});
  if (!tools.Holding()) return;
  SyncDragState(true);
  if (tools.Holder()->ReadoutAfterDrag()) ShowReadout(at);
}

void CamView::OnButtonUp(UINT message, WPARAM keys, const MvPoint& at) {
  const bool wasHolding = tools.Holding();
  tools.Release(*this, {ButtonOf(message), at, unsigned(keys)});
  SyncDragState(wasHolding);
}

void CamView::ShowReadout(const MvPoint& at) const {
  static int lastSerial = 0;
  readoutAt = at;
  readoutSerial = ++lastSerial;
  const MvPoint uv = FromWindow(at);
  const MvPoint size = ImageSize();
  std::string selection = DescribeSelection(scene);
  char text[512];
  std::snprintf(text, sizeof text, "X: %10.1lf\tY: %10.1lf\tU: %10.4lf\tV: %10.4lf\t%s: %s%s", (uv.x + 1) / 2 * size.x,
                (uv.y + 1) / 2 * size.y, uv.x, uv.y, UiState(scene).should_lock ? "Lock" : "Sel", selection.c_str(),
                UiState(scene).zdrop_lock ? "   ZDROP-LOCK" : "");
  // With Control, the pixel's own values replace the coordinates.
  if (KeyHeld(VK_CONTROL) && shotIndex >= 0 && shotIndex < Db(scene).Count(SHOT)) {
    const ImgPtr image = GetShotCache(scene, shotIndex).TryGetImage(Frame());
    const int x = int(std::lround((uv.x + 1) / 2 * size.x - 0.5)), y = int(std::lround((uv.y + 1) / 2 * size.y - 0.5));
    if (image && x >= 0 && y >= 0 && x < image->Width() && y < image->Height()) {
      uint8_t bytes[3];  // blue first
      float values[3];   // red first
      image->GetRow8(x, y, 1, bytes);
      image->GetRowFloat(x, y, 1, values);
      if (image->HasAlpha()) {
        uint8_t alpha = 0;
        image->ReadAlphaSpan(x, y, 1, &alpha);
        std::snprintf(text, sizeof text, "X: %d\tY: %d\tRGBA %d, %d, %d, %d\tFLT: %.4lf, %.4lf, %.4lf, %.4lf", x, y,
                      bytes[2], bytes[1], bytes[0], alpha, values[0], values[1], values[2], alpha / 255.0);
      } else {
        std::snprintf(text, sizeof text, "X: %d\tY: %d\tRGB %d, %d, %d\tFLT: %.4lf, %.4lf, %.4lf", x, y, bytes[2],
                      bytes[1], bytes[0], values[0], values[1], values[2]);
      }
    }
  }
  ShowStatus(text);
  NoteSelectionReadout(scene, hwnd, std::move(selection));
}

void CamView::RefreshReadout() const {
  const LPARAM packed = CursorClientLParam(hwnd);
  const POINT point{GET_X_LPARAM(packed), GET_Y_LPARAM(packed)};
  const RECT client = GetClientRect(hwnd);
  const bool inside =
      point.x >= client.left && point.x < client.right && point.y >= client.top && point.y < client.bottom;
  ShowReadout(inside ? MvPoint{double(point.x), double(point.y)} : readoutAt);
}

void RefreshCamReadout(MrvI& scene) {
  const CamView* latest = nullptr;
  for (const CamView* view : FindCamViews(scene))
    if (view->readoutSerial > 0 && (!latest || view->readoutSerial > latest->readoutSerial)) latest = view;
  if (latest) latest->RefreshReadout();
}

namespace {

/// The cursor over what lies at a window point, where no tool has one: a feature in peel mode, a note, a selectable
/// thing, a tracker by its handles. Planar trackers are their tool's.
int CursorOver(const CamView& view, const MvPoint& at) {
  const int frame = view.Frame();
  if (UiState(view.scene).peel_mode && BlipAt(view, at, view.shotIndex, frame) >= 0) return kCursorSplitCross;
  if (NoteAt(view, at, frame) >= 0) return kCursorMove;
  const ThingPtr thing = ThingAt(view, at);
  if (!thing) return IDC_ARROW;
  if (thing->Kind() != THING_TRACKER || !view.ShowsActiveObject()) return kCursorSplitCross;
  const int handles = TrackerHandleAt(view, thing->TrackerIndex(), at);
  if (handles & (kHandleOffset | kHandleCrosshairs)) return IDC_SIZEALL;
  if (handles & (kHandlePattern | kHandleSearch)) return IDC_SIZENWSE;
  return kCursorSplitCross;
}

}  // namespace

std::optional<int> CamView::CursorAt() const {
  const LPARAM point = CursorClientLParam(hwnd);
  const MvPoint at{double(GET_X_LPARAM(point)), double(GET_Y_LPARAM(point))};
  // A drag keeps the cursor it began with, unless its tool shows one of its own.
  if (tools.Holding()) return tools.Cursor(*this, at);
  if (const std::optional<int> cursor = tools.Cursor(*this, at)) return cursor;
  return CursorOver(*this, at);
}
