// Project values and the preset load and save dialogs.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/platform/controls.h"
#include "core/platform/dialog.h"
#include "core/platform/ids/presets_control_ids.h"
#include "core/platform/ids/shell_control_ids.h"
#include "core/platform/ids/window_command_ids.h"
#include "core/platform/window.h"
#include "core/prefs/preset_store.h"
#include "core/prefs/wf_preset.h"
#include "support/app/app_test.h"
#include "ui/presets/preset_dialogs.h"
#include "ui/presets/preset_operations.h"
#include "ui/presets/project_values.h"
#include "widgets/tooltip_provider.h"
#include "widgets/widget.h"

namespace {

// Fixture that puts one project into the user presets before each test: /User/Shows/Show A, of
// type CompletePreset, with a short name, an export folder and a room layout. Tests recognise
// copied settings by these values, so changing one here changes expectations throughout.
class ProjectValuesTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    WFPresetStore& store = PresetStore();
    // Edits to the store go between Begin and Accept, and Accept's text becomes the name of the
    // undo step, which tests later read back through UndoName.
    store.Begin();
    WFPreset& folder = store.Source(WFSRC_USER)->NewChild("Shows", "");
    show = &folder.NewChild("Show A", "CompletePreset");
    // The short name differs from the preset's name, so a short name that was carried over ("SA")
    // can be told from one that was filled in from the name ("Show A").
    show->SetStringValue(kShortProjectName, "SA");
    WFPreset& preferences = show->NewChild("Preferences", "Preferences");
    preferences.NewChild("Folder Preferences", "Folder Preferences").SetStringValue("Exports", "/shows/a");
    show->NewChild("Rooms", "Rooms").SetStringValue("layout", "show");
    store.Accept("Add a show");
  }

  // Points at the preset inside the store that SetUp creates. Tests compare it by address with
  // what the dialogs return.
  WFPreset* show = nullptr;
};

// SetProjectValues records where the project is, and RefreshProjectInfo later checks that record
// against the store. The three results are each reached here: Unchanged, Updated and NotFound.
TEST_F(ProjectValuesTest, AMovedProjectIsFoundAgainByItsUid) {
  WFPresetStore& store = PresetStore();
  WFPreset* user = CurrentPreset(WFSRC_USER);
  ASSERT_TRUE(user);
  store.Begin();
  SetProjectValues(*user, *show, ShortNameOf(*show));
  store.Accept("Point at the show");
  EXPECT_EQ(user->GetStringValue(kProjectPath), "/User/Shows/Show A");
  EXPECT_EQ(user->GetStringValue(kShortProjectName), "SA");
  EXPECT_EQ(RefreshProjectInfo(*user), ProjectInfo::Unchanged);
  store.Begin();
  // The rename moves the preset from /User/Shows/Show A to /User/Shows/Show B, so the recorded
  // path no longer leads to it and just the recorded uid still does.
  show->SetName("Show B");
  store.Accept("Rename");
  // Called outside Begin and Accept, because a refresh that has something to correct adds an undo
  // step of its own, whose name is checked below.
  EXPECT_EQ(RefreshProjectInfo(*user), ProjectInfo::Updated);
  EXPECT_EQ(user->GetStringValue(kProjectName), "Show B");
  EXPECT_EQ(user->GetStringValue(kProjectPath), "/User/Shows/Show B");
  EXPECT_EQ(store.UndoName(), "Update project source info");
  // A second refresh finds the name and path already corrected, so repeating the call is harmless.
  EXPECT_EQ(RefreshProjectInfo(*user), ProjectInfo::Unchanged);
  store.Begin();
  WFPreset& lost = store.Source(WFSRC_USER)->NewChild("Lost", "");
  // This preset gets a path that leads nowhere and no uid to fall back on.
  lost.SetStringValue(kProjectPath, "/Nowhere");
  store.Accept("A preset naming nothing");
  EXPECT_EQ(RefreshProjectInfo(lost), ProjectInfo::NotFound);
}

// The same project is copied to both working copies within one step, so any difference between the
// two results comes from the destination: the rooms reach both, the export folder just the user
// settings.
TEST_F(ProjectValuesTest, CopyingIntoTheSceneLeavesTheMachinesFoldersAndLibrariesOut) {
  WFPresetStore& store = PresetStore();
  store.Begin();
  WFPreset* scene = CurrentPreset(WFSRC_SCENE, true);
  WFPreset* user = CurrentPreset(WFSRC_USER, true);
  CopyPresetContents(*show, *scene);
  CopyPresetContents(*show, *user);
  store.Accept("Copy");
  const auto rooms = [](const WFPreset& preset) {
    // A negative index means there is no child of that type. "none" and the empty string keep a
    // missing Rooms preset apart from one without a layout when a check fails.
    const int child = preset.FindLastChildOfType("Rooms");
    return child < 0 ? std::string("none") : preset.Child(child).GetStringValue("layout").value_or("");
  };
  EXPECT_EQ(rooms(*scene), "show");
  EXPECT_EQ(rooms(*user), "show");
  // The user's preferences take the show's folders; the scene's don't.
  const WFPreset* userFolders = store.FindByPath("/User/Current/Preferences/Folder Preferences");
  ASSERT_TRUE(userFolders);
  EXPECT_EQ(userFolders->GetStringValue("Exports"), "/shows/a");
  const WFPreset* sceneFolders = store.FindByPath("/Scene/Current/Preferences/Folder Preferences");
  // Either outcome will do: the scene has no folder preferences at all, or it has them without the
  // show's "Exports" value.
  EXPECT_TRUE(!sceneFolders || !sceneFolders->GetStringValue("Exports"));
  EXPECT_LT(scene->FindLastChildOfType("SourceLibraryList"), 0);
}

TEST_F(ProjectValuesTest, TheLoadDialogOffersEveryPresetOfTheTypeButTheExcludedOne) {
  WFPresetStore& store = PresetStore();
  store.Begin();
  WFPreset* scene = CurrentPreset(WFSRC_SCENE, true);
  // The scene's SourcePresetID holds the uid of the preset it came from. CollectCandidates
  // resolves it to `original`, which gives that row its <ORIGINAL> suffix.
  scene->SetI64Value("SourcePresetID", show->Uid());
  store.Accept("Mark the original");
  WFLoadDialog load;
  const int offered = load.CollectCandidates("CompletePreset", scene, nullptr);
  const PresetCandidates& candidates = load.candidates;
  EXPECT_EQ(offered, int(candidates.presets.size()));
  EXPECT_EQ(std::ranges::count(candidates.presets, scene), 0);
  EXPECT_EQ(candidates.original, show);
  EXPECT_EQ(PresetRowText(*show, candidates.original, false), "/User/Shows/Show A   <ORIGINAL>");
  for (const WFPreset* preset : PresetsOfSource(candidates, WFSRC_USER)) EXPECT_EQ(preset->SourceIndex(), WFSRC_USER);

  // The callback is set up before SelectSourcePreset is called, since that call doesn't return
  // until the dialog has closed.
  drive::WhenModal([&] {
    const HWND dialog = drive::FindTopLevel("Load from an Existing Preset?");
    ASSERT_TRUE(dialog);
    // The open dialog's record knows its window, the type it offers and the preset it leaves out.
    const auto* open = reinterpret_cast<const WFLoadDialog*>(GetWindowLongPtr(dialog, GWLP_USERDATA));
    // The window's user data is read as a pointer to the dialog's record, so a null here means
    // that no record was attached.
    ASSERT_TRUE(open);
    EXPECT_EQ(open->window, dialog);
    EXPECT_EQ(open->type, "CompletePreset");
    EXPECT_EQ(open->excluded, scene);
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(dialog, IDOK)));
    // The row is worked out from the list collected above with the same type and exclusion. This
    // relies on the dialog showing its presets in that same order.
    const int row = int(std::ranges::find(candidates.presets, show) - candidates.presets.begin());
    // LB_SETCURSEL doesn't notify the parent, so the dialog gets no LBN_SELCHANGE here. IDOK then
    // goes straight to the dialog, and accepting has to work from the list box's current
    // selection.
    SendDlgItemMessage(dialog, IDC_WFL_PRESETS, LB_SETCURSEL, WPARAM(row));
    SendMessage(dialog, WM_COMMAND, WPARAM(IDOK));
  });
  EXPECT_EQ(SelectSourcePreset(mainWindow(), "CompletePreset", scene, nullptr), show);
  drive::WhenModal([] { SendMessage(drive::FindTopLevel("Load from an Existing Preset?"), WM_COMMAND, IDCANCEL); });
  // Cancelling gives the CancelledPreset() marker rather than null, so callers must tell the two
  // apart. Null is the answer when no preset has the requested type, as in the last check.
  EXPECT_EQ(SelectSourcePreset(mainWindow(), "CompletePreset", scene, nullptr), CancelledPreset());
  EXPECT_EQ(SelectSourcePreset(mainWindow(), "No Such Type", nullptr, nullptr), nullptr);
}

TEST_F(ProjectValuesTest, TheSaveDialogOffersFoldersOutsideTheBuiltInPresets) {
  const SaveCandidates candidates = CollectSaveCandidates("", "CompletePreset", nullptr);
  for (const WFPreset* folder : candidates.folders) {
    EXPECT_FALSE(folder->IsRoot());
    EXPECT_NE(folder->SourceIndex(), WFSRC_BUILTIN) << folder->GetPath();
  }
  // The show's folder is offered, followed by the show.
  const auto folder = std::ranges::find(candidates.listed, show->Parent());
  // Must stop the test on failure, because the iterator is dereferenced below and used again to
  // compute the row in the dialog.
  ASSERT_NE(folder, candidates.listed.end());
  EXPECT_EQ(*(folder + 1), show);

  // The starting text must be gone afterwards: SelectSaveDestination returns the folder and hands
  // back the chosen name through this argument.
  std::string name = "Ignored";
  drive::WhenModal([&] {
    const HWND dialog = drive::FindTopLevel("Save Preset");
    ASSERT_TRUE(dialog);
    const auto* open = reinterpret_cast<const WFSaveDialog*>(GetWindowLongPtr(dialog, GWLP_USERDATA));
    ASSERT_TRUE(open);
    EXPECT_EQ(open->window, dialog);
    // One past the folder is the show itself, so the dialog starts from an existing preset and
    // accepting it leads to the overwrite question.
    SendDlgItemMessage(dialog, IDC_WFS_PRESETS, LB_SETCURSEL, WPARAM(folder + 1 - candidates.listed.begin()));
    // Windows sends this notice only for a user's own selection, so it is sent by hand. The low
    // word carries the control id and the high word the notification; the shift binds tighter than
    // the |. Handling it fills the name field with "Show A".
    SendMessage(dialog, WM_COMMAND, WPARAM(IDC_WFS_PRESETS | LBN_SELCHANGE << 16));
    EXPECT_EQ(GetDlgItemStr(dialog, IDC_WFS_NAME), "Show A");
    // Set up inside the outer callback and before IDOK, because the question opens while that
    // SendMessage is still running.
    drive::WhenModal([] { drive::PressMessageBoxButton("OK"); });  // overwrite it
    SendMessage(dialog, WM_COMMAND, WPARAM(IDOK));
  });
  EXPECT_EQ(SelectSaveDestination(mainWindow(), "", "CompletePreset", nullptr, nullptr, name), show->Parent());
  EXPECT_EQ(name, "Show A");
}

TEST_F(ProjectValuesTest, LoadingAProjectPointsTheSettingsAtIt) {
  WFPresetStore& store = PresetStore();
  store.Begin();
  // With false as the last argument just the user settings name the project, and the scene's
  // project name stays unset. With true, below, the scene names it as well.
  LoadProject(scene(), *show, false);
  store.Accept("Load");
  EXPECT_EQ(CurrentPreset(WFSRC_USER)->GetStringValue(kProjectName), "Show A");
  EXPECT_FALSE(CurrentPreset(WFSRC_SCENE)->GetStringValue(kProjectName));
  store.Begin();
  LoadProject(scene(), *show, true);
  store.Accept("Load");
  EXPECT_EQ(CurrentPreset(WFSRC_SCENE)->GetStringValue(kProjectPath), "/User/Shows/Show A");
  EXPECT_EQ(CurrentPreset(WFSRC_SCENE)->GetStringValue(kShortProjectName), "SA");
  // The selector shows both.
  drive::WhenShown("Project Preference Selector", [&](HWND selector) {
    EXPECT_EQ(GetDlgItemStr(selector, IDC_PRJ_NAME), "Show A");
    EXPECT_EQ(GetDlgItemStr(selector, IDC_PRJ_SCNFULLPATH), "/User/Shows/Show A");
    // The short names sit in the middle of their fields.
    for (const int id : {IDC_PRJ_SHORTNAME, IDC_PRJ_SCNSHORTNAME})
      EXPECT_TRUE(GetWindowLong(GetDlgItem(selector, id), GWL_STYLE) & ES_CENTER) << id;
    drive::Screenshot(selector, "project_selector");
    // Closing the selector is what lets the Send below return.
    SendMessage(selector, WM_CLOSE);
  });
  Send(IDM_FILE_PROJECT);
}

TEST_F(ProjectValuesTest, TheSelectorTakesItsTipsOffAsItCloses) {
  drive::WhenShown("Project Preference Selector", [&](HWND selector) {
    const HWND load = GetDlgItem(selector, IDC_PRJ_LOAD);
    EXPECT_FALSE(AttachedToolTip(load).text.empty());
    // Sent directly, WM_DESTROY runs the dialog's cleanup but leaves the window itself in
    // existence, so the button can still be asked for its tip.
    SendMessage(selector, WM_DESTROY);
    EXPECT_TRUE(AttachedToolTip(load).text.empty());
    // The message above didn't really destroy the dialog, so it still has to be ended for Send to
    // return.
    EndDialog(selector, 0);
  });
  Send(IDM_FILE_PROJECT);
}

TEST_F(ProjectValuesTest, ALibraryThatWontOpenIsLoggedAndTheLoadStands) {
  WFPresetStore& store = PresetStore();
  store.Begin();
  WFPreset* libraries = store.FindChildOfType(CurrentPreset(WFSRC_USER, true), "Current Sources", "SourceLibraryList");
  ASSERT_TRUE(libraries);
  // `folder` is not the preset folder of that name in SetUp, which was local to it; this one
  // builds a file path. The file named doesn't exist, so opening the library fails.
  libraries->SetStringValue("Gone", folder.File("no such library.json"));
  store.Accept("List a library");
  // LoadProjectPreset reports the failure in the text it returns and still applies the project to
  // both the user and the scene settings. Unlike LoadProject above, it is called without an open
  // Begin.
  const std::string errors = LoadProjectPreset(scene(), *show, true);
  EXPECT_FALSE(errors.empty());
  EXPECT_EQ(CurrentPreset(WFSRC_USER)->GetStringValue(kProjectName), "Show A");
  EXPECT_EQ(CurrentPreset(WFSRC_SCENE)->GetStringValue(kShortProjectName), "SA");
}

// The selector's buttons, as the user presses them: each case opens the selector, runs `inside` on it and closes it.
class ProjectSelectorTest : public ProjectValuesTest {
 protected:
  void WithSelector(const std::function<void(HWND)>& inside) {
    bool ran = false;
    drive::WhenShown("Project Preference Selector", [&](HWND selector) {
      inside(selector);
      ran = true;
      SendMessage(selector, WM_CLOSE);
    });
    Send(IDM_FILE_PROJECT);
    // The checks live in the callback, so without this flag a selector that never opened would let
    // the whole case pass unchecked.
    EXPECT_TRUE(ran);
  }

  // Picks `preset` in the load dialog when it shows.
  static void PickWhenLoadDialogShows(const WFPreset* preset) {
    // The callback runs after this function has returned, so it takes its own copy of the pointer.
    // A reference to the parameter would dangle by then.
    drive::WhenShown("Load from an Existing Preset?", [preset](HWND dialog) {
      const auto* open = reinterpret_cast<const WFLoadDialog*>(GetWindowLongPtr(dialog, GWLP_USERDATA));
      ASSERT_TRUE(open);
      // Rows are looked up in the open dialog's own `listed`, so the index matches the list box
      // whatever has been added to the store since.
      const auto row = std::ranges::find(open->listed, preset);
      ASSERT_NE(row, open->listed.end());
      SendDlgItemMessage(dialog, IDC_WFL_PRESETS, LB_SETCURSEL, WPARAM(row - open->listed.begin()));
      SendMessage(dialog, WM_COMMAND, WPARAM(IDC_WFL_PRESETS | LBN_SELCHANGE << 16));
      SendMessage(dialog, WM_COMMAND, WPARAM(IDOK));
    });
  }

  // Picks the row of `row` in the save dialog when it shows, types `name` and accepts; an overwrite is confirmed.
  static void SaveWhenSaveDialogShows(const WFPreset* row, const std::string& name) {
    // Both values are captured by copy, as the dialog opens long after the parameters are gone.
    drive::WhenShown("Save Preset", [row, name](HWND dialog) {
      const auto* open = reinterpret_cast<const WFSaveDialog*>(GetWindowLongPtr(dialog, GWLP_USERDATA));
      ASSERT_TRUE(open);
      const auto at = std::ranges::find(open->candidates.listed, row);
      ASSERT_NE(at, open->candidates.listed.end());
      SendDlgItemMessage(dialog, IDC_WFS_PRESETS, LB_SETCURSEL, WPARAM(at - open->candidates.listed.begin()));
      SendMessage(dialog, WM_COMMAND, WPARAM(IDC_WFS_PRESETS | LBN_SELCHANGE << 16));
      // The name must be typed after the selection notice, which replaces the field with the
      // selected preset's name. In the other order the typed name would be lost.
      SetDlgItemStr(dialog, IDC_WFS_NAME, name);
      SendMessage(dialog, WM_COMMAND, WPARAM(IDOK));
    });
  }

  // Gives the scene's settings a room layout and a program preference of their own, and no short name.
  void EditTheSceneSettings(const WFPreset* project) {
    WFPresetStore& store = PresetStore();
    store.Begin();
    WFPreset* current = CurrentPreset(WFSRC_SCENE, true);
    // The empty short name is deliberate: saving has to fill it in. With a null `project` this
    // edit sets no project on the scene, and Save then becomes Save As.
    if (project) SetProjectValues(*current, *project, "");
    const int rooms = current->FindLastChildOfType("Rooms");
    // An existing Rooms preset is reused, so calling this again for each reply doesn't pile up
    // further ones.
    WFPreset& edited = rooms < 0 ? current->NewChild("Rooms", "Rooms") : current->Child(rooms);
    edited.SetStringValue("layout", "edited");
    WFPreset* preferences = store.FindChildOfType(current, "Preferences", "Preferences");
    // A marker that belongs to the scene alone. Tests look for it in the saved project to make
    // sure the scene's preferences were not copied there.
    preferences->SetStringValue("sceneOnly", "1");
    store.Accept("Edit the scene's settings");
  }

  // Tells where a preset's rooms came from: "show" is the fixture's project, "edited" is
  // EditTheSceneSettings, and "none" means no Rooms child.
  static std::string RoomsOf(const WFPreset& preset) {
    const int child = preset.FindLastChildOfType("Rooms");
    return child < 0 ? std::string("none") : preset.Child(child).GetStringValue("layout").value_or("");
  }
};

// One press of the load button. The expected project names are the state after the press,
// including whatever earlier cases left behind.
struct LoadCase {
  bool pickUserCurrent;
  const char* answer;
  // Merely points at text, so the strings behind it must outlive the table.
  const char* question;
  const char* userProject;   // the User/Current's "Project Name" after, "" for none
  const char* sceneProject;  // likewise for Scene/Current
};

TEST_F(ProjectSelectorTest, TheLoadButtonAsksThenLoadsIntoTheSettingsTheAnswerNames) {
  const std::string other =
      "Update the current .mvi file's Scene/Current settings to correspond to the "
      "newly-loaded defaults? (maybe)";
  const std::string restore = "OK to restore the Scene's settings to match the current User-level defaults?";
  // The order matters, as all cases share one store. The fourth cancels and still expects "Show A"
  // twice, because the third answered Yes and set both.
  const std::vector<LoadCase> cases = {
      {false, "Cancel", other.c_str(), "", ""},
      {false, "No", other.c_str(), "Show A", ""},
      {false, "Yes", other.c_str(), "Show A", "Show A"},
      // Restoring from User/Current copies into the scene only; its values then name User/Current.
      {true, "Cancel", restore.c_str(), "Show A", "Show A"},
      {true, "OK", restore.c_str(), "Show A", "Current"},
  };
  WFPresetStore& store = PresetStore();
  for (const LoadCase& c : cases) {
    SCOPED_TRACE(std::string(c.pickUserCurrent ? "User/Current, " : "the show, ") + c.answer);
    // Taken anew for each case, since the step on top may be the one the previous case added.
    const std::optional<std::string> undoBefore = store.UndoName();
    std::vector<std::string> asked;
    // Declared after `asked`, which its callback refers to, so it is destroyed first and the list
    // is still there for as long as questions can arrive.
    const drive::MessageBoxAnswerer answer([&](const std::string& text) {
      asked.push_back(text);
      return std::string(c.answer);
    });
    WithSelector([&](HWND selector) {
      // Must come before the load command, which opens the dialog and then the question while it
      // is being handled.
      PickWhenLoadDialogShows(c.pickUserCurrent ? CurrentPreset(WFSRC_USER) : show);
      SendMessage(selector, WM_COMMAND, WPARAM(IDC_PRJ_LOAD));
      EXPECT_EQ(GetDlgItemStr(selector, IDC_PRJ_NAME), c.userProject);
      EXPECT_EQ(GetDlgItemStr(selector, IDC_PRJ_SCNNAME), c.sceneProject);
    });
    // Comparing the whole list also proves that exactly one question was asked.
    EXPECT_EQ(asked, std::vector<std::string>{c.question});
    EXPECT_EQ(CurrentPreset(WFSRC_USER)->GetStringValue(kProjectName).value_or(""), c.userProject);
    EXPECT_EQ(CurrentPreset(WFSRC_SCENE)->GetStringValue(kProjectName).value_or(""), c.sceneProject);
    if (std::string(c.answer) == "Cancel") {
      EXPECT_EQ(store.UndoName(), undoBefore);
    } else {
      // The interface follows the settings within the load's one step.
      EXPECT_EQ(store.UndoName(), "Set project");
      // The step just below is the one that was on top before, so the load added one step and no
      // more.
      EXPECT_EQ(store.UndoName(1), undoBefore);
    }
  }
  // Both working copies took the show's rooms, and the same short name.
  EXPECT_EQ(RoomsOf(*CurrentPreset(WFSRC_SCENE)), "show");
  // The last case copied User/Current into the scene, so "SA" has travelled from the show through
  // the user settings.
  EXPECT_EQ(CurrentPreset(WFSRC_SCENE)->GetStringValue(kShortProjectName), "SA");
}

// What the interface takes from the loaded settings is part of the load's step: one undo takes back the project and
// the interface's changes, and leaves no step of the load behind.
TEST_F(ProjectSelectorTest, OneUndoTakesBackTheLoadedProjectAndTheInterfaceItBrought) {
  WFPresetStore& store = PresetStore();
  const std::optional<std::string> undoBefore = store.UndoName();
  const drive::MessageBoxAnswerer answer([](const std::string&) { return std::string("Yes"); });
  WithSelector([&](HWND selector) {
    PickWhenLoadDialogShows(show);
    SendMessage(selector, WM_COMMAND, WPARAM(IDC_PRJ_LOAD));
  });
  // Stops here if nothing was loaded; otherwise the empty names expected after the undo would hold
  // without the undo having done anything.
  ASSERT_EQ(CurrentPreset(WFSRC_SCENE)->GetStringValue(kProjectName).value_or(""), "Show A");
  EXPECT_EQ(store.UndoName(), "Set project");
  store.Undo();
  EXPECT_EQ(store.UndoName(), undoBefore);
  EXPECT_EQ(CurrentPreset(WFSRC_USER)->GetStringValue(kProjectName).value_or(""), "");
  EXPECT_EQ(CurrentPreset(WFSRC_SCENE)->GetStringValue(kProjectName).value_or(""), "");
}

TEST_F(ProjectSelectorTest, SaveUpdatesTheScenesProjectAndOnYesTheUserSettings) {
  WFPresetStore& store = PresetStore();
  store.Begin();
  show->SetStringValue(kShortProjectName, "");  // the scene and the show both lack a short name
  store.Accept("Clear the short name");
  // Cancel has to come first and Yes last: the Cancel round expects the show's rooms untouched,
  // and the No round expects the user settings to name no project yet.
  for (const char* reply : {"Cancel", "No", "Yes"}) {
    SCOPED_TRACE(reply);
    // Run every round, so the scene's short name is empty again even after the previous round's
    // save filled it in.
    EditTheSceneSettings(show);
    const std::string userRooms = RoomsOf(*CurrentPreset(WFSRC_USER));
    std::vector<std::string> asked;
    const drive::MessageBoxAnswerer answer([&](const std::string& text) {
      asked.push_back(text);
      return std::string(reply);
    });
    WithSelector([&](HWND selector) {
      SendMessage(selector, WM_COMMAND, WPARAM(IDC_PRJ_SAVE));
      EXPECT_EQ(GetDlgItemStr(selector, IDC_PRJ_SCNSHORTNAME), std::string(reply) == "Cancel" ? "" : "Show A");
    });
    EXPECT_EQ(asked, std::vector<std::string>{"About to update the original preset (Show A) from the current Scene "
                                              "settings. Update the User/Current area also?"});
    const WFPreset* user = CurrentPreset(WFSRC_USER);
    if (std::string(reply) == "Cancel") {
      EXPECT_EQ(RoomsOf(*show), "show");
      EXPECT_EQ(store.UndoName(), "Edit the scene's settings");
      continue;
    }
    EXPECT_EQ(store.UndoName(), "Update project");
    EXPECT_EQ(RoomsOf(*show), "edited");
    // The scene's program preferences stay out of the project.
    const int preferences = show->FindLastChildOfType("Preferences");
    EXPECT_TRUE(preferences < 0 || !show->Child(preferences).GetStringValue("sceneOnly"));
    // With no short name on either side, saving falls back to the project's own name and writes it
    // to both.
    EXPECT_EQ(show->GetStringValue(kShortProjectName), "Show A");
    EXPECT_EQ(CurrentPreset(WFSRC_SCENE)->GetStringValue(kShortProjectName), "Show A");
    const bool yes = std::string(reply) == "Yes";
    EXPECT_EQ(user->GetStringValue(kProjectName).value_or(""), yes ? "Show A" : "");
    // On No the user settings keep the rooms they had at the start of the round; on Yes they take
    // the scene's edited ones.
    EXPECT_EQ(RoomsOf(*user), yes ? "edited" : userRooms);
  }
}

TEST_F(ProjectSelectorTest, SaveWithoutAProjectTurnsIntoSaveAs) {
  WFPresetStore& store = PresetStore();
  EditTheSceneSettings(nullptr);
  store.Begin();
  WFPreset* libraries = store.FindChildOfType(CurrentPreset(WFSRC_USER, true), "Current Sources", "SourceLibraryList");
  // Put in the user settings and not in the scene, so finding it in the saved project shows which
  // of the two the library list was taken from.
  libraries->SetStringValue("Studio", "studio.json");
  store.Accept("List a library");
  std::vector<std::string> asked;
  const drive::MessageBoxAnswerer answer([&](const std::string& text) {
    asked.push_back(text);
    return std::string("Yes");
  });
  WithSelector([&](HWND selector) {
    // The selected row is a folder and the name is new, so nothing is overwritten and the only
    // question asked is the one about User/Current.
    SaveWhenSaveDialogShows(show->Parent(), "Show New");
    SendMessage(selector, WM_COMMAND, WPARAM(IDC_PRJ_SAVE));  // posts Save As
    // As Save As is posted, the command above returns before anything is saved. The test has to
    // wait for the undo step before it reads the fields or closes the selector.
    EXPECT_TRUE(drive::WaitUntil([&] { return store.UndoName() == "Save as project"; }));
    EXPECT_EQ(GetDlgItemStr(selector, IDC_PRJ_SCNFULLPATH), "/User/Shows/Show New");
  });
  EXPECT_EQ(asked, std::vector<std::string>{"Update the current User/Current settings to correspond this new project? "
                                            "(yes)"});
  const WFPreset* project = store.FindByPath("/User/Shows/Show New");
  ASSERT_TRUE(project);
  EXPECT_EQ(project->Type(), "CompletePreset");
  EXPECT_EQ(RoomsOf(*project), "edited");
  // A project without a short name takes its own; the scene and the user settings now name it.
  EXPECT_EQ(project->GetStringValue(kShortProjectName), "Show New");
  for (const int source : {WFSRC_SCENE, WFSRC_USER}) {
    EXPECT_EQ(CurrentPreset(source)->GetStringValue(kProjectPath), "/User/Shows/Show New") << source;
    EXPECT_EQ(CurrentPreset(source)->GetStringValue(kShortProjectName), "Show New") << source;
    // The uid is recorded along with the path, which is what lets a refresh find the project again
    // after a rename.
    EXPECT_EQ(CurrentPreset(source)->GetI64Value(kProjectUid), project->Uid()) << source;
  }
  // The project takes the library list of the user settings, not the scene's preferences.
  const int list = project->FindLastChildOfType("SourceLibraryList");
  ASSERT_GE(list, 0);
  EXPECT_EQ(project->Child(list).GetStringValue("Studio"), "studio.json");
  const int preferences = project->FindLastChildOfType("Preferences");
  EXPECT_TRUE(preferences < 0 || !project->Child(preferences).GetStringValue("sceneOnly"));
}

TEST_F(ProjectSelectorTest, SaveAsOntoTheUserSettingsIsRefused) {
  WFPresetStore& store = PresetStore();
  EditTheSceneSettings(nullptr);
  const std::string userRooms = RoomsOf(*CurrentPreset(WFSRC_USER));
  std::vector<std::string> asked;
  const drive::MessageBoxAnswerer answer([&](const std::string& text) {
    asked.push_back(text);
    return std::string("OK");
  });
  WithSelector([&](HWND selector) {
    // The chosen row is User/Current itself, so the dialog asks about overwriting first. The
    // refusal comes only after that is confirmed, and "OK" answers both boxes.
    SaveWhenSaveDialogShows(CurrentPreset(WFSRC_USER), "Current");
    SendMessage(selector, WM_COMMAND, WPARAM(IDC_PRJ_SAVEAS));
  });
  EXPECT_EQ(asked, (std::vector<std::string>{"About to overwrite an existing preset, proceed?",
                                             "To create a saved project, please save it to a new preset location, "
                                             "rather than trying to overwrite the user-level Current settings."}));
  // The test's own edit is still on top, so the refused save left no step behind.
  EXPECT_EQ(store.UndoName(), "Edit the scene's settings");
  EXPECT_EQ(RoomsOf(*CurrentPreset(WFSRC_USER)), userRooms);
}

TEST_F(ProjectSelectorTest, TypingAShortNameIsOneUndoStep) {
  WFPresetStore& store = PresetStore();
  const std::optional<std::string> before = store.UndoName();
  WithSelector([&](HWND selector) {
    // The scene's field is typed into first, so the user's step ends up on top and the scene's one
    // below it.
    for (const int id : {IDC_PRJ_SCNSHORTNAME, IDC_PRJ_SHORTNAME}) {
      SetFocus(GetDlgItem(selector, id));
      drive::Type("XY");
      drive::Settle();
    }
  });
  EXPECT_EQ(CurrentPreset(WFSRC_SCENE)->GetStringValue(kShortProjectName), "XY");
  EXPECT_EQ(CurrentPreset(WFSRC_USER)->GetStringValue(kShortProjectName), "XY");
  EXPECT_EQ(store.UndoName(), "Typing User short name");
  EXPECT_EQ(store.UndoName(1), "Typing Scene short name");
  // Four characters were typed but only two steps lie above the earlier one: keystrokes are merged
  // within a field and kept apart between fields.
  EXPECT_EQ(store.UndoName(2), before);
}

}  // namespace
