// "Tracker Cleanup": judges the active object's trackers against its solve (cleanup.h) and shows what each fix would
// touch. While it is open a pending transaction holds only what it shows (cleared bad frames, selections); "Fix"
// replaces that by the fixes, "Close" by the settings and any selection.

#include "ui/tracking/tracker_cleanup.h"

#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/language/language.h"
#include "core/os/assertion.h"
#include "core/platform/application.h"
#include "core/platform/dialog.h"
#include "core/platform/ids/dialog_ids.h"
#include "core/platform/ids/tracking_control_ids.h"
#include "core/platform/ids/window_command_ids.h"
#include "engine/autotrack/blips/blips.h"
#include "engine/autotrack/tools/cleanup.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/tracker.h"
#include "scene/items/object_access.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_focus.h"
#include "scene/items/scene_windows.h"
#include "scene/items/shot_access.h"
#include "scene/items/tracker_access.h"
#include "scene/items/user_interface.h"
#include "ui/window/scene_window.h"
#include "ui/window/view_state.h"
#include "ui/window/window_messages.h"
#include "widgets/controls/check_box.h"
#include "widgets/controls/push_button.h"
#include "widgets/controls/spinner.h"
#include "widgets/dialogs/dialog_helpers.h"
#include "widgets/dialogs/message.h"
#include "widgets/toolkit_host.h"
#include "widgets/tooltip.h"

namespace {

using dlg::Button;
using dlg::Check;

// Passed to EndDialog() when the modal run ends. Open() ignores the result and goes by g_state
// instead.
constexpr INT_PTR kFixed = 6, kClosed = 7;

// Several captions are only starting texts: WM_INITDIALOG puts counts into the three scope radios,
// and Refresh() rewrites the labels of the fix boxes except "Clear All Blips".
const DialogTemplate kCleanup{IDD_CLEANUP,
                              "Clean up trackers",
                              319,
                              215,
                              dlg::kPopup,
                              {
                                  dlg::FirstRadio(IDC_CLEAN_AUTO, "All trackers", {9, 14, 86, 12}),
                                  dlg::Radio(IDC_CLEAN_AUTOONLY, "Auto only", {96, 14, 81, 12}),
                                  dlg::Radio(IDC_CLEAN_SEL, "Selected", {178, 14, 76, 12}),
                                  dlg::Label("Delete?", {7, 33, 28, 12}),
                                  dlg::Label("Thresholds", {199, 28, 40, 12}),
                                  Check(IDC_CLEAN_BADF, "Bad Frames", {31, 47, 116, 12}),
                                  dlg::FirstRadio(IDC_CLEAN_DISBAD, "Disable", {47, 62, 39, 12}),
                                  dlg::Radio(IDC_CLEAN_UNTRACK, "Clear", {92, 62, 33, 12}),
                                  Button(IDC_CLEAN_SHBADF, "Show", {151, 43, 35, 14}),
                                  Button(IDC_CLEAN_SHBADT, "Select", {151, 60, 35, 14}),
                                  dlg::Spin(IDC_CLEAN_THRESSPN, {195, 44, 43, 12}),
                                  dlg::FirstRadio(IDC_CLEAN_BYPERCENT, "%", {195, 62, 23, 12}),
                                  dlg::Radio(IDC_CLEAN_BYHPIX, "hpix", {221, 62, 29, 12}),
                                  Check(IDC_CLEAN_FARISH, "Far-away Trackers", {31, 81, 116, 12}),
                                  dlg::FirstRadio(IDC_CLEAN_DEL, "Delete", {47, 95, 37, 12}),
                                  dlg::Radio(IDC_CLEAN_MAKEFAR, "Make Far", {92, 95, 45, 12}),
                                  Button(IDC_CLEAN_SHFAR, "Select", {151, 78, 35, 14}),
                                  dlg::Spin(IDC_CLEAN_FARVALSPN, {196, 79, 43, 12}),
                                  Check(IDC_CLEAN_SMALL, "Short-Lived Trackers", {31, 114, 116, 12}),
                                  Button(IDC_CLEAN_SHSHORT, "Select", {151, 112, 35, 14}),
                                  dlg::Spin(IDC_CLEAN_SMLVALSPN, {195, 113, 43, 12}),
                                  Check(IDC_CLEAN_CRUDDY, "High-error Trackers", {31, 132, 116, 12}),
                                  Button(IDC_CLEAN_SHCRUD, "Select", {151, 130, 35, 14}),
                                  dlg::Spin(IDC_CLEAN_CRUDVALSPN, {195, 131, 43, 12}),
                                  dlg::Spin(IDC_CLEAN_NETERRSPN, {195, 149, 43, 12}),
                                  Check(IDC_CLEAN_UNSOL, "Unsolved/Behind", {31, 150, 116, 12}),
                                  Button(IDC_CLEAN_SHUNSOL, "Select", {151, 148, 35, 14}),
                                  Check(IDC_CLEAN_CLEARBLIPS, "Clear All Blips", {31, 168, 64, 12}),
                                  Button(IDC_CLEAN_UNLOCKUI, "Unlock UI", {7, 194, 50, 14}),
                                  dlg::Spin(IDC_CLEAN_FRAMESPN, {76, 194, 46, 14}),
                                  Button(IDC_CLEAN_FIX, "Fix", {198, 194, 50, 14}),
                                  Button(IDC_CLEAN_UNDO, "Close", {262, 194, 50, 14}),
                                  Button(IDC_CLEAN_RESET, "Defaults", {268, 14, 44, 14}),
                                  Button(IDC_CLEAN_GET, "Get Prefs", {268, 32, 44, 14}),
                                  Button(IDC_CLEAN_PUT, "Set Prefs", {268, 50, 44, 14}),
                              }};

const ControlTipTable kCleanupTips{
    "cleanup",
    {
        {IDC_CLEAN_AUTO, "Look at all trackers (except ZWTs)"},
        {IDC_CLEAN_AUTOONLY, "Look at all automatic (non-supervised) trackers (except ZWTs)"},
        {IDC_CLEAN_SEL, "Look only at selected trackers"},
        {IDC_CLEAN_BADF, "Fix bad frames on trackers---invalidate the tracker on that frame"},
        {IDC_CLEAN_DISBAD, "Fix bad frames by disabling the tracker on them"},
        {IDC_CLEAN_UNTRACK, "Fix bad frames by clearing the tracked location, leaving them enabled"},
        {IDC_CLEAN_SHBADF, "Show the bad frames in the graph editor by clearing them"},
        {IDC_CLEAN_SHBADT, "Select and flash trackers with bad frames"},
        {IDC_CLEAN_THRESSPN, "Threshold for bad frames in hpix, or desired percentage"},
        {IDC_CLEAN_BYPERCENT, "Auto-adjust the hpix threshold to achieve this percentage of bad frames"},
        {IDC_CLEAN_BYHPIX, "The bad-frame threshold is the maximum allowed error, in horizontal pixels(hpix)"},
        {IDC_CLEAN_FARISH, "Fix trackers that are far with little perspective shift"},
        {IDC_CLEAN_DEL, "Fix too-far trackers by deleting them"},
        {IDC_CLEAN_MAKEFAR, "Fix too-far trackers by making them 'far'"},
        {IDC_CLEAN_SHFAR, "Show too-far trackers by selecting and flashing them"},
        {IDC_CLEAN_FARVALSPN, "Required perspective shift (hpix)"},
        {IDC_CLEAN_SMALL, "Fix trackers that are too short-lived by deleting"},
        {IDC_CLEAN_SHSHORT, "Show short-lived trackers by selecting and flashing them"},
        {IDC_CLEAN_SMLVALSPN, "Minimum number of required valid frames"},
        {IDC_CLEAN_CRUDDY, "Fix trackers that have too much error by deleting"},
        {IDC_CLEAN_SHCRUD, "Show high-error trackers by selecting and flashing them"},
        {IDC_CLEAN_CRUDVALSPN, "High-error Trackers: allowable percentage bad frames"},
        {IDC_CLEAN_NETERRSPN, "High-error Trackers: threshold on their total error (hpix)"},
        {IDC_CLEAN_UNSOL, "Fix trackers that are unsolved or behind the camera by deleting them"},
        {IDC_CLEAN_SHUNSOL, "Show unsolved trackers by selecting and flashing them"},
        {IDC_CLEAN_CLEARBLIPS, "Reduces .mvi file and undo sizes, but prevents 'peeling' more autotrackers"},
        {IDC_CLEAN_UNLOCKUI, "Unlock the main user interface for temporary adjustments"},
        {IDC_CLEAN_FRAMESPN, "The overall current frame number"},
        {IDC_CLEAN_FIX, "Apply the selected fixes to the scene, save settings, and exit"},
        {IDC_CLEAN_UNDO,
         "Select affected trackers and exit without applying the fixes. DOES save the current panel settings for this "
         "scene."},
        {IDC_CLEAN_RESET,
         "Reset all parameters to their factory-default values. This button does NOT change your preferences."},
        {IDC_CLEAN_GET, "Set all parameters to your previously-set preferences."},
        {IDC_CLEAN_PUT, "Save all parameters as your preferences."},
    }};

constexpr const char* kUnsolvedText = "Current camera/object must already be solved to do any real tracker cleanup.";
constexpr const char* kCleanupCaption = "Moravelle: Tracker Cleanup";
/// The refusal and its caption, translated among the panel's own texts, each keyed by its English text.
const TextTable kCleanupTexts{"cleanup", {{kUnsolvedText, kUnsolvedText}, {kCleanupCaption, kCleanupCaption}}};

// Looks in the panel's own table first. A translation equal to its English text counts as not
// translated, so the lookup then falls through to Translate().
std::string CleanupText(const char* english) {
  const std::optional<TipText> text = FindLanguageText(kCleanupTexts, english);
  if (text && text->translated != text->english) return text->translated;
  // A language file that lists the text on its own, keyed by the text itself, is still read.
  return Translate(english);
}

/// A check box and the fix bit it stands for.
struct FixBox {
  int id, bit;
};
// LoadControls() and Command() both walk this table, so a box listed here is shown and stored
// without further code. The radio choices share the same fixes word but are handled one by one,
// because they are not simple on/off boxes.
constexpr FixBox kFixBoxes[] = {{IDC_CLEAN_BADF, kFixBadFrames}, {IDC_CLEAN_FARISH, kFixFarish},
                                {IDC_CLEAN_SMALL, kFixShort},    {IDC_CLEAN_CRUDDY, kFixHighError},
                                {IDC_CLEAN_UNSOL, kFixUnsolved}, {IDC_CLEAN_CLEARBLIPS, kFixClearBlips}};
/// A latching button and the showing bit it stands for.
constexpr FixBox kShowButtons[] = {{IDC_CLEAN_SHBADF, kShowBadFrames}, {IDC_CLEAN_SHBADT, kShowBadFrameTrackers},
                                   {IDC_CLEAN_SHFAR, kShowFarish},     {IDC_CLEAN_SHSHORT, kShowShort},
                                   {IDC_CLEAN_SHCRUD, kShowHighError}, {IDC_CLEAN_SHUNSOL, kShowUnsolved}};
// The bad-frames button is left out because it clears frames rather than selecting trackers. Where
// this mask decides whether a selection is kept as an undo step, that button alone must not count.
constexpr int kShowSelections = kShowBadFrameTrackers | kShowFarish | kShowShort | kShowHighError | kShowUnsolved;

/// Where the panel is: closed (0); modal, holding a pending transaction (1); modeless while the main window is
/// unlocked (2); and the two hand-overs between them, whose menu command reopens it (3 to modal, 4 to modeless).
enum class CleanupState { Closed, Modal, Unlocked, ToModal, ToUnlocked };
// Read by WM_INITDIALOG, WM_DESTROY and Open() to tell which kind of window is coming or going. It
// therefore has to be set before the call that creates, ends or destroys a window, not after it.
CleanupState g_state = CleanupState::Closed;
// Owns the panel's settings and results across a hand-over, when one window is gone and the next
// is not yet open. The windows and the spinner handlers hold only raw pointers to it, so it must
// outlive them.
std::unique_ptr<CleanupUI> g_kept;

// Null until WM_INITDIALOG stores the pointer, and null again once WM_DESTROY has cleared it.
CleanupUI* DialogOf(HWND window) { return reinterpret_cast<CleanupUI*>(GetWindowLongPtr(window, GWLP_USERDATA)); }

// An object counts as solved once it has at least one entry in its path history.
bool IsSolved(const MrvI& scene, int object) { return Db(scene).CountOrZero(OBJECT, object, OBJ_PATHHIST) > 0; }

// Text beyond 255 characters is cut off. The arguments go to snprintf unchecked, so each must
// match its pattern: sizes are cast to int for %d.
std::string Format(const char* pattern, auto... values) {
  char text[256];
  std::snprintf(text, sizeof text, pattern, values...);
  return text;
}

void SetSpinner(HWND window, int id, double value) {
  if (Spinner* spinner = Spinner::Find(window, id)) spinner->SetValue(value);
}

}  // namespace

CleanupUI::CleanupUI(MrvI& owner, int activeObject) : scene(owner), context(owner), object(activeObject) {}

// Copies the parameters into the controls and nothing else: no analysis runs, so callers follow it
// with Refresh() when the counts must match the new settings.
void CleanupUI::LoadControls(HWND window) {
  const CleanupParams& p = context.params;
  SetSpinner(window, IDC_CLEAN_THRESSPN, p.badFrameThreshold);
  SetSpinner(window, IDC_CLEAN_NETERRSPN, p.totalError);
  SetSpinner(window, IDC_CLEAN_FARVALSPN, p.minShift);
  // Stored as a fraction but shown as a percentage: 0.3 appears as 30, and TakeSpinner()
  // multiplies by 0.01 on the way back.
  SetSpinner(window, IDC_CLEAN_CRUDVALSPN, p.badFraction * 100);
  SetSpinner(window, IDC_CLEAN_SMLVALSPN, p.minFrames);
  SetSpinner(window, IDC_CLEAN_FRAMESPN, Focus(scene).CurrentFrame());
  for (const FixBox& button : kShowButtons)
    if (PushButton* push = PushButton::Find(window, button.id)) push->SetChecked((p.showing & button.bit) ? 1 : 0);
  for (const FixBox& box : kFixBoxes) CheckDlgButton(window, box.id, (p.fixes & box.bit) ? BST_CHECKED : 0);
  // "Auto only" has an id outside the range of the other two, so each of the three is set on its own, each from its
  // own bit: settings with both bits show both.
  CheckDlgButton(window, IDC_CLEAN_AUTO, (p.fixes & (kFixSelectedOnly | kFixAutoOnly)) ? 0 : BST_CHECKED);
  CheckDlgButton(window, IDC_CLEAN_AUTOONLY, (p.fixes & kFixAutoOnly) ? BST_CHECKED : 0);
  CheckDlgButton(window, IDC_CLEAN_SEL, (p.fixes & kFixSelectedOnly) ? BST_CHECKED : 0);
  CheckRadioButton(window, IDC_CLEAN_DISBAD, IDC_CLEAN_UNTRACK,
                   (p.fixes & kFixByDisabling) ? IDC_CLEAN_DISBAD : IDC_CLEAN_UNTRACK);
  CheckRadioButton(window, IDC_CLEAN_DEL, IDC_CLEAN_MAKEFAR,
                   (p.fixes & kFixMakeFar) ? IDC_CLEAN_MAKEFAR : IDC_CLEAN_DEL);
  CheckRadioButton(window, IDC_CLEAN_BYPERCENT, IDC_CLEAN_BYHPIX,
                   (p.fixes & kFixPercentage) ? IDC_CLEAN_BYPERCENT : IDC_CLEAN_BYHPIX);
}

// Replaces the object's tracker selection by the union of the categories whose buttons are
// latched; with none latched, it ends up empty. It works from the results of the last analysis and
// writes to the scene, so Analyse() must have run and the caller must have a transaction open.
void CleanupUI::SelectShown() {
  const CleanupResults& r = context.results;
  const int showing = context.params.showing;
  for (const int tracker : Trackers(scene).ObjTrackers(object)) Trackers(scene).SetTkSelected(tracker, false);
  const auto select = [&](int bit, const std::vector<int>& trackers) {
    if (showing & bit)
      for (const int tracker : trackers) Trackers(scene).SetTkSelected(tracker, true);
  };
  select(kShowBadFrameTrackers, r.withBadFrames);
  select(kShowFarish, r.farish);
  select(kShowShort, r.shortLived);
  select(kShowHighError, r.highError);
  select(kShowUnsolved, r.unsolvedOrBehind);
}

// Rolls the scene back to how it was before the panel showed anything, analyses that, then applies
// the latched displays again. Without the rollback, frames cleared for display would be missing
// from the next analysis, and a "Selected" scope would see the panel's selection instead of the
// user's. It leaves a new transaction pending, which the next Refresh() or the closing command
// cancels.
void CleanupUI::Refresh(HWND window) {
  Db(scene).Cancel();
  Db(scene).Begin();
  context.Analyse(object);
  const CleanupResults& r = context.results;
  const CleanupParams& p = context.params;
  const int shot = Objects(scene).GetObjShot(object);
  // The search ends at the first frame of the shot that has blips, as one is enough to make
  // clearing them worthwhile. The check box is grey when there are none.
  bool blips = false;
  for (int frame = Shots(scene).GetShotStart(shot); frame <= Shots(scene).GetShotEnd(shot) && !blips; ++frame)
    blips = !FrameBlips(scene, shot, frame).empty();
  EnableWindow(GetDlgItem(window, IDC_CLEAN_CLEARBLIPS), blips);
  const int bad = int(r.badFrames.size());
  // Shows the figure the user did not set. In percentage mode that is the hpix threshold found; in
  // hpix mode it is the resulting share, so 12 bad of 400 valid frames reads "Bad Frames (12,
  // 3.0%)". With no valid frames the share is 0 instead of a division by zero.
  SetDlgItemStr(window, IDC_CLEAN_BADF,
                (p.fixes & kFixPercentage)
                    ? Format("Bad Frames (%d, @%.2lfhpix)", bad, r.threshold)
                    : Format("Bad Frames (%d, %.1lf%%)", bad, r.validFrames ? bad * 100.0 / r.validFrames : 0.0));
  SetDlgItemStr(window, IDC_CLEAN_FARISH, Format("Far-ish Trackers (%d)", int(r.farish.size())));
  SetDlgItemStr(window, IDC_CLEAN_SMALL, Format("Short-Lived Trackers (%d)", int(r.shortLived.size())));
  SetDlgItemStr(window, IDC_CLEAN_CRUDDY, Format("High-error Trackers (%d)", int(r.highError.size())));
  SetDlgItemStr(window, IDC_CLEAN_UNSOL, Format("Unsolved(%d)/Behind(%d)", r.unsolvedCount, r.behindCount));
  // Display changes come after the analysis and the captions, so that the counts describe the
  // scene without them. They go into the pending transaction and are undone by its Cancel().
  if (p.showing & kShowBadFrames) context.FixBadFrames(false);
  if (p.showing & kShowSelections) SelectShown();
  Windows(scene).RedrawAll();
}

void CleanupUI::FlashTrackers(const std::vector<int>& trackers) {
  Windows(scene).UserInterface().FlashTrackers(scene, trackers);
}

namespace {

/// The trackers of the category that a showing bit stands for.
const std::vector<int>& TrackersShownBy(const CleanupResults& r, int bit) {
  // Any other bit falls through to the unsolved list. kShowBadFrames has no tracker list of its
  // own, so Command() keeps it away from here.
  return bit == kShowBadFrameTrackers ? r.withBadFrames
         : bit == kShowFarish         ? r.farish
         : bit == kShowShort          ? r.shortLived
         : bit == kShowHighError      ? r.highError
                                      : r.unsolvedOrBehind;
}

/// Closing the window throws away what the panel showed, and keeps no settings.
void CloseWithoutSaving(CleanupUI& dialog, HWND window) {
  // The modal panel holds a pending transaction, which has to be dropped before the window goes;
  // nothing later would end it.
  Db(dialog.scene).Cancel();
  EndDialog(window, kClosed);
}

void SetBit(int& bits, int bit, bool on) { bits = on ? bits | bit : bits & ~bit; }

/// Converts the bad-frame threshold between hpix and a percentage through the present analysis, to 0.05.
void SwitchThresholdKind(CleanupUI& dialog, HWND window, bool toPercentage) {
  CleanupParams& p = dialog.context.params;
  // A click on the kind already in force must not replace the entered threshold by a rounded,
  // measured one.
  if (((p.fixes & kFixPercentage) != 0) == toPercentage) return;
  // The analysis has to run before the percentage bit is switched below, since it must measure
  // with the threshold as its old kind.
  dialog.context.Analyse(dialog.object);
  const CleanupResults& r = dialog.context.results;
  // Multiplying by 20, rounding and multiplying by 0.05 gives steps of 0.05. With 7 bad of 300
  // valid frames, 2.333 becomes 46.67, then 47, then 2.35 percent; an hpix threshold of 1.234
  // becomes 24.68, then 25, then 1.25. With no valid frames the percentage is 0.
  if (toPercentage)
    p.badFrameThreshold = r.validFrames ? std::rint(double(r.badFrames.size()) * 100 / r.validFrames * 20) * 0.05 : 0;
  else
    p.badFrameThreshold = std::rint(r.threshold * 20) * 0.05;
  SetBit(p.fixes, kFixPercentage, toPercentage);
  SetSpinner(window, IDC_CLEAN_THRESSPN, p.badFrameThreshold);
}

/// Unlocking ends the modal run, keeping what the panel showed selected, and reopens it modeless; locking again
/// reopens it modal, unless the unlocked interface has a transaction open.
void ToggleUnlocked(CleanupUI& dialog, HWND window) {
  MrvI& scene = dialog.scene;
  PushButton* unlock = PushButton::Find(window, IDC_CLEAN_UNLOCKUI);
  if (g_state == CleanupState::Modal) {
    // Takes back the cleared frames and shown selections, because the unlocked interface must
    // start with no transaction of the panel's pending.
    Db(scene).Cancel();
    if (dialog.context.params.showing & kShowSelections) {
      // The selection gets a transaction of its own, so it stays after unlocking and can be undone
      // as one step.
      Db(scene).Begin();
      dialog.SelectShown();
      Db(scene).Accept("Cleanup--select trackers"_tr);
    }
    // Set before EndDialog() because WM_DESTROY reads it to post the reopening command, and Open()
    // reads it to keep g_kept.
    g_state = CleanupState::ToUnlocked;
    EndDialog(window, 0);
  } else if (g_state == CleanupState::Unlocked) {
    // The click has already released the toggling button, so it is latched again to match the
    // panel, which stays unlocked.
    if (Db(scene).IsHolding()) return unlock->SetChecked(1);
    // Must precede DestroyWindow(): in the Unlocked state WM_DESTROY would delete the dialog
    // object, and with it the settings meant for the modal panel.
    g_state = CleanupState::ToModal;
    DestroyWindow(window);
    // WM_DESTROY posts this command only when unlocking, so locking posts it here. Posting rather
    // than sending lets this handler finish before Open() runs.
    PostMessage(MainWindowOf(scene), WM_COMMAND, IDM_TRACK_CLEANUP);
  }
}

// Handles the clicks that the two tables describe first, then the rest by id. Commands that change
// what the analysis looks at, or replace the settings, end in Refresh(); those that only choose a
// fix store a bit that waits for "Fix".
void Command(CleanupUI& dialog, HWND window, int id) {
  CleanupParams& p = dialog.context.params;
  MrvI& scene = dialog.scene;
  for (const FixBox& box : kFixBoxes)
    if (box.id == id) return SetBit(p.fixes, box.bit, IsDlgButtonChecked(window, id) == BST_CHECKED);
  for (const FixBox& button : kShowButtons) {
    if (button.id != id) continue;
    // The button toggles itself, so this is its state after the click. The latches are
    // independent, and several categories can be shown together.
    const bool latched = PushButton::Find(window, id)->checked != 0;
    SetBit(p.showing, button.bit, latched);
    dialog.Refresh(window);
    // Flashing follows Refresh() because it uses the lists that the new analysis produced.
    // Releasing a button flashes nothing.
    if (latched && button.bit != kShowBadFrames) {
      dialog.FlashTrackers(TrackersShownBy(dialog.context.results, button.bit));
      Windows(scene).RedrawAll();
    }
    return;
  }
  switch (id) {
    case IDC_CLEAN_AUTO:
    case IDC_CLEAN_AUTOONLY:
    case IDC_CLEAN_SEL:
      // The two scope bits are written together so that at most one stays set; "All trackers" is
      // the state with neither.
      SetBit(p.fixes, kFixAutoOnly, id == IDC_CLEAN_AUTOONLY);
      SetBit(p.fixes, kFixSelectedOnly, id == IDC_CLEAN_SEL);
      return dialog.Refresh(window);
    case IDC_CLEAN_DEL: return SetBit(p.fixes, kFixMakeFar, false);
    case IDC_CLEAN_MAKEFAR: return SetBit(p.fixes, kFixMakeFar, true);
    case IDC_CLEAN_DISBAD: return SetBit(p.fixes, kFixByDisabling, true);
    case IDC_CLEAN_UNTRACK: return SetBit(p.fixes, kFixByDisabling, false);
    case IDC_CLEAN_BYPERCENT:
    case IDC_CLEAN_BYHPIX:
      // The threshold is converted before the refresh, which then analyses with the new kind and
      // value.
      SwitchThresholdKind(dialog, window, id == IDC_CLEAN_BYPERCENT);
      return dialog.Refresh(window);
    case IDC_CLEAN_RESET:
      // p refers to the live parameters, so this replaces all of them, the showing bits included.
      // The controls are reloaded for that reason, and the refresh then drops or adds the displays
      // to match.
      p = CleanupParams();
      dialog.LoadControls(window);
      return dialog.Refresh(window);
    case IDC_CLEAN_GET:
      p.LoadFromPrefs();
      dialog.LoadControls(window);
      return dialog.Refresh(window);
    case IDC_CLEAN_PUT: return p.SaveToPrefs();
    case IDC_CLEAN_UNLOCKUI: return ToggleUnlocked(dialog, window);
    case IDC_CLEAN_FIX:
      // An unsolved object can have its settings edited but not its trackers fixed. Returning here
      // leaves the panel open and its pending transaction untouched.
      if (!IsSolved(scene, dialog.object)) {
        ShowMessage(MessageIconKind::Exclamation, CleanupText(kCleanupCaption), CleanupText(kUnsolvedText));
        return;
      }
      // Drops the displayed changes first, so the fixes work on the scene as it was and not on
      // frames cleared for show. The fixes and the saved settings then share one transaction and
      // are undone together.
      Db(scene).Cancel();
      Db(scene).Begin();
      // Analysed again because the fix boxes and radios change the settings without a refresh, and
      // ApplyFixes() must work from results that match the restored scene.
      dialog.context.Analyse(dialog.object);
      dialog.context.ApplyFixes();
      p.SaveToScene(scene);
      Db(scene).Accept("Apply fixes"_tr);
      EndDialog(window, kFixed);
      return;
    case IDYES:
    case IDNO: EndDialog(window, id); return;
    case IDC_CLEAN_UNDO: {
      // Discards the display, cleared frames included, and then repeats only the selection. No new
      // analysis is run: SelectShown() uses the results of the last one, so the user keeps the
      // trackers that were on view.
      Db(scene).Cancel();
      Db(scene).Begin();
      const bool selecting = (p.showing & kShowSelections) != 0;
      if (selecting) dialog.SelectShown();
      p.SaveToScene(scene);
      Db(scene).Accept(selecting ? "Cleanup--select trackers"_tr : "Cleanup--save scene settings"_tr);
      EndDialog(window, kClosed);
      return;
    }
    default: return;
  }
}

struct SpinnerSetup {
  int id;
  Spinner::Kind kind;
  double least, initial, most, step;
};
// The numbers are least, initial, most and step. The initial values serve only until
// LoadControls() puts in the present settings, and the frame spinner's 0 is replaced by the
// current frame at set-up.
constexpr SpinnerSetup kSpinners[] = {
    {IDC_CLEAN_THRESSPN, Spinner::eFloat, 0, 2, 100, 0.05},   {IDC_CLEAN_NETERRSPN, Spinner::eFloat, 0, 2, 100, 0.002},
    {IDC_CLEAN_FARVALSPN, Spinner::eFloat, 0, 5, 1000, 0.05}, {IDC_CLEAN_CRUDVALSPN, Spinner::eFloat, 0, 30, 100, 1},
    {IDC_CLEAN_SMLVALSPN, Spinner::eInteger, 0, 6, 1000, 1},  {IDC_CLEAN_FRAMESPN, Spinner::eFrame, 0, 0, 1e9, 1},
};

// Each known spinner stores its value in the units of the parameters and then refreshes the panel;
// an unknown id returns without a refresh.
void TakeSpinner(CleanupUI& dialog, HWND window, int id, double value) {
  CleanupParams& p = dialog.context.params;
  switch (id) {
    case IDC_CLEAN_THRESSPN: p.badFrameThreshold = value; break;
    case IDC_CLEAN_SMLVALSPN: p.minFrames = int(std::lround(value)); break;
    case IDC_CLEAN_FARVALSPN: p.minShift = value; break;
    case IDC_CLEAN_CRUDVALSPN: p.badFraction = value * 0.01; break;
    case IDC_CLEAN_NETERRSPN: p.totalError = value; break;
    case IDC_CLEAN_FRAMESPN:
      Focus(dialog.scene).SetFrame(int(std::lround(value)));
      // Reads the frame back, so the spinner shows the one the scene really moved to if that
      // differs from the value entered.
      SetSpinner(window, id, Focus(dialog.scene).CurrentFrame());
      break;
    default: return;
  }
  dialog.Refresh(window);
}

}  // namespace

// Serves both the modal and the unlocked window, which differ by g_state. Opening connects the
// controls and then either greys them or starts the pending transaction; after that, messages find
// the panel object through the window's user data.
INT_PTR CleanupUI::DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    auto* dialog = reinterpret_cast<CleanupUI*>(lParam);
    // Stored first, so that messages sent by the set-up below already find the panel object.
    SetWindowLongPtr(window, GWLP_USERDATA, lParam);
    open_adjust(window, IDD_CLEANUP);
    MrvI& scene = dialog->scene;
    // Each opening works on the object active now: objects may have changed while the interface was unlocked.
    dialog->object = Focus(scene).ActiveObject();
    SetDialogToolTips(kCleanupTips, window);
    if (!IsSolved(scene, dialog->object))
      SetWindowText(window, GetWindowText(window) + " (UNSOLVED, parameter setting only)"_tr);
    const std::vector<int> trackers = Trackers(scene).ObjTrackers(dialog->object);
    int automatic = 0;
    // A tracker with a blip index of 0 or more counts as automatic; a negative one marks a
    // supervised tracker.
    for (const int tracker : trackers) automatic += Db(scene).Get<int>(TRACKER, tracker, TRACKER_BLIP) >= 0;
    SetDlgItemStr(window, IDC_CLEAN_AUTO, Format("All trackers (%d)", int(trackers.size())));
    SetDlgItemStr(window, IDC_CLEAN_AUTOONLY, Format("Auto only (%d)", automatic));
    SetDlgItemStr(window, IDC_CLEAN_SEL, Format("Selected (%d)", int(Trackers(scene).SelectedTrackers().size())));
    for (const SpinnerSetup& setup : kSpinners) {
      Spinner* spinner = Spinner::Find(window, setup.id);
      spinner->Setup(setup.kind, false, setup.least,
                     setup.id == IDC_CLEAN_FRAMESPN ? Focus(scene).CurrentFrame() : setup.initial, setup.most,
                     setup.step);
      // The handler keeps raw pointers to the panel object and the window, which is valid because
      // g_kept is released only once the window is being destroyed or is gone.
      Connect(spinner, &Spinner::ValueChanged,
              [dialog, window, id = setup.id](double value, bool) { TakeSpinner(*dialog, window, id, value); });
      // A cancelled drag puts back, and takes again, the value the spinner had when it was pressed.
      auto pressedAt = std::make_shared<double>(spinner->Value());
      Connect(spinner, &Spinner::Pressed, [spinner, pressedAt] { *pressedAt = spinner->Value(); });
      Connect(spinner, &Spinner::Cancelled, [dialog, window, spinner, pressedAt, id = setup.id] {
        spinner->SetValue(*pressedAt);
        TakeSpinner(*dialog, window, id, spinner->Value());
      });
    }
    // These buttons must stay down after a click, as Command() reads their state to decide between
    // showing and hiding.
    for (const FixBox& button : kShowButtons) PushButton::Find(window, button.id)->SetToggles();
    PushButton::Find(window, IDC_CLEAN_UNLOCKUI)->SetToggles();
    // Comes after Setup(), so the settings replace the initial values within ranges that are
    // already in place.
    dialog->LoadControls(window);
    {
      ViewStateEdit edit;
      VuCache::OpenView(edit, IDM_TRACK_CLEANUP, 0, true, window);
      // Only the position is restored; width and height stay as the dialog was just built. A saved
      // rectangle without a positive width is taken as no placement.
      if (const std::optional<MvRect> placement = edit.GetRect("placement");
          placement && placement->left < placement->right) {
        const RECT now = GetRectInParent(window);
        MoveWindow(window, placement->left, placement->top, now.right - now.left, now.bottom - now.top);
      }
    }
    // The unlocked panel is only a way back: everything except the unlock button is disabled. It
    // returns before Begin(), since a pending transaction here would stand in the way of edits in
    // the main window.
    if (g_state == CleanupState::Unlocked) {
      for (HWND child = GetWindow(window, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
        if (GetDlgCtrlID(child) != IDC_CLEAN_UNLOCKUI) EnableWindow(child, false);
      PushButton::Find(window, IDC_CLEAN_UNLOCKUI)->SetChecked(1);
      ReportUIEvent(IDD_CLEANUP, window, UIEventType::DialogOpened);
      return 1;
    }
    if (g_state != CleanupState::Modal) AssertFailed("g_state == CleanupState::Modal");
    // Refresh() starts by cancelling, so a transaction must already be open when it is first
    // called.
    Db(scene).Begin();
    dialog->Refresh(window);
    ReportUIEvent(IDD_CLEANUP, window, UIEventType::DialogOpened);
    return 1;
  }
  // Windows sends some messages before WM_INITDIALOG, and others can follow WM_DESTROY; with no
  // panel object they get the default handling.
  CleanupUI* dialog = DialogOf(window);
  if (!dialog) return 0;
  switch (message) {
    case WM_COMMAND: {
      const UIEventScope report(LOWORD(wParam), window);
      // The unlock button answers a click only.
      if (LOWORD(wParam) == IDC_CLEAN_UNLOCKUI && HIWORD(wParam) != 0) return 1;
      Command(*dialog, window, LOWORD(wParam));
      return 1;
    }
    case WM_SAVEVIEWSTATE: {
      ViewStateEdit edit;
      VuCache::SaveViewState(edit, window);
      return 0;
    }
    case WM_CLOSE:
      // EndDialog() is for modal dialogs only, so the modeless panel is destroyed directly and
      // WM_DESTROY does its clean-up.
      if (g_state == CleanupState::Modal)
        CloseWithoutSaving(*dialog, window);
      else
        DestroyWindow(window);
      return 1;
    // Runs for both kinds of window. A modal panel's object is left for Open() to release or keep,
    // while the unlocked panel has no caller waiting and releases its own.
    case WM_DESTROY: {
      RemoveDialogToolTips(kCleanupTips, window);
      VuCache::CloseView(window);
      ReportUIEvent(IDD_CLEANUP, window, UIEventType::DialogClosed);
      // Taken before the user data is cleared, and needed for the post below.
      MrvI& scene = dialog->scene;
      SetWindowLongPtr(window, GWLP_USERDATA, 0);
      // Posted, so that the modal Open() has returned before the command opens the modeless panel.
      if (g_state == CleanupState::ToUnlocked) PostMessage(MainWindowOf(scene), WM_COMMAND, IDM_TRACK_CLEANUP);
      if (g_state == CleanupState::Unlocked) {
        // Deletes the object that dialog points to, so nothing after this may use it.
        g_kept.reset();
        g_state = CleanupState::Closed;
      }
      return 0;
    }
    case WM_PAINT: return PaintNothing(window);
    default: return ThemedDialogMessage(window, message, wParam);
  }
}

// Serves both the user's menu command and the commands posted by a hand-over, told apart by
// g_state. From Closed it creates the panel object; from a hand-over it reuses the kept one with
// its settings.
void CleanupUI::Open(MrvI& scene, HWND parent) {
  const int object = Focus(scene).ActiveObject();
  // The active object's index can be negative or beyond the last object, so both ends are checked
  // before it is used.
  const bool hasObject = object >= 0 && object < Db(scene).Count(OBJECT);
  if (!hasObject && (g_state == CleanupState::ToModal || g_state == CleanupState::ToUnlocked)) {
    // The object went while the interface was unlocked: the panel closes.
    g_kept.reset();
    // The switch below then takes the Closed case and returns at once, as there is no object.
    g_state = CleanupState::Closed;
  }
  switch (g_state) {
    case CleanupState::Closed: {
      if (!hasObject) return;
      g_kept = std::make_unique<CleanupUI>(scene, object);
      break;
    }
    case CleanupState::ToModal: break;
    case CleanupState::ToUnlocked:
      // WM_INITDIALOG runs inside the creation call and must already see Unlocked; otherwise it
      // would take the modal path and open a transaction.
      g_state = CleanupState::Unlocked;
      ShowWindow(
          CreateDialogIndirectParam(nullptr, &kCleanup, parent, DialogProc, reinterpret_cast<LPARAM>(g_kept.get())),
          SW_SHOW);
      Windows(scene).RedrawAll();
      return;
    default:
      // The panel is already open, modal or unlocked, so a second request only beeps.
      MessageBeep();
      Windows(scene).RedrawAll();
      return;
  }
  // Set before the dialog starts because WM_INITDIALOG tests it. The next call returns only when
  // the modal run is over, and by then unlocking may have changed the state.
  g_state = CleanupState::Modal;
  DialogBoxParam(kCleanup, parent, DialogProc, reinterpret_cast<LPARAM>(g_kept.get()));
  // Unlocking keeps the settings for the modeless panel that its menu command opens next.
  if (g_state != CleanupState::ToUnlocked) {
    g_kept.reset();
    g_state = CleanupState::Closed;
  }
  Windows(scene).RedrawAll();
}
