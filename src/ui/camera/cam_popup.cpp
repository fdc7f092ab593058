// The camera view's pop-up tracker view: a small floating "TrackerView" window that shows the dragged tracker's
// interior magnified and keeps beside it, and the per-view selection that the painters and the pick tests share.

#include <algorithm>
#include <cmath>

#include "core/platform/dialog.h"
#include "core/platform/window.h"
#include "core/prefs/ids/tracking_pref_ids.h"
#include "core/prefs/prefs.h"
#include "scene/items/attributes/tracker.h"
#include "scene/items/interface_state.h"
#include "scene/items/tracker_access.h"
#include "ui/camera/cam_view.h"
#include "ui/camera/tracker_view.h"
#include "ui/window/scene_window.h"

namespace {

constexpr DWORD kPopupStyle = WS_POPUP | WS_BORDER;
/// "Popup View Mode" choices, and "Popup View Position".
constexpr int kPopupNever = 0, kPopupOnDrag = 1;
constexpr int kPopupCentered = 0;
/// The popup stands off this many times the tracker's pattern and search sizes.
constexpr double kStandOff = 1.2;

POINT ScreenPoint(const CamView& view, const MvPoint& uv) {
  const MvPoint at = view.ToWindow(uv);
  POINT point{int(std::lround(at.x)), int(std::lround(at.y))};
  ClientToScreen(view.hwnd, &point);
  return point;
}

/// With "Offset": the side of the tracker the popup takes on one axis, +1 or -1. In the view's middle third it keeps
/// the side it is on.
int PopupSide(double tracker, double viewLow, double viewHigh, double popupCenter) {
  const double middle = (viewLow + viewHigh) / 2, sixth = (viewHigh - viewLow) / 6;
  return tracker < middle - sixth || tracker <= std::min(middle + sixth, popupCenter) ? 1 : -1;
}

}  // namespace

void CamView::OpenPopupTrackerView(int reason) {
  const int mode = PrefInt(Pref::popupTkMd);
  if (popupView || mode == kPopupNever || (mode == kPopupOnDrag && reason == 0)) return;
  const std::vector<int> selected = Trackers(scene).SelectedTrackers();
  if (selected.size() != 1) return;
  const int tracker = selected[0];
  if (Trackers(scene).IsTkDone(tracker) || Trackers(scene).IsTkPlanar(tracker)) return;

  MvPoint position;
  Trackers(scene).GetTkPos(tracker, Frame(), position);
  const POINT at = ScreenPoint(*this, position);
  const int side = PrefInt(Pref::popupTkSz) * HIWORD(GetDialogBaseUnits()) / 8;
  RECT frame{0, 0, side, side};
  AdjustWindowRect(&frame, kPopupStyle, false);
  const int width = frame.right - frame.left, height = frame.bottom - frame.top;
  RegisterTrackerViewClass();
  // Not activated: the press that opened it drags on in the camera view, which must keep the keyboard as well as the
  // mouse. An activated pop-up takes the focus here, and the Escape that puts the dragged tracker back would go to it.
  popupView = CreateWindowEx(WS_EX_TOPMOST | WS_EX_NOACTIVATE, kTrackerViewClass, "", kPopupStyle | WS_VISIBLE,
                             at.x - width / 2, at.y - height / 2, width, height, MainWindowOf(scene), nullptr, nullptr,
                             nullptr);
  if (TrackerView* view = TrackerViewOfWindow(popupView)) view->SetScene(&scene);
  PlacePopupView();
}

void CamView::ClosePopupView() {
  if (popupView) DestroyWindow(std::exchange(popupView, nullptr));
}

void CamView::PlacePopupView() {
  if (!popupView) return;
  const std::vector<int> selected = Trackers(scene).SelectedTrackers();
  if (selected.size() != 1) {
    ClosePopupView();
    return;
  }
  const int tracker = selected[0], frame = Frame();
  RECT popup{}, viewRect{};
  GetWindowRect(popupView, &popup);
  GetWindowRect(hwnd, &viewRect);
  const int width = popup.right - popup.left, height = popup.bottom - popup.top;

  // While an offset is dragged, or with the large crosshairs, the popup follows the offset point; else the tracked one.
  const bool withOffset = UiState(scene).offsetDrag || UiState(scene).largeCrosshairs;
  MvPoint position;
  Trackers(scene).GetTkPos(tracker, frame, position, nullptr, !withOffset);
  const POINT at = ScreenPoint(*this, position);
  MvPoint center{double(at.x), double(at.y)};
  if (PrefInt(Pref::popupTkPos) != kPopupCentered) {
    const int sideX = PopupSide(at.x, viewRect.left, viewRect.right, (popup.left + popup.right) / 2.0);
    const int sideY = PopupSide(at.y, viewRect.top, viewRect.bottom, (popup.top + popup.bottom) / 2.0);
    const MvPoint reach =
        (Trackers(scene).GetTkPatternSize(tracker, frame) + Trackers(scene).GetTkSearchSize(tracker, frame)) *
        kStandOff;
    const POINT target = ScreenPoint(*this, {position.x + sideX * reach.x, position.y + sideY * reach.y});
    center = {target.x + sideX * width / 2.0, target.y + sideY * height / 2.0};
  }
  const int left = std::clamp(int(std::lround(center.x - width / 2.0)), int(viewRect.left), int(viewRect.right));
  const int top = std::clamp(int(std::lround(center.y - height / 2.0)), int(viewRect.top), int(viewRect.bottom));
  MoveWindow(popupView, left, top, width, height, false);
  RedrawWindow(popupView, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
}
