// Moving the image inside a camera view: zooming about a point, the zoom presets, panning, the fine drag's scaled
// point and putting the cursor onto an image point. All of them work on the view's mapping (zoom, pan and the scales
// that UpdateMapping derives from them).

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/base/log.h"
#include "core/platform/application.h"
#include "core/platform/input.h"
#include "core/platform/messages.h"
#include "core/platform/window.h"
#include "engine/raster/map3d.h"
#include "scene/items/attributes/object.h"
#include "scene/items/interface_state.h"
#include "scene/items/object_access.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_focus.h"
#include "scene/items/tracker_access.h"
#include "ui/camera/cam_view.h"
#include "widgets/cursors.h"

namespace {

constexpr double kMinZoom = 0.05, kMaxZoom = 64;
/// The fine drag's gains: with Control (the single-precision 0.02), with Shift, and with neither.
constexpr double kFineGain = 0.019999999552965164, kCoarseGain = 2, kNormalGain = 0.25;

void Redraw(HWND window) { RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW); }

}  // namespace

LPARAM PackWindowPoint(const MvPoint& at) { return MAKELPARAM(int(std::lround(at.x)), int(std::lround(at.y))); }

MvPoint BeginFineDrag(CamView& view, const MvPoint& press) {
  const LPARAM point = PackWindowPoint(press);
  UiState(view.scene).dragAnchorX = GET_X_LPARAM(point);
  UiState(view.scene).dragAnchorY = GET_Y_LPARAM(point);
  return view.AnchorMouse(point);
}

LPARAM CursorClientLParam(HWND window) {
  POINT point{};
  GetCursorPos(&point);
  ScreenToClient(window, &point);
  return MAKELPARAM(point.x, point.y);
}

void CamView::ZoomAt(double steps, double x, double y) {
  fitted = false;
  // One notch of 120 multiplies the zoom by the square root of 2.
  const double factor = std::exp(steps * std::log(2.0) / 2 / 120);
  const double u = (x - panX) / scaleX - 0.5, v = (y - panY) / scaleY - 0.5;
  zoom = std::max(kMinZoom, std::min(kMaxZoom, zoom * factor));
  UpdateMapping();
  panX += x - ((u + 0.5) * scaleX + panX);
  panY += y - ((v + 0.5) * scaleY + panY);
  UpdateMapping();
  Redraw(hwnd);
  char text[256];
  if (std::abs(scaleX - scaleY) < 0.001)
    std::snprintf(text, sizeof text, "Zoom: %.1lf%%", scaleX * 100);
  else
    std::snprintf(text, sizeof text, "X Zoom: %.1lf%%   Y Zoom: %.1lf%%", scaleX * 100, scaleY * 100);
  // A fresh log line keeps the status line.
  ShowStatus(text);
}

void CamView::SetZoomMode(int mode) {
  if (!hwnd) return;
  // Mode 0 is the whole image, fitted and centred, or with Shift alone one window pixel an image pixel.
  if (mode == 0) mode = IsKeyDown(VK_SHIFT) && !IsKeyDown(VK_CONTROL) ? 3 : 2;
  if (mode == 1) return FillView();
  ZoomPreset(mode >= 2 && mode <= 5 ? mode : 1);
}

void CamView::FillView() {
  if (IsFollowing()) UiState(scene).panToFollow = 0;
  fitted = false;
  pendingCenter.reset();
  UpdateMapping();
  // Zoom 1 fits the image; the ratio of the window's and the image's aspects stretches it over the other side too.
  const double windowAspect = clientHeight > 0 ? double(clientWidth) / clientHeight : aspect;
  zoom = windowAspect > 0 && aspect > 0 ? std::max(windowAspect / aspect, aspect / windowAspect) : 1;
  UpdateMapping();
  panX = (clientWidth - ImageSize().x * scaleX) / 2;
  panY = (clientHeight - ImageSize().y * scaleY) / 2;
  UpdateMapping();
  InvalidateRect(hwnd);
}

void CamView::FrameWhole() {
  fitted = true;
  pendingCenter.reset();
  zoom = 1;
  UpdateMapping();
  // Zoom 1 fits the image to the window; it is centred along the side that it doesn't fill.
  panX = (clientWidth - ImageSize().x * scaleX) / 2;
  panY = (clientHeight - ImageSize().y * scaleY) / 2;
  UpdateMapping();
  InvalidateRect(hwnd);
}

void CamView::ZoomPreset(int kind) {
  if (!hwnd) return;
  // A zoom preset ends following.
  if (IsFollowing()) UiState(scene).panToFollow = 0;
  fitted = false;
  pendingCenter.reset();
  UpdateMapping();
  const int w = clientWidth, h = clientHeight;
  const MvPoint center{w / 2.0, h / 2.0};
  const double u = (center.x - panX) / scaleX - 0.5, v = (center.y - panY) / scaleY - 0.5;
  const double before = zoom;
  if (kind == 0) kind = IsKeyDown(VK_CONTROL) ? 2 : IsKeyDown(VK_SHIFT) ? 3 : 1;
  if (kind == 2) {
    // The fitted image centred, on whole window pixels.
    FrameWhole();
    panX = std::max(0.0, std::round((w - h * aspect) / 2));
    panY = std::max(0.0, std::round((h - w / aspect) / 2));
    UpdateMapping();
    Redraw(hwnd);
    return;
  }
  if (kind >= 3 && kind <= 5 && w > 0 && h > 0) {
    // The side that the image fills at zoom 1 decides; at n / m one window pixel shows one image pixel.
    const bool heightDecides = double(w) / h >= aspect;
    const double n = heightDecides ? ImageSize().y : ImageSize().x, m = heightDecides ? h : w;
    zoom = (kind == 3 ? 1 : kind == 4 ? 0.5 : 2) * n / m;
    if (zoom < 1 && std::abs(zoom - before) < before * 1e-6) {
      // The same preset again, with the whole image inside the window: it goes to the top-left.
      panX = panY = 0;
    } else {
      UpdateMapping();
      panX = center.x - (u + 0.5) * scaleX;
      panY = center.y - (v + 0.5) * scaleY;
    }
  } else if (kind < 3 || kind > 5) {
    zoom = 1;
    panX = panY = 0;
  }
  UpdateMapping();
  Redraw(hwnd);
}

void CamView::PanBy(const MvPoint& delta) {
  fitted = false;
  panX += delta.x;
  panY += delta.y;
  UpdateMapping();
  Redraw(hwnd);
}

void CamView::PanByFraction(double fx, double fy) {
  if (!hwnd) return;
  PanBy({fx * clientWidth, fy * clientHeight});
}

void CamView::WarpCursorTo(HWND window, double u, double v) const {
  const MvPoint p = ToWindow({u, v});
  POINT screen{int(std::lround(p.x)), int(std::lround(p.y))};
  ClientToScreen(window, &screen);
  SetCursorPos(screen.x, screen.y);
}

void CamView::PanToSelection() {
  if (!hwnd) return;
  if (objectIndex != Focus(scene).ActiveObject()) {
    MessageBeep();
    return;
  }
  MvPoint sum{};
  int count = 0;
  for (const int tracker : Trackers(scene).SelectedTrackers()) {
    if (const auto uv = Trackers(scene).GetTkValidUV(tracker, Focus(scene).CurrentFrame())) {
      sum = sum + *uv;
      ++count;
    }
  }
  if (!count) return;
  const MvPoint at = ToWindow({sum.x / count, sum.y / count});
  PanBy({clientWidth / 2 - at.x, clientHeight / 2 - at.y});
}

double CamView::NearClip() const {
  const bool hasObject = objectIndex >= 0 && objectIndex < Db(scene).Count(OBJECT);
  // The world size is that of the shown object's parent.
  return NearClipDistance(scene, hasObject ? Db(scene).Get<int>(OBJECT, objectIndex, OBJ_PARENT) : -1);
}

MvPoint CamView::AnchorMouse(LPARAM point) {
  // No message 2 goes to the main window here: in this layer's numbering it is WM_DESTROY, which would close it.
  const MvPoint uv = FromWindow({double(GET_X_LPARAM(point)), double(GET_Y_LPARAM(point))});
  dragStartU = uv.x;
  dragStartV = uv.y;
  dragGain = UiState(scene).panToFollow == 1 ? -kNormalGain : kNormalGain;
  return uv;
}

MvPoint CamView::ScaledDragPoint(WPARAM keyFlags, LPARAM point, bool reverseWhenFollowing) {
  InterfaceState& state = UiState(scene);
  double gain = (keyFlags & MK_CONTROL) ? kFineGain : (keyFlags & MK_SHIFT) ? kCoarseGain : kNormalGain;
  // While the view pans to follow the selection in 2-D, the image moves under the dragged point the other way.
  if (reverseWhenFollowing && state.panToFollow == 1) gain = -gain;
  const IPoint at{GET_X_LPARAM(point), GET_Y_LPARAM(point)};
  const MvPoint size = ImageSize();
  const MvPoint travel{2.0 * (at.x - state.dragAnchorX) / (size.x * scaleX),
                       2.0 * (at.y - state.dragAnchorY) / (size.y * scaleY)};
  const MvPoint result = MvPoint{dragStartU, dragStartV} + travel * dragGain;
  if (gain != dragGain) {
    // The drag goes on from here at the new gain.
    dragStartU = result.x;
    dragStartV = result.y;
    state.dragAnchorX = at.x;
    state.dragAnchorY = at.y;
    dragGain = gain;
  }
  if (hwnd) {
    const IPoint jump = WrapCursorAtScreenEdge(hwnd, at);
    state.dragAnchorX += jump.x;
    state.dragAnchorY += jump.y;
  }
  return result;
}

void ZoomPresetAllCamViews(MrvI& scene, int kind) {
  for (CamView* view : FindCamViews(scene)) view->ZoomPreset(kind);
}

void ZoomAllCamViews(MrvI& scene, int mode) {
  for (CamView* view : FindCamViews(scene)) view->SetZoomMode(mode);
}
