/*
 * Runs a window modally: Exec disables the application's other windows, shows this one and stays
 * in a nested message loop until Close stops it. `support_` is the state that ties this together,
 * since it tells Close and CloseEvent whether there is a loop to end or a plain window to close.
 * Placements are kept by id in a map for the whole process, with optional host hooks consulted on
 * restoring and told on storing.
 */
#include "widgets/dialogs/modal_window.h"

#include <map>

#include "core/language/language.h"
#include "widgets/controls/push_button.h"
#include "widgets/layout/grid_layout.h"
#include "widgets/toolkit_host.h"

namespace {

/// Frame rectangles by placement id, for this run of the program.
std::map<int, MvRect>& ModalPlacementMap() {
  static std::map<int, MvRect> placements;
  return placements;
}

// GetParent gives a pop-up's owner as well as a child's parent, so a pop-up opened from another
// pop-up is still traced to `owner`.
bool IsOwnedBy(HWND window, HWND owner) {
  while (window && window != owner) window = GetParent(window);
  return window;
}

/// Disables the main window and its pop-ups, but for `dialog`, while it lives.
class OthersDisabled {
 public:
  explicit OthersDisabled(HWND dialog) {
    const HWND main = AppMainWindow();
    if (!main) return;
    for (HWND other = GetWindow(main, GW_HWNDFIRST); other; other = GetWindow(other, GW_HWNDNEXT)) {
      const bool popup = (GetWindowLong(other, GWL_STYLE) & (WS_POPUP | WS_CHILD)) == WS_POPUP;
      // Only windows enabled now are listed. A nested dialog therefore leaves alone what an outer
      // one disabled, and doesn't enable it again too early.
      if (other != dialog && IsWindowEnabled(other) && (other == main || (popup && IsOwnedBy(other, main))))
        windows_.push_back(other);
    }
    for (const HWND other : windows_) EnableWindow(other, false);
  }
  OthersDisabled(const OthersDisabled&) = delete;
  ~OthersDisabled() {
    for (const HWND other : windows_) EnableWindow(other, true);
  }

 private:
  std::vector<HWND> windows_;
};

}  // namespace

void ModalSupport::Run() {
  running_ = true;
  RunWindowModal(GetTopLevelWindow(widget_->window));
  running_ = false;
}

void ModalSupport::Stop() {
  if (running_) EndWindowModal(GetTopLevelWindow(widget_->window));
}

ModalWindow::ModalWindow(IPoint size) {
  // The object often lives on the stack, so the end of its window must not delete it.
  deleteWithWindow = false;
  if (size == kKeep) return;
  FixSize(size);
  CenterOnDisplay();
}

ModalWindow::ModalWindow(std::string_view title, IPoint size) : ModalWindow(size) { SetTitle(title); }

ModalWindow::ModalWindow(std::string_view title, HWND owner)
    : Widget(static_cast<const char*>(nullptr), nullptr, 0, owner) {
  deleteWithWindow = false;
  SetTitle(title);
}

// Stored here because once this destructor has finished, a WM_DESTROY no longer reaches this
// class's WindowProc.
ModalWindow::~ModalWindow() { StorePlacement(); }

void ModalWindow::FixSize(IPoint size) {
  ChangeStyle(WS_THICKFRAME, WS_BORDER);
  SetFixedSize(size);
}

void ModalWindow::AddOkCancel() {
  // The cast throws std::bad_cast for another kind of layout, so the GridLayout has to be
  // installed first.
  auto& grid = dynamic_cast<GridLayout&>(*layout);
  auto* ok = Add<DialogButton>("OK"_tr);
  ok->isDefault = true;
  defaultButton = ok->OnClick([this] { Accept(); });
  grid.AddRow({Add<Separator>()});
  grid.AddButtons({ok, Add<DialogButton>("Cancel"_tr)->OnClick([this] { Close(); })});
}

void ModalWindow::Exec() {
  // A second Exec while one runs, or one on a destroyed window, does nothing.
  if (support_ || !IsWindow(window)) return;
  if (Width() <= 1 || Height() <= 1) {
    UpdateLayout();
    Resize(SizeHint());
    if (!placed_) CenterOnDisplay();
  }
  const DialogEventScope report(*this);
  const OthersDisabled disabled(window);
  SetVisible(true);
  SetActiveWindow(window);
  SetFocus();
  support_ = std::make_unique<ModalSupport>(this);
  support_->Run();
  support_.reset();
  SetVisible(false);
}

void ModalWindow::Close() {
  if (support_) return support_->Stop();
  DestroyWindow(window);
}

void ModalWindow::Accept() {
  accepted = true;
  Close();
}

void ModalWindow::CloseEvent(Event& event) {
  // During Exec the close request only ends the loop, so the window outlives it and the caller can
  // still read the results.
  event.accepted = support_ != nullptr;
  if (event.accepted) Close();
}

void ModalWindow::KeyPressEvent(KeyEvent& event) {
  if (event.key == VK_RETURN && defaultButton && defaultButton->IsEnabled()) {
    event.accepted = true;
    defaultButton->Click();
  } else if (event.key == VK_ESCAPE) {
    event.accepted = true;
    Close();
  } else if (Widget* last = Find(GetWindow(GetTopWindow(window), event.Shift() ? GW_HWNDFIRST : GW_HWNDLAST));
             event.key == VK_TAB && last) {
    event.accepted = true;
    last->FocusNextSibling(event.Shift());
  }
}

LRESULT ModalWindow::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_DESTROY) StorePlacement();
  return Widget::WindowProc(message, wParam, lParam);
}

void ModalWindow::RestorePlacement(int placementId, bool withSize) {
  // Set before the early return below, so the first window with an id is remembered even though
  // there is nothing to restore yet.
  placementId_ = placementId;
  const auto& open = TheToolkitHost().openPlacement;
  std::optional<MvRect> place = open ? open(window, placementId) : std::nullopt;
  if (!place || place->Width() <= 0) {
    const auto known = ModalPlacementMap().find(placementId);
    if (known == ModalPlacementMap().end()) return;
    place = known->second;
  }
  // The window size for an empty client area is the frame alone. A placement of 416 by 339 with a
  // frame of 16 by 39 gives a client of 400 by 300.
  const IPoint client = IPoint{place->Width(), place->Height()} - WindowSizeForClient(window, {});
  SetGeometry(withSize ? client : kKeep, {place->left, place->top});
  // Keeps Exec from centring the window over the restored position.
  placed_ = true;
}

void ModalWindow::StorePlacement() {
  if (!placementId_) return;
  // Taking the id out makes this happen once, though both WM_DESTROY and the destructor call it.
  ModalPlacementMap()[*std::exchange(placementId_, std::nullopt)] = ScreenRect();
  if (const auto& close = TheToolkitHost().closePlacement) close(window);
}
