/*
 * Drives the dialog that shows and edits the geometry between the two cameras of a stereo pair,
 * one table row for each channel. WM_COMMAND goes to Command, which tries the channel rows and
 * then the button tables, and the panel is then refreshed from the scene; the spinners write
 * through their own signals. Modes, locks, values and weights are stored on the pair's left shot,
 * whichever eye is active. The panel's own choices sit in a state object attached to the scene and
 * are also saved with the view state. The vergence distance is worked out here from the channel
 * values alone.
 */
#include "ui/solver/stereo_panel.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <tuple>
#include <utility>

#include "core/language/language.h"
#include "core/platform/dialog.h"
#include "core/platform/ids/dialog_ids.h"
#include "core/platform/ids/preprocess_control_ids.h"
#include "core/platform/ids/solver_command_ids.h"
#include "core/platform/ids/solver_control_ids.h"
#include "core/platform/input.h"
#include "core/platform/window.h"
#include "core/prefs/prefs.h"
#include "core/prefs/ui_colors.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/interface_state.h"
#include "scene/items/object_access.h"
#include "scene/items/scene_attachment.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_focus.h"
#include "scene/items/scene_windows.h"
#include "scene/items/shot_access.h"
#include "scene/items/stereo_rig.h"
#include "ui/solver/panel_support.h"
#include "ui/solver/stereo_dominance.h"
#include "ui/window/main_window.h"
#include "ui/window/scene_window.h"
#include "ui/window/window_hooks.h"
#include "ui/window/window_messages.h"
#include "widgets/controls/boxer.h"
#include "widgets/controls/check_box.h"
#include "widgets/controls/editor.h"
#include "widgets/controls/push_button.h"
#include "widgets/controls/spinner.h"
#include "widgets/controls/swatch.h"
#include "widgets/dialogs/dialog_helpers.h"
#include "widgets/toolkit_host.h"
#include "widgets/tooltip.h"

namespace {

// 270 degrees in radians, the furthest an angle spinner goes either way.
constexpr double kHalfTurnAndQuarter = 4.71238898038469;
// Angles are held in radians and turned into degrees only for the text labels.
constexpr double kDegreesPerRadian = 57.29577951308232;

struct Channel {
  // The first of four consecutive control ids: mode + 1 is the lock button, mode + 2 the value
  // spinner and mode + 3 the weight spinner. The ids of a row must stay adjacent and in this
  // order.
  int mode;  // the mode list; the lock button, value, weight follow it
  int actual, swatch;
  const char* label;
  int modeAttribute;
  UiColor color;
  // The names from here down label the row's undo steps.
  const char* valueName;
  const char* weightName;
  const char* lockName;
  const char* deleteValue;
  const char* deleteWeight;
};
// A row's position is its channel number: the same index goes to the shot's stereo functions and
// into StereoValues, so the rows must follow the order of the channel constants.
const Channel kChannels[STEREO_CHANNELS] = {
    {IDC_STER_IODMOD, IDC_STER_IODACT, IDC_STER_CIOD, "Distance", SHOT_STIOD_MD, UiColor::ChanSobjchanPx,
     "Stereo Distance Value", "Stereo Distance Weight", "Stereo Distance lock", "Delete stereo dist. key",
     "Delete stereo dist. weight key"},
    {IDC_STER_DIRMOD, IDC_STER_DIRACT, IDC_STER_CDIR, "Direction", SHOT_STDIR_MD, UiColor::ChanSobjchanPy,
     "Stereo Dir Value", "Stereo Dir Weight", "Stereo Direction lock", "Delete stereo dir key",
     "Delete stereo dir/elev weight key"},
    {IDC_STER_ELEVMOD, IDC_STER_ELEVACT, IDC_STER_CELEV, "Elevation", SHOT_STELEV_MD, UiColor::ChanSobjchanPz,
     "Stereo Elev Value", "Stereo Elev Weight", "Stereo Elevation lock", "Delete stereo elev key",
     "Delete stereo elev weight key"},
    {IDC_STER_VERGMOD, IDC_STER_VERGACT, IDC_STER_CVERG, "Vergence", SHOT_STVERG_MD, UiColor::ChanSobjchanPan,
     "Stereo Verge Value", "Stereo Verge Weight", "Stereo Vergence lock", "Delete stereo verge key",
     "Delete stereo verge weight key"},
    {IDC_STER_TILTMOD, IDC_STER_TILTACT, IDC_STER_CTILT, "Tilt", SHOT_STTILT_MD, UiColor::ChanSobjchanTilt,
     "Stereo Tilt Value", "Stereo Tilt Weight", "Stereo Tilt lock", "Delete stereo tilt key",
     "Delete stereo tilt weight key"},
    {IDC_STER_ROLLMOD, IDC_STER_ROLLACT, IDC_STER_CROLL, "Roll", SHOT_STROLL_MD, UiColor::ChanSobjchanRoll,
     "Stereo Roll Value", "Stereo Roll Weight", "Stereo Roll lock", "Delete stereo roll key",
     "Delete stereo roll weight key"},
};

const ControlTipTable kStereoTips{
    "stereolock",
    {
        {IDC_STER_IODMOD, "Inter-ocular distance constraint mode"},
        {IDC_STER_IODBTN, "Lock inter-ocular distance to given value"},
        {IDC_STER_IODSPN, "Inter-ocular distance"},
        {IDC_STER_IODWSPN, "Inter-ocular distance weight (60 dB normal)"},
        {IDC_STER_DIRMOD, "Camera/camera direction constraint mode"},
        {IDC_STER_DIRBTN, "Lock camera/camera direction to given value"},
        {IDC_STER_DIRSPN, "Camera/camera direction. Positive moves secondary forward"},
        {IDC_STER_DIRWSPN, "Camera/camera direction weight (60 dB normal)"},
        {IDC_STER_ELEVMOD, "Camera/camera elevation constraint mode"},
        {IDC_STER_ELEVBTN, "Lock camera/camera elevation to given value"},
        {IDC_STER_ELEVSPN, "Camera/camera elevation. Positive moves secondary up"},
        {IDC_STER_ELEVWSPN, "Camera/camera elevation weight (60 dB normal)"},
        {IDC_STER_VERGMOD, "Vergence constraint mode"},
        {IDC_STER_VERGBTN, "Lock vergence angle to given value"},
        {IDC_STER_VERGSPN, "Vergence angle. Positive values point the cameras inward."},
        {IDC_STER_VERGWSPN, "Vergence angle weight (60 dB normal)"},
        {IDC_STER_TILTMOD, "Secondary camera tilt constraint mode"},
        {IDC_STER_TILTBTN, "Lock secondary relative tilt to given value"},
        {IDC_STER_TILTSPN, "Secondary camera relative tilt. Positive goes up"},
        {IDC_STER_TILTWSPN, "Secondary camera relative tilt weight (60 dB normal)"},
        {IDC_STER_ROLLMOD, "Secondary camera roll constraint mode"},
        {IDC_STER_ROLLBTN, "Lock secondary relative roll to given value"},
        {IDC_STER_ROLLSPN, "Secondary camera relative roll. Positive CCW from back."},
        {IDC_STER_ROLLWSPN, "Secondary camera relative roll weight (60 dB normal)"},
        {IDC_PREP_MAKEKEYS, "When on, show and make keys at current frame, otherwise at frame 0"},
        {IDC_STER_DOMIN, "Dominant camera selection"},
        {IDC_STER_SHOACT, "Show actual values, determined from solve"},
        {IDC_STER_SHODIF, "Show differences between commanded and actual values"},
        {IDC_STER_IODHOLD, "Enable to keep inter-ocular distance constant a while"},
        {IDC_STER_VERGHOLD, "Enable to keep vergence angle constant a while"},
        {IDC_SOFT_BWD, "Go backwards to the (next) prior frame with any key"},
        {IDC_SOFT_FWD, "Go forwards to the next frame with any key"},
        {IDC_STER_MORE, "Show or hide additional controls"},
        {IDC_STER_GET1F, "On the current frame, get relative camera poses, store as lock-to values"},
        {IDC_STER_GETPB, "Over the playback range, get relative camera poses, store as lock-to values"},
        {IDC_STER_GETALL, "On all frames, get relative camera poses, store as lock-to values"},
        {IDC_STER_SETL1F, "Set left-camera position from stereo channels, current frame"},
        {IDC_STER_SETLPB, "Set left-camera position from stereo channels, playback range"},
        {IDC_STER_SETLALL, "Set left-camera position from stereo channels, all frames"},
        {IDC_STER_SETLLIVE, "Live update of left-camera position from stereo channels"},
        {IDC_STER_SETC1F, "Set both camera positions from stereo channels, current frame"},
        {IDC_STER_SETCPB, "Set both camera positions from stereo channels, playback range"},
        {IDC_STER_SETCALL, "Set both camera positions from stereo channels, all frames"},
        {IDC_STER_SETCLIVE, "Live update of both camera positions from stereo channels"},
        {IDC_STER_SETR1F, "Set right-camera position from stereo channels, current frame"},
        {IDC_STER_SETRPB, "Set right-camera position from stereo channels, playback range"},
        {IDC_STER_SETRALL, "Set right-camera position from stereo channels, all frames"},
        {IDC_STER_SETRLIVE, "Live update of right-camera position from stereo channels"},
        {IDC_STER_WSEED, "When setting a camera position, write the seed-path position, setting a key"},
        {IDC_STER_WSOLVE, "When setting a camera position, write the solved position---will be erased by next solve"},
    }};

// The panel's state for the whole program: kept with the program's scene, so that another program in the same
// process starts from the defaults.
struct PanelState : SceneAttachment {
  // With makeKeys at 0 edits go to the shot's first frame, with 1 to the current frame. saveTo is
  // a bit mask: it starts at 1, the seed path alone, and ticking the solve path as well makes it
  // 3. live is 0 when off.
  int showDifferences = 0, makeKeys = 0, saveTo = 1, live = 0, showMore = 0;
  int laidOut = -1;  // show_more at the last layout
};
PanelState& State() {
  static PanelState none;  // before the program has a scene
  MrvI* scene = AppScene();
  return scene ? Attached<PanelState>(*scene) : none;
}
HWND g_panel = nullptr;

/// The choices kept in the panel's view-state entry, by their names there.
std::array<std::pair<const char*, int*>, 5> StateKeys() {
  // The pointers lead into the state itself, so one list serves both for reading at the opening
  // and for saving.
  return {{{"show_stereo_mode", &State().showDifferences},
           {"make_keys", &State().makeKeys},
           {"save_to", &State().saveTo},
           {"live_upd", &State().live},
           {"show_more", &State().showMore}}};
}

constexpr int kRowTop = 36, kRowStep = 16;
// In dialog units: channel 0 is at 36 and channel 2 at 68.
int RowY(int c) { return kRowTop + c * kRowStep; }

// Built in code rather than as a fixed list, because the channel rows come from the channel table.
std::vector<DialogItem> Items() {
  std::vector<DialogItem> items = {
      dlg::Label("Dominant Camera", {7, 8, 60, 10}),
      dlg::Combo(IDC_STER_DOMIN, {70, 6, 80, 12}),
      dlg::Button(IDC_PREP_MAKEKEYS, "Key", {160, 6, 30, 12}),
      dlg::Button(IDC_SOFT_BWD, "|<", {196, 5, 16, 14}),
      dlg::Button(IDC_SOFT_FWD, ">|", {214, 5, 16, 14}),
      dlg::Label("Channel", {7, 24, 44, 10}),
      dlg::Label("Lock Mode", {55, 24, 60, 10}),
      dlg::Label("Lock", {117, 24, 20, 10}),
      dlg::Label("Lock-To Values", {140, 24, 60, 10}),
      dlg::Label("Weights", {202, 24, 40, 10}),
      dlg::Label("Actual Values", {246, 24, 56, 10}),
  };
  for (int c = 0; c < STEREO_CHANNELS; ++c) {
    const Channel& ch = kChannels[c];
    const int y = RowY(c);
    items.push_back(dlg::Label(ch.label, {7, y + 2, 44, 10}));
    items.push_back(dlg::Combo(ch.mode, {55, y, 60, 12}));
    items.push_back(dlg::Button(ch.mode + 1, ch.label, {117, y, 14, 12}));
    items.push_back(dlg::Spin(ch.mode + 2, {140, y, 58, 12}));
    items.push_back(dlg::Spin(ch.mode + 3, {202, y, 40, 12}));
    items.push_back(dlg::Label("", {246, y + 2, 48, 10}, ch.actual));
    items.push_back(dlg::ColorSwatch(ch.swatch, {296, y + 1, 10, 10}));
  }
  // With six channels RowY gives 132, so this part starts at 134.
  const int y = RowY(STEREO_CHANNELS) + 2;
  const auto more = std::initializer_list<DialogItem>{
      dlg::Label("Show:", {7, y + 2, 24, 10}),
      dlg::FirstRadio(IDC_STER_SHOACT, "Actuals", {34, y, 44, 12}),
      dlg::Radio(IDC_STER_SHODIF, "Differences", {80, y, 56, 12}),
      dlg::Button(IDC_STER_IODHOLD, "Hold", {140, y, 30, 12}),
      dlg::Button(IDC_STER_VERGHOLD, "Hold", {174, y, 30, 12}),
      dlg::Button(IDC_STER_MORE, "More...", {262, y, 44, 12}),
      dlg::Label("Vergence Distance:", {7, y + 18, 70, 10}),
      dlg::Label("", {80, y + 18, 60, 10}, IDC_STER_VRGDISCMD),
      dlg::Label("", {146, y + 18, 60, 10}, IDC_STER_VRGDISACT),
  };
  items.insert(items.end(), more);
  const int g = y + 34;
  items.push_back(dlg::Group("Get Values", {7, g, 70, 66}));
  items.push_back(dlg::Button(IDC_STER_GET1F, "Get 1f", {14, g + 12, 56, 12}));
  items.push_back(dlg::Button(IDC_STER_GETPB, "Get PB", {14, g + 28, 56, 12}));
  items.push_back(dlg::Button(IDC_STER_GETALL, "Get All", {14, g + 44, 56, 12}));
  struct Move {
    const char* group;
    int ids[4];
  };
  const Move moves[] = {
      {"Move Left Camera", {IDC_STER_SETL1F, IDC_STER_SETLPB, IDC_STER_SETLALL, IDC_STER_SETLLIVE}},
      {"Move Both from Center", {IDC_STER_SETC1F, IDC_STER_SETCPB, IDC_STER_SETCALL, IDC_STER_SETCLIVE}},
      {"Move Right Camera", {IDC_STER_SETR1F, IDC_STER_SETRPB, IDC_STER_SETRALL, IDC_STER_SETRLIVE}},
  };
  for (int m = 0; m < 3; ++m) {
    // The groups are 72 wide and 76 apart, which puts them at 82, 158 and 234.
    const int x = 82 + m * 76;
    items.push_back(dlg::Group(moves[m].group, {x, g, 72, 82}));
    const char* texts[] = {"Set 1f", "Set PB", "Set All", "Live"};
    for (int b = 0; b < 4; ++b)
      items.push_back(dlg::Button(moves[m].ids[b], texts[b], {x + 8, g + 12 + b * 16, 56, 12}));
  }
  items.push_back(dlg::Check(IDC_STER_WSEED, "Write seed path", {14, g + 88, 100, 10}));
  items.push_back(dlg::Check(IDC_STER_WSOLVE, "Write solve path", {120, g + 88, 100, 10}));
  return items;
}

const DialogTemplate& Template() {
  // Made at the first call and then kept. With six channels the height is 272, enough for the
  // lowest check boxes, which end at 266.
  static const DialogTemplate kStereo{
      IDD_STEREO, "Camera-Camera Stereo Geometry", 313, RowY(STEREO_CHANNELS) + 140, dlg::kPopup | WS_VISIBLE, Items()};
  return kStereo;
}

// Gives -1 when the active shot is not part of a stereo pair; the result must be tested before it
// is used as a shot index.
int LeftShot(MrvI& scene) {
  const int shot = Focus(scene).ActiveShot();
  return Shots(scene).IsStereoShot(shot) ? Shots(scene).GetStereoLeft(shot) : -1;
}
// The frame that edits are written to. In a shot that starts at 10, viewed at frame 50, it is 10
// with Key off and 50 with Key on.
int KeyFrame(MrvI& scene, int left) {
  return State().makeKeys ? Focus(scene).CurrentFrame() : Db(scene).Get<int>(SHOT, left, SHOT_START);
}
int Mode(MrvI& scene, int left, int c) { return Db(scene).Get<int>(SHOT, left, kChannels[c].modeAttribute); }
// Uses the camera that goes with the active object, or the active object itself when the lookup
// gives a negative index.
int CameraOfCurrent(MrvI& scene) {
  const int object = Focus(scene).ActiveObject(), camera = Objects(scene).GetObjCamera(object);
  return camera >= 0 ? camera : object;
}
// Decides both the type of the value spinner and whether the label is converted to degrees.
bool IsAngle(int c) { return c != STEREO_DISTANCE; }

std::string ShownText(double value, bool angle) {
  // Tested before the conversion, so the limit applies to the stored number. Below it, an angle of
  // 0.5 is shown as 28.648.
  if (std::fabs(value) > 1e10) return "(too big)";
  char text[64];
  std::snprintf(text, sizeof text, "%.3lf", angle ? value * kDegreesPerRadian : value);
  return text;
}

void SetText(HWND panel, int id, const std::string& text) { SetWindowText(GetDlgItem(panel, id), text); }

// Collapsing only shortens the window. The controls below the More button, from the vergence
// distance line on, stay where they are and are cut off.
void LayoutStereoPanelMore(HWND panel, bool force) {
  // Ordinary calls do nothing when the window already has the wanted layout.
  if (!force && State().laidOut == State().showMore) return;
  State().laidOut = State().showMore;
  SetText(panel, IDC_STER_MORE, State().showMore ? "Less..." : "More...");
  RECT window{}, bottom{};
  GetWindowRect(panel, &window);
  // The lowest control that must stay visible decides the height.
  const HWND last = GetDlgItem(panel, State().showMore ? IDC_STER_WSOLVE : IDC_STER_MORE);
  GetWindowRect(last, &bottom);
  // Both edges are in screen pixels, so the caption is included: a control that ends at 500 in a
  // window whose top is at 100 gives 408, with 8 pixels of margin.
  const int height = bottom.bottom + 8 - window.top;
  // The forced layout of the opening keeps the placement just restored, which was stored with the shift already in
  // it: shifting again would move the panel down 6 pixels at every opening.
  SetWindowPos(panel, nullptr, window.left, window.top + (force ? 0 : 6), window.right - window.left, height,
               SWP_NOZORDER);
}

// --- Commands ---

void StepToKey(MrvI& scene, int left, int direction) {
  const int first = Db(scene).Get<int>(SHOT, left, SHOT_START), last = Db(scene).Get<int>(SHOT, left, SHOT_END);
  // A frame outside the left shot's range starts from its nearer end.
  const int current = Focus(scene).CurrentFrame(), end = direction < 0 ? first : last;
  // Already at the end in this direction, so there is nowhere to step.
  if (current == end) return;
  // In a shot from 10 to 90, stepping back from frame 120 starts at 90, and 89 is the first frame
  // tested.
  const int frame = std::clamp(current, first, last);
  // The end of the shot is the answer when no key lies before it. The loop stops short of that
  // frame, which is taken without asking whether it has a key.
  int found = end;
  for (int at = frame + direction; direction < 0 ? at > end : at < end; at += direction)
    if (Shots(scene).IsStereoKeyedAt(left, at)) {
      found = at;
      break;
    }
  Focus(scene).SetFrame(found);
  CallHook(WindowHooks().centerCamViews, scene);
  Windows(scene).RedrawAll();
}

// Only a Varying channel takes locks frame by frame; in the other modes a click changes nothing. A
// click flips the state bit and sets its mark, while a right click clears the mark and leaves the
// state. For bit 2 with state 1 and marks 1, a click gives 3 and 3, and a right click after it
// gives 3 and 1.
void ToggleLock(MrvI& scene, int left, int bit, int mode, const char* name, bool rightClick) {
  if (mode != STEREO_VARYING) return;
  const int at = KeyFrame(scene, left);
  UndoStep(scene, name, [&] {
    // The keys are tested before the mouse button, so Ctrl or Shift decides even for a right
    // click, and Ctrl wins when both are held.
    if (IsKeyDown(VK_CONTROL)) return Shots(scene).TruncateStereoLocks(left, 0, bit);
    if (IsKeyDown(VK_SHIFT)) return Shots(scene).TruncateStereoLocks(left, at, bit);
    const StereoLockWord word = Shots(scene).GetStereoLockWord(left, at);
    const int flags = word.States(), marks = word.Marks();
    if (rightClick) return Shots(scene).SetStereoLocks(left, at, flags, marks & ~bit);
    Shots(scene).SetStereoLocks(left, at, flags ^ bit, marks | bit);
  });
}

// Measures the geometry between the cameras at each frame and keys it as the lock-to values. As-Is
// channels get no key. Both ends are included, and a range whose last frame lies before its first
// writes nothing.
void GetStereoLockValues(MrvI& scene, int left, int first, int last) {
  const int camera = CameraOfCurrent(scene);
  for (int frame = first; frame <= last; ++frame) {
    StereoValues values{};
    // When a frame cannot be measured all its values are set to 0, so that no partly filled result
    // is keyed.
    if (!Shots(scene).CalcStereoValues(camera, frame, values)) values.fill(0);
    for (int c = 0; c < STEREO_CHANNELS; ++c)
      if (Mode(scene, left, c) != STEREO_AS_IS) Shots(scene).SetStereoValueKey(c, left, frame, values[c]);
  }
}

// Shared by the Set buttons, the live update and the spinners, so all of them follow the seed and
// solve check boxes held in saveTo.
void Move(MrvI& scene, int first, int last, int side) {
  SetViaStereo(scene, Focus(scene).ActiveShot(), first, last, side, State().saveTo,
               StereoValueSource::TracksUnlessAsIs);
}

/// Live update has just been turned on: the cameras are set from the channels at the frame at once, from the side it
/// names ("live_upd" 1 left, 2 both, 3 right).
void StartStereoLiveUpdate(MrvI& scene, int frame) { Move(scene, frame, frame, State().live - 2); }

/// What a command of the panel acts on: the left eye's shot and the frames its buttons may cover.
struct StereoTarget {
  MrvI& scene;
  HWND panel;
  // `first` and `last` span the active shot. The playback pair is clipped to it and can come out
  // empty, with its first frame after its last. `code` is the notification code that came with the
  // command.
  int left, frame, first, last, playFirst, playLast, code;
};

/// The frames a Get or Set button covers: the current one, the playback range or the whole shot.
enum class Span { Frame, Playback, Shot };

// Both ends are included. With the current frame 30, playback 20 to 40 and a shot from 0 to 99,
// the spans are 30 to 30, 20 to 40 and 0 to 99.
std::pair<int, int> Frames(const StereoTarget& at, Span span) {
  switch (span) {
    case Span::Frame: return {at.frame, at.frame};
    case Span::Playback: return {at.playFirst, at.playLast};
    default: return {at.first, at.last};
  }
}

/// The Get buttons: the locks' values taken from the cameras over their frames.
struct GetButton {
  int id;
  const char* step;
  Span span;
};
constexpr GetButton kGetButtons[] = {
    {IDC_STER_GET1F, "StereoGet 1f", Span::Frame},
    {IDC_STER_GETPB, "StereoGet PB", Span::Playback},
    {IDC_STER_GETALL, "StereoGet All", Span::Shot},
};

/// The Set buttons: the cameras rewritten to the locks' values over their frames, the left from the right (-1), both
/// about their midpoint (0) or the right from the left (1), as SetViaStereo's direction.
struct SetButton {
  int id;
  const char* step;
  Span span;
  int side;
};
constexpr SetButton kSetButtons[] = {
    {IDC_STER_SETL1F, "StereoSetL 1f", Span::Frame, -1},     {IDC_STER_SETLPB, "StereoSetL PB", Span::Playback, -1},
    {IDC_STER_SETLALL, "StereoSetL All", Span::Shot, -1},    {IDC_STER_SETC1F, "StereoSetCtr 1f", Span::Frame, 0},
    {IDC_STER_SETCPB, "StereoSetCtr PB", Span::Playback, 0}, {IDC_STER_SETCALL, "StereoSetCtr All", Span::Shot, 0},
    {IDC_STER_SETR1F, "StereoSetR 1f", Span::Frame, 1},      {IDC_STER_SETRPB, "StereoSetR PB", Span::Playback, 1},
    {IDC_STER_SETRALL, "StereoSetR All", Span::Shot, 1},
};

/// One of the panel's other buttons and drop-downs. `id` tells rows that share a handler apart.
struct StereoCommand {
  int id;
  // Gets the id as well, because several rows can share one handler.
  void (*run)(const StereoTarget& at, int id);
};

// The two holds are bits of the same word as the channel locks, so they take the same gestures and
// work only while their channel is Varying.
void HoldCommand(const StereoTarget& at, int id) {
  if (id == IDC_STER_IODHOLD)
    ToggleLock(at.scene, at.left, StereoLockWord::kDistanceHold, Mode(at.scene, at.left, STEREO_DISTANCE),
               "Stereo Distance hold", at.code != PushButton::kClicked);
  else
    ToggleLock(at.scene, at.left, StereoLockWord::kVergenceHold, Mode(at.scene, at.left, STEREO_VERGENCE),
               "Stereo Vergence hold", at.code != PushButton::kClicked);
}

// A choice of the panel, not scene data, so it makes no undo step. The refresh after the command
// then shows the values at the new key frame.
void ToggleMakeKeys(const StereoTarget&, int) { State().makeKeys ^= 1; }

void StepKey(const StereoTarget& at, int id) { StepToKey(at.scene, at.left, id == IDC_SOFT_BWD ? -1 : 1); }

void ChooseDominance(const StereoTarget& at, int id) {
  // A drop-down sends other notifications too, and only a new selection counts.
  if (at.code != CBN_SELCHANGE) return;
  MrvI& scene = at.scene;
  // ChangeStereoDominance writes into the caller's transaction, so one must be open before the
  // question is asked.
  Db(scene).Begin();
  if (ChangeStereoDominance(scene, MainWindowOf(scene), at.left, Boxer::Find(at.panel, id)->CurrentId()))
    Db(scene).Accept("Camera Dominance");
  else
    Db(scene).Cancel();
  Windows(scene).RedrawAll();
}

void ShowDifferences(const StereoTarget&, int id) { State().showDifferences = id == IDC_STER_SHODIF ? 1 : 0; }

/// Live update: while on, every change of a value rewrites the cameras at the current frame, as Set L (1), Set Ctr (2)
/// or Set R (3) would; its button again turns it off.
void ToggleLive(const StereoTarget& at, int id) {
  const int which = id == IDC_STER_SETLLIVE ? 1 : id == IDC_STER_SETCLIVE ? 2 : 3;
  // At most one direction is live at a time: with live at 1, the left button gives 0 and the
  // centre button gives 2.
  if (State().live == which) {
    State().live = 0;
    return;
  }
  State().live = which;
  // Turning it on sets the cameras once straight away; turning it off leaves them where they are.
  UndoStep(at.scene, "Begin live update", [&] { StartStereoLiveUpdate(at.scene, at.frame); });
}

/// Which paths Set writes: the seed paths (bit 1), the solved paths (bit 2).
void ToggleSaveTo(const StereoTarget&, int id) { State().saveTo ^= id == IDC_STER_WSEED ? 1 : 2; }

void ToggleMore(const StereoTarget& at, int) {
  // State first, since the layout compares it with the last one laid out.
  State().showMore ^= 1;
  LayoutStereoPanelMore(at.panel, false);
}

// Searched last, after the channel rows and the Get and Set tables. An id found in none of them is
// ignored.
constexpr StereoCommand kStereoCommands[] = {
    {IDC_STER_IODHOLD, HoldCommand},
    {IDC_STER_VERGHOLD, HoldCommand},
    {IDC_PREP_MAKEKEYS, ToggleMakeKeys},
    {IDC_SOFT_BWD, StepKey},
    {IDC_SOFT_FWD, StepKey},
    {IDC_STER_DOMIN, ChooseDominance},
    {IDC_STER_SHOACT, ShowDifferences},
    {IDC_STER_SHODIF, ShowDifferences},
    {IDC_STER_SETLLIVE, ToggleLive},
    {IDC_STER_SETCLIVE, ToggleLive},
    {IDC_STER_SETRLIVE, ToggleLive},
    {IDC_STER_WSEED, ToggleSaveTo},
    {IDC_STER_WSOLVE, ToggleSaveTo},
    {IDC_STER_MORE, ToggleMore},
};

// Does nothing unless the active shot is stereo. The frame range comes from the active shot, while
// modes, locks and values are written to the left one.
void Command(MrvI& scene, HWND panel, int id, int code) {
  const int left = LeftShot(scene);
  if (left < 0) return;
  const int frame = Focus(scene).CurrentFrame(), shot = Focus(scene).ActiveShot();
  const int first = Db(scene).Get<int>(SHOT, shot, SHOT_START), last = Db(scene).Get<int>(SHOT, shot, SHOT_END);
  const StereoTarget at{scene, panel, left, frame, first, last,
                        // The playback range within the shot: the shot has no frames, and so no keys, outside it.
                        std::max(first, UiState(scene).playStart), std::min(last, UiState(scene).playEnd), code};
  for (int c = 0; c < STEREO_CHANNELS; ++c) {
    const Channel& ch = kChannels[c];
    if (id == ch.mode) {
      if (code != CBN_SELCHANGE) return;
      const int mode = Boxer::Find(panel, id)->CurrentId();
      return UndoStep(scene, "Stereo Channel Mode", [&] { Db(scene).Put(mode, SHOT, left, ch.modeAttribute); });
    }
    // Any notification other than a plain click is passed on as a right click.
    if (id == ch.mode + 1)
      return ToggleLock(scene, left, StereoLockWord::Lock(c), Mode(scene, left, c), ch.lockName,
                        code != PushButton::kClicked);
  }
  for (const GetButton& button : kGetButtons)
    if (button.id == id) {
      const auto [from, to] = Frames(at, button.span);
      return UndoStep(scene, button.step, [&] { GetStereoLockValues(scene, left, from, to); });
    }
  for (const SetButton& button : kSetButtons)
    if (button.id == id) {
      const auto [from, to] = Frames(at, button.span);
      return UndoStep(scene, button.step, [&] { Move(scene, from, to, button.side); });
    }
  for (const StereoCommand& command : kStereoCommands)
    if (command.id == id) return command.run(at, id);
}

// --- Spinners ---

void ConnectSpinner(MrvI& scene, int id, int c, bool weight) {
  // Looked up through the file's panel handle, which must therefore be set before the rows are
  // wired.
  Spinner* spinner = Spinner::Find(g_panel, id);
  if (!spinner) return;
  const Channel& ch = kChannels[c];
  // True while this spinner has a transaction open. The handlers share it, and it has to live on
  // after this function returns.
  auto open = std::make_shared<bool>(false);
  // The shot and the key frame are looked up at each change, because the active shot, the frame
  // and the Key button can all change after the wiring. Callers must first make sure that the shot
  // is stereo, as the index is used untested.
  const auto write = [&scene, c, weight](double value) {
    const int left = LeftShot(scene);
    const int at = KeyFrame(scene, left);
    if (weight)
      Shots(scene).SetStereoWeightKey(c, left, at, value);
    else
      Shots(scene).SetStereoValueKey(c, left, at, value);
    // The cameras move at the current frame even when the key went to the shot's first frame.
    // Subtracting 2 turns live values 1, 2 and 3 into the sides -1, 0 and 1.
    if (State().live) Move(scene, Focus(scene).CurrentFrame(), Focus(scene).CurrentFrame(), State().live - 2);
  };
  const char* name = weight ? ch.weightName : ch.valueName;
  Connect(spinner, &Spinner::Pressed, [&scene, open, spinner] {
    if (LeftShot(scene) < 0) return;
    SpinnerDragBegins(scene, *spinner);
    // A transaction that is already open is carried on, not nested.
    if (!*open) Db(scene).Begin();
    *open = true;
    Windows(scene).RedrawAll();
  });
  Connect(spinner, &Spinner::ValueChanged, [&scene, open, write, name](double value, bool dragging) {
    if (LeftShot(scene) < 0) return;
    // Takes back the previous drag position before the new one is written, so a distance dragged
    // from 0.065 through 0.07 to 0.08 leaves one undo step. A typed value has no press before it
    // and simply opens its own transaction.
    if (*open) Db(scene).Cancel();
    Db(scene).Begin();
    *open = true;
    write(value);
    // Outside a drag the step is complete, and clearing the flag keeps a later release from
    // accepting it twice.
    if (!dragging) Db(scene).Accept(name), *open = false;
    Windows(scene).RedrawAll();
  });
  Connect(spinner, &Spinner::Released, [&scene, open, name] {
    if (*open) Db(scene).Accept(name);
    *open = false;
    SpinnerDragEnds(scene);
    Windows(scene).RedrawAll();
  });
  Connect(spinner, &Spinner::Cancelled, [&scene, open] {
    // Puts the scene back to its state at the press.
    if (*open) Db(scene).Cancel();
    *open = false;
    SpinnerDragEnds(scene);
    Windows(scene).RedrawAll();
  });
  // The channel can be captured by reference because it belongs to a table that lasts as long as
  // the program.
  const auto remove = [&scene, c, weight, &ch] {
    const int left = LeftShot(scene);
    if (left < 0) return;
    // Ctrl contributes 8 and Shift 4, so both together pass 12 to the delete function.
    const int flags = (IsKeyDown(VK_CONTROL) ? 8 : 0) | (IsKeyDown(VK_SHIFT) ? 4 : 0), at = KeyFrame(scene, left);
    UndoStep(scene, weight ? ch.deleteWeight : ch.deleteValue, [&] {
      if (weight)
        Shots(scene).DeleteStereoWeightKeys(c, left, at, flags);
      else
        Shots(scene).DeleteStereoValueKeys(c, left, at, flags);
    });
  };
  // A right click deletes the key only where the spinner shows one; elsewhere the spinner resets itself to its
  // initial value, which ValueChanged keys at the key frame like any other change.
  Connect(spinner, &Spinner::KeyRightClicked, remove);
}

/// One channel's row: its lock modes, the lock toggle, the value and weight spinners, and its colour.
void SetupStereoChannelRow(MrvI& scene, HWND panel, int c) {
  const Channel& ch = kChannels[c];
  // The order must follow the channel mode constants, since the id of the chosen entry is stored
  // as the mode.
  Boxer::Find(panel, ch.mode)->SetTexts({"As-Is", "Known", "Fixed Unknown", "Varying"}, -1);
  if (auto* lock = PushButton::Find(panel, ch.mode + 1)) lock->SetToggles(true)->SetCheckIcons("unlock", "lock");
  Spinner* value = Spinner::Find(panel, ch.mode + 2);
  // Angles run from -270 to 270 degrees in steps of 0.05 degrees, all given in radians. The
  // distance runs from 0 to 1000 and starts at 0.065.
  if (IsAngle(c))
    value->Setup(Spinner::eAngle, false, -kHalfTurnAndQuarter, 0, kHalfTurnAndQuarter, 0.0008726646259971648);
  else
    value->Setup(Spinner::eReal, false, 0, 0.065, 1000, 0.02);
  // Weights run from 0 to 120 and start at 60, the value that the tooltips call normal.
  Spinner::Find(panel, ch.mode + 3)->Setup(Spinner::eFloat, false, 0, 60, 120, 0.5);
  ConnectSpinner(scene, ch.mode + 2, c, false);
  ConnectSpinner(scene, ch.mode + 3, c, true);
  if (auto* swatch = Widget::Find<Swatch>(panel, ch.swatch))
    swatch->SetBackgroundColor(Color::FromPacked(PrefColor(ch.color)));
}

void Setup(MrvI& scene, HWND panel) {
  // The order matches the dominance values 0 to 3.
  Boxer::Find(panel, IDC_STER_DOMIN)->SetTexts({"Left", "Right", "Center-Left", "Center-Right"}, -1);
  for (int c = 0; c < STEREO_CHANNELS; ++c) SetupStereoChannelRow(scene, panel, c);
  // Each entry gives the released and the pressed icon. The live and hold buttons use one icon for
  // both, so only their latched look tells the state.
  for (const auto& [id, released, pressed] :
       {std::tuple{IDC_PREP_MAKEKEYS, "key", "key-on"}, std::tuple{IDC_STER_SETLLIVE, "refresh", "refresh"},
        std::tuple{IDC_STER_SETCLIVE, "refresh", "refresh"}, std::tuple{IDC_STER_SETRLIVE, "refresh", "refresh"},
        std::tuple{IDC_STER_IODHOLD, "pin", "pin"}, std::tuple{IDC_STER_VERGHOLD, "pin", "pin"}})
    if (auto* button = PushButton::Find(panel, id)) button->SetToggles(true)->SetCheckIcons(released, pressed);
  // With auto-repeat, holding a button down keeps stepping from key to key.
  for (const auto& [id, glyph] : {std::pair{IDC_SOFT_BWD, "previous-key"}, {IDC_SOFT_FWD, "next-key"}})
    if (auto* button = PushButton::Find(panel, id)) button->SetAutoRepeat(true)->SetIcon(glyph);
  const int left = LeftShot(scene);
  // A pair that is already animated opens with Key on, so that edits go to the current frame. This
  // runs before the saved choices are read, and a saved value replaces it.
  if (left >= 0 && Shots(scene).IsStereoAnimated(left)) State().makeKeys = 1;
}

// The scene pointer travels in the creation parameter and then in the window's user data. Messages
// that arrive before it is stored return 0.
INT_PTR StereoPanelProc(HWND panel, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    SetWindowLongPtr(panel, GWLP_USERDATA, lParam);
    MrvI& scene = *reinterpret_cast<MrvI*>(lParam);
    // Set before Setup, because the spinners are found through this handle.
    g_panel = panel;
    open_adjust(panel, IDD_STEREO);
    Setup(scene, panel);
    {
      ViewStateEdit edit;
      VuCache::OpenView(edit, IDM_STEREO_SETTINGS, 0, true, panel);
      // The present value is passed as the default, so a choice that was not saved keeps what
      // Setup or the state object gave it.
      for (const auto& [key, value] : StateKeys()) *value = edit.GetInt(key, *value);
    }
    OpenFloatingDialog(scene, panel, IDM_STEREO_SETTINGS);
    SetDialogToolTips(kStereoTips, panel);
    RefreshStereoPanel(scene, panel);
    LayoutStereoPanelMore(panel, true);
    ReportUIEvent(IDD_STEREO, panel, UIEventType::DialogOpened);
    return 1;
  }
  MrvI* scene = PanelScene(panel);
  if (!scene) return 0;
  switch (message) {
    case WM_COMMAND: {
      const UIEventScope report(LOWORD(wParam), panel);
      Command(*scene, panel, LOWORD(wParam), HIWORD(wParam));
      // Runs after commands that changed nothing as well. It puts a control back to the stored
      // value, for example the dominance list after the question was cancelled.
      RefreshStereoPanel(*scene, panel);
      return 1;
    }
    case kMsgRefresh: RefreshStereoPanel(*scene, panel); return 1;
    case WM_SAVEVIEWSTATE: {
      ViewStateEdit edit;
      // The choices are added to the window's saved entry only when it could be opened for saving.
      if (VuCache::SaveViewState(edit, panel))
        for (const auto& [key, value] : StateKeys()) edit.SetInt(key, *value);
      return 1;
    }
    case WM_CLOSE: DestroyWindow(panel); return 1;
    case WM_DESTROY: CloseFloatingDialog(*scene, panel, IDD_STEREO, g_panel); return 0;
    default: return ThemedDialogMessage(panel, message, wParam);
  }
}

/// One channel's row as it stands at the key frame, and its actual (or difference) value at the current frame into
/// `shown`; `commanded` gets the value the cameras are set to.
void ShowStereoChannel(MrvI& scene, HWND panel, int c, const StereoLockWord& word, StereoValues& shown,
                       StereoValues& commanded) {
  ShotAccess& shots = Shots(scene);
  const Channel& ch = kChannels[c];
  // Two frames are in play. The controls show what is stored for the key frame, while the actual
  // value and the one it is compared with belong to the current frame. With Key off in a shot from
  // 10, viewed at 50, these are 10 and 50.
  const int left = LeftShot(scene), at = KeyFrame(scene, left), frame = Focus(scene).CurrentFrame();
  const int mode = Mode(scene, left, c);
  const double lockTo = shots.GetShotStereoValue(c, left, frame);
  // An As-Is channel is commanded to its actual value. It is taken before Differences turns the shown value into
  // actual - lock-to: a difference is no camera setting, and the commanded vergence distance built from it would
  // mix one with the other channels' absolute values.
  commanded[c] = mode != STEREO_AS_IS ? lockTo : shown[c];
  // An actual distance of 0.070 against a lock-to value of 0.065 is then shown as 0.005.
  if (State().showDifferences) shown[c] -= lockTo;
  Boxer::Find(panel, ch.mode)->SetCurrent(mode);
  // Known means locked throughout, so the button looks latched there but cannot be clicked. Only
  // Varying lets the lock be changed.
  if (auto* button = PushButton::Find(panel, ch.mode + 1))
    button->SetCheckedEnabled(mode == STEREO_KNOWN || word.Has(StereoLockWord::Lock(c)) ? 1 : 0,
                              mode == STEREO_VARYING);
  Spinner* value = Spinner::Find(panel, ch.mode + 2);
  // A stored value can lie outside the spinner's range, so it is clamped for showing: a distance
  // of 1200 appears as 1000.
  value->SetValue(std::clamp(shots.GetShotStereoValue(c, left, at), value->minimum, value->maximum));
  // Marked only when a key sits at the key frame itself. The same mark decides whether a right
  // click deletes a key or resets the spinner.
  value->SetKeyed(shots.FindStereoValueKey(c, left, at) >= 0);
  // Only Known and Varying have a value to lock to. The weight below is open in every mode but
  // As-Is, so a Fixed Unknown channel has a weight but no value.
  EnableDlgItem(panel, ch.mode + 2, mode == STEREO_KNOWN || mode == STEREO_VARYING);
  Spinner* weight = Spinner::Find(panel, ch.mode + 3);
  weight->SetValue(std::clamp(shots.GetShotStereoWeight(c, left, at), weight->minimum, weight->maximum));
  weight->SetKeyed(shots.FindStereoWeightKey(c, left, at) >= 0);
  EnableDlgItem(panel, ch.mode + 3, mode != STEREO_AS_IS);
  SetText(panel, ch.actual, ShownText(shown[c], IsAngle(c)));
}

// Walks the panel's direct children, labels and group boxes included.
void EnableAll(HWND panel, bool on) {
  for (HWND child = GetWindow(panel, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) EnableWindow(child, on);
}

}  // namespace

double VergenceDistance(int dominance, const StereoValues& v) {
  // Mirrors the sideways offset and the vergence when the right camera leads.
  const double c = dominance == 0 || dominance == 2 ? 1 : -1;
  const double distance = v[STEREO_DISTANCE], direction = v[STEREO_DIRECTION], elevation = v[STEREO_ELEVATION];
  const double vergence = v[STEREO_VERGENCE], tilt = v[STEREO_TILT];
  const double along = std::cos(c * vergence) * std::cos(tilt);
  // `along` is the cosine of the angle between the axes. When they are almost parallel there is no
  // usable meeting point, and 0 is returned before the division by a denominator near zero.
  if (along * along - 1 >= -1e-10) return 0;
  // The secondary camera's view direction, of length 1, as the closest-approach formulas below
  // require.
  const double a[3] = {-std::sin(c * vergence) * std::cos(tilt), std::sin(tilt), -along};
  const bool centred = dominance >= 2;
  // In the centred settings half the vergence is added before the offset is built: direction 0 and
  // vergence 0.1 give 0.05.
  const double d = centred ? direction + 0.5 * vergence : direction;
  // The secondary camera's position relative to the dominant one, exactly `distance` away.
  const double e[3] = {distance * c * std::cos(elevation) * std::cos(d), distance * std::sin(elevation),
                       -distance * std::cos(elevation) * std::sin(d)};
  // Closest approach of s·(0, 0, -1) and e + t·a.
  const double b = -a[2];  // (0, 0, -1)·a
  // From the secondary camera back to the dominant one, as the closest-approach solution takes the
  // difference of the two starting points.
  const double w[3] = {-e[0], -e[1], -e[2]};
  const double dw = w[2] * -1, aw = a[0] * w[0] + a[1] * w[1] + a[2] * w[2];
  const double denominator = 1 - b * b;
  const double s = (b * aw - dw) / denominator, t = (aw - b * dw) / denominator;
  // Halfway between the nearest points on the two axes, which need not cross when tilt or
  // elevation keeps them apart.
  double middle[3] = {0.5 * (e[0] + t * a[0]), 0.5 * (e[1] + t * a[1]), 0.5 * (-s + e[2] + t * a[2])};
  // Forward is -Z, so a positive Z lies behind the dominant camera. It is tested before the shift
  // below, which could change the sign.
  const bool behind = middle[2] > 0;
  // The centred settings measure from the midpoint between the cameras instead of from the
  // dominant camera.
  if (centred)
    for (int i = 0; i < 3; ++i) middle[i] -= 0.5 * e[i];
  const double length = std::sqrt(middle[0] * middle[0] + middle[1] * middle[1] + middle[2] * middle[2]);
  return behind ? -length : length;
}

// Also gives null when the stored handle no longer names a window.
HWND StereoPanel() { return g_panel && IsWindow(g_panel) ? g_panel : nullptr; }

void ToggleStereoPanel(MrvI& scene) {
  if (const HWND open = StereoPanel()) return void(SendMessage(open, WM_CLOSE, 0, 0));
  // Equals neither value of showMore, so no layout of an earlier window can be taken for the new
  // one's.
  State().laidOut = -1;
  // The panel is owned by the main window and keeps only the scene's address, so the scene must
  // stay alive while it is open.
  CreateDialogIndirectParam(nullptr, &Template(), MainWindowOf(scene), StereoPanelProc,
                            reinterpret_cast<LPARAM>(&scene));
}

void RefreshStereoPanel(MrvI& scene, HWND panel) {
  ShotAccess& shots = Shots(scene);
  const int left = LeftShot(scene);
  const bool stereo = left >= 0;
  // Without a stereo pair there is no left shot to read from, so the whole panel is disabled and
  // its last values stay.
  if (!stereo) return EnableAll(panel, false);
  // Must come before the channel rows and buttons below, which then disable those that their mode
  // does not allow.
  EnableAll(panel, true);
  const int at = KeyFrame(scene, left), frame = Focus(scene).CurrentFrame();
  Boxer::Find(panel, IDC_STER_DOMIN)->SetCurrent(Db(scene).Get<int>(SHOT, left, SHOT_STDOMIN));
  if (auto* box = Widget::Find<CheckBox>(panel, IDC_STER_SHOACT)) box->SetChecked(State().showDifferences == 0);
  if (auto* box = Widget::Find<CheckBox>(panel, IDC_STER_SHODIF)) box->SetChecked(State().showDifferences == 1);
  if (auto* box = Widget::Find<CheckBox>(panel, IDC_STER_WSEED)) box->SetChecked(State().saveTo & 1);
  if (auto* box = Widget::Find<CheckBox>(panel, IDC_STER_WSOLVE)) box->SetChecked(State().saveTo & 2);
  // Locks and holds are shown as they stand at the key frame, the same frame that ToggleLock
  // writes to.
  const StereoLockWord word = Shots(scene).GetStereoLockWord(left, at);
  const auto press = [&](int id, bool on, bool enabled) {
    if (auto* button = PushButton::Find(panel, id)) button->SetCheckedEnabled(on ? 1 : 0, enabled);
  };
  const int distanceMode = Mode(scene, left, STEREO_DISTANCE), vergenceMode = Mode(scene, left, STEREO_VERGENCE);
  // Enabled only for a Varying channel, the one mode in which ToggleLock acts.
  press(IDC_STER_IODHOLD, word.Has(StereoLockWord::kDistanceHold), distanceMode == STEREO_VARYING);
  press(IDC_STER_VERGHOLD, word.Has(StereoLockWord::kVergenceHold), vergenceMode == STEREO_VARYING);
  press(IDC_PREP_MAKEKEYS, State().makeKeys, true);
  press(IDC_STER_SETLLIVE, State().live == 1, true);
  press(IDC_STER_SETCLIVE, State().live == 2, true);
  press(IDC_STER_SETRLIVE, State().live == 3, true);

  StereoValues shown{};
  shots.CalcStereoValues(CameraOfCurrent(scene), frame, shown);
  // Kept before the rows are shown, because Differences overwrites `shown`, and the vergence
  // distance needs the absolute values.
  const StereoValues actual = shown;
  StereoValues commanded{};
  // Also fills `commanded` channel by channel. The distances below combine several channels, so
  // they must wait until the loop is done.
  for (int c = 0; c < STEREO_CHANNELS; ++c) ShowStereoChannel(scene, panel, c, word, shown, commanded);
  const int dominance = Db(scene).Get<int>(SHOT, left, SHOT_STDOMIN);
  const double commandedDistance = VergenceDistance(dominance, commanded);
  SetText(panel, IDC_STER_VRGDISCMD, ShownText(commandedDistance, false));
  // The vergence distance of differences would mean nothing: under Differences the actual distance is shown as its
  // difference from the commanded one, as the channels are.
  const double actualDistance = VergenceDistance(dominance, actual);
  SetText(panel, IDC_STER_VRGDISACT,
          ShownText(State().showDifferences ? actualDistance - commandedDistance : actualDistance, false));
}
