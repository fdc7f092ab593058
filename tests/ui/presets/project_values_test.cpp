// Project values and the preset load and save dialogs.
#include <gtest/gtest.h>

#include <string>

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

namespace {

class ProjectValuesTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    WFPresetStore& store = PresetStore();
    store.Begin();
    WFPreset& folder = store.Source(WFSRC_USER)->NewChild("Shows", "");
    show = &folder.NewChild("Show A", "CompletePreset");
    show->SetStringValue(kShortProjectName, "SA");
    WFPreset& preferences = show->NewChild("Preferences", "Preferences");
    preferences.NewChild("Folder Preferences", "Folder Preferences").SetStringValue("Exports", "/shows/a");
    show->NewChild("Rooms", "Rooms").SetStringValue("layout", "show");
    store.Accept("Add a show");
  }

  WFPreset* show = nullptr;
};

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
  show->SetName("Show B");
  store.Accept("Rename");
  EXPECT_EQ(RefreshProjectInfo(*user), ProjectInfo::Updated);
  EXPECT_EQ(user->GetStringValue(kProjectName), "Show B");
  EXPECT_EQ(user->GetStringValue(kProjectPath), "/User/Shows/Show B");
  EXPECT_EQ(store.UndoName(), "Update project source info");
  EXPECT_EQ(RefreshProjectInfo(*user), ProjectInfo::Unchanged);
  store.Begin();
  WFPreset& lost = store.Source(WFSRC_USER)->NewChild("Lost", "");
  lost.SetStringValue(kProjectPath, "/Nowhere");
  store.Accept("A preset naming nothing");
  EXPECT_EQ(RefreshProjectInfo(lost), ProjectInfo::NotFound);
}

TEST_F(ProjectValuesTest, CopyingIntoTheSceneLeavesTheMachinesFoldersAndLibrariesOut) {
  WFPresetStore& store = PresetStore();
  store.Begin();
  WFPreset* scene = CurrentPreset(WFSRC_SCENE, true);
  WFPreset* user = CurrentPreset(WFSRC_USER, true);
  CopyPresetContents(*show, *scene);
  CopyPresetContents(*show, *user);
  store.Accept("Copy");
  const auto rooms = [](const WFPreset& preset) {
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
  EXPECT_TRUE(!sceneFolders || !sceneFolders->GetStringValue("Exports"));
  EXPECT_LT(scene->FindLastChildOfType("SourceLibraryList"), 0);
}

TEST_F(ProjectValuesTest, TheLoadDialogOffersEveryPresetOfTheTypeButTheExcludedOne) {
  WFPresetStore& store = PresetStore();
  store.Begin();
  WFPreset* scene = CurrentPreset(WFSRC_SCENE, true);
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

  drive::WhenModal([&] {
    const HWND dialog = drive::FindTopLevel("Load from an Existing Preset?");
    ASSERT_TRUE(dialog);
    // The open dialog's record knows its window, the type it offers and the preset it leaves out.
    const auto* open = reinterpret_cast<const WFLoadDialog*>(GetWindowLongPtr(dialog, GWLP_USERDATA));
    ASSERT_TRUE(open);
    EXPECT_EQ(open->window, dialog);
    EXPECT_EQ(open->type, "CompletePreset");
    EXPECT_EQ(open->excluded, scene);
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(dialog, IDOK)));
    const int row = int(std::ranges::find(candidates.presets, show) - candidates.presets.begin());
    SendDlgItemMessage(dialog, IDC_WFL_PRESETS, LB_SETCURSEL, WPARAM(row));
    SendMessage(dialog, WM_COMMAND, WPARAM(IDOK));
  });
  EXPECT_EQ(SelectSourcePreset(mainWindow(), "CompletePreset", scene, nullptr), show);
  drive::WhenModal([] { SendMessage(drive::FindTopLevel("Load from an Existing Preset?"), WM_COMMAND, IDCANCEL); });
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
  ASSERT_NE(folder, candidates.listed.end());
  EXPECT_EQ(*(folder + 1), show);

  std::string name = "Ignored";
  drive::WhenModal([&] {
    const HWND dialog = drive::FindTopLevel("Save Preset");
    ASSERT_TRUE(dialog);
    const auto* open = reinterpret_cast<const WFSaveDialog*>(GetWindowLongPtr(dialog, GWLP_USERDATA));
    ASSERT_TRUE(open);
    EXPECT_EQ(open->window, dialog);
    SendDlgItemMessage(dialog, IDC_WFS_PRESETS, LB_SETCURSEL, WPARAM(folder + 1 - candidates.listed.begin()));
    SendMessage(dialog, WM_COMMAND, WPARAM(IDC_WFS_PRESETS | LBN_SELCHANGE << 16));
    EXPECT_EQ(GetDlgItemStr(dialog, IDC_WFS_NAME), "Show A");
    drive::WhenModal([] { drive::PressMessageBoxButton("OK"); });  // overwrite it
    SendMessage(dialog, WM_COMMAND, WPARAM(IDOK));
  });
  EXPECT_EQ(SelectSaveDestination(mainWindow(), "", "CompletePreset", nullptr, nullptr, name), show->Parent());
  EXPECT_EQ(name, "Show A");
}

TEST_F(ProjectValuesTest, LoadingAProjectPointsTheSettingsAtIt) {
  WFPresetStore& store = PresetStore();
  store.Begin();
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
    SendMessage(selector, WM_CLOSE);
  });
  Send(IDM_FILE_PROJECT);
}

TEST_F(ProjectValuesTest, TheSelectorTakesItsTipsOffAsItCloses) {
  drive::WhenShown("Project Preference Selector", [&](HWND selector) {
    const HWND load = GetDlgItem(selector, IDC_PRJ_LOAD);
    EXPECT_FALSE(AttachedToolTip(load).text.empty());
    SendMessage(selector, WM_DESTROY);
    EXPECT_TRUE(AttachedToolTip(load).text.empty());
    EndDialog(selector, 0);
  });
  Send(IDM_FILE_PROJECT);
}

TEST_F(ProjectValuesTest, ALibraryThatWontOpenIsLoggedAndTheLoadStands) {
  WFPresetStore& store = PresetStore();
  store.Begin();
  WFPreset* libraries = store.FindChildOfType(CurrentPreset(WFSRC_USER, true), "Current Sources", "SourceLibraryList");
  ASSERT_TRUE(libraries);
  libraries->SetStringValue("Gone", folder.File("no such library.json"));
  store.Accept("List a library");
  const std::string errors = LoadProjectPreset(scene(), *show, true);
  EXPECT_FALSE(errors.empty());
  EXPECT_EQ(CurrentPreset(WFSRC_USER)->GetStringValue(kProjectName), "Show A");
  EXPECT_EQ(CurrentPreset(WFSRC_SCENE)->GetStringValue(kShortProjectName), "SA");
}

}  // namespace
