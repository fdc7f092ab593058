// "Choose an Exporter": the filtered exporter list, the settings tree of the exporter clicked and the answer.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/language/language.h"
#include "core/platform/window.h"
#include "core/prefs/preset_store.h"
#include "core/prefs/wf_preset.h"
#include "script/driver/script_catalogue.h"
#include "script/lang/host.h"
#include "support/app/app_test.h"
#include "support/windows/window_driver.h"
#include "ui/export/export_preset_browser.h"
#include "widgets/controls/push_button.h"
#include "widgets/lists/lister.h"

namespace {

// Puts three script exporters with known names into a temporary folder and has the script lists
// read them, so that the tests can look rows up by name. Each test that opens a browser first
// stores the presets it needs, then calls the browser's own methods directly where a user would
// click or type, and reads its lists, tree and choice back.
class ExportPresetBrowserTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    // The rest of the first line after the extension is the name that the list shows, here
    // "Tracker List"; the file's own name plays no part in the lookups below.
    scripts.Write("tracker_list.tsl", "//TESSELX .txt Tracker List\n@[\n]@");
    scripts.Write("points.tsl", "//TESSELX .txt apple Points\n@[\n]@");
    scripts.Write("evora.tsl", "//TESSELX .txt \xC3\x89vora Points\n@[\n]@");
    ExtraScriptFolders() = {scripts.Path()};
    // Comes after the files are written and the folder is named, since the reload is what brings
    // them into the lists.
    ReloadScriptLists(scene());
  }
  void TearDown() override {
    // The folder list outlives the fixture, so it is emptied here to keep the next test from
    // looking in this test's folder.
    ExtraScriptFolders().clear();
    AppTest::TearDown();
  }

  TempFolder scripts;
};

TEST_F(ExportPresetBrowserTest, TheFilterMatchesAnywhereWhateverTheCaseAndNamesSortWithoutCase) {
  const std::vector<std::string> all = ExportPresetBrowser::ListExporters("");
  const auto apple = std::ranges::find(all, "apple Points"), tracker = std::ranges::find(all, "Tracker List");
  ASSERT_NE(apple, all.end());
  ASSERT_NE(tracker, all.end());
  // A plain byte comparison would put "T" (0x54) before "a" (0x61), so this order holds only when
  // case is ignored.
  EXPECT_LT(apple, tracker);
  // Bytes past ASCII compare as negative numbers, so a UTF-8 name comes before every ASCII one.
  const auto evora = std::ranges::find(all, "\xC3\x89vora Points");
  ASSERT_NE(evora, all.end());
  EXPECT_LT(evora, apple);
  EXPECT_EQ(evora, all.begin());
  // The filter runs across the space, as in "tracKER LIst", so the name is matched as a whole and
  // not word by word.
  EXPECT_EQ(ExportPresetBrowser::ListExporters("KER LI"), std::vector<std::string>{"Tracker List"});
}

// Translators find the dialog's texts in their order, with the two it holds without showing them.
TEST(ExportPresetBrowserTexts, TheDialogsTextsAreRegisteredInOrder) {
  const std::vector<std::string_view> texts{"OK",
                                            "Cancel",
                                            "Choose an Exporter",
                                            "Default settings",
                                            "Exporter",
                                            "Settings",
                                            "No selected exporter",
                                            "No exporters",
                                            "Settings/presets for the selected exporter"};
  const std::vector<const TextOwner*> owners = TextOwner::All();
  std::vector<std::string_view> names;
  for (const TextOwner* owner : owners) names.push_back(owner->Name());
  // The search wants the texts as one unbroken run: other owners may stand before or after it, but
  // one in between or a swapped pair gives an empty result.
  EXPECT_FALSE(std::ranges::search(names, texts).empty());
}

TEST_F(ExportPresetBrowserTest, TheTreeGroupsPresetsBySourceAndOkAnswersThePresetsPath) {
  WFPresetStore& store = PresetStore();
  store.Begin();
  // "F" has no exporter and serves only as a folder on the way to the preset. The slash within
  // "A/B" is part of one name, which is why it comes back escaped as "A\/B".
  store.Source(WFSRC_USER)->NewChild("F", "").NewChild("A/B", "Tracker List");
  store.Accept("Add a preset");

  ExportPresetBrowser browser(scene());
  EXPECT_FALSE(browser.okButton->IsEnabled());
  const int index = int(std::ranges::find(browser.shownNames, "Tracker List") - browser.shownNames.begin());
  // A name that is not found gives an index equal to the size, which must be stopped here before
  // it is used as a row.
  ASSERT_LT(index, int(browser.shownNames.size()));
  browser.exporterList->SetCurrent(index);
  browser.ShowSettings(index);
  EXPECT_TRUE(browser.okButton->IsEnabled());

  std::vector<std::string> groups;
  for (const TreeWidget::NodePtr& group : browser.settingsTree->roots) {
    groups.push_back(group->text);
    EXPECT_TRUE(group->icon) << group->text;
    EXPECT_FALSE(group->selectable);
  }
  // The groups come in alphabetical order, and the fixed positions used below, 0 for "Built-in"
  // and 4 for "User", depend on it.
  EXPECT_EQ(groups, (std::vector<std::string>{"Built-in", "Facility", "Other", "Scene", "User"}));
  const TreeWidget::NodePtr builtIn = browser.settingsTree->roots[0];
  const TreeWidget::NodePtr user = browser.settingsTree->roots[4];
  ASSERT_EQ(builtIn->children.size(), 1u);
  EXPECT_EQ(builtIn->children[0]->text, "Default settings");
  EXPECT_FALSE(browser.settingsTree->roots[1]->expanded);
  ASSERT_EQ(user->children.size(), 1u);
  EXPECT_EQ(user->children[0]->text, "F/A\\/B");

  // The default row is selected, and stands for no preset.
  EXPECT_EQ(browser.settingsTree->SelectedNodes(), TreeWidget::Nodes{builtIn->children[0]});
  EXPECT_FALSE(browser.presetPaths.contains(builtIn->children[0]));

  // The answer follows the row chosen in the tree, so the preset has to take over from the default
  // row before Accept() runs.
  browser.settingsTree->RevealNode(user->children[0], true);
  ShowWindow(browser.window, SW_SHOW);
  drive::Screenshot(browser.window, "export_preset_browser");
  browser.Accept();
  EXPECT_EQ(browser.choice.exporter, "Tracker List");
  // The path is the group's name and the row's text joined: "/User" and "F/A\/B", with the escape
  // kept.
  EXPECT_EQ(browser.choice.presetPath, "/User/F/A\\/B");
}

// A source is one level below the root; a preset more than 100 levels down is left out.
TEST_F(ExportPresetBrowserTest, PresetsMoreThanAHundredLevelsDownAreLeftOut) {
  WFPresetStore& store = PresetStore();
  store.Begin();
  WFPreset* preset = store.Source(WFSRC_USER);
  // The source is level 1, so the chain starts at 2. Only levels 100, 101 and 102 carry the
  // exporter, one on the limit and two past it; the presets above them are just folders.
  for (int level = 2; level <= 102; ++level)
    preset = &preset->NewChild(std::to_string(level), level >= 100 ? "Tracker List" : "");
  store.Accept("Add deep presets");

  ExportPresetBrowser browser(scene());
  const int index = int(std::ranges::find(browser.shownNames, "Tracker List") - browser.shownNames.begin());
  ASSERT_LT(index, int(browser.shownNames.size()));
  browser.exporterList->SetCurrent(index);
  browser.ShowSettings(index);
  const TreeWidget::NodePtr user = browser.settingsTree->roots[4];
  // A single row means that 100 was kept while 101 and 102 were dropped.
  ASSERT_EQ(user->children.size(), 1u);
  EXPECT_TRUE(user->children[0]->text.ends_with("/99/100")) << user->children[0]->text;
}

TEST_F(ExportPresetBrowserTest, AFilterThatDropsTheCurrentExporterEmptiesTheTree) {
  ExportPresetBrowser browser(scene());
  const int index = int(std::ranges::find(browser.shownNames, "Tracker List") - browser.shownNames.begin());
  browser.exporterList->SetCurrent(index);
  browser.ShowSettings(index);
  // A filter that keeps it keeps it current and leaves the tree.
  browser.ApplyFilter("TRACK");
  // The exporter stays current although its row number may change: it is now the first row of the
  // shortened list.
  EXPECT_EQ(browser.exporterList->CurrentEntry(), 0);
  EXPECT_EQ(browser.settingsTree->roots.size(), 5u);
  browser.ApplyFilter("apple");
  // A negative entry means that no row is current, so the tree has no exporter to show settings
  // for.
  EXPECT_LT(browser.exporterList->CurrentEntry(), 0);
  EXPECT_TRUE(browser.settingsTree->roots.empty());
  EXPECT_FALSE(browser.settingsTree->IsEnabled());
}

}  // namespace
