// The prepset manager window and its commands, with the prepset clipboard and the prepset files.
#include "ui/preprocess/prepset_manager.h"

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "core/base/folders.h"
#include "core/base/strings.h"
#include "core/language/language.h"
#include "core/platform/common_dialogs.h"
#include "core/platform/dialog.h"
#include "core/platform/ids/dialog_ids.h"
#include "core/platform/ids/preprocess_control_ids.h"
#include "core/platform/ids/presets_control_ids.h"
#include "core/platform/ids/window_command_ids.h"
#include "core/platform/input.h"
#include "core/platform/window.h"
#include "engine/frames/shot_reload.h"
#include "engine/preprocess/prep_settings.h"
#include "engine/preprocess/prepsets.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/prepset.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/mrvi.h"
#include "ui/preprocess/prep_ui.h"
#include "ui/preprocess/prepset_validate.h"
#include "ui/window/floating_windows.h"
#include "ui/window/scene_window.h"
#include "ui/window/view_state.h"
#include "ui/window/window_messages.h"
#include "widgets/controls/boxer.h"
#include "widgets/controls/check_box.h"
#include "widgets/controls/push_button.h"
#include "widgets/dialogs/dialog_helpers.h"
#include "widgets/lists/find_lister.h"
#include "widgets/paint/painter.h"
#include "widgets/toolkit_host.h"
#include "widgets/tooltip.h"

namespace {

// Runs the prepset manager as a floating window or as a modal dialog inside the preprocessor, with
// at most one of each. OpenPrepSetManager allocates a PrepSetManager state, the window procedure
// keeps it in the user data, and WM_DESTROY frees it. Control notifications go through OnCommand
// to a row of kPrepSetCommands, whose handler changes the scene within an undo step and says
// whether Refill and the redraws should follow. Prepsets, their selection and the active mark live
// in the scene, so undo covers them and the list is rebuilt from there. The clipboard and the last
// file path are shared by both windows.
HWND modelessWindow = nullptr, modalWindow = nullptr;
// Shared by import and export, so each file dialog opens with the path that was last confirmed in
// either.
std::string lastPrepSetPath;
/// The prepset clipboard: copies of prepset records, kept while the program runs.
std::unique_ptr<MrvI> clipboard;

constexpr const char* kNoneSelected = "No prepsets are selected; select one or more first.";
constexpr const char* kAskDelete = "Delete selected prepset(s)?";
constexpr const char* kAskUnsaved =
    "Possible unsaved changes in the image preprocessor, proceed (YES)? If not (NO), create a new prepset to contain "
    "the current settings before changing to this prepset.";
constexpr const char* kAskReactivate =
    "Re-activating the same prepset. Click YES to *store* the current settings to the prepset. Click NO to *discard* "
    "preprocessor changes and reload the prior settings. Click CANCEL to do nothing.";
constexpr const char* kAskReset =
    "This will reset the current prepset. If you want to reset the image preprocessor without changing the current "
    "prepset, Deactivate first.";
constexpr const char* kNoActive = "There must be an active prepset to deactivate.";
constexpr const char* kWriteFailed = "Write operation failed?";
constexpr const char* kAskClearPrefs = "There aren't any such prepsets!!! Clear existing prepset preferences?";
constexpr const char* kActiveOnly = "Either only the active prepset should be selected, or nothing should be selected.";

const DialogTemplate kManager{IDD_PREPSETMGR,
                              "Image Preprocessor - PrepSet Manager",
                              483,
                              358,
                              dlg::kPopup,
                              {
                                  dlg::Button(IDC_PSMGR_PREPROC, "Preprocessor", {7, 7, 70, 14}),
                                  dlg::Combo(IDC_PSMGR_SHOT, {84, 7, 150, 14}),
                                  dlg::Button(IDC_PREP_UNDO, "Undo", {384, 7, 44, 14}),
                                  dlg::Button(IDC_PREP_REDO, "Redo", {432, 7, 44, 14}),
                                  dlg::List(IDC_PSMGR_LIST, {7, 26, 227, 325}),
                                  dlg::Button(IDC_PSMGR_NEW, "New PrepSet", {244, 26, 110, 14}),
                                  dlg::Button(IDC_PSMGR_EDIT, "Edit/Rename", {244, 44, 110, 14}),
                                  dlg::Button(IDC_PSMGR_ACTIVATE, "Activate", {244, 62, 110, 14}),
                                  dlg::Button(IDC_PSMGR_DEACTIVATE, "Deactivate", {244, 80, 110, 14}),
                                  dlg::Button(IDC_PSMGR_RESET, "Reset", {244, 98, 110, 14}),
                                  dlg::Combo(IDC_PSMGR_LABELAS, {244, 116, 110, 14}),
                                  dlg::Button(IDC_PSMGR_SELECTALL, "Select All", {366, 26, 110, 14}),
                                  dlg::Button(IDC_PSMGR_UNSELECT, "Deselect All", {366, 44, 110, 14}),
                                  dlg::Button(IDC_PSMGR_INVERT, "Invert", {366, 62, 110, 14}),
                                  dlg::Button(IDC_PSMGR_DELETE, "Delete", {366, 80, 110, 14}),
                                  dlg::Button(IDC_PSMGR_COPY, "Copy", {366, 98, 110, 14}),
                                  dlg::Button(IDC_PSMGR_PASTE, "Paste", {366, 116, 110, 14}),
                                  dlg::Button(IDC_PSMGR_DUPLICATE, "Duplicate", {366, 134, 110, 14}),
                                  dlg::Group("Loading PrepSets", {244, 160, 232, 62}),
                                  dlg::Button(IDC_PSMGR_RELOADPREFS, "Reload from preferences", {252, 174, 110, 14}),
                                  dlg::Button(IDC_PSMGR_IMPORT, "Import from file", {252, 192, 110, 14}),
                                  dlg::Check(IDC_PSMGR_ALLSHOTS, "Update (only) all shots", {368, 183, 104, 10}),
                                  dlg::Group("Saving PrepSets", {244, 230, 232, 121}),
                                  dlg::FirstRadio(IDC_PSMGR_SVSELECTED, "Selected", {252, 244, 100, 10}),
                                  dlg::Radio(IDC_PSMGR_SVSCENE, "Scene", {252, 260, 100, 10}),
                                  dlg::Radio(IDC_PSMGR_SVIMPORTED, "Imported", {252, 276, 100, 10}),
                                  dlg::Radio(IDC_PSMGR_SVPREFS, "Preferences", {252, 292, 100, 10}),
                                  dlg::Radio(IDC_PSMGR_SVALL, "All", {252, 308, 100, 10}),
                                  dlg::Button(IDC_PSMGR_EXPORT, "Export to file", {360, 258, 110, 14}),
                                  dlg::Button(IDC_PSMGR_SAVEPREFS, "Save as preferences", {360, 290, 110, 14}),
                              }};

const std::vector<ControlTip> kManagerTipRows{
    {IDC_PSMGR_SHOT,
     "The shot (camera) that the manager displays and edits prepsets for. Tracks the main user interface's Active "
     "Tracker Host, but does not cause it to change."},
    {IDC_PSMGR_UNSELECT, "Unselect all the prepsets."},
    {IDC_PSMGR_SELECTALL, "Select all the prepsets."},
    {IDC_PSMGR_INVERT, "Invert the prepset selection."},
    {IDC_PSMGR_DELETE, "Delete the selected prepsets. Does not change any current image preprocessor settings!"},
    {IDC_PSMGR_COPY,
     "Copy the selected prepset(s) onto the prepset clipboard, typically so they can be copied to a different "
     "shot."},
    {IDC_PSMGR_PASTE,
     "Paste the prepset(s) on the prepset clipboard into the current shot. The new one(s) become selected."},
    {IDC_PSMGR_DUPLICATE, "Duplicate the selected prepset(s). The new one(s) become selected."},
    {IDC_PSMGR_NEW, "Start a new prepset with the current (active) image preprocessor settings."},
    {IDC_PSMGR_EDIT, "Rename a prepset or edit its description or which subsystems it affects."},
    {IDC_PSMGR_ACTIVATE,
     "Activate the (1) selected prepset in the image preprocessor, overriding any current settings. Same as "
     "double-clicking it."},
    {IDC_PSMGR_RESET,
     "Reset the image preprocessor settings back to their defaults. This will reset the current prepset, if any."},
    {IDC_PSMGR_DEACTIVATE,
     "Deactivate the current prepset, so that the image preprocessor settings are independent of the current "
     "prepset. Any recent changes will not be saved back to the prepset; neither will future changes. Current "
     "image preprocessor settings are not changed either."},
    {IDC_PSMGR_RELOADPREFS,
     "Import and select the prepsets in your preferences file into this shot. This will update aka restore aka "
     "overwrite any prepsets in the shot with the same name as the preference file's prepsets. Any prepsets in "
     "this shot that should be kept unchanged should be renamed first. "},
    {IDC_PSMGR_IMPORT,
     "Import and select prepsets previously stored by Moravelle in a .prp file into the current shot. This will "
     "update aka restore aka overwrite any prepsets in this shot with the same name as prepsets in the file. Any "
     "prepsets in this shot that should be kept unchanged should be renamed first."},
    {IDC_PSMGR_EXPORT, "Export prepsets of the designated type to a file for later importing."},
    {IDC_PSMGR_SAVEPREFS, "Save the prepsets of the designated type as your new preferences."},
    {IDC_PSMGR_SVSELECTED, "The selected prepsets will be exported or saved."},
    {IDC_PSMGR_SVSCENE,
     "The shot-specific (non-imported, non-preferences) prepsets on this shot will be exported or saved."},
    {IDC_PSMGR_SVIMPORTED, "The imported prepsets on this shot will be exported or saved."},
    {IDC_PSMGR_SVPREFS, "The prepsets loaded as preferences to this shot will be exported or saved."},
    {IDC_PSMGR_SVALL, "All prepsets on this shot will be exported or saved."},
    {IDC_PSMGR_ALLSHOTS,
     "Normally prepsets are only reloaded or imported to the current shot, updating existing prepsets with the "
     "same name and creating any that don't exist. When checked, prepsets on *all* shots are updated, but "
     "nonexistent prepsets won't be created."},
    {IDC_PSMGR_LABELAS, "Make the selected prepset(s) the specified type, i.e., scene, preferences, or imported."},
    {IDC_PSMGR_PREPROC,
     "Launch the image preprocessor so you can edit the *active* prepset. (The 'P' keyboard accelerator will also "
     "work, but without the confusion prevention checking this button provides.)"},
};

/// The manager's messages, looked up in the interface language, and its control tooltips.
struct PrepSetMgrTexts {
  // Text looks messages up here by their English wording, so a message needs to be in this list to
  // appear translated.
  TipTable messages;
  ControlTipTable tips;
};

/// Enters the manager's texts in the program's translatable texts, the tooltips under the table name "prepsetmgr".
const PrepSetMgrTexts& RegisterPrepSetMgrTexts() {
  // A function-local static, built on the first call and kept for the whole run, so the returned
  // reference stays valid.
  static const PrepSetMgrTexts texts{{kNoneSelected, kAskDelete, kAskUnsaved, kAskReactivate, kAskReset, kNoActive,
                                      kWriteFailed, kAskClearPrefs, kActiveOnly},
                                     {"prepsetmgr", kManagerTipRows}};
  return texts;
}

// At start-up, so that the language files know the texts before the manager first opens.
const PrepSetMgrTexts& managerTexts = RegisterPrepSetMgrTexts();

// Falls back to the English wording when the lookup gives nothing, so a missing translation never
// leaves a message box blank.
std::string Text(const char* english) {
  const std::string text = managerTexts.messages.Lookup(english);
  return text.empty() ? english : text;
}

struct PrepSetManager {
  // A reference, so the scene has to outlive the window.
  MrvI& scene;
  // The managed shot, and the active shot that Refill last took over. Unique ids are kept instead
  // of indexes, which shift when shots are added or removed.
  Ruid shotUid, seenUid;
  // Chooses which global window handle is used, how the window closes, whether its owner is told
  // of changes and whether the undo buttons show.
  bool modal;
  // Holds kSelectedPrepSets, kAllPrepSets or a kind: 0 for scene, 1 for imported, 2 for
  // preferences. Like allShots, it is saved with the view state.
  int saveScope = kSelectedPrepSets;
  bool allShots = false;
  // `owner` is set for the modal window alone, which sends it kMsgRefresh after a change.
  HWND window = nullptr, owner = nullptr;
};

// Null before WM_INITDIALOG stores the state and after WM_DESTROY clears it, so the window
// procedure has to test the result.
PrepSetManager* StateOf(HWND window) {
  return reinterpret_cast<PrepSetManager*>(GetWindowLongPtr(window, GWLP_USERDATA));
}

// Turns the stored id into the shot's present index at each call. The result is negative once the
// shot is gone, so callers check it before use.
int ManagedShot(PrepSetManager& m) { return m.scene.FindByUniqueId(SHOT, m.shotUid); }

int Ask(PrepSetManager& m, const std::string& text, UINT type) { return MessageBox(m.window, text, "Moravelle", type); }

int CountSelected(PrepSetManager& m, int shot) {
  int count = 0;
  for (const int p : ShotPrepSets(m.scene, shot)) count += m.scene.GetOr(0, PREPSET, p, PREPSET_SELECTED) != 0;
  return count;
}

// Returns the prepset's index, or -1 after telling the user that none or several are selected.
// `verb` completes that sentence and is translated separately.
int PickSingleSelected(PrepSetManager& m, int shot, const char* verb) {
  int found = -1, count = 0;
  for (const int p : ShotPrepSets(m.scene, shot))
    if (m.scene.GetOr(0, PREPSET, p, PREPSET_SELECTED)) found = p, ++count;
  if (count == 1) return found;
  Ask(m, "Please pre-select exactly one prepset to "_tr + Translate(verb), MB_OK | MB_ICONEXCLAMATION);
  return -1;
}

/// A row's tip: the prepset's description, then the groups of settings that activating it copies.
std::string PrepSetTip(const Scene& scene, int prepset) {
  std::string tip = scene.GetS(PREPSET, prepset, PREPSET_DESCRIPTION);
  // Starts the "Affects" part on a line of its own unless the description already ends with a line
  // break.
  if (!tip.empty() && tip.back() != '\r' && tip.back() != '\n') tip += "\r\n";
  tip += "Affects:"_tr;
  const int affects = scene.GetOr(0, PREPSET, prepset, PREPSET_AFFECTS);
  // All bits set means every group, so they are not listed one by one.
  if (affects == -1) return tip + " All"_tr;
  static constexpr std::pair<int, const char*> kGroups[] = {
      {PREPSET_AFFECTS_RESOLUTION, " Rez"}, {PREPSET_AFFECTS_COLOR, " Color"},     {PREPSET_AFFECTS_FILTERS, " Blur"},
      {PREPSET_AFFECTS_LENS, " Lens"},      {PREPSET_AFFECTS_STABILIZER, " Stab"}, {PREPSET_AFFECTS_ROI, " ROI"}};
  for (const auto& [bit, name] : kGroups)
    if (affects & bit) tip += Translate(name);
  // Tests the six group bits alone. A value of 0x40 has none of them and reads "nothing", although
  // it is not zero.
  return affects & 0x3F ? tip : tip + " nothing"_tr;
}

/// Undo and Redo name the step they would take.
std::string UndoRedoButtonTip(const MrvI& scene, bool redo) {
  std::string name;
  // The name counts just when the scene reports a step in that direction; otherwise the tip is
  // empty.
  if (redo ? scene.RedoName(name) : scene.UndoName(name)) return (redo ? "Redo "_tr : "Undo "_tr) + name;
  return {};
}

/// The active prepset when nothing, or only it, is selected; -2 after a message otherwise.
int CheckActiveOnly(PrepSetManager& m, int shot) {
  // With nothing selected and no active prepset this returns -1, which is a valid answer. Callers
  // must test for -2 to learn that the user was refused, not for any negative number.
  const int active = GetActivePrepSet(m.scene, shot);
  const int selected = CountSelected(m, shot);
  if (selected == 0 || (selected == 1 && active >= 0 && m.scene.GetOr(0, PREPSET, active, PREPSET_SELECTED)))
    return active;
  Ask(m, Text(kActiveOnly), MB_OK | MB_ICONINFORMATION);
  return -2;
}

/// Keeps a shot's cached frames (every shot's for -1) in step when a change of its prepsets is undone or redone.
void PushValidate(PrepSetManager& m, int shot, bool after) {
  PushPrepSetValidate(m.scene, shot, after);
  // The modal window's owner shows the same shot settings, so it is refreshed when the change is
  // complete and not at the opening half of the pair.
  if (after && m.modal && m.owner) SendMessage(m.owner, kMsgRefresh);
}

/// A deep copy of a prepset record at the end of the scene's prepsets, belonging to a shot, inactive and new.
int AppendCopy(MrvI& scene, const Scene& from, int prepset, int shot) {
  // Added behind the last prepset, so the indexes a caller is still walking through keep their
  // meaning.
  const int added = scene.CountOrZero(PREPSET);
  scene.CopyNodes(1, from, Address(PREPSET, added), Address(PREPSET, prepset));
  // The copy brings the source's shot, active mark, kind and unique id along, so each is replaced.
  // Otherwise two prepsets could share an id, or a shot could have two active ones.
  scene.Put(shot, PREPSET, added, PREPSET_SHOT);
  SetPrepSetActive(scene, added, false);
  SetPrepSetKind(scene, added, 0);
  scene.Put(Ruid(NewUniqueId()), PREPSET, added, PREPSET_RUID);
  // Comes after the shot has been set, because names are compared among that shot's prepsets.
  MakeCopyName(scene, shot, added);
  return added;
}

// Rebuilds the window from the scene and the state. It opens no undo step, so it can run after any
// command and on each kMsgRefresh.
void Refill(PrepSetManager& m) {
  MrvI& scene = m.scene;
  HWND w = m.window;
  // One name per shot in shot order, so an entry's position is the shot's index; ChooseShot relies
  // on that.
  if (Boxer* shots = Boxer::Find(w, IDC_PSMGR_SHOT)) {
    std::vector<std::string> names;
    for (int shot = 0; shot < scene.Count(SHOT); ++shot) {
      // A shot with a camera goes by the camera object's name, one without by its own.
      const int camera = scene.GetShotCamera(shot);
      names.push_back(camera >= 0 ? scene.GetS(OBJECT, camera, OBJ_NAME) : scene.GetShotName(shot));
    }
    const int current = scene.ActiveShot();
    // The scene's active shot is taken over only when it differs from the one last seen. If the
    // user picks shot B here while A stays active, B remains; when C becomes active, the manager
    // moves to C.
    if (current >= 0 && current < scene.Count(SHOT) && scene.GetShotUniqueId(current) != m.seenUid)
      m.shotUid = m.seenUid = scene.GetShotUniqueId(current);
    // If the managed shot has been deleted, the box shows its first entry, though ManagedShot
    // stays negative and most commands do nothing until a shot is chosen.
    shots->SetTexts(names, std::max(0, ManagedShot(m)));
  }
  const int shot = ManagedShot(m);
  if (Lister* list = FindListerWidget(w, IDC_PSMGR_LIST)) {
    std::vector<Lister::Item> rows;
    if (shot >= 0)
      for (const int p : ShotPrepSets(scene, shot)) {
        const int kind = scene.GetOr(0, PREPSET, p, PREPSET_KIND);
        Lister::Item row(scene.GetS(PREPSET, p, PREPSET_NAME) + (kind == 2   ? " (preference)"
                                                                 : kind == 1 ? " (imported)"
                                                                             : ""));
        // The list holds one shot's prepsets, so a row number is not a prepset index; ClickList
        // reads the index back from here.
        row.data = p;
        row.tooltip = PrepSetTip(scene, p);
        row.selected = scene.GetOr(0, PREPSET, p, PREPSET_SELECTED) != 0;
        // Active and selected are independent marks, which gives four background colours.
        const bool active = scene.GetOr(0, PREPSET, p, PREPSET_ACTIVE) != 0;
        row.background =
            ThemeColor(active ? (row.selected ? UiColor::HierViewSelectedActive : UiColor::HierViewActiveObject)
                              : (row.selected ? UiColor::AxCtlSelected : UiColor::UIBackground));
        rows.push_back(std::move(row));
      }
    list->SetItemRecords(std::move(rows));
  }
  const int radios[] = {IDC_PSMGR_SVSELECTED, IDC_PSMGR_SVSCENE, IDC_PSMGR_SVIMPORTED, IDC_PSMGR_SVPREFS,
                        IDC_PSMGR_SVALL};
  // Parallel to `radios`: entry i is the scope that button i stands for, and ChooseSaveScope makes
  // the same match in the other direction.
  const int scopes[] = {kSelectedPrepSets, 0, 1, 2, kAllPrepSets};
  for (int i = 0; i < 5; ++i)
    if (auto* radio = Widget::Find<CheckBox>(w, radios[i])) radio->SetChecked(m.saveScope == scopes[i]);
  if (auto* all = Widget::Find<CheckBox>(w, IDC_PSMGR_ALLSHOTS)) all->SetChecked(m.allShots);
}

// Settles which prepset, if any, first receives the shot's present settings, and then loads the
// chosen one as a single undo step.
void Activate(PrepSetManager& m, int shot) {
  MrvI& scene = m.scene;
  const int chosen = PickSingleSelected(m, shot, "activate");
  if (chosen < 0) return;
  const int active = GetActivePrepSet(scene, shot);
  // The prepset to store the present settings in before they are replaced; -1 stores them nowhere.
  int keep = -1;
  // When another prepset is active, the current edits belong to it, so they are saved there
  // without asking.
  if (active >= 0 && active != chosen) {
    keep = active;
  } else if (active == chosen) {
    // Activating the active prepset again is ambiguous. Yes stores the edits in it first, so the
    // later apply brings them back; No leaves the record alone, so the apply discards them; Cancel
    // stops here.
    const int answer = Ask(m, Text(kAskReactivate), MB_YESNOCANCEL | MB_ICONQUESTION);
    if (answer == IDCANCEL) return;
    keep = answer == IDYES ? chosen : -1;
  } else if (Ask(m, Text(kAskUnsaved), MB_YESNO | MB_ICONQUESTION) != IDYES) {
    return;
  }
  // Opened after the last question, so none of the returns above leaves a step open.
  scene.Begin();
  PushValidate(m, shot, false);
  // Must come before ApplyPrepSet, which overwrites the very settings being stored.
  if (keep >= 0) CopyShotToPrepSet(scene, shot, keep);
  ApplyPrepSet(scene, shot, chosen);
  SetActivePrepSet(scene, shot, chosen);
  // The image aspect is brought up to date after the new settings are in place and before the
  // closing validation.
  UpdatePrepAspect(scene, shot);
  PushValidate(m, shot, true);
  scene.Accept("Activate image preprocessor preset"_tr);
}

/// The prepset file dialogs; false when cancelled.
bool ChoosePrepSetFile(PrepSetManager& m, bool save) {
  // Until a prepset file has been chosen, the choosers start in the prepset library.
  std::string path = lastPrepSetPath;
  // Works on a copy of the path, so cancelling leaves the remembered one untouched.
  if (!ChooseFileName(
          save, path, {{"Image Preprocessor Prepsets", "*.prp"}},
          save ? "Write Image Preprocessor Prepset (.prp) File"_tr : "Open Image Preprocessor Prepset File"_tr,
          m.window, PREF_FOLDER_PREPSETLIB))
    return false;
  lastPrepSetPath = path;
  return true;
}

// Loads prepsets from a file as one undo step and labels them with `kind`: 1 for a chosen file, 2
// for the preferences.
void Import(PrepSetManager& m, int shot, int kind, const std::string& path, const char* undoName) {
  MrvI& scene = m.scene;
  // -1 stands for all shots, in the load as well as in the validation around it.
  const int target = m.allShots ? -1 : shot;
  scene.Begin();
  PushValidate(m, target, false);
  LoadPrepSetsFromFile(scene, target, kind, path);
  // Applies to a single target shot: if one of its prepsets is active, its aspect is worked out
  // again after the load.
  if (target >= 0)
    for (const int p : ShotPrepSets(scene, target))
      if (scene.GetOr(0, PREPSET, p, PREPSET_ACTIVE)) UpdatePrepAspect(scene, target);
  PushValidate(m, target, true);
  scene.Accept(Translate(undoName));
}

/// What follows a command: the dialog's owner, the list and every view refreshed, or nothing more.
enum class Then { Refresh, Nothing };

/// One control of the manager. `shot` is the shot it manages (-1 for none: only the shot list and undo work then);
/// `id` tells rows that share a handler apart; `code` is the control's notification.
struct PrepSetCommand {
  int id;
  // Returns Then::Nothing when the scene is unchanged or when a nested OnCommand has already
  // refreshed the window.
  Then (*run)(PrepSetManager& m, int shot, int id, int code);
};

// Declared ahead because ClickList calls back into it, while its own body needs the table that
// lists ClickList.
void OnCommand(PrepSetManager& m, int id, int code);

/// One undo step under a translated name.
void Step(MrvI& scene, const char* name, const std::function<void()>& change) {
  scene.Begin();
  change();
  scene.Accept(Translate(name));
}

// The callback gets prepset indexes of the scene. It must not delete prepsets, because the indexes
// still to come would shift; DeleteSelected has a loop of its own for that reason.
void ForShot(MrvI& scene, int shot, const std::function<void(int)>& each) {
  for (const int p : ShotPrepSets(scene, shot)) each(p);
}

bool Selected(const MrvI& scene, int prepset) { return scene.GetOr(0, PREPSET, prepset, PREPSET_SELECTED) != 0; }

// The shot and the selection.

Then ChooseShot(PrepSetManager& m, int, int id, int code) {
  // The box also sends other notifications, such as opening and closing its list, and these must
  // not count as a choice.
  if (code != CBN_SELCHANGE) return Then::Nothing;
  // The choice is stored as a unique id. seenUid stays as it is, so the Refill that follows does
  // not put the active shot back.
  if (const int chosen = Boxer::Find(m.window, id)->current; chosen >= 0 && chosen < m.scene.Count(SHOT))
    m.shotUid = m.scene.GetShotUniqueId(chosen);
  return Then::Refresh;
}

/// A click selects a prepset (Control takes it out of the selection, Shift adds it); a double click activates it.
Then ClickList(PrepSetManager& m, int shot, int id, int code) {
  if (code == Lister::kDoubleClicked) {
    // The nested command does its own refresh, so this handler returns Nothing to avoid a second
    // one.
    OnCommand(m, IDC_PSMGR_ACTIVATE, 0);
    return Then::Nothing;
  }
  // Delete or Backspace in the list asks as the Delete button does.
  if (code == Lister::kDeletionRequested) {
    OnCommand(m, IDC_PSMGR_DELETE, 0);
    return Then::Nothing;
  }
  if (code != Lister::kSelectionChanged) return Then::Nothing;
  MrvI& scene = m.scene;
  const Lister* list = FindListerWidget(m.window, id);
  const int prepset = list ? list->GetItemData(list->CurrentEntry()) : -1;
  scene.Continue("Select PrepSet"_tr);
  // A plain click starts a new selection, while Control or Shift keeps the existing one.
  if (!IsKeyDown(VK_CONTROL) && !IsKeyDown(VK_SHIFT)) ClearPrepSetSelection(scene, shot);
  // Control removes the clicked prepset, also when Shift is held too; otherwise it is added.
  // Without a valid prepset nothing is added, so a plain click then just clears the selection.
  if (prepset >= 0 && prepset < scene.CountOrZero(PREPSET)) SetPrepSetSelected(scene, prepset, !IsKeyDown(VK_CONTROL));
  scene.Accept("Select PrepSet"_tr);
  return Then::Refresh;
}

Then UnselectAll(PrepSetManager& m, int shot, int, int) {
  Step(m.scene, "Unselect all prepsets", [&] { ClearPrepSetSelection(m.scene, shot); });
  return Then::Refresh;
}

Then SelectAll(PrepSetManager& m, int shot, int, int) {
  MrvI& scene = m.scene;
  // Limited to the managed shot, so the selections of other shots are kept.
  Step(scene, "Select all prepsets", [&] { ForShot(scene, shot, [&](int p) { SetPrepSetSelected(scene, p, true); }); });
  return Then::Refresh;
}

Then InvertSelection(PrepSetManager& m, int shot, int, int) {
  MrvI& scene = m.scene;
  Step(scene, "Invert prepset selection",
       [&] { ForShot(scene, shot, [&](int p) { SetPrepSetSelected(scene, p, !Selected(scene, p)); }); });
  return Then::Refresh;
}

// Deleting, copying and pasting.

Then DeleteSelected(PrepSetManager& m, int shot, int, int) {
  MrvI& scene = m.scene;
  // Checked before asking, so the user is not asked to confirm a deletion of nothing.
  if (CountSelected(m, shot) == 0) {
    Ask(m, Text(kNoneSelected), MB_OK | MB_ICONINFORMATION);
  } else if (Ask(m, Text(kAskDelete), MB_YESNO | MB_ICONQUESTION) == IDYES) {
    Step(scene, "Delete PrepSets", [&] {
      std::vector<int> doomed = ShotPrepSets(scene, shot);
      // Goes from the last index to the first, since a deletion moves the later prepsets down.
      // With 3 and 5 to delete, removing 3 first would turn 5 into 4 and the wrong one would go.
      for (auto p = doomed.rbegin(); p != doomed.rend(); ++p)
        if (Selected(scene, *p)) scene.Delete(1, PREPSET, *p);
    });
  }
  return Then::Refresh;
}

Then CopySelected(PrepSetManager& m, int shot, int, int) {
  MrvI& scene = m.scene;
  // The clipboard is a scene of its own, holding only the copied prepsets, so a paste into any scene finds them whole.
  clipboard = std::make_unique<MrvI>(true);
  // Recording is off for the clipboard while it is filled, since its contents are not something
  // the user undoes.
  const Scene::Unrecorded quiet(*clipboard);
  // The new clipboard needs its prepset table before nodes can be copied into it.
  clipboard->NewNodeTab(PREPSET);
  // The update of the active prepset below needs an undo step to be taken back with. One is opened
  // only if none is held, because cancelling somebody else's step would discard their changes.
  const bool own = !scene.IsHolding();
  if (own) scene.Begin();
  int copied = 0;
  ForShot(scene, shot, [&](int p) {
    // With nothing selected the clipboard ends up empty, replacing the earlier one, and Paste then
    // does nothing.
    if (!Selected(scene, p)) return;
    // An active prepset's record can lag behind the shot's edited settings, so it is brought up to
    // date before it is copied.
    if (scene.GetOr(0, PREPSET, p, PREPSET_ACTIVE)) CopyShotToPrepSet(scene, shot, p);
    // `copied` numbers the clipboard's records from 0 without gaps, whatever their indexes in the
    // scene.
    clipboard->CopyNodes(1, scene, Address(PREPSET, copied++), Address(PREPSET, p));
  });
  // The active prepset was brought up to date only for its copy.
  if (own) scene.Cancel();
  return Then::Refresh;
}

Then Paste(PrepSetManager& m, int shot, int, int) {
  if (!clipboard || clipboard->CountOrZero(PREPSET) == 0) return Then::Nothing;
  MrvI& scene = m.scene;
  Step(scene, "Paste PrepSets from clipboard", [&] {
    // The new indexes are collected first and marked after the old selection is cleared, so the
    // pasted prepsets alone end up selected.
    std::vector<int> pasted;
    // The clipboard is read and not emptied, so the same prepsets can be pasted again; AppendCopy
    // gives each a new id and a free name.
    for (int p = 0; p < clipboard->CountOrZero(PREPSET); ++p) pasted.push_back(AppendCopy(scene, *clipboard, p, shot));
    ClearPrepSetSelection(scene, shot);
    for (const int p : pasted) SetPrepSetSelected(scene, p, true);
  });
  return Then::Refresh;
}

/// Copies the selected prepsets, or the active one when none is selected; the copies become the selection.
Then Duplicate(PrepSetManager& m, int shot, int, int) {
  MrvI& scene = m.scene;
  Step(scene, "Duplicate PrepSets", [&] {
    // Selecting the active prepset here lets the loop below treat both cases alike. This mark is
    // cleared again with the rest of the old selection.
    if (CountSelected(m, shot) == 0)
      if (const int active = GetActivePrepSet(scene, shot); active >= 0) SetPrepSetSelected(scene, active, true);
    std::vector<int> copies;
    for (const int p : ShotPrepSets(scene, shot))
      if (Selected(scene, p)) copies.push_back(AppendCopy(scene, scene, p, shot));
    // Comes after the copying, because the loop above decides by these marks which prepsets to
    // copy.
    ClearPrepSetSelection(scene, shot);
    for (const int p : copies) SetPrepSetSelected(scene, p, true);
  });
  return Then::Refresh;
}

// Files and preferences.

Then ReloadPreferences(PrepSetManager& m, int shot, int, int) {
  // The 2 labels the loaded prepsets as preferences, which Refill shows as "(preference)".
  Import(m, shot, 2, PrepSetPrefsPath(), "Import prepsets from your preferences");
  return Then::Refresh;
}

Then ImportFile(PrepSetManager& m, int shot, int, int) {
  if (!ChoosePrepSetFile(m, false)) return Then::Nothing;
  // The 1 labels them as imported. The path is the one ChoosePrepSetFile has just stored.
  Import(m, shot, 1, lastPrepSetPath, "Import prepsets from file");
  return Then::Refresh;
}

Then ExportFile(PrepSetManager& m, int shot, int, int) {
  if (!ChoosePrepSetFile(m, true)) return Then::Nothing;
  const int written = SavePrepSetsToFile(m.scene, shot, m.saveScope, lastPrepSetPath);
  // A negative result means failure. Zero is a success and is reported as 0 prepsets written.
  if (written < 0)
    Ask(m, Text(kWriteFailed), MB_OK | MB_ICONEXCLAMATION);
  else
    Ask(m, StringPrintf("Wrote %d prepsets.", written), MB_OK | MB_ICONINFORMATION);
  return Then::Refresh;
}

Then SaveAsPreferences(PrepSetManager& m, int shot, int, int) {
  // The result serves as the number in the question; the call that writes the preferences comes
  // after the user's Yes.
  const int count = SavePrepSetsToFile(m.scene, shot, m.saveScope, "");
  const std::string question =
      count > 0
          ? StringPrintf("Save %d designated prepsets as preferences, overwriting existing prepset preferences?", count)
          : Text(kAskClearPrefs);
  // A count of zero or less is also put to the user, because going on then clears the existing
  // preferences.
  if (Ask(m, question, MB_YESNO | MB_ICONQUESTION) != IDYES) return Then::Refresh;
  if (SavePrepSetsToFile(m.scene, shot, m.saveScope, PrepSetPrefsPath()) < 0)
    Ask(m, Text(kWriteFailed), MB_OK | MB_ICONEXCLAMATION);
  return Then::Refresh;
}

/// Which prepsets Export and Save as preferences write.
Then ChooseSaveScope(PrepSetManager& m, int, int id, int) {
  // The numbers 0, 1 and 2 are the prepset kinds, so a scope can be matched against a prepset's
  // kind directly. The choice belongs to the window and not to the scene, so there is no undo
  // step.
  switch (id) {
    case IDC_PSMGR_SVSELECTED: m.saveScope = kSelectedPrepSets; break;
    case IDC_PSMGR_SVSCENE: m.saveScope = 0; break;
    case IDC_PSMGR_SVIMPORTED: m.saveScope = 1; break;
    case IDC_PSMGR_SVPREFS: m.saveScope = 2; break;
    default: m.saveScope = kAllPrepSets; break;
  }
  return Then::Nothing;
}

Then ToggleAllShots(PrepSetManager& m, int, int, int) {
  // Flips the stored flag without reading the box; the two agree because Refill sets the box from
  // the flag.
  m.allShots = !m.allShots;
  return Then::Nothing;
}

// Making, editing and activating prepsets.

Then NewFromShot(PrepSetManager& m, int shot, int, int) {
  // Refused when other prepsets are selected, since the new one takes its settings from the shot
  // and not from the selection.
  if (CheckActiveOnly(m, shot) == -2) return Then::Nothing;
  MrvI& scene = m.scene;
  // The first -1 makes a new prepset affect everything until the user unticks a box; the second
  // says there is no existing prepset to leave out of the duplicate name check.
  PrepSetConfig config{&scene, shot, "", "", -1, -1};
  if (!RunPrepSetConfig(m.window, config)) return Then::Refresh;
  Step(scene, "New image preprocessor preset", [&] {
    // The present settings still belong to the active prepset, so they are stored there before the
    // new one takes over as active.
    if (const int active = GetActivePrepSet(scene, shot); active >= 0) CopyShotToPrepSet(scene, shot, active);
    const int made = NewPrepSet(scene, shot, config.name);
    SetPrepSetDescription(scene, made, config.description);
    SetPrepSetAffects(scene, made, config.affects);
    // The new prepset starts with the shot's own settings, so making it active needs no
    // ApplyPrepSet and leaves the image as it is.
    CopyShotToPrepSet(scene, shot, made);
    SetActivePrepSet(scene, shot, made);
    ClearPrepSetSelection(scene, shot);
    SetPrepSetSelected(scene, made, true);
  });
  return Then::Refresh;
}

Then EditSelected(PrepSetManager& m, int shot, int, int) {
  const int p = PickSingleSelected(m, shot, "rename or alter");
  if (p < 0) return Then::Nothing;
  MrvI& scene = m.scene;
  // The dialog edits this copy. The index `p` at the end lets the prepset keep its own name in the
  // duplicate check, and a prepset without a stored mask counts as affecting everything.
  PrepSetConfig config{&scene,
                       shot,
                       scene.GetS(PREPSET, p, PREPSET_NAME),
                       scene.GetS(PREPSET, p, PREPSET_DESCRIPTION),
                       scene.GetOr(-1, PREPSET, p, PREPSET_AFFECTS),
                       p};
  // The undo step opens after the dialog is confirmed, so cancelling leaves no entry behind.
  if (!RunPrepSetConfig(m.window, config)) return Then::Refresh;
  Step(scene, "Rename/alter preset", [&] {
    SetPrepSetName(scene, p, config.name);
    SetPrepSetDescription(scene, p, config.description);
    SetPrepSetAffects(scene, p, config.affects);
  });
  return Then::Refresh;
}

Then ActivateSelected(PrepSetManager& m, int shot, int, int) {
  Activate(m, shot);
  return Then::Refresh;
}

Then ResetShot(PrepSetManager& m, int shot, int, int) {
  const int active = CheckActiveOnly(m, shot);
  if (active == -2) return Then::Nothing;
  // The question concerns the active prepset; without one, the reset goes ahead unasked and can be
  // undone.
  if (active >= 0 && Ask(m, Text(kAskReset), MB_OKCANCEL | MB_ICONINFORMATION) != IDOK) return Then::Nothing;
  MrvI& scene = m.scene;
  Step(scene, "Reset image preprocessor", [&] {
    // The two validation calls enclose the changes, so undo as well as redo meets one of them
    // after the settings have moved.
    PushValidate(m, shot, false);
    ResetShotPreset(scene, shot);
    // The stabiliser is reset by a call of its own, and the aspect is worked out after both
    // resets.
    scene.ResetShotStabilizer(shot, false);
    UpdatePrepAspect(scene, shot);
    PushValidate(m, shot, true);
  });
  return Then::Refresh;
}

Then Deactivate(PrepSetManager& m, int shot, int, int) {
  const int active = CheckActiveOnly(m, shot);
  if (active == -2) return Then::Nothing;
  // -1 means that the selection was acceptable but no prepset is active; -2 was already reported
  // by CheckActiveOnly.
  if (active == -1) {
    Ask(m, Text(kNoActive), MB_OK | MB_ICONINFORMATION);
    return Then::Nothing;
  }
  // Clears the mark and nothing else: the shot keeps its settings, and the prepset's record is not
  // brought up to date with them.
  Step(m.scene, "Deactivate prepset.", [&] { SetPrepSetActive(m.scene, active, false); });
  return Then::Refresh;
}

/// Labels the selected prepsets, or the active one when none is selected, with the kind chosen; the list then shows
/// its title row again.
Then LabelAs(PrepSetManager& m, int shot, int id, int code) {
  if (code != CBN_SELCHANGE) return Then::Nothing;
  MrvI& scene = m.scene;
  Boxer* labels = Boxer::Find(m.window, id);
  // Entry 0 is the title "Label as...", so the kinds start at entry 1: "Scene" gives 0, "Imported"
  // 1 and "Preference" 2.
  const int kind = labels ? labels->current - 1 : -1;
  // Covers the title row and an absent box, so `labels` is known to be non-null when it is reset
  // below.
  if (kind < 0) return Then::Nothing;
  Step(scene, "Set kind of prepset(s)", [&] {
    if (CountSelected(m, shot) > 0)
      ForShot(scene, shot, [&](int p) {
        if (Selected(scene, p)) SetPrepSetKind(scene, p, kind);
      });
    else if (const int active = GetActivePrepSet(scene, shot); active >= 0)
      SetPrepSetKind(scene, active, kind);
  });
  labels->SetCurrent(0);
  return Then::Refresh;
}

Then OpenPreprocessor(PrepSetManager& m, int shot, int, int) {
  if (CheckActiveOnly(m, shot) == -2) return Then::Nothing;
  // Posted and not sent, so this command finishes before the main window handles the request.
  PostMessage(MainWindowOf(m.scene), WM_COMMAND, IDM_SHOT_IMGPREP);
  return Then::Nothing;
}

Then UndoOrRedo(PrepSetManager& m, int, int id, int) {
  MrvI& scene = m.scene;
  // The counts guard both directions, so a press with nothing to undo or redo changes nothing.
  // This handler does not use the shot and so works without one.
  if (id == IDC_PREP_UNDO ? scene.UndoCount() > 0 : scene.RedoCount() > 0)
    id == IDC_PREP_UNDO ? scene.Undo() : scene.Redo();
  // An undo can bring back or remove objects, so the active object is brought into line before the
  // refresh.
  scene.SyncActiveObject();
  return Then::Refresh;
}

// OnCommand looks here by id. Rows may share a handler, which then tells them apart by the id it
// receives, as the five scope buttons do.
const PrepSetCommand kPrepSetCommands[] = {
    {IDC_PSMGR_SHOT, ChooseShot},
    {IDC_PSMGR_LIST, ClickList},
    {IDC_PSMGR_UNSELECT, UnselectAll},
    {IDC_PSMGR_SELECTALL, SelectAll},
    {IDC_PSMGR_INVERT, InvertSelection},

    {IDC_PSMGR_DELETE, DeleteSelected},
    {IDC_PSMGR_COPY, CopySelected},
    {IDC_PSMGR_PASTE, Paste},
    {IDC_PSMGR_DUPLICATE, Duplicate},

    {IDC_PSMGR_RELOADPREFS, ReloadPreferences},
    {IDC_PSMGR_IMPORT, ImportFile},
    {IDC_PSMGR_EXPORT, ExportFile},
    {IDC_PSMGR_SAVEPREFS, SaveAsPreferences},
    {IDC_PSMGR_SVSELECTED, ChooseSaveScope},
    {IDC_PSMGR_SVSCENE, ChooseSaveScope},
    {IDC_PSMGR_SVIMPORTED, ChooseSaveScope},
    {IDC_PSMGR_SVPREFS, ChooseSaveScope},
    {IDC_PSMGR_SVALL, ChooseSaveScope},
    {IDC_PSMGR_ALLSHOTS, ToggleAllShots},

    {IDC_PSMGR_NEW, NewFromShot},
    {IDC_PSMGR_EDIT, EditSelected},
    {IDC_PSMGR_ACTIVATE, ActivateSelected},
    {IDC_PSMGR_RESET, ResetShot},
    {IDC_PSMGR_DEACTIVATE, Deactivate},
    {IDC_PSMGR_LABELAS, LabelAs},
    {IDC_PSMGR_PREPROC, OpenPreprocessor},
    {IDC_PREP_UNDO, UndoOrRedo},
    {IDC_PREP_REDO, UndoOrRedo},
};

// The single way in for control commands. It finds the managed shot afresh, runs the matching row
// and refreshes if the handler asks for it; ids without a row are ignored.
void OnCommand(PrepSetManager& m, int id, int code) {
  const int shot = ManagedShot(m);
  // Without a shot, just the shot list and undo or redo may run, so the other handlers can count
  // on a valid index.
  if (shot < 0 && id != IDC_PSMGR_SHOT && id != IDC_PREP_UNDO && id != IDC_PREP_REDO) return;
  for (const PrepSetCommand& command : kPrepSetCommands)
    if (command.id == id) {
      if (command.run(m, shot, id, code) == Then::Nothing) return;
      // The order is the owner, then this window's own list, then the scene's views.
      if (m.modal && m.owner) SendMessage(m.owner, kMsgRefresh);
      Refill(m);
      m.scene.RedrawAll();
      return;
    }
}

INT_PTR PrepSetManagerProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    // The state comes from lParam here, as it is not yet in the user data. From this point the
    // window owns it and WM_DESTROY frees it.
    auto& m = *reinterpret_cast<PrepSetManager*>(lParam);
    SetWindowLongPtr(window, GWLP_USERDATA, lParam);
    m.window = window;
    (m.modal ? modalWindow : modelessWindow) = window;
    open_adjust(window, IDD_PREPSETMGR);
    {
      ViewStateEdit edit;
      // The two forms of the window are told apart by the number 0 or 1.
      VuCache::OpenView(edit, IDM_SHOT_PREPSETMGR, m.modal ? 1 : 0, true, window);
      // Back where it was left, at its own size.
      if (const auto placement = edit.GetRect("placement"); placement && placement->left < placement->right)
        SetWindowPos(window, nullptr, placement->left, placement->top, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
      // The present values serve as defaults, so a first opening keeps the ones set in
      // PrepSetManager.
      m.saveScope = edit.GetInt("wrmode", m.saveScope);
      m.allShots = edit.GetInt("all_shots", m.allShots) != 0;
    }
    // The modal form already runs from within the preprocessor, so its button for opening it is
    // disabled.
    EnableWindow(GetDlgItem(window, IDC_PSMGR_PREPROC), !m.modal);
    if (Boxer* labels = Boxer::Find(window, IDC_PSMGR_LABELAS))
      labels->SetTexts({"Label as..."_tr, "Scene"_tr, "Imported"_tr, "Preference"_tr}, 0);
    // Inside the preprocessor, undo and redo look as the preprocessor's own do.
    for (const int id : {IDC_PREP_UNDO, IDC_PREP_REDO}) {
      if (!m.modal) {
        // The floating window does without these two buttons.
        ShowWindow(GetDlgItem(window, id), SW_HIDE);
      } else if (PushButton* button = PushButton::Find(window, id)) {
        button->SetIcon(id == IDC_PREP_UNDO ? "undo" : "redo");
      }
    }
    if (!m.modal) RaiseFloatingWindow(m.scene, window);
    SetDialogToolTips(managerTexts.tips, window);
    // These tips are asked for when they appear, through TTN_GETDISPINFO below, because the name
    // of the next undo step keeps changing.
    for (const int id : {IDC_PREP_UNDO, IDC_PREP_REDO}) SetWindowToolTip(GetDlgItem(window, id), kToolTipCallback);
    // Comes after the stored scope and check box values have been read, so the controls show them.
    Refill(m);
    ReportUIEvent(IDD_PREPSETMGR, window, UIEventType::DialogOpened);
    return 1;
  }
  PrepSetManager* m = StateOf(window);
  // No state yet, or no longer: the message is left to the default handling.
  if (!m) return 0;
  switch (message) {
    case WM_COMMAND: {
      const UIEventScope report(LOWORD(wParam), window);
      // Cancel takes the same way out as closing the window, so the work under WM_CLOSE is done
      // either way.
      if (LOWORD(wParam) == IDCANCEL) return SendMessage(window, WM_CLOSE), 1;
      OnCommand(*m, LOWORD(wParam), HIWORD(wParam));
      return 1;
    }
    case WM_NOTIFY: {
      const auto* header = reinterpret_cast<const NMHDR*>(lParam);
      if (!header || header->code != TTN_GETDISPINFO) return 0;
      // The tooltip's id is the handle of the control it belongs to, from which the control's own
      // id is found.
      const int id = GetDlgCtrlID(reinterpret_cast<HWND>(header->idFrom));
      if (id != IDC_PREP_UNDO && id != IDC_PREP_REDO) return 0;
      // Static because the tooltip reads the text through a pointer after this call has returned;
      // a local string would be gone by then.
      static std::string text;
      text = UndoRedoButtonTip(m->scene, id == IDC_PREP_REDO);
      reinterpret_cast<NMTTDISPINFO*>(lParam)->lpszText = text.data();
      return 1;
    }
    case kMsgRefresh: Refill(*m); return 1;
    case WM_SAVEVIEWSTATE: {
      ViewStateEdit edit;
      // The two settings are added only when the view's own state was saved.
      if (VuCache::SaveViewState(edit, window)) {
        edit.SetInt("wrmode", m->saveScope);
        edit.SetInt("all_shots", m->allShots);
      }
      return 1;
    }
    case WM_CLOSE:
      // The managed shot's frames are marked stale on closing; if the shot has been deleted in the
      // meantime, there is nothing to mark.
      if (const int shot = ManagedShot(*m); shot >= 0) InvalidateShotFrames(m->scene, shot, true);
      // A modal dialog must end through EndDialog, so that DialogBoxParam returns, and a modeless
      // one through DestroyWindow. Both lead to WM_DESTROY, where the clean-up is.
      if (m->modal)
        EndDialog(window, 0);
      else
        DestroyWindow(window);
      return 1;
    case WM_DESTROY: {
      // Saved while the state and the open view still exist, so this has to come before CloseView
      // and the delete.
      SendMessage(window, WM_SAVEVIEWSTATE);
      VuCache::CloseView(window);
      ReportUIEvent(IDD_PREPSETMGR, window, UIEventType::DialogClosed);
      // Undoes the RaiseFloatingWindow call from the opening, which the modal form does not make.
      if (!m->modal) RemoveFloatingWindow(m->scene, window);
      (m->modal ? modalWindow : modelessWindow) = nullptr;
      // Cleared before the delete, so messages that still arrive find a null state and not a freed
      // one.
      SetWindowLongPtr(window, GWLP_USERDATA, 0);
      delete m;
      return 0;
    }
    default: return ThemedDialogMessage(window, message, wParam);
  }
}

}  // namespace

// Read by the reload and written by the save, so both use the same file.
std::string PrepSetPrefsPath() { return ApplicationFolder() + "/prepsetprefs.prp"; }

// Null while that form of the manager is not open.
HWND PrepSetManagerWindow(bool modal) { return modal ? modalWindow : modelessWindow; }

// Gives a prepset a name that no other prepset of the shot has. "Look" becomes "Look Copy", "Look
// Copy" becomes "Look Copy 1" and "Look Copy 4" becomes "Look Copy 5", each moving on further if
// that is taken as well.
void MakeCopyName(MrvI& scene, int shot, int prepset) {
  std::string base = scene.GetS(PREPSET, prepset, PREPSET_NAME);
  // The prepset itself is left out of the search, so a name that is already free, as after pasting
  // into another shot, stays unchanged.
  if (FindPrepSetByName(scene, shot, base, prepset) < 0) return;
  int n = 0;
  const std::string suffix = " Copy";
  // An existing ending is cut off first, so copies of copies do not pile up as "Look Copy Copy".
  if (base.size() >= suffix.size() && base.compare(base.size() - suffix.size(), suffix.size(), suffix) == 0) {
    base.resize(base.size() - suffix.size());
    n = 1;
  } else if (const size_t at = base.find(" Copy "); at != std::string::npos) {
    // The 6 skips " Copy " to reach the number. If no digits follow, atoi gives 0 and the count
    // starts at 1.
    n = std::atoi(base.c_str() + at + 6) + 1;
    base.resize(at);
  }
  std::string candidate;
  // Ends at the first free name, since `n` rises with each try. The bare " Copy" form is tried
  // just when the name had no such ending.
  do {
    candidate = n == 0 ? base + " Copy" : StringPrintf("%s Copy %d", base.c_str(), n);
    ++n;
  } while (FindPrepSetByName(scene, shot, candidate, prepset) >= 0);
  SetPrepSetName(scene, prepset, candidate);
}

// With an owner it opens the modal form and returns when that closes; without one it switches the
// floating window on or off. Nothing opens unless the scene has an active shot.
void OpenPrepSetManager(MrvI& scene, HWND owner) {
  const int shot = scene.ActiveShot();
  if (shot < 0 || shot >= scene.Count(SHOT)) return;
  const Ruid uid = scene.GetShotUniqueId(shot);
  if (owner) {
    // The modal window's handle is global, so a second one is refused while it is in use.
    if (modalWindow) return;
    // The id is given twice, as the managed and as the last seen shot, so the first Refill sees no
    // change of active shot. The window frees the state in WM_DESTROY, so it is not touched after
    // the dialog returns.
    auto* state = new PrepSetManager{scene, uid, uid, true};
    state->owner = owner;
    DialogBoxParam(kManager, owner, PrepSetManagerProc, reinterpret_cast<LPARAM>(state));
    return;
  }
  if (modelessWindow) {
    // A second call while the window is open closes it, which makes the command a toggle.
    SendMessage(modelessWindow, WM_CLOSE);
    return;
  }
  auto* state = new PrepSetManager{scene, uid, uid, false};
  HWND window = CreateDialogIndirectParam(nullptr, &kManager, MainWindowOf(scene), PrepSetManagerProc,
                                          reinterpret_cast<LPARAM>(state));
  ShowWindow(window, SW_SHOW);
}
