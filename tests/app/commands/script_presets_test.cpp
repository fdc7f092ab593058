// A script dialog's Load Preset and Save Preset buttons, as the running program has them: they open the preset
// dialogs the rest of the program uses.
#include <gtest/gtest.h>

#include "core/platform/controls.h"
#include "core/platform/ids/presets_control_ids.h"
#include "core/platform/window.h"
#include "core/prefs/preset_store.h"
#include "scene/items/interface_state.h"
#include "script/driver/run_script.h"
#include "script/driver/script_catalogue.h"
#include "script/lang/host.h"
#include "support/app/app_test.h"
#include "support/windows/window_driver.h"

namespace {

constexpr int kLoadPreset = 2566, kSavePreset = 2567;

using ScriptPresetsTest = AppTest;

/// Selects the row of the list that reads `text`, as a click on it does, and answers whether there is one.
bool SelectRow(HWND dialog, int list, const std::string& text) {
  const LRESULT row = SendDlgItemMessage(dialog, list, LB_FINDSTRINGEXACT, WPARAM(-1), text.c_str());
  if (row < 0) return false;
  SendDlgItemMessage(dialog, list, LB_SETCURSEL, WPARAM(row));
  SendMessage(dialog, WM_COMMAND, WPARAM(list | LBN_SELCHANGE << 16), LPARAM(GetDlgItem(dialog, list)));
  return true;
}

/// The scene's own settings of a tool or exporter, where its dialog keeps them.
WFPreset* SceneSettings(const std::string& category, const std::string& script) {
  WFPresetStore& store = PresetStore();
  WFPreset* folder = store.FindChildOfType(store.Current(WFSRC_SCENE, true), category, category, true);
  return store.FindChildOfType(folder, script, script, true);
}

TEST_F(ScriptPresetsTest, LoadPresetOffersTheStoredPresetsAndKeepsToTheCheck) {
  {
    PresetTransaction edit;
    WFPreset& user = *PresetStore().Source(WFSRC_USER);
    for (const auto& [name, count] : {std::pair{"Bad", 7.0}, std::pair{"Good", 42.0}}) {
      WFPreset& stored = user.NewChild(name, "Stored Count");
      stored.NewChild("Count Settings", "Stored Count.n").SetDoubleValue("count", count);
    }
    edit.Accept("test");
  }
  const std::string tool = folder.Write("count.tsl", R"(//TESSELT Stored Count
function Check(p) checked = sprintf("%s%s ", checked, p.nm) return p.nm == "Good" end
checked = ""
d = NewDialog("n", "Count")
d.Int("count", "Count", 0, 1, 100)
d.SetLoadPresetCheck("Check")
d.Show()
Cam[1].nm = sprintf("%g %s", d.count, checked)
)");
  drive::WhenModal([] {
    const HWND dialog = drive::FindTopLevel("Count");
    ASSERT_TRUE(dialog);
    drive::WhenModal([] {
      const HWND chooser = drive::FindTopLevel("Load from an Existing Preset?");
      ASSERT_TRUE(chooser);
      // The program's load dialog: its source list, and OK only once a preset is picked.
      EXPECT_TRUE(GetDlgItem(chooser, IDC_WFL_SOURCE));
      EXPECT_FALSE(IsWindowEnabled(GetDlgItem(chooser, IDOK)));
      drive::SaveScreenshot(chooser, testing::TempDir() + "/script_load_preset.png");
      // The check refuses "Bad", and the dialog stays.
      ASSERT_TRUE(SelectRow(chooser, IDC_WFL_PRESETS, "/User/Bad"));
      EXPECT_TRUE(IsWindowEnabled(GetDlgItem(chooser, IDOK)));
      drive::Click(GetDlgItem(chooser, IDOK));
      ASSERT_TRUE(drive::FindTopLevel("Load from an Existing Preset?"));
      ASSERT_TRUE(SelectRow(chooser, IDC_WFL_PRESETS, "/User/Good"));
      drive::Click(GetDlgItem(chooser, IDOK));
    });
    SendMessage(dialog, WM_COMMAND, kLoadPreset);
    EXPECT_EQ(GetWindowText(GetDlgItem(dialog, 1000)), "42");
    // Cancel leaves the values as they are.
    drive::WhenModal([] {
      const HWND chooser = drive::FindTopLevel("Load from an Existing Preset?");
      ASSERT_TRUE(chooser);
      drive::Click(GetDlgItem(chooser, IDCANCEL));
    });
    SendMessage(dialog, WM_COMMAND, kLoadPreset);
    EXPECT_EQ(GetWindowText(GetDlgItem(dialog, 1000)), "42");
    SendMessage(dialog, WM_COMMAND, IDOK);
  });
  std::string result;
  RunTool(scene(), tool, "Stored Count", "", {.result = &result});
  EXPECT_EQ(result, "");
  EXPECT_EQ(scene().GetObjName(0), "42 Bad Good ");
  // The settings are named after the preset they came from, and remember it.
  const WFPreset* settings = SceneSettings("Tools", "Stored Count");
  ASSERT_TRUE(settings);
  EXPECT_EQ(settings->Name(), "Good");
  WFPreset& user = *PresetStore().Source(WFSRC_USER);
  EXPECT_EQ(settings->GetI64Value("SourcePresetID"), user.Child(user.FindChildByName("Good")).Uid());
}

TEST_F(ScriptPresetsTest, SavePresetStoresTheValuesInAFolderOfTheScriptsKind) {
  {
    PresetTransaction edit;
    PresetStore().Source(WFSRC_USER)->NewChild("My tools", "Tools");
    edit.Accept("test");
  }
  const std::string tool = folder.Write("kept.tsl", R"(//TESSELT Kept Count
d = NewDialog("n", "")
d.Int("count", "Count", 0, 1, 100)
d.Show()
)");
  drive::WhenModal([] {
    const HWND dialog = drive::FindTopLevel("Kept Count");
    ASSERT_TRUE(dialog);
    SetWindowText(GetDlgItem(dialog, 1000), "55");
    drive::WhenModal([] {
      const HWND chooser = drive::FindTopLevel("Save Preset");
      ASSERT_TRUE(chooser);
      // The program's save dialog: the folders that hold tools' settings, and a way to make a new one.
      EXPECT_TRUE(GetDlgItem(chooser, IDC_WFS_NEWPRESET));
      ASSERT_TRUE(SelectRow(chooser, IDC_WFS_PRESETS, "/User/My tools"));
      SetWindowText(GetDlgItem(chooser, IDC_WFS_NAME), "Mine");
      drive::SaveScreenshot(chooser, testing::TempDir() + "/script_save_preset.png");
      drive::Click(GetDlgItem(chooser, IDOK));
    });
    SendMessage(dialog, WM_COMMAND, kSavePreset);
    EXPECT_EQ(GetWindowText(dialog), "Mine");
    SendMessage(dialog, WM_COMMAND, IDOK);
  });
  std::string result;
  RunTool(scene(), tool, "Kept Count", "", {.result = &result});
  EXPECT_EQ(result, "");

  WFPreset& user = *PresetStore().Source(WFSRC_USER);
  WFPreset& tools = user.Child(user.FindChildByName("My tools"));
  ASSERT_GE(tools.FindChildByName("Mine"), 0);
  const WFPreset& mine = tools.Child(tools.FindChildByName("Mine"));
  EXPECT_EQ(mine.Type(), "Kept Count");
  ASSERT_EQ(mine.ChildCount(), 1);
  EXPECT_EQ(mine.Child(0).Type(), "Kept Count.n");
  EXPECT_EQ(mine.Child(0).GetDoubleValue("count"), 55);
  const WFPreset* settings = SceneSettings("Tools", "Kept Count");
  ASSERT_TRUE(settings);
  EXPECT_EQ(settings->Name(), "Mine");
  EXPECT_EQ(settings->GetI64Value("SourcePresetID"), mine.Uid());
}

// An exporter's Save Preset that makes new settings beside those it stems from shows them in the multi-export panel;
// one that only stores the values leaves the panel's choice alone.
TEST_F(ScriptPresetsTest, AnExportersSavedPresetBecomesTheSelectedExportStage) {
  {
    PresetTransaction edit;
    PresetStore().Source(WFSRC_USER)->NewChild("My exporters", "Exporters");
    edit.Accept("test");
  }
  folder.Write("scripts/staged.tsl",
               "//TESSELX .txt Staged\n@[d = NewDialog(\"s\", \"Staged\") "
               "d.Int(\"count\", \"Count\", 0, 1, 100) d.Show() d.count]@");
  ExtraScriptFolders() = {folder.File("scripts")};
  ReloadScriptLists(scene());
  ExtraScriptFolders().clear();
  constexpr Ruid kEarlier = 77;
  UiState(scene()).currentExportStage = kEarlier;
  std::vector<Ruid> selected;
  drive::WhenModal([&] {
    const HWND dialog = drive::FindTopLevel("Staged");
    ASSERT_TRUE(dialog);
    for (const char* name : {"First", "Second"}) {
      drive::WhenModal([name] {
        const HWND chooser = drive::FindTopLevel("Save Preset");
        ASSERT_TRUE(chooser);
        ASSERT_TRUE(SelectRow(chooser, IDC_WFS_PRESETS, "/User/My exporters"));
        SetWindowText(GetDlgItem(chooser, IDC_WFS_NAME), name);
        drive::Click(GetDlgItem(chooser, IDOK));
      });
      SendMessage(dialog, WM_COMMAND, kSavePreset);
      selected.push_back(UiState(scene()).currentExportStage);
    }
    SendMessage(dialog, WM_COMMAND, IDOK);
  });
  std::string result;
  EXPECT_TRUE(RunExporter(
      scene(), {.exporter = FindScriptByTitle(Scripts().exporters, "Staged"), .outputFile = folder.File("staged.txt")},
      {.result = &result}));
  EXPECT_EQ(result, "");
  WFPresetStore& store = PresetStore();
  WFPreset* exporters = store.FindChildOfType(store.Current(WFSRC_SCENE, true), "Exporters", "Exporters", true);
  ASSERT_TRUE(exporters);
  const int second = exporters->FindChildByName("Second");
  ASSERT_GE(second, 0);
  EXPECT_EQ(selected, (std::vector<Ruid>{kEarlier, exporters->Child(second).Uid()}));
}

}  // namespace
