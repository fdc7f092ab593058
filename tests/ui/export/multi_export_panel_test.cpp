// The Multi-Export Configuration panel: its stages, their commands and object overrides, and Run All.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/platform/ids/window_command_ids.h"
#include "core/platform/window.h"
#include "core/prefs/ids/files_pref_ids.h"
#include "core/prefs/prefs.h"
#include "core/prefs/preset_store.h"
#include "core/prefs/wf_prefs.h"
#include "core/prefs/wf_preset.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/tracker.h"
#include "scene/project/project.h"
#include "script/driver/run_script.h"
#include "script/driver/script_catalogue.h"
#include "script/lang/host.h"
#include "support/app/app_test.h"
#include "support/core/test_folders.h"
#include "support/scene/solved_scene.h"
#include "support/windows/window_driver.h"
#include "ui/export/export_stages.h"
#include "ui/export/multi_export_config_panel.h"
#include "ui/export/multi_export_panel.h"
#include "ui/export/object_overrides.h"
#include "widgets/controls/editor.h"
#include "widgets/controls/push_button.h"
#include "widgets/dialogs/message.h"
#include "widgets/menus/menu_item.h"
#include "widgets/widget.h"

namespace {

// Lists the exportable trackers of every camera.
constexpr char kTrackerList[] =
    "//TESSELX .txt Tracker List\n@[\nfor (c in Cam)\n  for (trk in c.trk)\n    if (trk.isExported)\n"
    "      trk.nm \"\\n\"\n    end\n  end\nend\n]@";

class ObjectRowPaintTest : public WindowTest {};

// A row and a box fill their background only where red, green or blue reaches 1 of 255, cut rather than rounded: a
// grey of 0.9/255 leaves the host's colour showing, as black does; 1/255 of red is filled.
TEST_F(ObjectRowPaintTest, RowsAndBoxesLeaveABackgroundUnderOneStepUnfilled) {
  RegisterToolkitClasses();
  const HWND host = drive::MakeHost();
  Widget* parent = Widget::FromWindow(host);
  const ExportableObject row{.name = ""};
  Widget* shown[] = {new ObjectCheckBox(ObjectCheckBox::Glyph::Tick, parent), new ObjectItemView(row, parent)};
  shown[0]->SetGeometry({40, 40}, {10, 10});
  shown[1]->SetGeometry({120, 40}, {10, 80});
  const float step = 1 / 255.0f;
  const auto cornerWith = [](Widget* widget, Color background) {
    widget->SetBackgroundColor(background);
    widget->Invalidate();
    drive::Settle();
    return drive::PixelAt(widget->window, {0, 0});
  };
  for (Widget* widget : shown) {
    const COLORREF under = cornerWith(widget, {0, 0, 0});
    ASSERT_NE(under, RGB(1, 0, 0));
    EXPECT_EQ(cornerWith(widget, {0.9f * step, 0.9f * step, 0.9f * step}), under);
    EXPECT_EQ(cornerWith(widget, {step, 0, 0}), RGB(1, 0, 0));
  }
  DestroyWindow(host);
}

class MultiExportPanelTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    scripts.Write("tracker_list.tsl", kTrackerList);
    ExtraScriptFolders() = {scripts.Path()};
    ReloadScriptLists(scene());
    scene().Begin();
    MakeSolvedScene(scene(), {.trackers = 4});
    scene().Accept("Solve");
  }
  void TearDown() override {
    if (MultiExportPanel(scene())) ConfigMultiExport(scene());
    ExtraScriptFolders().clear();
    AppTest::TearDown();
  }

  /// A stage of the tracker list exporter, writing to `file` in the output folder.
  int64_t AddStage(const std::string& name, bool enabled = true) {
    PresetStore().Begin();
    WFPreset& stage = ExportersList(WFSRC_SCENE, true)->NewChild(name, "Tracker List");
    stage.SetStringValue("Exporter name", "Tracker List");
    stage.SetStringValue("Tagged Export File", "");
    stage.SetStringValue("Export File Name", output.File(name) + ".txt");
    stage.SetDoubleValue("Multi-export enabled", enabled ? 1 : 0);
    const int64_t uid = stage.Uid();
    PresetStore().Accept("Add stage");
    // Set here, as the user sets a stage's destination.
    RememberChosenExportFile(output.File(name) + ".txt");
    return uid;
  }

  MultiExportConfigPanel* Panel() { return dynamic_cast<MultiExportConfigPanel*>(MultiExportPanel(scene())); }

  std::string TrackerLine(int tracker) { return scene().GetTkName(tracker) + "\n"; }

  TempFolder scripts, output;
};

TEST_F(MultiExportPanelTest, TheMenuOpensAndClosesOnePanel) {
  Send(IDM_EXPORT_MULTICONFIG);
  ASSERT_TRUE(Panel());
  EXPECT_EQ(Panel()->GetText(), "Multi-Export Configuration");
  EXPECT_TRUE(Panel()->stages.empty());
  EXPECT_FALSE(Panel()->runAllButton->IsEnabled());
  EXPECT_EQ(Panel()->settingsStack->pages.size(), 2u);
  EXPECT_TRUE(Panel()->noStageLabel->IsVisible());
  Send(IDM_EXPORT_MULTICONFIG);
  drive::Settle();
  EXPECT_FALSE(Panel());
}

// Each tip of the settings view carries its English text beside the shown one, the object list's too.
TEST_F(MultiExportPanelTest, TheSettingsTipsCarryTheirEnglishText) {
  Send(IDM_EXPORT_MULTICONFIG);
  ASSERT_TRUE(Panel());
  ExporterSettingsView& view = *Panel()->settingsView;
  const std::pair<Widget*, std::string> tips[] = {
      {view.objectList,
       "By default, objects will be exported if they have been marked as 'exportable'. You can override this for "
       "each object by clicking the tick or cross"},
      {view.editButton, "Edit the settings for this export stage"},
      {view.includeButton, "Explicitly include the scene's selected objects"}};
  for (const auto& [widget, english] : tips) {
    const WidgetToolTip tip = widget->GetToolTip({});
    EXPECT_EQ(tip.text, english);
    EXPECT_EQ(tip.detail, english);
  }
}

// The settings page and its destination come out at least as big as their minimum sizes, before any layout places
// them: the destination as wide as it wants, the page as tall as its layout and as wide as the destination.
TEST_F(MultiExportPanelTest, TheSettingsPageAndDestinationStartAtTheirMinimumSizes) {
  ExportFolderWidget folder(nullptr);
  EXPECT_EQ(folder.minSize.x, folder.SizeHint().x);
  EXPECT_GE(folder.Size().x, folder.minSize.x);
  ExporterSettingsView view(nullptr);
  EXPECT_EQ(view.minSize.x, view.destination->minSize.x);
  EXPECT_GT(view.minSize.y, 0);
  EXPECT_GE(view.Size().x, view.minSize.x);
  EXPECT_GE(view.Size().y, view.minSize.y);
  EXPECT_GE(view.destination->Size().x, view.destination->minSize.x);
}

TEST_F(MultiExportPanelTest, RunAllWritesEachEnabledStageAndAnOverrideLeavesItsTrackerOut) {
  const int64_t first = AddStage("first"), second = AddStage("second");
  AddStage("off", false);
  const std::string left = scene().GetObjName(0) + "." + scene().GetTkName(2);
  ASSERT_EQ(SetObjectOverride(second, left, ExportableObject::kExcluded), OverrideResult::Done);
  Send(IDM_EXPORT_MULTICONFIG);
  ASSERT_TRUE(Panel());
  drive::Settle();
  ASSERT_EQ(Panel()->stages.size(), 3u);
  EXPECT_EQ(Panel()->stages[0].uid, first);
  EXPECT_FALSE(Panel()->stages[2].enabled);
  drive::Click(Panel()->runAllButton->window);
  drive::Settle();
  const std::string all = TrackerLine(0) + TrackerLine(1) + TrackerLine(2) + TrackerLine(3);
  EXPECT_EQ(output.Read("first.txt"), all);
  EXPECT_EQ(output.Read("second.txt"), TrackerLine(0) + TrackerLine(1) + TrackerLine(3));
  EXPECT_EQ(output.Read("off.txt"), "");
  EXPECT_EQ(Panel()->runAllButton->GetText(), "Run All");
}

// A project someone sent names a stage's file: Run All and a row's Run ask for it in the "Exports" folder and write
// what the user chooses, where they overwrote the sender's file unasked. A destination that the user types into the
// stage, or that the user's own script sets, is the user's: the runs write it unasked, also once the project is opened
// again.
TEST_F(MultiExportPanelTest, RunsOfASentProjectAskForTheFileItNamesAndWriteTheUsersOwnUnasked) {
  const TempFolder sender;
  const std::string victim = sender.Write("victim.txt", "precious");
  const std::string oldExports = PrefFolder(PREF_FOLDER_EXPORT), exports = output.File("exports");
  SetPrefFolder(PREF_FOLDER_EXPORT, exports);
  PresetStore().Begin();
  WFPreset& sent = ExportersList(WFSRC_SCENE, true)->NewChild("sent", "Tracker List");
  sent.SetStringValue("Exporter name", "Tracker List");
  sent.SetStringValue("Tagged Export File", victim);
  sent.SetDoubleValue("Multi-export enabled", 1);
  PresetStore().Accept("Sent stage");
  scene().save_file = sender.File("sent.mvi");
  ASSERT_TRUE(SaveProject(scene()));
  ASSERT_TRUE(LoadProject(scene(), sender.File("sent.mvi"), kLoadQuietly));
  Send(IDM_EXPORT_MULTICONFIG);
  ASSERT_TRUE(Panel());
  drive::Settle();
  ASSERT_EQ(Panel()->stages.size(), 1u);
  // Runs `click`; a chooser that comes up is answered with `answer`. The folder it showed, or "" when none came.
  const auto run = [&](const std::function<void()>& click, const std::string& answer = "") {
    auto shown = std::make_shared<std::string>();
    drive::WhenModal([shown, answer] {
      *shown = drive::ChooserFolder();
      answer.empty() ? drive::DismissFileChooser() : drive::ChooseFile(answer);
    });
    click();
    drive::Settle();
    drive::ForgetPendingWaits();
    return *shown;
  };
  const auto runAll = [&] { drive::Click(Panel()->runAllButton->window); };
  const auto rowRun = [&] {
    const MenuItems actions = Panel()->stageList->Row(0)->GetActions({});
    const auto item = std::ranges::find(actions, std::string("Run"), &MenuItem::text);
    ASSERT_NE(item, actions.end());
    item->action();
  };
  const std::string all = TrackerLine(0) + TrackerLine(1) + TrackerLine(2) + TrackerLine(3);

  EXPECT_EQ(run(runAll, output.File("chosen/all")), exports);
  EXPECT_EQ(output.Read("chosen/all.txt"), all);
  EXPECT_EQ(run(rowRun, output.File("chosen/row")), exports);
  EXPECT_EQ(output.Read("chosen/row.txt"), all);
  EXPECT_EQ(run(rowRun), exports);  // cancelled: nothing written
  EXPECT_EQ(output.Read("victim.txt"), "");
  EXPECT_EQ(sender.Read("victim.txt"), "precious");

  // Typed into the stage's destination.
  drive::Click(Panel()->stageList->Row(0)->window);
  drive::Settle();
  Editor* field = Panel()->settingsView->destination->editor;
  drive::Click(field->window);
  drive::Key(VK_END);
  for (size_t i = 0; i < victim.size(); ++i) drive::Key(VK_BACK);
  drive::Type(output.File("typed/list"));
  drive::Key(VK_RETURN);
  drive::Settle();
  ASSERT_EQ(FindStage(Panel()->stages[0].uid)->GetStringValue("Tagged Export File"), output.File("typed/list"));
  EXPECT_EQ(run(runAll), "") << "asked for the file the user typed";
  EXPECT_EQ(output.Read("typed/list.txt"), all);

  // Set by the user's script, then the project saved and opened again.
  const std::string script =
      scripts.Write("set.tsl",
                    "WFPreset.scene.child[\"Current\"].child[\"Exporters\"].child[\"sent\"].SetValue(\"Tagged Export "
                    "File\", \"" +
                        output.File("scripted/list") + "\")\n");
  ASSERT_TRUE(RunScriptFile(scene(), script));
  ASSERT_TRUE(SaveProject(scene()));
  ASSERT_TRUE(LoadProject(scene(), sender.File("sent.mvi"), kLoadQuietly));
  drive::Settle();
  if (!Panel()) Send(IDM_EXPORT_MULTICONFIG);
  ASSERT_TRUE(Panel());
  drive::Settle();
  EXPECT_EQ(run(runAll), "") << "asked for the file the user's script set";
  EXPECT_EQ(output.Read("scripted/list.txt"), all);
  EXPECT_EQ(sender.Read("victim.txt"), "precious");
  SetPrefFolder(PREF_FOLDER_EXPORT, oldExports);
}

TEST_F(MultiExportPanelTest, ClickingAStageShowsItsOverridesAndTheBoxesSetThem) {
  const int64_t stage = AddStage("first");
  Send(IDM_EXPORT_MULTICONFIG);
  ASSERT_TRUE(Panel());
  MultiExportConfigPanel& panel = *Panel();
  drive::Click(panel.stageList->Row(0)->window);
  drive::Settle();
  EXPECT_EQ(scene().currentExportStage, stage);
  EXPECT_TRUE(panel.settingsView->IsVisible());
  // One camera: its own row and its trackers' row, no group of cameras.
  ASSERT_GE(panel.objects.size(), 2u);
  EXPECT_EQ(panel.objects[0].name, scene().GetObjName(0));
  EXPECT_EQ(panel.objects[1].name, scene().GetObjName(0) + ".All Trackers");
  EXPECT_FALSE(panel.settingsView->swapButton->IsEnabled());
  drive::Screenshot(panel.window, "multi_export_panel");

  ObjectItemView* row = panel.settingsView->objectList->Row(0);
  drive::Click(row->crossBox->window);
  drive::Settle();
  EXPECT_EQ(StoredOverride(stage, scene().GetObjName(0)), ExportableObject::kExcluded);
  EXPECT_EQ(PresetStore().UndoName(), "Set not-exportable override");
  EXPECT_TRUE(panel.settingsView->swapButton->IsEnabled());
  // The tick switches it; a click on the checked tick takes the override away.
  row = panel.settingsView->objectList->Row(0);
  drive::Click(row->tickBox->window);
  drive::Settle();
  EXPECT_EQ(StoredOverride(stage, scene().GetObjName(0)), ExportableObject::kIncluded);
  const ExportableObject made = panel.MakeExportableObject(scene().GetObjName(0), 0);
  EXPECT_EQ(made.index, 0);
  EXPECT_EQ(made.exportability, ExportableObject::kIncluded);
  EXPECT_EQ(panel.MakeExportableObject("Nothing by this name", 3).exportability, ExportableObject::kNoOverride);
  EXPECT_FALSE(panel.settingsView->objectList->Row(0)->crossBox->IsChecked());
  drive::Click(panel.settingsView->objectList->Row(0)->tickBox->window);
  drive::Settle();
  EXPECT_EQ(StoredOverride(stage, scene().GetObjName(0)), ExportableObject::kNoOverride);
  EXPECT_EQ(PresetStore().UndoName(), "Set exportable override");
}

// Nothing selected, or no overrides yet: each is told apart from a locked refusal, and no step is recorded.
TEST_F(MultiExportPanelTest, OverrideCommandsWithNothingToWorkOnSaySo) {
  const int64_t stage = AddStage("first");
  const auto undoBefore = PresetStore().UndoName();
  EXPECT_EQ(SwapOverrides(stage), OverrideResult::NoOverrides);
  EXPECT_EQ(ClearOverrides(stage), OverrideResult::NoOverrides);
  ASSERT_FALSE(HasOverridableSelection(scene()));
  EXPECT_EQ(SetSelectionOverride(scene(), stage, 1), OverrideResult::NothingSelected);
  EXPECT_EQ(PresetStore().UndoName(), undoBefore);
}

TEST_F(MultiExportPanelTest, SwapAndResetWorkOnTheStoredOverrides) {
  const int64_t stage = AddStage("first");
  SetObjectOverride(stage, "Mesh.Gone", ExportableObject::kIncluded);
  SetObjectOverride(stage, scene().GetObjName(0), ExportableObject::kExcluded);
  ASSERT_EQ(SwapOverrides(stage), OverrideResult::Done);
  EXPECT_EQ(StoredOverride(stage, "Mesh.Gone"), ExportableObject::kExcluded);
  EXPECT_EQ(StoredOverride(stage, scene().GetObjName(0)), ExportableObject::kIncluded);
  // A stored name with no item stays as a row of its own, and applying it says so.
  const std::vector<ExportableObject> rows = BuildObjectRows(scene(), stage);
  EXPECT_EQ(rows.back().name, "Mesh.Gone");
  std::string report;
  ASSERT_EQ(ApplyOverridesToScene(scene(), stage, &report), OverrideResult::Done);
  EXPECT_EQ(report, "Nothing named Mesh.Gone!\r");
  EXPECT_EQ(scene().Get<int>(OBJECT, 0, OBJ_EXPORTABLE), 1);
  ASSERT_EQ(ClearOverrides(stage), OverrideResult::Done);
  EXPECT_EQ(StoredOverride(stage, "Mesh.Gone"), ExportableObject::kNoOverride);
  WFPreset* overrides = OverridePreset(*FindStage(stage));
  ASSERT_TRUE(overrides);
  EXPECT_EQ(overrides->ValueCount(), 0);
  EXPECT_EQ(SwapOverrides(12345), OverrideResult::NoStage);
}

TEST_F(MultiExportPanelTest, StageCommandsKeepTheOrderAndTheCurrentStage) {
  const int64_t a = AddStage("a"), b = AddStage("b");
  AddStage("c");
  scene().currentExportStage = a;
  ASSERT_EQ(MoveStage(scene(), a, 2), StageResult::Done);
  std::vector<ExportStage> stages = ReadStages();
  ASSERT_EQ(stages.size(), 3u);
  EXPECT_EQ(stages[2].name, "a");
  EXPECT_NE(stages[2].uid, a);  // a copy
  EXPECT_EQ(scene().currentExportStage, stages[2].uid);
  EXPECT_EQ(MoveStage(scene(), stages[2].uid, 3), StageResult::Refused);
  ASSERT_EQ(SetStageEnabled(b, false), StageResult::Done);
  EXPECT_FALSE(ReadStages()[0].enabled);
  ASSERT_EQ(DuplicateStage(scene(), b, "b copy"), StageResult::Done);
  stages = ReadStages();
  EXPECT_EQ(stages.back().name, "b copy");
  EXPECT_TRUE(stages.back().enabled);
  EXPECT_EQ(FindStage(stages.back().uid)->GetStringValue("Exporter name"), "Tracker List");
  EXPECT_TRUE(StageNameTaken("b copy"));
  ASSERT_EQ(DeleteStage(scene(), stages.back().uid), StageResult::Done);
  EXPECT_EQ(scene().currentExportStage, 0);
  // A stage that is gone is not refused: nothing is done and nothing is to be sounded.
  EXPECT_EQ(DuplicateStage(scene(), 12345, "x"), StageResult::Missing);
  EXPECT_EQ(DeleteStage(scene(), 12345), StageResult::Missing);
  EXPECT_EQ(SetStageEnabled(12345, true), StageResult::Missing);
  EXPECT_EQ(ReadStages().size(), 3u);
  // Saved to the user's presets and restored, as copies in the same order.
  ASSERT_EQ(CopyStages(true), StageResult::Done);
  PresetStore().Begin();
  WFPreset* list = ExportersList(WFSRC_SCENE, true);
  while (list->ChildCount()) list->RemoveChild(0);
  PresetStore().Accept("Empty");
  ASSERT_EQ(CopyStages(false), StageResult::Done);
  stages = ReadStages();
  ASSERT_EQ(stages.size(), 3u);
  EXPECT_EQ(stages[0].name, "b");
  EXPECT_EQ(stages[2].name, "a");
}

TEST_F(MultiExportPanelTest, ARowsMenuMovesOnlyWhereItCanAndLoadsOtherPresetsOfItsExporter) {
  AddStage("a", false);
  AddStage("b");
  AddStage("c");
  Send(IDM_EXPORT_MULTICONFIG);
  ASSERT_TRUE(Panel());
  MultiExportConfigPanel& panel = *Panel();
  const auto entries = [](const MenuItems& items, const std::string& text) {
    const auto found = std::ranges::find(items, text, &MenuItem::text);
    EXPECT_NE(found, items.end()) << text;
    return found == items.end() ? MenuItems{} : found->submenu;
  };
  const auto enabled = [](const MenuItems& items) {
    std::vector<bool> states;
    for (const MenuItem& item : items) states.push_back(item.enabled);
    return states;
  };
  ExportStageListItemView* first = panel.stageList->Row(0);
  EXPECT_FALSE(first->enableBox->IsChecked());
  // The box carries the stage's name as its caption, for the tooltips and the interface events.
  EXPECT_FALSE(first->stage.name.empty());
  EXPECT_EQ(first->enableBox->GetText(), first->stage.name);
  const MenuItems firstMenu = first->GetActions({});
  std::vector<std::string> texts;
  for (const MenuItem& item : firstMenu) texts.push_back(item.text);
  EXPECT_EQ(texts, (std::vector<std::string>{"Run", "Duplicate", "Rename", "Load preset", "Move", "Delete"}));
  EXPECT_EQ(enabled(entries(firstMenu, "Move")), (std::vector<bool>{false, false, true, true}));
  EXPECT_EQ(enabled(entries(panel.stageList->Row(1)->GetActions({}), "Move")),
            (std::vector<bool>{true, true, true, true}));
  EXPECT_EQ(enabled(entries(panel.stageList->Row(2)->GetActions({}), "Move")),
            (std::vector<bool>{true, true, false, false}));
  // Every other preset of the exporter, the other stages among them, but never the row's own.
  const MenuItems load = entries(firstMenu, "Load preset");
  texts.clear();
  for (const MenuItem& item : load) texts.push_back(item.text);
  EXPECT_EQ(texts.size(), 2u);
  EXPECT_EQ(std::ranges::count(texts, FindStage(ReadStages()[0].uid)->GetPath()), 0);
  EXPECT_EQ(std::ranges::count(texts, FindStage(ReadStages()[1].uid)->GetPath()), 1);
}

// A click on a row's enable box switches its stage in one undo step; the rebuilt row shows the stored state.
TEST_F(MultiExportPanelTest, ARowsEnableBoxSwitchesItsStage) {
  AddStage("a");
  AddStage("b");
  Send(IDM_EXPORT_MULTICONFIG);
  ASSERT_TRUE(Panel());
  MultiExportConfigPanel& panel = *Panel();
  for (const bool on : {false, true}) {
    drive::Click(panel.stageList->Row(1)->enableBox->window);
    drive::Settle();
    EXPECT_EQ(ReadStages()[1].enabled, on);
    EXPECT_TRUE(ReadStages()[0].enabled);
    EXPECT_EQ(PresetStore().UndoName(), "Toggle enable of multi-export");
    EXPECT_EQ(panel.stages[1].enabled, on);
    EXPECT_EQ(panel.stageList->Row(1)->enableBox->IsChecked(), on);
  }
}

/// The user's "Folder Preferences", where an exporter's own file pattern is kept, made when missing.
WFPreset& UserFolderPreferences() {
  WFPresetStore& store = PresetStore();
  store.Begin();
  WFPreset* current = store.FindChild(store.Source(WFSRC_USER), "Current", "CompletePreset");
  WFPreset* preferences = store.FindChild(current, "Preferences", "Preferences");
  WFPreset* folders = store.FindChild(preferences, "Folder Preferences", "Folder Preferences");
  store.Accept("Folder preferences");
  return *folders;
}

// The destination of the current stage: an edit goes to the stage as its tagged file name, "Keep file spec" keeps
// that pattern as the exporter's own in the user's folder preferences and says so, and its right click takes it
// away again, saying so only when there was one; locked folder preferences are left alone.
TEST_F(MultiExportPanelTest, TheDestinationIsTheStagesAndKeepFileSpecMakesItTheExportersOwn) {
  const int64_t stage = AddStage("first");
  WFPreset& folders = UserFolderPreferences();
  const std::string kept = "Exporter: Tracker List";
  Send(IDM_EXPORT_MULTICONFIG);
  ASSERT_TRUE(Panel());
  MultiExportConfigPanel& panel = *Panel();
  drive::Click(panel.stageList->Row(0)->window);
  drive::Settle();
  ASSERT_EQ(scene().currentExportStage, stage);
  // The texts of the messages that an action shows, answered as they come up; none when it shows none.
  const auto messageOf = [&](const std::function<void()>& action) {
    std::vector<std::string> texts;
    drive::WhenModal([&texts] {
      for (HWND box = GetWindow(GetDesktopWindow(), GW_CHILD); box; box = GetWindow(box, GW_HWNDNEXT))
        if (const auto* message = dynamic_cast<const Message*>(Widget::Find(box)); message && IsWindowVisible(box))
          texts.push_back(message->text);
      drive::Key(VK_RETURN);
    });
    action();
    drive::Settle();
    drive::ForgetPendingWaits();
    return texts;
  };
  const auto says = [](const std::vector<std::string>& texts, const std::string& text) {
    return std::ranges::count(texts, text) == 1;
  };
  const auto keep = [&] { drive::Click(panel.settingsView->destination->keepButton->window); };
  const auto unkeep = [&] {
    drive::Click(panel.settingsView->destination->keepButton->window, {4, 4}, drive::Button::Right);
  };

  const std::string pattern = panel.settingsView->destination->pattern + "<SHOTNAME>";
  EXPECT_TRUE(messageOf([&] { panel.settingsView->destination->InsertTag(9); }).empty());  // as the tags menu does
  EXPECT_EQ(FindStage(stage)->GetStringValue("Tagged Export File"), pattern);
  EXPECT_EQ(FindStage(stage)->GetStringValue("Export File Name"), "");
  EXPECT_EQ(PresetStore().UndoName(), "Destination folder changed");
  EXPECT_EQ(panel.settingsView->destination->pattern, pattern);  // shown again after the rebuild

  EXPECT_TRUE(says(messageOf(keep), "The default output folder for this exporter has been set"));
  EXPECT_EQ(folders.GetStringValue(kept), pattern);
  EXPECT_EQ(PresetStore().UndoName(), "Set exporter-specific filespec");

  // Locked, the folder preferences keep the pattern, with no message and no step.
  PresetStore().Begin();
  folders.SetLocked(true);
  PresetStore().Accept("Lock");
  EXPECT_TRUE(messageOf(unkeep).empty());
  EXPECT_EQ(folders.GetStringValue(kept), pattern);
  EXPECT_EQ(PresetStore().UndoName(), "Lock");
  PresetStore().Begin();
  folders.SetLocked(false);
  PresetStore().Accept("Unlock");

  EXPECT_TRUE(says(messageOf(unkeep), "The default output folder for this exporter has been cleared"));
  EXPECT_FALSE(folders.GetStringValue(kept));
  EXPECT_EQ(PresetStore().UndoName(), "Clear exporter-specific filespec");
  // Nothing left to clear: nothing is shown and no step is recorded.
  EXPECT_TRUE(messageOf(unkeep).empty());
  EXPECT_EQ(PresetStore().UndoName(), "Clear exporter-specific filespec");

  // Keeping an empty pattern takes the exporter's own away.
  PresetStore().Begin();
  folders.SetStringValue(kept, "<EXPORTS>");
  PresetStore().Accept("Kept before");
  EXPECT_TRUE(messageOf([&] { panel.settingsView->destination->clearButton->Emit(&PushButton::Clicked); }).empty());
  EXPECT_EQ(FindStage(stage)->GetStringValue("Tagged Export File"), "");
  EXPECT_TRUE(says(messageOf(keep), "The default output folder for this exporter has been cleared"));
  EXPECT_FALSE(folders.GetStringValue(kept));
}

// The panel is rebuilt after changes of the scene's Exporters list and after those that name no preset, such as an
// undo; a change reported for another preset, or one made inside a dialog's span, leaves its snapshot as it is.
TEST_F(MultiExportPanelTest, OnlyChangesOfTheExportersListRebuildThePanel) {
  const int64_t stage = AddStage("first");
  WFPreset& folders = UserFolderPreferences();
  Send(IDM_EXPORT_MULTICONFIG);
  ASSERT_TRUE(Panel());
  MultiExportConfigPanel& panel = *Panel();
  drive::Settle();
  // Switches the stage and reports the change as one of the preset `named`; answers whether the panel shows it.
  const auto shownAfterSwitch = [&](int64_t named) {
    const bool on = !ReadStages()[0].enabled;
    {
      PresetTransaction step;
      FindStage(stage)->SetDoubleValue("Multi-export enabled", on ? 1 : 0);
      step.Commit({.kind = PresetChange::ValuesChanged, .uid = named, .name = "Switch"});
    }
    drive::Settle();
    return panel.stages[0].enabled == on;
  };
  const auto caughtUpAfter = [&](const std::function<void()>& change) {
    change();
    drive::Settle();
    return panel.stages[0].enabled == ReadStages()[0].enabled;
  };
  EXPECT_TRUE(shownAfterSwitch(stage));
  EXPECT_FALSE(shownAfterSwitch(folders.Uid()));
  EXPECT_TRUE(shownAfterSwitch(ExportersList(WFSRC_SCENE)->Uid()));  // the list itself, and so caught up
  EXPECT_TRUE(shownAfterSwitch(0));
  EXPECT_TRUE(shownAfterSwitch(987654321));  // a preset that is gone
  EXPECT_TRUE(caughtUpAfter([] { PresetStore().Undo(); }));
  // Inside a dialog's span, as while a stage's settings dialog runs; the end of the span catches up.
  PresetStore().DialogStart();
  EXPECT_FALSE(shownAfterSwitch(stage));
  EXPECT_TRUE(caughtUpAfter([] { PresetStore().DialogEnd("Settings"); }));
}

TEST_F(MultiExportPanelTest, AddingAnExporterAgainNumbersTheNewStage) {
  for (const char* expected : {"Tracker List", "Tracker List1", "Tracker List2"}) {
    std::string errors;
    ASSERT_EQ(::AddStage(scene(), "Tracker List", "", &errors), StageResult::Done) << errors;
    EXPECT_EQ(ReadStages().back().name, expected);
    EXPECT_EQ(scene().currentExportStage, ReadStages().back().uid);
  }
  EXPECT_EQ(FindStage(ReadStages()[0].uid)->GetStringValue("Tagged Export File"), "<EXPORTS>/<SHOTNAME>");
}

TEST_F(MultiExportPanelTest, StoredStagesReadFromTheLastExportersListAndOddValuesReadAsOff) {
  PresetStore().Begin();
  WFPreset* list = ExportersList(WFSRC_SCENE, true);
  ASSERT_TRUE(list);
  list->NewChild("absent", "Tracker List");
  list->NewChild("half", "Tracker List").SetDoubleValue("Multi-export enabled", 0.5);
  list->NewChild("text", "Tracker List").SetStringValue("Multi-export enabled", "on");
  list->NewChild("two", "Tracker List").SetDoubleValue("Multi-export enabled", 2);
  PresetStore().Accept("Stages");
  std::vector<ExportStage> stages = ReadStages();
  ASSERT_EQ(stages.size(), 4u);
  EXPECT_FALSE(stages[0].enabled);
  EXPECT_FALSE(stages[1].enabled);
  EXPECT_FALSE(stages[2].enabled);
  EXPECT_TRUE(stages[3].enabled);
  // A second list under the same "Current" preset takes over.
  PresetStore().Begin();
  WFPreset* current = PresetStore().Current(WFSRC_SCENE, true);
  ASSERT_TRUE(current);
  current->NewChild("Exporters", "Exporters").NewChild("later", "Tracker List");
  PresetStore().Accept("Second list");
  stages = ReadStages();
  ASSERT_EQ(stages.size(), 1u);
  EXPECT_EQ(stages[0].name, "later");
}

}  // namespace
