// The "Screen Keying Control" panel: the current shot's colour key, which blip detection uses to leave the green or
// blue screen alone, and how the camera view shows it. Key edits are undo steps; the overlay and the two view
// switches are view state and take none.

#include "ui/tracking/green_screen_panel.h"

#include <algorithm>
#include <array>
#include <optional>

#include "core/language/language.h"
#include "core/platform/dialog.h"
#include "core/platform/ids/dialog_ids.h"
#include "core/platform/ids/tracking_control_ids.h"
#include "core/platform/ids/window_command_ids.h"
#include "core/platform/window.h"
#include "core/prefs/ids/interface_pref_ids.h"
#include "core/prefs/prefs.h"
#include "engine/autotrack/screen/green_screen.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/interface_state.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_focus.h"
#include "scene/items/scene_windows.h"
#include "scene/items/shot_access.h"
#include "ui/tracking/spinner_step.h"
#include "ui/window/floating_dialog.h"
#include "ui/window/main_window.h"
#include "ui/window/scene_window.h"
#include "ui/window/window_messages.h"
#include "widgets/controls/check_box.h"
#include "widgets/controls/push_button.h"
#include "widgets/controls/spinner.h"
#include "widgets/controls/swatch.h"
#include "widgets/dialogs/dialog_helpers.h"
#include "widgets/toolkit_host.h"
#include "widgets/tooltip.h"

namespace {

// Refresh and Open look these controls up by id and mostly use the result without a null check, so
// a spinner or push button taken out of the template must go from the code and the table below
// too.
const DialogTemplate kGreenScreen{IDD_GREEN,
                                  "Screen Keying Control",
                                  190,
                                  200,
                                  dlg::kPopup | WS_VISIBLE,
                                  {
                                      dlg::Check(IDC_GSCN_ENABLE, "Enable keying mode", {7, 7, 176, 12}),
                                      dlg::Group("Key Color Controls", {7, 23, 176, 112}),
                                      dlg::Label("Average key color", {13, 36, 80, 12}),
                                      dlg::ColorSwatch(IDC_GSCN_SWATCH, {96, 35, 30, 13}),
                                      dlg::Button(IDC_GSCN_AUTO, "Auto", {131, 35, 46, 13}),
                                      dlg::Label("Brightness", {13, 53, 80, 12}),
                                      dlg::Spin(IDC_GSCN_SPNLUMA, {96, 53, 81, 12}),
                                      dlg::Label("Chrominance", {13, 68, 80, 12}),
                                      dlg::Spin(IDC_GSCN_SPNCHROMA, {96, 68, 81, 12}),
                                      dlg::Label("Hue", {13, 83, 80, 12}),
                                      dlg::Spin(IDC_GSCN_SPNHUE, {96, 83, 81, 12}),
                                      dlg::Label("Hue tolerance", {13, 98, 80, 12}),
                                      dlg::Spin(IDC_GSCN_SPNHUETOL, {96, 98, 81, 12}),
                                      dlg::Label("Radius", {13, 113, 80, 12}),
                                      dlg::Spin(IDC_GSCN_SPNRAD, {96, 113, 81, 12}),
                                      dlg::Label("Coverage", {7, 141, 86, 12}),
                                      dlg::Spin(IDC_GSCN_SPNCOV, {96, 141, 87, 12}),
                                      dlg::Label("Overlay alpha %", {7, 156, 86, 12}),
                                      dlg::Spin(IDC_GSCN_SPNALPHA, {96, 156, 87, 12}),
                                      dlg::Button(IDC_GSCN_MASK, "Show mask", {7, 175, 56, 14}),
                                      dlg::Button(IDC_GSCN_EYEDROP, "Eyedropper mode", {66, 175, 62, 14}),
                                      dlg::Button(IDC_GSCN_DEFAULTS, "Reset to defaults", {131, 175, 52, 14}),
                                  }};

// The panel's tooltips, listed for the interface language under the module name.
const ControlTipTable kGreenScreenTips{
    "grnscrn",
    {
        {IDC_GSCN_SWATCH,
         "An 'average' key color that will match the luma and chroma settings. You can set it directly, but as "
         "minimum luma and chroma values are computed, the keyer won't look for this value exactly."},
        {IDC_GSCN_AUTO, "Re-compute the average key color automatically"},
        {IDC_GSCN_ENABLE, "Enable chroma key testing during auto-tracking"},
        {IDC_GSCN_DEFAULTS, "Reset the entire panel to default settings"},
        {IDC_GSCN_SPNLUMA, "Minimum brightness (0-1) of key pixels"},
        {IDC_GSCN_SPNCHROMA, "Minimum color saturation (0-1) of key pixels"},
        {IDC_GSCN_SPNHUE, "Center hue angle (-180..+180) of key pixels"},
        {IDC_GSCN_SPNHUETOL, "Tolerance +/- degrees from center of key pixels"},
        {IDC_GSCN_SPNRAD, "Radius around potential trackers to test for key color, hpix"},
        {IDC_GSCN_SPNCOV,
         "Required percentage (0-100%) of pixels within the radius that must not be keyed for a tracker to be OK."},
        {IDC_GSCN_SPNALPHA,
         "The alpha value for the checkerboard overlay in the camera view, as a percentage 0 to 100."},
        {IDC_GSCN_MASK, "Show *only* a binary mask for the keying in the camera view."},
        {IDC_GSCN_EYEDROP,
         "Eyedropper mode. When on, click in the camera view to set the key color settings. The nominal color "
         "displayed for those settings will not be the same as the average color in the image!"},
    }};

// The view settings kept with the panel's place.
constexpr char kAlphaKey[] = "greenScreenAlpha", kMaskKey[] = "showGreenScreenMatte", kEyedropperKey[] = "eyedropper";

// One row for each spinner that edits a number on the active shot. Open sets the spinners up from
// these rows and Refresh fills them, so a new row needs only a matching Spin in the template.
struct KeySpinner {
  int id, attribute;
  double least, most, step;
  const char* undoName;
};
// Values reach the attribute unscaled: a coverage of 40 is stored as 40, not 0.4. The array size
// must follow the rows, since a missing row would leave a zeroed entry with id 0.
constexpr std::array<KeySpinner, 6> kKeySpinners = {{
    {IDC_GSCN_SPNLUMA, SHOT_SCNLUMA, 0, 1, 0.002, "Greenscreen luma"},
    {IDC_GSCN_SPNCHROMA, SHOT_SCNCHROMA, 0, 1, 0.002, "Greenscreen chroma"},
    {IDC_GSCN_SPNHUE, SHOT_SCNHUE, -180, 180, 0.5, "Greenscreen hue"},
    {IDC_GSCN_SPNHUETOL, SHOT_SCNHUETOL, 0, 90, 0.05, "Greenscreen hue toleranc"},
    {IDC_GSCN_SPNRAD, SHOT_SCNRAD, 0, 200, 1, "Greenscreen radius"},
    {IDC_GSCN_SPNCOV, SHOT_SCNCOV, 0, 100, 0.2, "Greenscreen coverage"},
}};

// Set by Open. Read it through GreenScreenPanel, which also checks that the window still exists.
HWND g_panel = nullptr;
// Kept outside the scene, so undo does not touch them. They are saved with the view state and
// cleared when the panel is destroyed.
bool g_showMask = false, g_eyedropper = false;

// The active index may be negative or lie past the last shot, so both ends are tested before an
// attribute is read with it.
bool HasShot(const MrvI& scene) {
  return Focus(scene).ActiveShot() >= 0 && Focus(scene).ActiveShot() < Db(scene).Count(SHOT);
}

/// Over the middle of the window that owns it, keeping its size.
void CentreOverParent(HWND panel) {
  // For a popup, GetParent gives the owner. With an owner spanning 100 to 1100 and a panel 300
  // wide, left is (100 + 1100 - 300) / 2 = 450, which leaves 350 on either side. Without an owner
  // or a readable rectangle the panel stays where it is.
  const HWND parent = GetParent(panel);
  RECT own{}, over{};
  if (!parent || !GetWindowRect(panel, &own) || !GetWindowRect(parent, &over)) return;
  const int width = own.right - own.left, height = own.bottom - own.top;
  SetWindowPos(panel, nullptr, (over.left + over.right - width) / 2, (over.top + over.bottom - height) / 2, 0, 0,
               SWP_NOSIZE | SWP_NOZORDER);
}

// Null until WM_INITDIALOG has stored the pointer; Windows sends a dialog some messages, such as
// WM_SETFONT, before that.
MrvI* SceneOf(HWND panel) { return reinterpret_cast<MrvI*>(GetWindowLongPtr(panel, GWLP_USERDATA)); }

// Copies the stored state into the controls and never the other way, so it can be run at any time
// to drop what a control shows. Without a shot the key controls are disabled and the key spinners
// keep their last numbers; the alpha spinner and the two view buttons stay usable because they
// belong to no shot.
void Refresh(MrvI& scene, HWND panel) {
  const bool shot = HasShot(scene);
  const int active = Focus(scene).ActiveShot();
  // Testing the shot first keeps Get from being called with an invalid index; the box then shows
  // unchecked.
  CheckDlgButton(panel, IDC_GSCN_ENABLE,
                 shot && Db(scene).Get<int>(SHOT, active, SHOT_SCNENA) ? BST_CHECKED : BST_UNCHECKED);
  for (const KeySpinner& key : kKeySpinners) {
    Spinner* spinner = Spinner::Find(panel, key.id);
    spinner->SetEnabled(shot);
    if (shot) spinner->SetValue(Db(scene).Get<double>(SHOT, active, key.attribute));
  }
  // The colour is worked out from the stored key, not remembered from the last pick, so the swatch
  // can differ from the colour the user chose.
  if (Swatch* swatch = Swatch::Find(panel, IDC_GSCN_SWATCH); swatch && shot)
    swatch->SetBackgroundColor(
        Color::FromPacked(GreenScreenKey(scene, active, GreenScreenKey::kRange8).DisplayColor()));
  Spinner::Find(panel, IDC_GSCN_SPNALPHA)->SetValue(UiState(scene).greenScreenOverlayAlpha);
  PushButton::Find(panel, IDC_GSCN_MASK)->SetChecked(g_showMask ? 1 : 0);
  PushButton::Find(panel, IDC_GSCN_EYEDROP)->SetChecked(g_eyedropper ? 1 : 0);
  for (const int id : {IDC_GSCN_ENABLE, IDC_GSCN_SWATCH, IDC_GSCN_AUTO, IDC_GSCN_DEFAULTS})
    EnableWindow(GetDlgItem(panel, id), shot);
}

// Wraps a change to the active shot in one undo step. With no shot it returns before Begin, so no
// empty step is left behind, and the change can rely on a valid index.
void InStep(MrvI& scene, const char* name, const std::function<void(int shot)>& change) {
  if (!HasShot(scene)) return;
  Db(scene).Begin();
  change(Focus(scene).ActiveShot());
  Db(scene).Accept(Translate(name));
}

// Handles the buttons, the check box and the swatch; the spinners report through the connections
// made in Open. A case that breaks goes on to the redraw and refresh at the end, while one that
// returns skips both.
void Command(MrvI& scene, HWND panel, int id, int code) {
  const UIEventScope report(id, panel);
  switch (id) {
    case IDC_GSCN_ENABLE: {
      // The box has already changed when this arrives, so its new state is read and stored rather
      // than the attribute being flipped.
      const bool on = IsDlgButtonChecked(panel, IDC_GSCN_ENABLE) == BST_CHECKED;
      InStep(scene, "Green-screen enable", [&](int shot) { Db(scene).Put(on ? 1 : 0, SHOT, shot, SHOT_SCNENA); });
      break;
    }
    case IDC_GSCN_SWATCH: {
      // Other notifications from the swatch change nothing, so they leave without an undo step or
      // a redraw.
      if (code != Swatch::kColorChanged) return;
      const Color color = Swatch::Find(panel, IDC_GSCN_SWATCH)->GetBackgroundColor();
      // Each channel truncated to a byte, as the key has always been taken from a picked colour.
      const auto byte = [](float value) { return std::clamp(int(value * 255), 0, 255); };
      // The clamp covers channels outside 0 to 1: 0.5 gives 127, while 1.2 gives 306 and is held
      // to 255, so that a channel cannot spill into its neighbour when packed.
      InStep(scene, "Set color from swatch", [&](int shot) {
        SetGreenScreenKeyFromColor(scene, shot, PackColor(byte(color.r), byte(color.g), byte(color.b)));
      });
      break;
    }
    case IDC_GSCN_AUTO:
      // The estimate is made for the current frame, so the same button can give another key
      // elsewhere in the shot.
      InStep(scene, "Autoset hue", [&](int shot) { EstimateGreenScreenKey(scene, shot, Focus(scene).CurrentFrame()); });
      break;
    case IDC_GSCN_DEFAULTS:
      // Only the shot's key is part of the undo step. The alpha and the switches below are reset
      // outside it, so undoing brings the key back but not them.
      InStep(scene, "Set greenscreen to defaults", [&](int shot) { Shots(scene).SetGreenScreenDefaults(shot); });
      UiState(scene).greenScreenOverlayAlpha = PrefDouble(Pref::gscreenOverlayAlpha);
      g_showMask = g_eyedropper = false;
      break;
    // The flag is what counts, not the button's own pressed state; the Refresh below sets the
    // button from it.
    case IDC_GSCN_MASK: g_showMask = !g_showMask; break;
    case IDC_GSCN_EYEDROP: g_eyedropper = !g_eyedropper; break;
    default: return;
  }
  Windows(scene).RedrawAll();
  // Needed even after a change made in this panel, since one edit can alter several controls: a
  // swatch pick or Auto rewrites the key that the spinners show.
  Refresh(scene, panel);
}

// Runs during WM_INITDIALOG. The spinners need their ranges before they are given values, and the
// saved view settings must be in place before the Refresh near the end shows them.
void Open(MrvI& scene, HWND panel) {
  open_adjust(panel, IDD_GREEN);
  g_panel = panel;
  for (const KeySpinner& key : kKeySpinners) {
    Spinner* spinner = Spinner::Find(panel, key.id);
    // The second key.least is only a starting value; Refresh replaces it with the shot's own when
    // there is one.
    spinner->Setup(Spinner::eFloat, false, key.least, key.least, key.most, key.step)->SetDecimals(3);
    // The callbacks outlive this loop, so the row is copied into write, while the scene is held by
    // reference and must outlive the panel. The active shot is looked up at each write, so an edit
    // goes to the shot active at that moment, not the one active at opening. An abandoned edit
    // reloads the stored values.
    ConnectSpinnerStep(
        *spinner, scene,
        {.undoName = key.undoName,
         .write = [&scene, key](double value) { Db(scene).Put(value, SHOT, Focus(scene).ActiveShot(), key.attribute); },
         .enabled = [&scene] { return HasShot(scene); },
         .abandoned = [&scene, panel] { Refresh(scene, panel); }});
  }
  Spinner* alpha = Spinner::Find(panel, IDC_GSCN_SPNALPHA);
  // The alpha is kept as a fraction although the label speaks of percent: 0.25 stands for 25%, and
  // a step of 0.002 is 0.2%.
  alpha->Setup(Spinner::ePercent, false, 0, UiState(scene).greenScreenOverlayAlpha, 1, 0.002);
  // Connected directly instead of through ConnectSpinnerStep, because the overlay is view state
  // and must not make undo steps.
  Connect(alpha, &Spinner::ValueChanged, [&scene](double value, bool) {
    UiState(scene).greenScreenOverlayAlpha = value;
    Windows(scene).RedrawAll();
  });
  for (const int id : {IDC_GSCN_MASK, IDC_GSCN_EYEDROP}) PushButton::Find(panel, id)->SetToggles();
  // The overlay and the two switches come back with the panel's place; without a place it opens over its parent.
  bool placed = false;
  OpenFloatingDialog(scene, panel, IDM_LAUNCH_GRNSCRN, 0, [&](const ViewStateEdit& edit) {
    // A rectangle without width does not count as a place, so it leads to centring just as a
    // missing one does.
    const std::optional<MvRect> placement = edit.GetRect("placement");
    placed = placement && placement->left < placement->right;
    // A missing entry keeps the current alpha, and one out of range is pulled in: 1.7 becomes 1.0.
    UiState(scene).greenScreenOverlayAlpha =
        std::clamp(edit.GetDouble(kAlphaKey, UiState(scene).greenScreenOverlayAlpha), 0.0, 1.0);
    g_showMask = edit.GetInt(kMaskKey, g_showMask) != 0;
    g_eyedropper = edit.GetInt(kEyedropperKey, g_eyedropper) != 0;
  });
  // Tested only after OpenFloatingDialog, whose callback sets the flag.
  if (!placed) CentreOverParent(panel);
  SetDialogToolTips(kGreenScreenTips, panel);
  Refresh(scene, panel);
  ReportUIEvent(IDD_GREEN, panel, UIEventType::DialogOpened);
}

// Returns 1 for messages it has dealt with and 0 to leave the rest to the default dialog handling.
INT_PTR GreenScreenPanelProc(HWND panel, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    // Stored before Open runs, so that a message sent to the panel during setup already finds its
    // scene.
    SetWindowLongPtr(panel, GWLP_USERDATA, lParam);
    Open(*reinterpret_cast<MrvI*>(lParam), panel);
    return 1;
  }
  MrvI* scene = SceneOf(panel);
  if (!scene) return 0;
  switch (message) {
    case kMsgRefresh: Refresh(*scene, panel); return 1;
    case WM_COMMAND: Command(*scene, panel, LOWORD(wParam), HIWORD(wParam)); return 1;
    case WM_SAVEVIEWSTATE: {
      ViewStateEdit edit;
      // The extra settings are added only when the view state could be saved, under the same keys
      // that Open reads.
      if (VuCache::SaveViewState(edit, panel)) {
        edit.SetDouble(kAlphaKey, UiState(*scene).greenScreenOverlayAlpha);
        edit.SetInt(kMaskKey, g_showMask);
        edit.SetInt(kEyedropperKey, g_eyedropper);
      }
      return 1;
    }
    // The panel is modeless, so it is ended with DestroyWindow, not EndDialog. The toggle closes
    // it the same way, which leaves WM_DESTROY as the one place for cleaning up.
    case WM_CLOSE: DestroyWindow(panel); return 1;
    case WM_DESTROY:
      CloseFloatingDialog(*scene, panel, IDD_GREEN, g_panel);
      // The view switches belong to the open panel.
      g_showMask = g_eyedropper = false;
      // Comes after the switches are cleared, so a view that asks for the mask during this redraw
      // is told no, whether or not the handle still counts as a window.
      Windows(*scene).RedrawAll();
      return 0;
    default: return 0;
  }
}

}  // namespace

// The IsWindow test keeps a handle that has outlived its window from being returned.
HWND GreenScreenPanel() { return g_panel && IsWindow(g_panel) ? g_panel : nullptr; }

void ToggleGreenScreenPanel(MrvI& scene) {
  // DestroyWindow runs WM_DESTROY before it returns, so the panel is fully closed here. Closing
  // does not touch the shot's keying.
  if (const HWND open = GreenScreenPanel()) return void(DestroyWindow(open));
  // Done before the dialog exists, so that the panel's first Refresh already shows the state this
  // leaves.
  if (SetUpGreenScreen(scene)) Windows(scene).RedrawAll();
  CreateDialogIndirectParam(nullptr, &kGreenScreen, MainWindowOf(scene), GreenScreenPanelProc,
                            reinterpret_cast<LPARAM>(&scene));
  Windows(scene).RedrawAll();
}

// The panel is tested as well as the flag, so camera view code can call this at any time.
bool GreenScreenMaskShown() { return GreenScreenPanel() && g_showMask; }
bool GreenScreenEyedropperOn() { return GreenScreenPanel() && g_eyedropper; }

// There is no scene at hand here, so the panel is sent a refresh instead of calling Refresh
// directly. SendMessage waits for it, so an open panel's button is already released on return.
void EndGreenScreenEyedropper() {
  g_eyedropper = false;
  if (const HWND panel = GreenScreenPanel()) SendMessage(panel, kMsgRefresh, 0, 0);
}
