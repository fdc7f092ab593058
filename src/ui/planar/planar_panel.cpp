// The planar panel and the Planar Options panel: dialogs whose controls show the selected trackers' planar settings.
// Their commands, spinner notifications and the stacking list's signals go to planar_panel_commands.cpp. While either
// is up, the selected planar tracker shows its handles in the camera view. The create and delete switches only act
// while their panel is open, and a planar panel that goes clears them, unless a successor has taken its place.
#include "ui/planar/planar_panel.h"

#include <cmath>
#include <numbers>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/base/strings.h"
#include "core/language/language.h"
#include "core/platform/dialog.h"
#include "core/platform/ids/dialog_ids.h"
#include "core/platform/ids/planar_control_ids.h"
#include "core/platform/ids/roto_control_ids.h"
#include "core/platform/ids/tracking_control_ids.h"
#include "core/platform/ids/window_control_ids.h"
#include "core/platform/window.h"
#include "engine/planar/planar_corners.h"
#include "engine/planar/planar_keys.h"
#include "engine/planar/planar_mask_shapes.h"
#include "engine/planar/planar_masks.h"
#include "engine/planar/planar_pose.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/tracker.h"
#include "scene/items/interface_state.h"
#include "scene/items/planar_motion.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_focus.h"
#include "scene/items/shot_access.h"
#include "scene/items/tracker_access.h"
#include "ui/camera/cam_mouse_overlay.h"
#include "ui/camera/tracker_view.h"
#include "ui/planar/planar_panel_layout.h"
#include "ui/tracking/tracker_panel.h"
#include "ui/tracking/tracker_selection_controls.h"
#include "ui/window/features.h"
#include "ui/window/key_map.h"
#include "ui/window/main_window.h"
#include "ui/window/panels.h"
#include "ui/window/playback.h"
#include "ui/window/scene_window.h"
#include "ui/window/tracker_state_tips.h"
#include "ui/window/window_messages.h"
#include "widgets/controls/boxer.h"
#include "widgets/controls/check_box.h"
#include "widgets/controls/push_button.h"
#include "widgets/controls/spinner.h"
#include "widgets/controls/swatch.h"
#include "widgets/dialogs/dialog_helpers.h"
#include "widgets/lists/lister.h"
#include "widgets/toolkit_host.h"
#include "widgets/tooltip.h"

namespace {

constexpr double kDegree = std::numbers::pi / 180;
constexpr int kNoOwnColor = 0x818283;

bool armed = false, maskArmed = false, maskHole = false, optionsWanted = false;

struct SpinnerSetup {
  int id;
  Spinner::Kind kind;
  double least, initial, most, step;
  int decimals;
};
constexpr SpinnerSetup kPanelSpinners[] = {
    {IDC_PLN_SIZE, Spinner::eReal, 0, 0, 3.4028234663852886e38, 0.005, 3},
    {IDC_PLN_ASPECT, Spinner::eFloat, 0.1, 1, 10, 0.01, 3},
    {IDC_PLN_FOV, Spinner::eAngle, 1 * kDegree, 45 * kDegree, 175 * kDegree, 0.01 * kDegree, 2},
    {IDC_TRK_SPNSRX, Spinner::eFloat, 0, 0.015, 1, 0.001, 3},
    {IDC_TRK_SPNSRY, Spinner::eFloat, 0, 0.015, 1, 0.001, 3},
    {IDC_PLN_SRCHROT, Spinner::eAngle, 0, 1 * kDegree, 30 * kDegree, 0.05 * kDegree, 2},
    {IDC_PLN_SRCHSCL, Spinner::ePercent, 0, 0.005, 0.1, 0.0001, 2},
    {IDC_TRK_SPNGAIN, Spinner::eFloat, 0, 0, 16, 0.01, 2},
    {IDC_TRK_SPNBRITE, Spinner::eFloat, 0, 0, 1, 0.01, 2},
};
constexpr SpinnerSetup kOptionSpinners[] = {
    {IDC_PLN_AMDIFF, Spinner::eReal, 0, 0.12, 1, 0.002, 4},
    {IDC_PLN_AMCOVER, Spinner::eReal, 0, 0.5, 1, 0.002, 4},
    {IDC_PLN_AMSPREAD, Spinner::eReal, 0, 0.02, 1, 0.001, 4},
};

MrvI* SceneOf(HWND panel) { return reinterpret_cast<MrvI*>(GetWindowLongPtr(panel, GWLP_USERDATA)); }

/// Holds the planar panel whose choices new trackers take; it owns nothing.
class PlanarOverlay final : public CamMouseOverlay {
 public:
  explicit PlanarOverlay(HWND planarPanel) : planarPanel(planarPanel) {}
  std::string_view Name() const override { return "PlanarOverlay"; }
  const HWND planarPanel;
};

const PlanarOverlay* InstalledOverlay(const MrvI& scene) {
  if (!MainWindowOf(scene)) return nullptr;
  return dynamic_cast<const PlanarOverlay*>(WindowState(const_cast<MrvI&>(scene)).camMouseOverlay.get());
}

/// A new overlay for the planar panel takes the place of whatever overlay was installed.
void InstallPlanarOverlay(MrvI& scene, HWND planarPanel) {
  WindowState(scene).camMouseOverlay = std::make_shared<PlanarOverlay>(planarPanel);
}

/// Another panel's overlay stays, and so does one that a newer planar panel installed before an older one went.
void RemovePlanarOverlay(MrvI& scene, HWND planarPanel = nullptr) {
  const PlanarOverlay* overlay = InstalledOverlay(scene);
  if (overlay && (!planarPanel || overlay->planarPanel == planarPanel)) WindowState(scene).camMouseOverlay.reset();
}

HWND PanelWindow(const MrvI& scene, int kind) {
  if (!MainWindowOf(scene)) return nullptr;
  const HWND window = WindowState(const_cast<MrvI&>(scene)).panelWindows[kind];
  return window && IsWindow(window) ? window : nullptr;
}

/// The selected trackers' common value, or none when they differ or none is selected.
template <class Value>
std::optional<double> Shared(const std::vector<int>& trackers, Value value) {
  std::optional<double> common;
  for (const int tracker : trackers) {
    const double v = value(tracker);
    if (common && *common != v) return std::nullopt;
    common = v;
  }
  return common;
}

void ShowSpinner(HWND panel, int id, std::optional<double> value, bool enabled) {
  Spinner* spinner = Spinner::Find(panel, id);
  if (!spinner) return;
  spinner->SetBlank(!value);
  if (value) spinner->SetValue(*value);
  spinner->SetEnabled(enabled);
}

void ShowButton(HWND panel, int id, std::optional<double> state, bool enabled) {
  PushButton* button = PushButton::Find(panel, id);
  if (!button) return;
  if (state) {
    // A two-state switch with an icon for each state shows both: the icon of its state, and down when on.
    if (!button->items.empty()) button->SetCurrentItem(int(*state));
    if (button->items.empty() || button->toggles) button->SetChecked(int(*state));
  }
  button->Enable(enabled);
}

/// The icons of the panels' small square buttons, which their captions don't fit. A button with a list of states has
/// an icon for each state, in the order of its states.
struct ButtonIcons {
  int id;
  std::vector<const char*> icons;
};
const ButtonIcons kPanelIcons[] = {
    {IDC_TRK_CREATE, {"create"}},
    {IDC_TRK_DELETE, {"delete"}},
    {IDC_TRK_ENA, {"disabled", "enabled"}},
    {IDC_TRK_BWD, {"track-forward", "track-backward"}},
    {IDC_TRK_DONE, {"unlock", "lock"}},
    {IDC_TRK_CHANNEL, {"channel-rgb", "channel-red", "channel-green", "channel-blue", "channel-luma", "channel-alpha"}},
    {IDC_PLN_SHOWRGB, {"channel-luma", "channel-rgb"}},
    {IDC_PLN_AUTOMASKBTN, {"eye-off", "mask", "color"}},
    {IDC_PLN_MORE, {"more"}},
};
const ButtonIcons kOptionIcons[] = {
    {IDC_PLN_UP, {"arrow-up"}},          {IDC_PLN_DN, {"arrow-down"}},  {IDC_ROTO_CRE, {"create"}},
    {IDC_ROTO_POLAR, {"plus", "minus"}}, {IDC_ROTO_DEL, {"delete"}},    {IDC_ROTO_CIR, {"circle"}},
    {IDC_ROTO_UP, {"arrow-up"}},         {IDC_ROTO_DN, {"arrow-down"}},
};

void SetIcons(HWND panel, std::span<const ButtonIcons> table) {
  for (const ButtonIcons& entry : table) {
    PushButton* button = PushButton::Find(panel, entry.id);
    if (!button) continue;
    if (entry.icons.size() == 1) {
      button->SetIcon(entry.icons.front());
      continue;
    }
    // Buttons whose states carry texts keep them, for the keyboard map and the tooltips' readers.
    if (button->items.empty())
      for (size_t i = 0; i < entry.icons.size(); ++i) button->AddItem("");
    for (size_t i = 0; i < entry.icons.size() && i < button->items.size(); ++i) button->items[i].icon = entry.icons[i];
    button->SetIcon(button->items.front().icon);
  }
}

/// The tooltip of Enable, Backwards or Done for the selection's state, with the button's key in the camera view.
void ShowStateTip(HWND panel, int id, std::optional<double> state, TrackerStateButton kind) {
  const HWND button = GetDlgItem(panel, id);
  if (!button) return;
  std::string tip = TrackerStateTip(kind, state ? int(*state) : -1);
  if (const std::string key = GetShortcutText(id, kKeysCamera); !key.empty()) tip += "  [Cam: " + key + "]";
  SetWindowToolTip(button, tip.c_str());
}

/// The 3-D size steps by a share of the current object's world size, which sets the scale of the scene.
void SetSizeStep(const MrvI& scene, HWND panel) {
  Spinner* spinner = Spinner::Find(panel, IDC_PLN_SIZE);
  const int object = Focus(scene).ActiveObject();
  if (!spinner || object < 0 || object >= Db(scene).Count(OBJECT)) return;
  spinner->step = 0.005 * Db(scene).GetOr(1.0, OBJECT, object, OBJ_WLDSZ);
}

void RefreshPlanarPanel(MrvI& scene, HWND panel) {
  TrackerAccess& trackers = Trackers(scene);
  const std::vector<int> selected = trackers.SelectedTrackers();
  const int frame = Focus(scene).CurrentFrame();
  const bool none = selected.empty();
  const bool locked = !none && std::ranges::all_of(selected, [&](int t) { return Trackers(scene).IsTkDone(t); });
  const auto attr = [&](int attribute) {
    return Shared(selected, [&](int t) { return Db(scene).GetOr(0, TRACKER, t, attribute); });
  };
  const auto real = [&](int attribute, double fallback) {
    return Shared(selected, [&](int t) { return Db(scene).GetOr(fallback, TRACKER, t, attribute); });
  };

  ShowButton(panel, IDC_TRK_CREATE, PlanarCreateArmed() ? 1 : 0, true);
  ShowButton(panel, IDC_TRK_DELETE, UiState(scene).delete_trk_mode ? 1 : 0, true);
  if (const HWND field = GetDlgItem(panel, IDC_PB_FRAME))
    SetWindowText(field, StringPrintf("%d", frame + FrameNumberOffset));
  const auto done = Shared(selected, [&](int t) { return Trackers(scene).IsTkDone(t) ? 1 : 0; });
  const auto enabled = Shared(selected, [&](int t) { return Trackers(scene).TkEnabled(t, frame) ? 1 : 0; });
  const auto backwards = Shared(selected, [&](int t) { return Trackers(scene).IsTkBackward(t) ? 1 : 0; });
  // A state the selected trackers differ in shows as none. With nothing selected the buttons keep what the next new
  // tracker takes while the tracker panel's creation mode is on, else they show none.
  const bool creating = UiState(scene).create_trk_mode != 0;
  // Done stays enabled with a selection, locked trackers too: marking them done changes no track.
  const auto showState = [&](int id, std::optional<double> state, bool evenLocked = false) {
    if (!none) return ShowButton(panel, id, state ? state : std::optional(-1.0), evenLocked || !locked);
    ShowButton(panel, id, creating ? std::nullopt : std::optional(-1.0), creating);
  };
  showState(IDC_TRK_DONE, done, true);
  showState(IDC_TRK_ENA, enabled);
  showState(IDC_TRK_BWD, backwards);
  showState(IDC_TRK_CHANNEL, attr(TRACKER_CHANNEL));
  showState(IDC_PLN_AUTOMASKBTN, attr(TRACKER_PLANAR_AUTOMASK));
  for (const int id : {IDC_TRK_SPNSRX, IDC_TRK_SPNSRY, IDC_PLN_SRCHROT, IDC_PLN_SRCHSCL})
    UpdateSpinnerFromSelection(scene, panel, id, locked, creating);
  SetSizeStep(scene, panel);
  const auto gain = real(TRACKER_GAIN, 1);
  ShowSpinner(panel, IDC_TRK_SPNGAIN, gain && *gain > 0 ? std::optional(-std::log2(*gain)) : std::nullopt, true);
  ShowSpinner(panel, IDC_TRK_SPNBRITE, real(TRACKER_BRITE, 0), true);
  for (const int id : {IDC_PLN_MOTYPE, IDC_PLN_DETAILBOX, IDC_PLN_LIGHTBOX})
    UpdatePlanarChoice(scene, panel, id, locked, false);

  // The 3-D planars among the selection: their own field of view and aspect, and their size in 3-D.
  std::vector<int> planes;
  for (const int t : selected)
    if (trackers.GetTkType(t) == TKTYPE_PLANAR && (Db(scene).GetOr(0, TRACKER, t, TRACKER_PLANAR_MOTION) & PLANAR_3D))
      planes.push_back(t);
  bool fovEnabled = false, aspectEnabled = false;
  for (const int t : planes) {
    if (trackers.IsTkDone(t)) continue;
    const int motion = Db(scene).GetOr(0, TRACKER, t, TRACKER_PLANAR_MOTION);
    const bool main = frame == Db(scene).GetOr(-1, TRACKER, t, TRACKER_PLANAR_REFFRAME);
    aspectEnabled |= main;
    fovEnabled |= (motion & PLANAR_ZOOM) || (!(motion & PLANAR_KNOWN_FOV) && main);
  }
  if (!planes.empty()) {
    // The values as the tracker panel shows them, each tracker's in its own shot.
    UpdateSpinnerFromSelection(scene, panel, IDC_PLN_FOV, !fovEnabled, false);
    UpdateSpinnerFromSelection(scene, panel, IDC_PLN_ASPECT, !aspectEnabled, false);
  } else {
    // A new planar's aspect can be given first when the motion type chosen for it holds a known aspect.
    if (const Boxer* box = Boxer::Find(panel, IDC_PLN_MOTYPE);
        box && PlanarCreateArmed() && box->current >= 0 && box->current < int(std::size(kPlanarMotionTypes))) {
      const int motion = kPlanarMotionTypes[box->current].value;
      aspectEnabled = (motion & PLANAR_3D) && (motion & PLANAR_KNOWN_ASPECT);
    }
    ShowSpinner(panel, IDC_PLN_FOV, std::nullopt, false);
    ShowSpinner(panel, IDC_PLN_ASPECT, std::nullopt, aspectEnabled);
  }
  const auto size = Shared(planes, [&](int t) { return Db(scene).GetOr(0.0, TRACKER, t, TRACKER_PLANAR_SIZE); });
  ShowSpinner(panel, IDC_PLN_SIZE, size ? std::optional(std::abs(*size)) : std::nullopt, !planes.empty());
  for (const int id : {IDC_PLN_WIDTH, IDC_PLN_HEIGHT})
    if (CheckBox* box = Widget::Find<CheckBox>(panel, id)) {
      box->SetChecked(size && (id == IDC_PLN_WIDTH ? *size < 0 : *size > 0));
      box->SetEnabled(!planes.empty());
    }

  ShowStateTip(panel, IDC_TRK_ENA, enabled, TrackerStateButton::Enable);
  ShowStateTip(panel, IDC_TRK_BWD, backwards, TrackerStateButton::Backwards);
  ShowStateTip(panel, IDC_TRK_DONE, done, TrackerStateButton::Done);

  if (Swatch* swatch = Swatch::Find(panel, IDC_TRK_COLOR)) {
    const int attribute = (UiState(scene).taffy_flags & TAFFY_ALT_COLORS) ? TRACKER_ALTCOLOR : TRACKER_COLOR;
    const auto own = attr(attribute);
    swatch->SetEnabled(!none);
    swatch->SetBackgroundColor(Color::FromPacked(PackedColor(own ? int(*own) : kNoOwnColor)));
  }
  ShowButton(panel, IDC_PLN_SHOWRGB, PlanarViewShowsRGB() ? 1 : 0,
             selected.size() == 1 && trackers.IsTkPlanar(selected.front()));
  // The monitor is painted with the next frame: the window layer paints whole top-level windows, and painting at once
  // here would paint the main window a second time at every refresh, playback's included.
  InvalidateRect(GetDlgItem(panel, IDC_TRK_MONITOR), nullptr, false);
}

void RefreshPlanar2ndPanel(MrvI& scene, HWND panel) {
  TrackerAccess& trackers = Trackers(scene);
  const std::vector<int> selected = trackers.SelectedTrackers();
  const bool allDone = std::ranges::all_of(selected, [&](int t) { return Trackers(scene).IsTkDone(t); });
  UpdatePlanarChoice(scene, panel, IDC_PLN_ALPHAPOL, allDone, false);
  if (Boxer* box = Boxer::Find(panel, IDC_PLN_ALPHAPOL);
      box && std::ranges::none_of(selected, [&](int t) { return Trackers(scene).GetTkType(t) == TKTYPE_PLANAR; }))
    box->SetEnabled(false);
  // With nothing selected the spinners keep their last values, enabled, while the tracker panel's creation mode is on,
  // as on the planar panel.
  const bool creating = selected.empty() && UiState(scene).create_trk_mode != 0;
  for (const auto& [id, attribute, fallback] : {std::tuple{IDC_PLN_AMDIFF, TRACKER_PLANAR_AUTOMASK_DIFF, 0.12},
                                                {IDC_PLN_AMCOVER, TRACKER_PLANAR_AUTOMASK_COVER, 0.5},
                                                {IDC_PLN_AMSPREAD, TRACKER_PLANAR_AUTOMASK_SPREAD, 0.02}}) {
    if (creating) {
      if (Spinner* spinner = Spinner::Find(panel, id)) spinner->SetBlank(false), spinner->SetEnabled(true);
      continue;
    }
    ShowSpinner(panel, id,
                Shared(selected, [&, attribute = attribute, fallback = fallback](
                                     int t) { return Db(scene).GetOr(fallback, TRACKER, t, attribute); }),
                !selected.empty() && !allDone);
  }

  const int current =
      selected.size() == 1 && trackers.IsTkPlanar(selected[0]) && !trackers.IsTkDone(selected[0]) ? selected[0] : -1;
  for (const int id : {IDC_PLN_UP, IDC_PLN_DN}) ShowButton(panel, id, std::nullopt, current >= 0);
  for (const int id : {IDC_ROTO_CRE, IDC_ROTO_CIR}) ShowButton(panel, id, std::nullopt, current >= 0);
  ShowButton(panel, IDC_ROTO_CRE, PlanarMaskCreateArmed() ? 1 : 0, current >= 0);
  // The edited shape counts only when it is the current planar's, and that planar is tracked at the frame.
  int editedTracker = -1;
  int edited = current >= 0 && (trackers.GetTkStatus(current, Focus(scene).CurrentFrame()) & 4)
                   ? GetEditedMaskShape(scene, editedTracker)
                   : -1;
  if (editedTracker != current) edited = -1;
  for (const int id : {IDC_ROTO_DEL, IDC_ROTO_UP, IDC_ROTO_DN}) ShowButton(panel, id, std::nullopt, edited >= 0);
  // The polarity shown is the shape's, and the one a new shape takes.
  maskHole = edited >= 0 && (GetMaskPointFlags(scene, current, edited) & PLANAR_MASK_HOLE) != 0;
  ShowButton(panel, IDC_ROTO_POLAR, maskHole ? 1 : 0, edited >= 0);

  if (Lister* list = Widget::Find<Lister>(panel, IDC_ROTO_OSM)) {
    const std::vector<int> stack = ListPlanarStack(scene, Focus(scene).ActiveObject());
    std::vector<std::string> names;
    int row = -1;
    for (size_t i = 0; i < stack.size(); ++i) {
      names.push_back(Db(scene).GetS(TRACKER, stack[i], TRACKER_NAME));
      if (selected.size() == 1 && stack[i] == selected[0]) row = int(i);
    }
    list->SetItems(names, row);
  }
}

void SetUpSpinners(HWND panel, std::span<const SpinnerSetup> setups) {
  for (const SpinnerSetup& setup : setups)
    if (Spinner* spinner = Spinner::Find(panel, setup.id))
      spinner->Setup(setup.kind, false, setup.least, setup.initial, setup.most, setup.step)
          ->SetDecimals(setup.decimals);
}

/// The messages both panels answer alike.
INT_PTR CommonMessage(MrvI& scene, HWND panel, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_COMMAND: {
      const int id = LOWORD(wParam);
      if (id == IDC_PB_FRAME) {
        // A frame typed into the field: the view goes there.
        if (HIWORD(wParam) == EN_KILLFOCUS || HIWORD(wParam) == EN_RETURN) GoToTypedFrame(scene, panel);
        return 1;
      }
      // The command port's listeners hear of each command before and after it runs.
      ReportUIEvent(id, panel, UIEventType::Started);
      PlanarPanelCommand(scene, panel, id, HIWORD(wParam));
      ReportUIEvent(id, panel, UIEventType::Done);
      SetLastCommandId(id);
      return 1;
    }
    case WM_SPINNER_NOTIFY: {
      const Spinner* spinner = Spinner::Find(reinterpret_cast<HWND>(lParam));
      PlanarPanelSpinner(scene, panel, LOWORD(wParam), HIWORD(wParam), spinner ? spinner->Value() : 0);
      return 1;
    }
    case WM_DESTROY: SetWindowLongPtr(panel, GWLP_USERDATA, 0); return 0;
    default: return ThemedDialogMessage(panel, message, wParam);
  }
}

INT_PTR PlanarPanelProc(HWND panel, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    SetWindowLongPtr(panel, GWLP_USERDATA, lParam);
    MrvI& scene = *reinterpret_cast<MrvI*>(lParam);
    open_adjust(panel, IDD_PLANAR_PANEL);
    MakeMonitorSquare(panel);
    SendMessage(GetDlgItem(panel, IDC_TRK_MONITOR), kMsgSetScene, 0, lParam);
    SetUpSpinners(panel, kPanelSpinners);
    std::vector<std::string> motions;
    for (const PlanarMotionType& type : kPlanarMotionTypes) motions.push_back(type.name);
    Boxer::Find(panel, IDC_PLN_MOTYPE)->SetTexts(motions, -1);
    Boxer::Find(panel, IDC_PLN_DETAILBOX)->SetTexts({"Low"_tr, "Medium"_tr, "High"_tr}, -1);
    Boxer::Find(panel, IDC_PLN_LIGHTBOX)->SetTexts({"None"_tr, "Uniform"_tr}, -1);
    PushButton::Find(panel, IDC_TRK_CHANNEL)
        ->SetItems({"RGB"_tr, "Red"_tr, "Green"_tr, "Blue"_tr, "Luma"_tr, "Alpha"_tr});
    PushButton::Find(panel, IDC_PLN_AUTOMASKBTN)->SetItems({"Off"_tr, "Auto"_tr, "RGB"_tr});
    for (const int id : {IDC_TRK_CREATE, IDC_TRK_DELETE, IDC_TRK_DONE, IDC_TRK_BWD, IDC_TRK_ENA, IDC_PLN_SHOWRGB})
      PushButton::Find(panel, id)->SetToggles();
    Swatch::Find(panel, IDC_TRK_COLOR)->SetBackgroundColor(Color::FromPacked(kNoOwnColor));
    SetIcons(panel, kPanelIcons);
    SetupPlayControls(scene, panel);
    // Play tells its press too, so that a press while playing stops at once instead of waiting for the release.
    PushButton::Find(panel, IDC_PB_PLAY)->notifyPress = true;
    // While the panel is open, stepping and playing in the playback direction track the selected trackers.
    ++WindowState(scene).trackWhilePlaying;
    WindowState(scene).planarPanelOpen = true;
    InstallPlanarOverlay(scene, panel);
    SetDialogToolTips(PlanarPanelTips(), panel);
    RefreshPlanarPanel(scene, panel);
    ReportUIEvent(IDD_PLANAR_PANEL, panel, UIEventType::DialogOpened);
    // The Options panel floated beside it when it last went: "More" brings it back.
    if (optionsWanted && UiState(scene).float_panel == FLOAT_NONE)
      PostMessage(panel, WM_COMMAND, MAKEWPARAM(IDC_PLN_MORE, 1), 0);
    return 1;
  }
  MrvI* scene = SceneOf(panel);
  if (!scene) return 0;
  switch (message) {
    case kMsgRefresh: RefreshPlanarPanel(*scene, panel); return 1;
    case kMsgPanelActivated: InstallPlanarOverlay(*scene, panel); return 1;
    case WM_DESTROY:
      --WindowState(*scene).trackWhilePlaying;
      // Clicks in the camera view no longer make or delete trackers once the panel is gone, unless a planar panel
      // that came after it has the switches now.
      if (const HWND successor = PlanarPanelWindow(*scene); !successor || successor == panel) {
        UiState(*scene).create_trk_mode = 0;
        UiState(*scene).delete_trk_mode = 0;
        armed = false;
        // A planar panel that came after this one is open still.
        WindowState(*scene).planarPanelOpen = false;
      }
      RemovePlanarOverlay(*scene, panel);
      return CommonMessage(*scene, panel, message, wParam, lParam);
    default: return CommonMessage(*scene, panel, message, wParam, lParam);
  }
}

INT_PTR Planar2ndPanelProc(HWND panel, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    SetWindowLongPtr(panel, GWLP_USERDATA, lParam);
    MrvI& scene = *reinterpret_cast<MrvI*>(lParam);
    open_adjust(panel, IDD_PLANAR2ND_PANEL);
    SetUpSpinners(panel, kOptionSpinners);
    Boxer::Find(panel, IDC_PLN_ALPHAPOL)->SetTexts({"Ignore"_tr, "Include"_tr, "Exclude"_tr}, -1);
    PushButton::Find(panel, IDC_ROTO_CRE)->SetToggles();
    PushButton::Find(panel, IDC_ROTO_POLAR)->SetToggles();
    SetIcons(panel, kOptionIcons);
    Lister* list = Widget::Find<Lister>(panel, IDC_ROTO_OSM);
    list->SetReorderable(true);
    Connect(list, &Lister::Swapped, [&scene](int a, int b) { PlanarListSwapped(scene, a, b); });
    Connect(list, &Lister::Clicked, [&scene](int row) { PlanarListClicked(scene, row); });
    Connect(list, &Lister::DoubleClicked, [&scene](int row) { PlanarListDoubleClicked(scene, row); });
    Connect(list, &Lister::RequestDeletion, [&scene](int row) { PlanarListDelete(scene, row); });
    // The mouse edits planar trackers through the planar panel's overlay, renewed here when that panel is open.
    if (const HWND planar = PlanarPanelWindow(scene)) InstallPlanarOverlay(scene, planar);
    WindowState(scene).planarPanelOpen = true;
    SetDialogToolTips(PlanarOptionsTips(), panel);
    RefreshPlanar2ndPanel(scene, panel);
    ReportUIEvent(IDD_PLANAR2ND_PANEL, panel, UIEventType::DialogOpened);
    return 1;
  }
  MrvI* scene = SceneOf(panel);
  if (!scene) return 0;
  switch (message) {
    case kMsgRefresh: RefreshPlanar2ndPanel(*scene, panel); return 1;
    case kMsgPanelActivated:
      if (const HWND planar = PlanarPanelWindow(*scene)) InstallPlanarOverlay(*scene, planar);
      return 1;
    case WM_DESTROY:
      // Going while the planar panel stays, the overlay stays with it. Going alone, it takes the creation mode that
      // keeps its spinners live, unless the tracker panel is open: that mode is then the tracker panel's own button.
      if (!PlanarPanelWindow(*scene)) {
        if (const HWND successor = PlanarOptionsWindow(*scene); !successor || successor == panel) {
          WindowState(*scene).planarPanelOpen = false;
          if (!PanelWindow(*scene, PANEL_TRACKER)) UiState(*scene).create_trk_mode = 0;
        }
        RemovePlanarOverlay(*scene);
      }
      return CommonMessage(*scene, panel, message, wParam, lParam);
    default: return CommonMessage(*scene, panel, message, wParam, lParam);
  }
}

HWND CreatePlanarPanel(MrvI& scene, HWND host) {
  return CreateDialogIndirectParam(nullptr, &PlanarPanelTemplate(), host, PlanarPanelProc,
                                   reinterpret_cast<LPARAM>(&scene));
}

HWND CreatePlanarOptions(MrvI& scene, HWND host) {
  return CreateDialogIndirectParam(nullptr, &PlanarOptionsTemplate(), host, Planar2ndPanelProc,
                                   reinterpret_cast<LPARAM>(&scene));
}

void RegisterPlanarPanels() {
  SetTrackerPanelPlanarSpinners(PlanarPanelSpinner);
  RegisterPanel(PANEL_PLANAR, CreatePlanarPanel);
  RegisterPanel(PANEL_PLANAR_OPTIONS, CreatePlanarOptions);
}
const Feature kPlanarPanelFeature(RegisterPlanarPanels);

}  // namespace

bool PlanarCreateArmed() { return armed; }
void SetPlanarCreateArmed(bool on) { armed = on; }
bool PlanarMaskCreateArmed() { return maskArmed; }
void SetPlanarMaskCreateArmed(bool on) { maskArmed = on; }
bool PlanarOptionsWanted() { return optionsWanted; }
void SetPlanarOptionsWanted(bool wanted) { optionsWanted = wanted; }
bool PlanarMaskHoleArmed() { return maskHole; }
void SetPlanarMaskHoleArmed(bool hole) { maskHole = hole; }

HWND PlanarPanelWindow(const MrvI& scene) { return PanelWindow(scene, PANEL_PLANAR); }
HWND PlanarOptionsWindow(const MrvI& scene) { return PanelWindow(scene, PANEL_PLANAR_OPTIONS); }

bool PlanarOverlayInstalled(const MrvI& scene) { return InstalledOverlay(scene) != nullptr; }

HWND PlanarOverlayPanel(const MrvI& scene) {
  const PlanarOverlay* overlay = InstalledOverlay(scene);
  return overlay && overlay->planarPanel == PlanarPanelWindow(scene) ? overlay->planarPanel : nullptr;
}
