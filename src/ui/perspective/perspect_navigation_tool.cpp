// Navigation with the mouse: the middle button in every mode, and the left button in "Navigate". A drag that moves a
// render camera the view is locked to is one undo step; a right press or Escape puts everything back.

#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/base/log.h"
#include "core/language/language.h"
#include "core/math/handed.h"
#include "core/platform/common_dialogs.h"
#include "core/platform/input.h"
#include "core/platform/window.h"
#include "core/prefs/ids/perspective_pref_ids.h"
#include "core/prefs/prefs.h"
#include "scene/items/interface_state.h"
#include "scene/items/object_access.h"
#include "scene/items/scene_access.h"
#include "scene/items/scene_axes.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_focus.h"
#include "scene/items/scene_windows.h"
#include "scene/items/tracker_access.h"
#include "ui/gl/selection_text.h"
#include "ui/perspective/perspect.h"
#include "ui/perspective/perspect_modes.h"
#include "ui/window/scene_window.h"
#include "widgets/cursors.h"

namespace {

// A press that moves no further than this, each way, is a click.
constexpr double kClickSlop = 3;

/// What every navigation drag does: the step, its ending and taking it back.
class NavigationDrag : public PerspectTool {
 public:
  void Cancel(Perspect& view) override {
    view.drag = PerspectDrag::None;
    NavCancel(view, nav_);
    ShowCursorAgain();
    Focus(view.scene).SyncActiveObject();
    Windows(view.scene).RedrawAll();
  }

 protected:
  void Step(Perspect& view, const ToolEvent& move, bool command, std::optional<NavMotion> motion) {
    if (NavMove(view, nav_, move.at, move.keys, command, motion))
      Windows(view.scene).RedrawAll();
    else
      view.Redraw();
  }
  void End(Perspect& view) {
    view.drag = PerspectDrag::None;
    NavEnd(view, nav_);
    ShowCursorAgain();
    Windows(view.scene).RedrawAll();
  }
  /// The cursor hides while a navigation lasts: it wraps round the screen's edges and would jump about.
  void HideCursorOnNav(const Perspect& view) {
    if (view.window && !hidden_) ShowCursor(false), hidden_ = true;
  }
  /// The cursor a press puts up for the drag; the one it replaces comes back at the end.
  void PutUpCursor(const Perspect& view, int cursor) {
    if (view.window) savedCursor_ = SetCursor(LoadAppCursor(cursor));
  }
  void ShowCursorAgain() {
    if (savedCursor_) SetCursor(*std::exchange(savedCursor_, std::nullopt));
    if (hidden_) ShowCursor(true), hidden_ = false;
  }

  PerspectNavigation nav_;

 private:
  bool hidden_ = false;
  std::optional<HCURSOR> savedCursor_;
};

class NavigationTool : public NavigationDrag {
 public:
  explicit NavigationTool(ToolButton button) : button_(button) {}

  bool MayStart(const Perspect& view, const ToolEvent& press) const override {
    if (press.button != button_) return false;
    // Control with the middle button scrubs through time instead while Maya navigation is on.
    if (button_ == ToolButton::Middle && press.Control() && MayaNavigationOn()) return false;
    return button_ == ToolButton::Middle || view.InMode("Navigate");
  }
  ToolPress Press(Perspect& view, const ToolEvent& press) override {
    if (!NavBegin(view, nav_, press.at, press.keys, view.GetMouseState().command)) return ToolPress::Done;
    start_ = press.at;
    moved_ = false;
    view.drag = PerspectDrag::Navigation;
    // "Navigate" is a mode, whose drags show the cross.
    PutUpCursor(view, button_ == ToolButton::Middle ? IDC_SIZEALL : IDC_CROSS);
    HideCursorOnNav(view);
    return ToolPress::Drag;
  }
  void Drag(Perspect& view, const ToolEvent& move) override {
    if (std::abs(move.at.x - start_.x) > kClickSlop || std::abs(move.at.y - start_.y) > kClickSlop) moved_ = true;
    Step(view, move, view.GetMouseState().command, std::nullopt);
  }
  void Release(Perspect& view, const ToolEvent& release) override {
    view.drag = PerspectDrag::None;
    // A left click that doesn't move selects, as in every mode, unless the selection is locked.
    if (button_ == ToolButton::Left && !moved_ && !UiState(view.scene).should_lock) {
      NavCancel(view, nav_);
      ShowCursorAgain();
      Focus(view.scene).SyncActiveObject();
      view.ClickSelect(release.at, release.Shift());
      return;
    }
    End(view);
    // The cursor comes back where the navigation began.
    if (view.window) {
      POINT back{int(std::lround(start_.x)), int(std::lround(start_.y))};
      ClientToScreen(view.window, &back);
      SetCursorPos(back.x, back.y);
    }
  }

 private:
  ToolButton button_;
  MvPoint start_{};
  bool moved_ = false;
};

/// "Navigate": the left button navigates as the middle one does in every mode.
class NavPMode final : public NavigationTool {
 public:
  NavPMode() : NavigationTool(ToolButton::Left) {}
};

/// The buttons held, as bits of their own.
constexpr unsigned kLeft = 1, kMiddle = 2, kRight = 4;

/// What the buttons held steer, when a single one (or left and middle) decides it; else nothing.
std::optional<PerspectDrag> MayaStateOf(unsigned held) {
  switch (held) {
    case kLeft: return PerspectDrag::MayaOrbit;
    case kMiddle: return PerspectDrag::MayaPan;
    case kRight:
    case kLeft | kMiddle: return PerspectDrag::MayaDolly;
    default: return std::nullopt;
  }
}

/// The button of a press or release message, as its bit; 0 for another message.
unsigned ButtonBitOf(UINT message) {
  switch (message) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
    case WM_LBUTTONUP: return kLeft;
    case WM_MBUTTONDOWN:
    case WM_MBUTTONDBLCLK:
    case WM_MBUTTONUP: return kMiddle;
    case WM_RBUTTONDOWN:
    case WM_RBUTTONDBLCLK:
    case WM_RBUTTONUP: return kRight;
    default: return 0;
  }
}
PerspectDrag MayaStateOfButton(unsigned button) {
  return button == kLeft     ? PerspectDrag::MayaOrbit
         : button == kMiddle ? PerspectDrag::MayaPan
                             : PerspectDrag::MayaDolly;
}

NavMotion MayaMotion(PerspectDrag state) {
  switch (state) {
    case PerspectDrag::MayaPan: return NavMotion::Pan;
    case PerspectDrag::MayaDolly: return NavMotion::Dolly;
    default: return PrefBool(Pref::mayaTumble) ? NavMotion::Look : NavMotion::Orbit;
  }
}

}  // namespace

/// A Maya-style drag: its snapshot, the buttons held, and where the cursor comes back to. Each view keeps its own
/// snapshot (only the return mode is shared), so that a cancelled Control drag in one view cannot take another
/// view's camera and lock.
struct MayaNavigation {
  PerspectNavigation nav;
  unsigned held = 0;
  MvPoint start{};
  bool hidden = false;
  /// `nav` holds a drag's snapshot, which a drag started with Control goes on from.
  bool snapshot = false;
};

void MayaNavigationRelease::operator()(MayaNavigation* maya) const { delete maya; }

namespace {

/// The drag is over, kept or taken back: the cursor shows again and the status line clears.
void FinishMayaDrag(Perspect& view, MayaNavigation& maya) {
  view.drag = PerspectDrag::None;
  maya.held = 0;
  if (maya.hidden) ShowCursor(true), maya.hidden = false;
  view.ShowNavigationStatus(false);
  Windows(view.scene).RedrawAll();
}

}  // namespace

bool MayaNavigationOn() { return PrefInt(Pref::mayaNav) == 1; }

void AskMayaNavigation(MrvI& scene) {
  if (PrefInt(Pref::mayaNav) != -1) return;
  const std::string question =
      "Enable Maya-style alt/opt-Left/Middle/Right 3D navigation also? Normally, alt/opt and control combinations "
      "select the orbit/pan/truck mode. You can change this via the preferences."_tr;
  const int answer = MessageBox(MainWindowOf(scene), question, "Moravelle Perspective View"_tr, MB_YESNOCANCEL);
  if (answer == IDYES || answer == IDNO) SetPref(Pref::mayaNav, answer == IDYES ? 1 : 0, "Maya navigation mode");
}

// Maya-style navigation, unless its preference is off: with Alt (Option, or Command) held at the press, the left
// button orbits (or, with "mayaTumble", looks around), the middle pans and the right dollies. Pressing and releasing
// further buttons during the drag changes what it does: left and middle together dolly, and where two buttons
// disagree the last pressed decides. The cursor hides while it lasts and returns where the drag (or the last button
// change) began; a render camera's move is one undo step.
bool Perspect::MayaNavMouse(UINT message, const MvPoint& at, unsigned keys, bool command) {
  if (!mayaNavigation_) mayaNavigation_.reset(new MayaNavigation);
  MayaNavigation& maya = *mayaNavigation_;
  const bool navigating = IsMayaDrag(drag);
  const unsigned button = ButtonBitOf(message);
  switch (message) {
    case WM_MOUSEMOVE:
      if (!navigating) return false;
      if (NavMove(*this, maya.nav, at, keys, false, MayaMotion(drag)))
        Windows(scene).RedrawAll();
      else
        Redraw();
      ShowNavigationStatus(true);
      return true;
    case WM_LBUTTONDOWN:
    case WM_MBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
    case WM_MBUTTONDBLCLK:
    case WM_RBUTTONDBLCLK: {
      if (navigating) {
        // The buttons held now decide; where two disagree, the one just pressed does.
        maya.held |= button;
        drag = MayaStateOf(maya.held).value_or(MayaStateOfButton(button));
        maya.start = at;
        maya.nav.SetLast(at);
        ShowNavigationStatus(true);
        return true;
      }
      // A double click is no press that starts one.
      if (button == 0 || message == WM_LBUTTONDBLCLK || message == WM_MBUTTONDBLCLK || message == WM_RBUTTONDBLCLK)
        return false;
      if (drag != PerspectDrag::None || tools.Holding() || !MayaNavigationOn() || !command) return false;
      // A left press that pairs a tracker with its other eye goes to the mode.
      if (button == kLeft) {
        const PickHit hit = Pick(at);
        if (hit.kind == PickClass::Tracker && IsStereoPartnerClick(hit.item)) return false;
      }
      // With Control held the drag goes on from the last one's snapshot, which a cancel returns to, and opens no undo
      // step of its own: a move is built of several drags.
      if ((keys & MK_CONTROL) && maya.snapshot) {
        maya.nav.SetLast(at);
        maya.nav.renderCamera = false;
      } else {
        NavBegin(*this, maya.nav, at, keys & ~unsigned(MK_CONTROL), false);
        if (keys & MK_CONTROL) {
          // No snapshot to go on from: this one is kept, but still without an undo step.
          if (maya.nav.renderCamera) Db(scene).Cancel();
          maya.nav.renderCamera = false;
        }
        maya.snapshot = true;
      }
      maya.held = button;
      drag = MayaStateOfButton(button);
      if (window) SetCapture(window);
      if (!maya.hidden) ShowCursor(false), maya.hidden = true;
      maya.start = at;
      ShowNavigationStatus(true);
      return true;
    }
    case WM_LBUTTONUP:
    case WM_MBUTTONUP:
    case WM_RBUTTONUP:
      if (!navigating) return false;
      maya.held &= ~button;
      if (maya.held) {
        if (const std::optional<PerspectDrag> state = MayaStateOf(maya.held)) drag = *state;
        // The drag goes on from here, and the cursor will come back here.
        maya.start = at;
        maya.nav.SetLast(at);
        ShowNavigationStatus(true);
        return true;
      }
      drag = PerspectDrag::None;
      NavEnd(*this, maya.nav);
      // The cursor goes back where the drag began, without a move of its own.
      if (window) {
        POINT back{int(std::lround(maya.start.x)), int(std::lround(maya.start.y))};
        ClientToScreen(window, &back);
        SetCursorPos(back.x, back.y);
        if (GetCapture() == window) ReleaseCapture();
      }
      FinishMayaDrag(*this, maya);
      return true;
    case WM_CAPTURECHANGED:
      if (!navigating) return false;
      // Taken back: the view and its lock return to the snapshot.
      drag = PerspectDrag::None;
      NavCancel(*this, maya.nav);
      FinishMayaDrag(*this, maya);
      return true;
    default: return false;
  }
}

namespace {

bool ControlOrCommandHeld() { return GetAsyncKeyState(VK_CONTROL) < 0 || GetAsyncKeyState(VK_MENU) < 0; }

}  // namespace

std::string Perspect::NavigationHelp() const {
  std::string help = InMode("Navigate") ? "" : "Middle: ";
  bool look, orbit, pan2D, slow;
  const bool shift = GetAsyncKeyState(VK_SHIFT) < 0;
  if (IsMayaDrag(drag)) {
    help = "Maya: ";
    orbit = drag != PerspectDrag::MayaPan;
    look = drag == PerspectDrag::MayaDolly;
    pan2D = false;
    slow = shift;
  } else {
    // Control or Command puts the navigation buttons' choice back to Pan, as a drag would.
    const bool control = GetAsyncKeyState(VK_CONTROL) < 0, command = GetAsyncKeyState(VK_MENU) < 0;
    const int button = ControlOrCommandHeld() ? 0 : navigationButton;
    look = (button & kNavInvertLook) || control;
    orbit = (button & kNavInvertOrbit) || command;
    pan2D = button & kNavForce2D;
    slow = shift != bool(button & kNavInvertSlow);
  }
  if (zoom2D != 1 || offset2D.x != 0 || offset2D.y != 0 || pan2D) return help + "2D Panning";
  help += look && orbit ? "Dolly in/out" : orbit ? "Orbit" : look ? "Look" : "Pan";
  if (slow) help += " slowly";
  return help;
}

void Perspect::ShowNavigationStatus(bool navigating) {
  RefreshToolbarStates();
  if (modeStatus) return;
  if (!navigating) {
    ShowStatus("");
    return;
  }
  // The mode named is the one a temporary switch returns to.
  ShowStatus("Sel: " + DescribeSelection(scene) + "\tMode: " + ReturnMode().name + " (" + NavigationHelp() + ")");
}

PerspectModeRef& Perspect::ReturnMode() {
  static PerspectModeRef mode;  // "Navigate"
  return mode;
}
std::unique_ptr<PerspectTool> MakeMiddleNavigationTool() {
  return std::make_unique<NavigationTool>(ToolButton::Middle);
}
std::unique_ptr<PerspectTool> MakeNavigateModeTool() { return std::make_unique<NavPMode>(); }

void Perspect::ShowPointerStatus(const MvPoint& at) const {
  // Navigation, handles and notes show where the pointer is as they go; a 2-D zoom or a scrub doesn't.
  if (modeStatus || drag == PerspectDrag::Zoom2D || drag == PerspectDrag::Scrub) return;
  // Nor does a drag that has not yet left its dead zone.
  if (const PerspectTool* holder = tools.Holder(); holder && !holder->ReadoutAfterDrag()) return;
  const std::optional<Vector> world = GridPointAt(at);
  if (!world) return;
  Transform toUser;
  GetAxisModeConversion(scene, nullptr, &toUser);
  const Vector p = TransformPoint(*world, toUser);
  char text[96];
  std::snprintf(text, sizeof text, "X: %10.3lf\tY: %10.3lf\tZ: %10.3lf\t", p.x, p.y, p.z);
  ShowStatus(text + std::string(UiState(scene).should_lock ? "Lock" : "Sel") + ": " + DescribeSelection(scene) +
             "\tMode: " + activeMode.name + " (" + NavigationHelp() + ")");
}
