/*
 * Sizes and places the windows of the preprocessor dialog, from the outer holder down to single
 * controls. LayOutSplit divides the holder's height between the controls dialog, a 4-pixel gutter
 * and the Rivada dialog by the fraction in gutfrac, which dragging the gutter rewrites before the
 * split is made again. Within the controls dialog, RecordPrepAnchors has to run once on the fresh
 * dialog before LayOutPrepControls can re-anchor anything, as the two share one table of anchor
 * records. The minimum sizes come from the present window sizes less the views, so they follow
 * whatever controls the dialog holds.
 */
#include "ui/preprocess/prep_layout.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "core/platform/ids/preprocess_control_ids.h"
#include "core/platform/ids/window_control_ids.h"
#include "core/platform/window.h"
#include "ui/preprocess/prep_image_view.h"
#include "ui/preprocess/prep_ui.h"
#include "ui/preprocess/rivada.h"
#include "ui/window/scene_window.h"
#include "widgets/cursors.h"
#include "widgets/dialogs/dialog_helpers.h"
#include "widgets/layout/containers.h"
#include "widgets/paint/painter.h"
#include "widgets/widget.h"

namespace {

// Kept apart from PrepUI, so a newly opened dialog starts with the value that was set last.
int createCheckLineMode = 0;

// Naming both edges of an axis moves a control without resizing it; the view names only its right
// and bottom edges, so it stretches and takes up the growth.
constexpr int kStayBottom = kAnchorTop | kAnchorBottom;
constexpr int kStayRight = kAnchorLeft | kAnchorRight;
constexpr int kStayBottomRight = kStayBottom | kStayRight;
constexpr int kStayBottomCentred = kAnchorHalfLeft | kAnchorHalfRight | kAnchorTop | kAnchorBottom;

AnchorRecord anchors[] = {
    {IDC_PREP_TABBED, kAnchorRight},
    {IDC_PREP_MANAGER, kStayBottom},
    {IDC_PREP_CONFIG, kStayBottom},
    {IDC_PREP_FRAMESPN, kStayBottomCentred},
    {IDC_PREP_MAKEKEYS, kStayBottomRight},
    {IDC_PREP_ENABLE, kStayBottomRight},
    {IDC_PREP_VIEW, kAnchorRight | kAnchorBottom},
    {IDOK, kStayRight},
    {IDCANCEL, kStayRight},
    {IDC_PREP_UNDO, kStayRight},
    {IDC_PREP_REDO, kStayRight},
    {IDC_PB_TOEND, kStayBottomCentred},
    {IDC_PB_REWIND, kStayBottomCentred},
    {IDC_PB_FWDKEY, kStayBottomCentred},
    {IDC_PB_BACKKEY, kStayBottomCentred},
    {IDC_PB_FWD1, kStayBottomCentred},
    {IDC_PB_BACK1, kStayBottomCentred},
    {IDC_PREP_DMODE, kStayBottomRight},
    {IDC_PREP_UPDATE, kStayBottomRight},
    {IDC_PREP_MARGINSPN, kStayBottomRight},
    {IDC_PREP_MARGINTXT, kStayBottomRight},
    {IDC_PREP_SHOWTRK, kStayBottomRight},
    {IDC_PREP_ADDCKL, kStayRight},
    {IDC_PREP_DELCKL, kStayRight},
    {IDC_PREP_CKLTAG, kStayRight},
};

RECT RectOf(HWND dialog, int id) { return GetRectInParent(GetDlgItem(dialog, id)); }

/// Whether the control itself is shown, whether or not its dialog is yet.
bool Shown(HWND dialog, int id) {
  HWND control = GetDlgItem(dialog, id);
  // The style bit is read because IsWindowVisible also answers no while a parent is hidden, which
  // would mislead a layout done before the dialog appears.
  return control && (GetWindowLong(control, GWL_STYLE) & WS_VISIBLE);
}

void ShowIf(HWND dialog, int id, bool visible) {
  HWND control = GetDlgItem(dialog, id);
  if (control && Shown(dialog, id) != visible) ShowWindow(control, visible ? SW_SHOW : SW_HIDE);
}

int ClientHeight(HWND window) {
  const RECT r = GetClientRect(window);
  return r.bottom - r.top;
}
int ClientWidth(HWND window) {
  const RECT r = GetClientRect(window);
  return r.right - r.left;
}

/// The least height of the controls dialog, and of the Rivada dialog, keeping 120 pixels for the views.
int ControlsMinimum(const PrepUI& prep) {
  // Everything but the view counts as fixed height. With controls 700 high and a view of 400, the
  // least is 700 - 400 + 120 = 420, and it stays 420 as the view grows with the dialog.
  return ClientHeight(prep.controls) - (prep.view ? prep.view->Height() : 0) + 120;
}
int RivadaMinimum(const PrepUI& prep) {
  HWND curves = GetDlgItem(prep.rivada, IDC_RIVADA_VIEW);
  return ClientHeight(prep.rivada) - (curves ? ClientHeight(curves) : 0) + 120;
}

void SetMinimumSize(PrepUI& prep) {
  IPoint least{ClientWidth(prep.controls) - (prep.view ? prep.view->Width() : 0) + 120, ControlsMinimum(prep)};
  if (prep.rivada) {
    HWND curves = GetDlgItem(prep.rivada, IDC_RIVADA_VIEW);
    const int curveWidth = curves ? ClientWidth(curves) : 0, curveHeight = curves ? ClientHeight(curves) : 0;
    least.x = std::max(least.x, ClientWidth(prep.rivada) - curveWidth + 120);
    // The dialogs are stacked, so widths take the larger value while heights add up: 120 for the
    // curves plus 4 for the gutter.
    least.y += ClientHeight(prep.rivada) - curveHeight + 124;
  }
  RECT frame, client = GetClientRect(prep.holder);
  GetWindowRect(prep.holder, &frame);
  // The limit applies to the whole window, so the frame and caption, which is window size less
  // client size, are added to the client minimum.
  least.x += (frame.right - frame.left) - (client.right - client.left);
  least.y += (frame.bottom - frame.top) - (client.bottom - client.top);
  prep.minSize = least;
  SetWindowMinSize(prep.holder, least.x, least.y);
}

}  // namespace

int PrepCreateCheckLineMode() { return createCheckLineMode; }
void SetPrepCreateCheckLineMode(int on) { createCheckLineMode = on; }

void RecordPrepAnchors(HWND controls) {
  for (AnchorRecord& record : anchors) {
    record.capture = true;
    AnchorControl(record, controls);
  }
}

void LayOutPrepControls(PrepUI& prep, HWND controls) {
  for (AnchorRecord& record : anchors) AnchorControl(record, controls);
  // The page fills the space between the tab's left edge and the view, so it can be placed only
  // after the anchoring has moved both.
  prep.PlacePage();
  const RECT manager = RectOf(controls, IDC_PREP_MANAGER), deleteLine = RectOf(controls, IDC_PREP_DELCKL);
  const RECT rewind = RectOf(controls, IDC_PB_REWIND), toEnd = RectOf(controls, IDC_PB_TOEND);
  // These hang from the top while the manager button moves with the bottom, so a low dialog brings
  // them together. With the manager's top at 500, a control ending at 495 is shown and one ending
  // at 496 is hidden.
  for (const int id : {IDC_PREP_CKLTAG, IDC_PREP_ADDCKL, IDC_PREP_DELCKL})
    ShowIf(controls, id, RectOf(controls, id).bottom < manager.top - 4);
  for (const int id : {IDC_PREP_DMODE, IDC_PREP_UPDATE, IDC_PREP_MARGINTXT, IDC_PREP_MARGINSPN, IDC_PREP_SHOWTRK})
    ShowIf(controls, id, RectOf(controls, id).top > deleteLine.bottom + 4);
  for (const int id : {IDC_PREP_MANAGER, IDC_PREP_CONFIG})
    ShowIf(controls, id, RectOf(controls, id).right < rewind.left - 4);
  for (const int id : {IDC_PREP_MAKEKEYS, IDC_PREP_ENABLE})
    ShowIf(controls, id, RectOf(controls, id).left > toEnd.right - 4);
  InvalidateRect(controls, nullptr, true);
  UpdateWindow(controls);
}

void PrepUI::PlacePage() {
  if (!page || !controls) return;
  const RECT tabRect = RectOf(controls, IDC_PREP_TABBED), viewRect = RectOf(controls, IDC_PREP_VIEW);
  // The sizes are held at zero or more because a squeezed dialog can put the view's edges past
  // each other. The page template lacks WS_VISIBLE, so this call is also what shows a new page.
  SetWindowPos(page, nullptr, tabRect.left, viewRect.top, std::max(0, int(viewRect.left - tabRect.left)),
               std::max(0, int(viewRect.bottom - viewRect.top)), SWP_NOZORDER | SWP_SHOWWINDOW);
}

void PrepUI::LayOutSplit() {
  if (!holder || !controls) return;
  const RECT client = GetClientRect(holder);
  const int width = client.right - client.left, height = client.bottom - client.top;
  if (!rivada) {
    MoveWindow(controls, 0, 0, width, height);
  } else {
    const int available = height - 4;
    const int controlsLeast = ControlsMinimum(*this), rivadaLeast = RivadaMinimum(*this);
    // With a holder 1004 high, 1000 are shared out. For minimums of 420 and 300, a gutfrac of 0.6
    // gives 600 and 400; 0.9 gives 900 and 100, which is then corrected to 700 and 300.
    int top = std::max(int(std::lround(available * gutfrac)), controlsLeast);
    int bottom = available - top;
    if (bottom < rivadaLeast) {
      // The Rivada dialog's minimum is applied last, so it wins when both cannot be met. gutfrac
      // keeps the user's value, and enlarging the holder brings the chosen split back.
      bottom = rivadaLeast;
      top = available - rivadaLeast;
    }
    MoveWindow(controls, 0, 0, width, top);
    if (gutter) MoveWindow(gutter, 0, top, width, 4);
    MoveWindow(rivada, 0, top + 4, width, bottom);
  }
  SetMinimumSize(*this);
  for (HWND window : {controls, gutter, rivada})
    if (window) InvalidateRect(window, nullptr, true);
}

void PlacePrepHolder(PrepUI& prep, const std::optional<MvRect>& placement) {
  // A stored rectangle without positive width is ignored and the holder is centred instead.
  if (placement && placement->left < placement->right) {
    MoveWindow(prep.holder, int(placement->left), int(placement->top), int(placement->Width()),
               int(placement->Height()));
    return;
  }
  RECT frame;
  GetWindowRect(prep.holder, &frame);
  int width = frame.right - frame.left, height = frame.bottom - frame.top;
  if (prep.rivada) height += height / 2;
  RECT main{0, 0, 1920, 1080};
  if (HWND mainWindow = MainWindowOf(prep.scene)) GetWindowRect(mainWindow, &main);
  const int left = std::max(int(main.left), int((main.left + main.right) / 2 - width / 2));
  const int top = std::max(int(main.top), int((main.top + main.bottom) / 2 - height / 2));
  // The size is cut after the corner is fixed, so a holder larger than the main window starts at
  // that window's corner and ends at its far edges.
  width = std::min(width, int(main.right - left));
  height = std::min(height, int(main.bottom - top));
  MoveWindow(prep.holder, left, top, width, height);
}

void PrepUI::ConnectGutterDragging(Gutter& gutter) {
  Connect(&gutter, &Gutter::Dragging, [this](const Widget::MouseEvent& event) {
    // The pointer itself, in the holder: the gutter moves under it as the holder is laid out again.
    const IPoint pointer = PointerScreenPos();
    POINT at{pointer.x, pointer.y};
    ScreenToClient(holder, &at);
    const int available = ClientHeight(holder) - 4;
    // Guards the division below when the holder is no taller than the gutter.
    if (available <= 0) return;
    // The gutter keeps the point where it was taken under the mouse.
    gutfrac = std::clamp(double(at.y - event.pressPos.y) / available, 0.0, 1.0);
    LayOutSplit();
  });
}

void PrepUI::ConnectGutterDragged(Gutter& gutter) {
  Connect(&gutter, &Gutter::Dragged, [this] { RepaintAfterChange(); });
}

/// The bar between the controls and the curve editor; dragging it shares the height out anew.
HWND CreatePrepGutter(PrepUI& prep) {
  auto* gutter = new Gutter("PrepGutter", prep.holder);
  gutter->SetBackgroundColor(ThemeColor(UiColor::RivadaGutter));
  gutter->showGrip = false;
  prep.ConnectGutterDragging(*gutter);
  prep.ConnectGutterDragged(*gutter);
  return gutter->window;
}
