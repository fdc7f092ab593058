// Navigation with the mouse: the middle button in every mode, and the left button in "Navigate". A drag that moves a
// render camera the view is locked to is one undo step; a right press or Escape puts everything back.

#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "core/base/log.h"
#include "core/language/language.h"
#include "core/math/handed.h"
#include "core/platform/application.h"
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
#include "scene/items/scene_windows.h"
#include "scene/items/tracker_access.h"
#include "ui/gl/selection_text.h"
#include "ui/perspective/perspect.h"
#include "ui/perspective/perspect_modes.h"
#include "ui/window/scene_window.h"

namespace {

// A press that moves no further than this, each way, is a click.
constexpr double kClickSlop = 3;

/// Whether Alt with the buttons shall keep navigating; Cancel leaves it undecided, to be asked after the next.
void AskMayaNavigation(MrvI& scene) {
  if (PrefInt(Pref::mayaNav) != -1) return;
  const std::string question =
      "Enable Maya-style alt/opt-Left/Middle/Right 3D navigation also? Normally, alt/opt and control combinations "
      "select the orbit/pan/truck mode. You can change this via the preferences."_tr;
  const int answer = MessageBox(MainWindowOf(scene), question, "Moravelle Perspective View"_tr, MB_YESNOCANCEL);
  if (answer == IDYES || answer == IDNO) SetPref(Pref::mayaNav, answer == IDYES ? 1 : 0, "Maya navigation mode");
}

bool CommandKey() { return GetAsyncKeyState(VK_MENU) < 0; }

/// What every navigation drag does: the step, its ending and taking it back.
class NavigationDrag : public PerspectTool {
 public:
  void Cancel(Perspect& view) override {
    view.drag = PerspectDrag::None;
    NavCancel(view, nav_);
    Windows(view.scene).RedrawAll();
  }
  std::optional<int> Cursor(const Perspect&, const MvPoint&, bool holding) const override {
    return holding ? std::optional<int>(IDC_SIZEALL) : std::nullopt;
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
    Windows(view.scene).RedrawAll();
  }

  PerspectNavigation nav_;
};

class NavigationTool final : public NavigationDrag {
 public:
  explicit NavigationTool(ToolButton button) : button_(button) {}

  bool MayStart(const Perspect& view, const ToolEvent& press) const override {
    if (press.button != button_) return false;
    return button_ == ToolButton::Middle || view.InMode("Navigate");
  }
  ToolPress Press(Perspect& view, const ToolEvent& press) override {
    if (!NavBegin(view, nav_, press.at, press.keys, CommandKey())) return ToolPress::Done;
    start_ = press.at;
    moved_ = false;
    view.drag = PerspectDrag::Navigation;
    return ToolPress::Drag;
  }
  void Drag(Perspect& view, const ToolEvent& move) override {
    if (std::abs(move.at.x - start_.x) > kClickSlop || std::abs(move.at.y - start_.y) > kClickSlop) moved_ = true;
    Step(view, move, CommandKey(), std::nullopt);
  }
  void Release(Perspect& view, const ToolEvent& release) override {
    view.drag = PerspectDrag::None;
    // A left click that doesn't move selects, as in every mode.
    if (button_ == ToolButton::Left && !moved_) {
      NavCancel(view, nav_);
      view.ClickSelect(start_, release.Shift());
      return;
    }
    End(view);
  }

 private:
  ToolButton button_;
  MvPoint start_{};
  bool moved_ = false;
};

/// The buttons held, as bits of their own.
constexpr unsigned Bit(ToolButton button) {
  return button == ToolButton::Left ? 1u : button == ToolButton::Middle ? 2u : 4u;
}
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
PerspectDrag MayaStateOfButton(ToolButton button) {
  return button == ToolButton::Left     ? PerspectDrag::MayaOrbit
         : button == ToolButton::Middle ? PerspectDrag::MayaPan
                                        : PerspectDrag::MayaDolly;
}

/// Whether a left press on a tracker pairs it with the one selected tracker as its other eye, which the mode does.
bool IsStereoPartnerClick(const Perspect& view, const ToolEvent& press) {
  const PickHit hit = view.Pick(press.at);
  if (hit.kind != PickClass::Tracker || hit.item < 0) return false;
  const std::vector<int> selected = Trackers(view.scene).SelectedTrackers();
  if (selected.size() != 1 || selected[0] == hit.item) return false;
  const int opposite = Objects(view.scene).GetObjOpposite(Trackers(view.scene).GetTkObject(selected[0]));
  return opposite >= 0 && Trackers(view.scene).GetTkObject(hit.item) == opposite;
}

/// Maya-style navigation, unless its preference is off: with Alt (Option, or Command) held at the press, the left
/// button orbits (or, with "mayaTumble", looks around), the middle pans and the right dollies. Pressing and releasing
/// further buttons during the drag changes what it does: left and middle together dolly, and where two buttons
/// disagree the last pressed decides. The cursor hides while it lasts and returns where the drag (or the last button
/// change) began; a render camera's move is one undo step.
class MayaNavigationTool final : public NavigationDrag {
 public:
  bool MayStart(const Perspect& view, const ToolEvent& press) const override {
    if (PrefInt(Pref::mayaNav) == 0 || !CommandKey()) return false;
    return press.button != ToolButton::Left || !IsStereoPartnerClick(view, press);
  }
  ToolPress Press(Perspect& view, const ToolEvent& press) override {
    // With Control held the drag goes on from the last one's snapshot, which a cancel returns to, and opens no undo
    // step of its own: a move is built of several drags. Control is no refusal here: the keys go on without it.
    if ((press.keys & MK_CONTROL) && snapshot_) {
      nav_.last = press.at;
      nav_.renderCamera = false;
    } else {
      if (!NavBegin(view, nav_, press.at, press.keys & ~unsigned(MK_CONTROL), false)) return ToolPress::Done;
      if (press.keys & MK_CONTROL) {
        // No snapshot to go on from: this one is kept, but still without an undo step.
        if (nav_.renderCamera) Db(view.scene).Cancel();
        nav_.renderCamera = false;
      }
      snapshot_ = true;
    }
    held_ = Bit(press.button);
    view.drag = MayaStateOfButton(press.button);
    start_ = press.at;
    if (!hidden_) ShowCursor(false), hidden_ = true;
    view.ShowNavigationStatus(true);
    return ToolPress::Drag;
  }
  void Drag(Perspect& view, const ToolEvent& move) override {
    Step(view, move, false, Motion(view.drag));
    view.ShowNavigationStatus(true);
  }
  ToolButtons ButtonChange(Perspect& view, const ToolEvent& event, bool pressed) override {
    if (pressed)
      held_ |= Bit(event.button);
    else
      held_ &= ~Bit(event.button);
    if (!held_) return ToolButtons::Ended;
    if (const std::optional<PerspectDrag> state = MayaStateOf(held_))
      view.drag = *state;
    else if (pressed)
      view.drag = MayaStateOfButton(event.button);
    // The drag goes on from here, and the cursor will come back here.
    start_ = event.at;
    nav_.last = event.at;
    view.ShowNavigationStatus(true);
    return ToolButtons::Held;
  }
  void Release(Perspect& view, const ToolEvent&) override {
    End(view);
    Finish(view);
    // The cursor goes back where the drag began, without a move of its own.
    if (view.window) {
      POINT back{int(std::lround(start_.x)), int(std::lround(start_.y))};
      ClientToScreen(view.window, &back);
      SetCursorPos(back.x, back.y);
    }
    // Undecided, the first Alt drag navigates as it would, and only then asks whether to keep it.
    if (PrefInt(Pref::mayaNav) == -1) {
      MrvI* scene = &view.scene;
      PostToMainThread([scene] { AskMayaNavigation(*scene); });
    }
  }
  void Cancel(Perspect& view) override {
    NavigationDrag::Cancel(view);
    Finish(view);
  }

 private:
  static NavMotion Motion(PerspectDrag state) {
    switch (state) {
      case PerspectDrag::MayaPan: return NavMotion::Pan;
      case PerspectDrag::MayaDolly: return NavMotion::Dolly;
      default: return PrefBool(Pref::mayaTumble) ? NavMotion::Look : NavMotion::Orbit;
    }
  }
  void Finish(Perspect& view) {
    held_ = 0;
    if (hidden_) ShowCursor(true), hidden_ = false;
    view.ShowNavigationStatus(false);
  }

  unsigned held_ = 0;
  MvPoint start_{};
  bool hidden_ = false;
  bool snapshot_ = false;  ///< nav_ holds a drag's snapshot
};

bool ControlOrCommandHeld() { return GetAsyncKeyState(VK_CONTROL) < 0 || GetAsyncKeyState(VK_MENU) < 0; }

}  // namespace

std::unique_ptr<PerspectTool> MakeMayaNavigationTool() { return std::make_unique<MayaNavigationTool>(); }

std::string Perspect::NavigationHelp() const {
  std::string help = InMode("Navigate") ? "" : "Middle: ";
  bool look, orbit, pan2D, slow;
  const bool shift = GetAsyncKeyState(VK_SHIFT) < 0;
  if (drag == PerspectDrag::MayaOrbit || drag == PerspectDrag::MayaPan || drag == PerspectDrag::MayaDolly) {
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

void Perspect::ShowNavigationStatus(bool navigating) const {
  if (modeStatus) return;
  if (!navigating) {
    ShowStatus("");
    return;
  }
  ShowStatus("Sel: " + DescribeSelection(scene) + "\tMode: " + activeMode.name + " (" + NavigationHelp() + ")");
}
std::unique_ptr<PerspectTool> MakeMiddleNavigationTool() {
  return std::make_unique<NavigationTool>(ToolButton::Middle);
}
std::unique_ptr<PerspectTool> MakeNavigateModeTool() { return std::make_unique<NavigationTool>(ToolButton::Left); }

void Perspect::ShowPointerStatus(const MvPoint& at) const {
  if (modeStatus || (drag != PerspectDrag::None && drag != PerspectDrag::Mode)) return;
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
