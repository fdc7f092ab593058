// "Add many trackers": the requirements for trackers made from the free blip trails of a solved object, with the
// number of trails that meet them. The work is the engine's HarvestJob; the dialog edits its settings.

#include "ui/tracking/add_many_dialog.h"

#include <algorithm>

#include <cmath>
#include <cstdio>
#include <string>
#include <utility>

#include "core/language/language.h"
#include "core/platform/common_dialogs.h"
#include "core/platform/dialog.h"
#include "core/platform/ids/dialog_ids.h"
#include "core/platform/ids/tracking_control_ids.h"
#include "core/platform/ids/window_command_ids.h"
#include "core/platform/input.h"
#include "engine/autotrack/tools/add_many.h"
#include "scene/items/interface_state.h"
#include "scene/items/object_access.h"
#include "scene/items/scene_focus.h"
#include "scene/items/scene_windows.h"
#include "scene/items/shot_access.h"
#include "ui/window/view_state.h"
#include "ui/window/window_messages.h"
#include "widgets/controls/spinner.h"
#include "widgets/controls/swatch.h"
#include "widgets/dialogs/dialog_helpers.h"
#include "widgets/toolkit_host.h"
#include "widgets/tooltip.h"

namespace {

using dlg::Label;
using dlg::Spin;

// Blip amplitudes run to this; the spinner shows a fraction of it.
constexpr double kFullAmplitude = 65535;

// The three blip kinds form one radio group that begins at "Either Kind". Their control ids double
// as the values of HarvestSettings::Kind: a click casts the id to the kind, and ShowSettings
// passes the kind back as the button to check. Ids and enumerators must therefore change together.
const DialogTemplate kAddMany{IDD_FRUITFUL,
                              "Add many trackers",
                              373,
                              209,
                              dlg::kPopup,
                              {
                                  dlg::DefButton(IDOK, "Add", {316, 7, 50, 14}),
                                  dlg::Button(IDCANCEL, "Cancel", {316, 24, 50, 14}),
                                  dlg::Button(IDC_FRUIT_DEFAULTS, "Defaults", {316, 57, 50, 14}),
                                  dlg::Group("Tracker Requirements", {15, 10, 136, 113}),
                                  Label("Min #Frames", {21, 24, 66, 12}),
                                  Spin(IDC_FRUIT_MINLENSPN, {90, 24, 53, 12}),
                                  Label("Min amplitude", {21, 37, 66, 12}),
                                  Spin(IDC_FRUIT_MINAMPLSPN, {90, 38, 53, 12}),
                                  Label("Max avg error", {21, 52, 66, 12}),
                                  Spin(IDC_FRUIT_MAXAVERRSPN, {90, 52, 53, 12}),
                                  Label("Max peak error", {21, 68, 66, 12}),
                                  Spin(IDC_FRUIT_MAXPKERRSPN, {90, 67, 53, 12}),
                                  dlg::Check(IDC_FRUIT_LASSO, "Only within last lasso", {21, 84, 100, 12}),
                                  dlg::FirstRadio(IDC_FRUIT_EITHERK, "Either Kind", {66, 109, 55, 12}),
                                  dlg::Radio(IDC_FRUIT_SPOTS, "Spots", {28, 97, 40, 12}),
                                  dlg::Radio(IDC_FRUIT_CORNERS, "Corners", {79, 98, 45, 12}),
                                  dlg::Group("Frame-Range Controls", {15, 128, 136, 64}),
                                  Label("Start region", {21, 139, 56, 12}),
                                  Spin(IDC_FRUIT_STARTSPN, {79, 139, 63, 12}),
                                  Label("End region", {21, 155, 56, 12}),
                                  Spin(IDC_FRUIT_ENDSPN, {79, 155, 63, 12}),
                                  Label("Min Overlap", {21, 171, 56, 12}),
                                  Spin(IDC_FRUIT_OVERLAPSPN, {79, 171, 63, 12}),
                                  dlg::Group("Number of Trackers", {161, 9, 124, 55}),
                                  dlg::CenterLabel("Available: pending", {170, 23, 107, 12}, IDC_FRUIT_AVAIL),
                                  dlg::RightLabel("Desired:", {169, 42, 47, 12}),
                                  Spin(IDC_FRUIT_NPNTSPN, {223, 43, 53, 12}),
                                  dlg::Group("New Tracker Properties", {162, 75, 123, 73}),
                                  dlg::Check(IDC_FRUIT_REGULAR, "Regular, not ZWT", {174, 93, 80, 12}),
                                  dlg::Check(IDC_FRUIT_SELECT, "Selected", {174, 108, 53, 12}),
                                  dlg::Check(IDC_FRUIT_SETCOLOR, "Set color", {174, 123, 53, 12}),
                                  dlg::ColorSwatch(IDC_FRUIT_COLOR, {243, 125, 16, 14}),
                                  dlg::RightLabel("Max Lostness", {167, 161, 55, 12}),
                                  Spin(IDC_FRUIT_WMULTSPN, {226, 162, 53, 12}),
                                  dlg::Button(IDC_FRUIT_REFETCH, "Re-fetch possibles", {184, 179, 84, 14}),
                              }};

// The tips are attached by control id in WM_INITDIALOG and taken off again in WM_DESTROY, so a
// control that gets a new id needs it here too.
const ControlTipTable kAddManyTips{
    "addmany",
    {
        {IDC_FRUIT_DEFAULTS, "Restore settings to defaults"},
        {IDC_FRUIT_MINLENSPN, "Minimum number of frames required for added trackers"},
        {IDC_FRUIT_MINAMPLSPN, "Minimum amplitude of added trackers"},
        {IDC_FRUIT_MAXAVERRSPN, "Maximum allowable average rms error in hpix"},
        {IDC_FRUIT_MAXPKERRSPN, "Maximum allowable peak rms error in hpix"},
        {IDC_FRUIT_LASSO, "Trackers must fall within the last lasso-select done in camera view"},
        {IDC_FRUIT_STARTSPN, "Starting frame# of the region of interest"},
        {IDC_FRUIT_ENDSPN, "Ending frame# of the region of interest"},
        {IDC_FRUIT_OVERLAPSPN, "Number of frames in the region that trackers should include"},
        {IDC_FRUIT_AVAIL, "Number of trackers satisfying requirements"},
        {IDC_FRUIT_NPNTSPN, "Maximum number of trackers to be added"},
        {IDC_FRUIT_REGULAR, "Create normal trackers, instead of zero-weighted trackers"},
        {IDC_FRUIT_SELECT, "New trackers should be selected after creation"},
        {IDC_FRUIT_SETCOLOR, "Set the display color of the new trackers to the swatch"},
        {IDC_FRUIT_COLOR, "Color of new trackers, if \"set\" checkbox is on"},
        {IDC_FRUIT_WMULTSPN,
         "Maximum allowable distance to a tracker, multiples of world size. Click the Re-fetch possibles button after "
         "changing this."},
        {IDC_FRUIT_REFETCH, "Re-check possible trackers after change in \"lostness\""},
    }};

// Lives on the stack of RunAddManyTrackers while the window keeps a bare pointer to it. That works
// because the dialog is modal: the window is gone before the object is, and the job is still there
// afterwards to create the trackers.
struct AddManyDialog {
  MrvI& scene;
  // The controls edit job.settings directly, with no second copy. Cancel therefore has nothing to
  // roll back: the job is dropped without creating trackers.
  HarvestJob job;
  int first, last;           ///< the frames that the region may cover
  bool fetchPending = true;  ///< until the first fetch, which waits for the dialog to show
};

// The first fetch can take a while: it starts this long after the dialog opens.
const TipTable kAddManyTexts{kAddManyTripodRefusal, kAddManyCaption, kAddManyUnsolvedRefusal};

// An empty result from the table means that it has no text for this message, and the English
// wording is shown instead.
std::string AddManyText(const char* english) {
  std::string text = kAddManyTexts.Lookup(english);
  return text.empty() ? english : text;
}

constexpr UINT_PTR kFetchTimer = 1;
constexpr UINT kFetchDelayMilliseconds = 250;

// The settings as the dialog's view state keeps them between uses, on either side of the blip kind, then the colour and
// the lostness.
using Setting = ViewStateMember<HarvestSettings>;
// The keys name the stored values, so renaming one loses what was saved under the old name.
// Loading and saving both walk these tables, which keeps the two in step when a setting is added.
constexpr Setting kSettingsBeforeKind[] = {
    {.key = "minlen", .member = &HarvestSettings::minLength},
    {.key = "minampl", .member = &HarvestSettings::minAmplitude},
    {.key = "maxavgerr", .member = &HarvestSettings::maxAverageError},
    {.key = "maxpeakerr", .member = &HarvestSettings::maxPeakError},
    {.key = "use_lasso", .member = &HarvestSettings::useLasso},
};
constexpr Setting kSettingsAfterKind[] = {
    {.key = "interestStart", .member = &HarvestSettings::interestStart},
    {.key = "interestStop", .member = &HarvestSettings::interestStop},
    {.key = "minoverlap", .member = &HarvestSettings::minOverlap},
    {.key = "npnt", .member = &HarvestSettings::wanted},
    {.key = "make_regular", .member = &HarvestSettings::makeRegular},
    {.key = "select_new", .member = &HarvestSettings::selectNew},
    {.key = "set_color", .member = &HarvestSettings::setColor},
};

void LoadViewState(HarvestSettings& s, const ViewStateEdit& edit) {
  LoadMembers<HarvestSettings>(edit, kSettingsBeforeKind, s, s);
  const int kind = edit.GetInt("bliptype_id", s.kind);
  // The kind is stored as a plain integer, so it is checked before the cast. A number other than
  // the three kinds leaves s.kind as it was, and a radio button can still be matched to it.
  if (kind == HarvestSettings::kAnyKind || kind == HarvestSettings::kSpots || kind == HarvestSettings::kCorners)
    s.kind = HarvestSettings::Kind(kind);
  LoadMembers<HarvestSettings>(edit, kSettingsAfterKind, s, s);
  s.color = PackedColor(edit.GetInt("color", int(s.color)));
  s.lostness = edit.GetDouble("wmult", s.lostness);
}

void SaveViewState(const HarvestSettings& s, ViewStateEdit& edit) {
  SaveMembers<HarvestSettings>(edit, kSettingsBeforeKind, s);
  edit.SetInt("bliptype_id", s.kind);
  SaveMembers<HarvestSettings>(edit, kSettingsAfterKind, s);
  edit.SetInt("color", int(s.color));
  edit.SetDouble("wmult", s.lostness);
}

// Null until WM_INITDIALOG stores the pointer and again once WM_DESTROY has cleared it, so callers
// must test the result.
AddManyDialog* DialogOf(HWND window) {
  return reinterpret_cast<AddManyDialog*>(GetWindowLongPtr(window, GWLP_USERDATA));
}

// Applies the current settings to the candidates already fetched, without fetching again, which
// makes it cheap enough to follow each spinner step. The translated text serves as the format
// string, so a translation must keep exactly one %d.
void Recount(AddManyDialog& dialog, HWND window) {
  char text[64];
  std::snprintf(text, sizeof text, "Available: %d"_tr.c_str(), dialog.job.SelectCandidates());
  SetDlgItemStr(window, IDC_FRUIT_AVAIL, text);
}

// Runs on the dialog's own thread, so the window does not respond until the fetch is done; hence
// the wait cursor and the "pending" text. The recount at the end replaces that text with the
// number found.
void Fetch(AddManyDialog& dialog, HWND window) {
  SetDlgItemStr(window, IDC_FRUIT_AVAIL, "Available: pending"_tr);
  const HCURSOR previous = SetCursor(LoadCursor(nullptr, IDC_WAIT));
  dialog.job.MeasureScene();
  dialog.job.FetchCandidates();
  Recount(dialog, window);
  SetCursor(previous);
}

// Copies the job's settings into the controls, after the view state is loaded and after
// "Defaults". The spinners must have been set up first, since their ranges and kinds come from
// SetUpSpinners.
void ShowSettings(AddManyDialog& dialog, HWND window) {
  const HarvestSettings& s = dialog.job.settings;
  // The result of Find is used without a test, so every id passed here must be a spinner in the
  // template.
  const auto set = [&](int id, double value) { Spinner::Find(window, id)->SetValue(value); };
  set(IDC_FRUIT_MINLENSPN, s.minLength);
  set(IDC_FRUIT_MINAMPLSPN, s.minAmplitude / kFullAmplitude);
  set(IDC_FRUIT_MAXAVERRSPN, s.maxAverageError);
  set(IDC_FRUIT_MAXPKERRSPN, s.maxPeakError);
  set(IDC_FRUIT_STARTSPN, s.interestStart);
  set(IDC_FRUIT_ENDSPN, s.interestStop);
  set(IDC_FRUIT_OVERLAPSPN, s.minOverlap);
  set(IDC_FRUIT_NPNTSPN, s.wanted);
  set(IDC_FRUIT_WMULTSPN, s.lostness);
  CheckDlgButton(window, IDC_FRUIT_LASSO, s.useLasso ? BST_CHECKED : 0);
  CheckDlgButton(window, IDC_FRUIT_REGULAR, s.makeRegular ? BST_CHECKED : 0);
  CheckDlgButton(window, IDC_FRUIT_SELECT, s.selectNew ? BST_CHECKED : 0);
  CheckDlgButton(window, IDC_FRUIT_SETCOLOR, s.setColor ? BST_CHECKED : 0);
  if (Swatch* swatch = Swatch::Find(window, IDC_FRUIT_COLOR)) swatch->SetBackgroundColor(Color::FromPacked(s.color));
  CheckRadioButton(window, IDC_FRUIT_EITHERK, IDC_FRUIT_CORNERS, s.kind);
}

// Takes one spinner's new value into the job and recounts. Spinners deliver doubles, so
// whole-number settings are rounded rather than cut off: 23.9999 becomes 24, not 23.
void TakeSpinner(AddManyDialog& dialog, HWND window, int id, double value) {
  HarvestSettings& s = dialog.job.settings;
  const int whole = int(std::lround(value));
  switch (id) {
    case IDC_FRUIT_MINLENSPN: s.minLength = whole; break;
    // Undoes the division in ShowSettings. A spinner value of 0.5 gives 32767.5, stored as 32768,
    // and one step of 0.002 is about 131 amplitude units.
    case IDC_FRUIT_MINAMPLSPN: s.minAmplitude = int(std::lround(value * kFullAmplitude)); break;
    case IDC_FRUIT_MAXAVERRSPN: s.maxAverageError = value; break;
    case IDC_FRUIT_MAXPKERRSPN: s.maxPeakError = value; break;
    case IDC_FRUIT_OVERLAPSPN: s.minOverlap = whole; break;
    case IDC_FRUIT_NPNTSPN: s.wanted = whole; break;
    // The lostness is tested while fetching: the count changes only after "Re-fetch possibles".
    case IDC_FRUIT_WMULTSPN: s.lostness = value; break;
    // Moving either end of the region also moves the scene to that frame and redraws the windows,
    // so the user sees the frame being chosen.
    case IDC_FRUIT_STARTSPN:
    case IDC_FRUIT_ENDSPN:
      (id == IDC_FRUIT_STARTSPN ? s.interestStart : s.interestStop) = whole;
      Focus(dialog.scene).SetFrame(whole);
      Windows(dialog.scene).RedrawAll();
      break;
    default: return;
  }
  Recount(dialog, window);
}

// The limits and the step are in the units that the spinner shows, not those of the setting: the
// amplitude runs from 0 to 1 here although the setting goes to 65535.
struct SpinnerSetup {
  int id;
  Spinner::Kind kind;
  double least, most, step;
};

void SetUpSpinners(AddManyDialog& dialog, HWND window) {
  // Both ends count: a shot from frame 10 to frame 109 has 100 frames. This caps the minimum
  // length and the minimum overlap, while the region's two ends are limited to the frame numbers
  // themselves.
  const double frames = dialog.last - dialog.first + 1;
  const SpinnerSetup setups[] = {
      {IDC_FRUIT_MINLENSPN, Spinner::eInteger, 0, frames, 1},
      {IDC_FRUIT_MINAMPLSPN, Spinner::eFloat, 0, 1, 0.002},
      {IDC_FRUIT_MAXAVERRSPN, Spinner::eFloat, 0, 100, 0.05},
      {IDC_FRUIT_MAXPKERRSPN, Spinner::eFloat, 0, 100, 0.05},
      {IDC_FRUIT_STARTSPN, Spinner::eFrame, double(dialog.first), double(dialog.last), 1},
      {IDC_FRUIT_ENDSPN, Spinner::eFrame, double(dialog.first), double(dialog.last), 1},
      {IDC_FRUIT_OVERLAPSPN, Spinner::eInteger, 0, frames, 1},
      {IDC_FRUIT_NPNTSPN, Spinner::eInteger, 0, 100000, 1},
      {IDC_FRUIT_WMULTSPN, Spinner::eFloat, 0.01, 100, 0.05},
  };
  for (const SpinnerSetup& setup : setups) {
    Spinner* spinner = Spinner::Find(window, setup.id);
    spinner->Setup(setup.kind, false, setup.least, setup.least, setup.most, setup.step);
    // The handler outlives this function, so the id is copied out of the local table. The dialog
    // is captured by reference, which holds because it belongs to the caller of the modal loop.
    Connect(spinner, &Spinner::ValueChanged,
            [&dialog, window, id = setup.id](double value, bool) { TakeSpinner(dialog, window, id, value); });
  }
}

// Opening stores the pointer, sets up the spinners, loads the saved settings over the job's own
// and only then shows them; the first fetch is left to a timer. Later messages find the dialog
// through the user data, and commands either change the job's settings or end the dialog.
INT_PTR HarvestDialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    auto* dialog = reinterpret_cast<AddManyDialog*>(lParam);
    SetWindowLongPtr(window, GWLP_USERDATA, lParam);
    open_adjust(window, IDD_FRUITFUL);
    SetDialogToolTips(kAddManyTips, window);
    SetUpSpinners(*dialog, window);
    // Choosing a colour also asks for it.
    Connect(Swatch::Find(window, IDC_FRUIT_COLOR), &Swatch::ColorChanged, [dialog, window](const Color& color) {
      // Colour parts are floats with 1 as full strength. The product is cut to an integer and
      // clamped to a byte: 0.5 gives 127, and 1.2 gives 306, which becomes 255.
      const auto byte = [](float value) { return std::clamp(int(value * 255), 0, 255); };
      dialog->job.settings.color = PackColor(byte(color.r), byte(color.g), byte(color.b));
      dialog->job.settings.setColor = true;
      CheckDlgButton(window, IDC_FRUIT_SETCOLOR, BST_CHECKED);
    });
    {
      ViewStateEdit edit;
      VuCache::OpenView(edit, IDM_TRACK_MANYMORE, 0, false, window);
      LoadViewState(dialog->job.settings, edit);
      edit.RestorePlacement(window);
    }
    ShowSettings(*dialog, window);
    SetTimer(window, kFetchTimer, kFetchDelayMilliseconds);
    ReportUIEvent(IDD_FRUITFUL, window, UIEventType::DialogOpened);
    return 1;
  }
  AddManyDialog* dialog = DialogOf(window);
  if (!dialog) return 0;
  switch (message) {
    case WM_TIMER:
      // Windows timers repeat, so this one is stopped at its first tick.
      KillTimer(window, kFetchTimer);
      // Reads and clears the flag in one go. If the user has already pressed "Re-fetch possibles",
      // the flag is false and the slow fetch is not repeated. Posting the button's command sends
      // the automatic fetch down the same path as a click.
      if (std::exchange(dialog->fetchPending, false)) PostMessage(window, WM_COMMAND, IDC_FRUIT_REFETCH);
      return 1;
    case WM_SAVEVIEWSTATE: {
      ViewStateEdit edit;
      // Settings are written only when SaveViewState reports success.
      if (VuCache::SaveViewState(edit, window)) SaveViewState(dialog->job.settings, edit);
      return 1;
    }
    case WM_DESTROY:
      RemoveDialogToolTips(kAddManyTips, window);
      KillTimer(window, kFetchTimer);
      VuCache::CloseView(window);
      ReportUIEvent(IDD_FRUITFUL, window, UIEventType::DialogClosed);
      // Messages such as WM_NCDESTROY still follow; with the pointer cleared they stop at the null
      // test above.
      SetWindowLongPtr(window, GWLP_USERDATA, 0);
      return 0;
    default: break;
  }
  if (message != WM_COMMAND) return 0;
  // The scope object lives until the procedure returns, so it spans the whole handling of the
  // command.
  const UIEventScope report(LOWORD(wParam), window);
  HarvestSettings& s = dialog->job.settings;
  const int id = LOWORD(wParam);
  const bool checked = IsDlgButtonChecked(window, id) == BST_CHECKED;
  switch (id) {
    case IDOK:
    // The id becomes the result of DialogBoxParam, where RunAddManyTrackers tells OK from Cancel.
    // No trackers are made here.
    case IDCANCEL: EndDialog(window, id); break;
    case IDC_FRUIT_REFETCH:
      dialog->fetchPending = false;
      Fetch(*dialog, window);
      break;
    case IDC_FRUIT_DEFAULTS:
      s = HarvestSettings();
      // A default-constructed HarvestSettings knows nothing of the scene, so the region is filled
      // in from the current playback range.
      s.interestStart = UiState(dialog->scene).playStart;
      s.interestStop = UiState(dialog->scene).playEnd;
      ShowSettings(*dialog, window);
      Recount(*dialog, window);
      break;
    case IDC_FRUIT_LASSO:
      s.useLasso = checked;
      Recount(*dialog, window);
      break;
    case IDC_FRUIT_EITHERK:
    case IDC_FRUIT_SPOTS:
    case IDC_FRUIT_CORNERS:
      s.kind = HarvestSettings::Kind(id);
      Recount(*dialog, window);
      break;
    // This and the next two settings describe the trackers to be made, not which trails qualify,
    // so the count is left alone.
    case IDC_FRUIT_REGULAR: s.makeRegular = checked; break;
    case IDC_FRUIT_SELECT: s.selectNew = checked; break;
    case IDC_FRUIT_SETCOLOR: s.setColor = checked; break;
    default: return 0;
  }
  return 1;
}

}  // namespace

// Returns the number of trackers chosen, or 0 after a refusal or a cancel. Without a parent window
// there is no dialog, and the work goes straight to AddManyTrackers.
int RunAddManyTrackers(MrvI& scene, HWND parent, int object, int frame, std::span<const MvPoint> lasso) {
  if (!parent) return AddManyTrackers(scene, object, frame, lasso);
  // A null result means that the object can be used; otherwise the text is the reason, shown
  // before any job is built.
  if (const char* refusal = AddManyRefusal(scene, object)) {
    MessageBox(parent, AddManyText(refusal), AddManyText(kAddManyCaption), MB_OK | MB_ICONSTOP);
    return 0;
  }
  const int shot = Objects(scene).GetObjShot(object);
  // The values follow the order of the struct's members; fetchPending is left out and keeps its
  // default of true.
  AddManyDialog dialog{scene, HarvestJob(scene, object, frame, lasso), Shots(scene).GetShotStart(shot),
                       Shots(scene).GetShotEnd(shot)};
  // Any result but IDOK counts as a cancel, including the -1 that DialogBoxParam gives when the
  // dialog cannot be created.
  if (DialogBoxParam(kAddMany, parent, HarvestDialogProc, reinterpret_cast<LPARAM>(&dialog)) != IDOK) return 0;
  const HCURSOR previous = SetCursor(LoadCursor(nullptr, IDC_WAIT));
  // Runs after the dialog has closed, with the settings as the user left them, and the redraw then
  // brings the new trackers into view.
  dialog.job.CreateTrackers();
  SetCursor(previous);
  Windows(scene).RedrawAll();
  return dialog.job.ChosenCount();
}
