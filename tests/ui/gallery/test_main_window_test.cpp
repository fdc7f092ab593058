#include "ui/gallery/test_main_window.h"
#include "ui/window/documentation.h"

#include <gtest/gtest.h>

#include "core/base/build_time.h"
#include "core/base/folders.h"
#include "core/base/strings.h"
#include "core/base/version.h"
#include "core/language/language.h"
#include "core/platform/ids/window_command_ids.h"
#include "core/prefs/wf_prefs.h"
#include "script/driver/script_catalogue.h"
#include "script/lang/host.h"
#include "support/app/app_test.h"
#include "support/windows/window_driver.h"
#include "ui/gallery/test_windows.h"
#include "ui/gallery/widget_test_panel.h"
#include "ui/window/main_window.h"
#include "widgets/controls/label.h"
#include "widgets/controls/spinner.h"
#include "widgets/dialogs/message.h"
#include "widgets/panels/host_panel.h"

namespace {

std::vector<std::string> Texts(const MenuItems& items) {
  std::vector<std::string> texts;
  for (const MenuItem& item : items) texts.push_back(item.text);
  return texts;
}

class TestMainWindowTest : public WindowTest {
 protected:
  void TearDown() override {
    SetTestUsageWriter({});
    if (window_ && IsWindow(window_->window)) DestroyWindow(window_->window);
    WindowTest::TearDown();
  }
  TestMainWindow& Window() {
    if (!window_) window_ = OpenTestMainWindow();
    return *window_;
  }
  TestMainWindow* window_ = nullptr;
};

TEST_F(TestMainWindowTest, OpensWithItsMenuBarAndFivePanels) {
  TestMainWindow& window = Window();
  drive::Settle();
  EXPECT_EQ(window.GetText(), "Test Window");
  EXPECT_EQ(window.Size(), (IPoint{900, 600}));
  EXPECT_EQ(GetMenuItemCount(window.MenuBar()), 8);
  HostPanel* host = nullptr;
  for (HWND child = GetWindow(window.window, GW_CHILD); child && !host; child = GetWindow(child, GW_HWNDNEXT))
    host = Widget::Find<HostPanel>(child);
  ASSERT_TRUE(host);
  EXPECT_GE(host->Width(), 200);
  int panels = 0;
  for (HWND child = GetWindow(host->window, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
    if (auto* panel = Widget::Find<CollapsiblePanelTest>(child)) {
      ++panels;
      EXPECT_EQ(panel->SizeHint().x, 200);
      // The titles are shown, and so kept, in upper case. Reading a pixel renders the window now: the display's own
      // paint may come seconds late on a loaded machine.
      drive::PixelAt(child, {0, 0});
      EXPECT_TRUE(drive::WaitUntil([&] { return panel->GetText() == ToUpper(panel->GetText()); })) << panel->GetText();
      EXPECT_EQ((panel->style & CollapsiblePanel::kTopRule) != 0, panel->GetText() != "TEST 1");
      // Each parameter's label takes a column four units wide and its spinner the rest of the row.
      int rows = 0;
      for (HWND row = GetWindow(child, GW_CHILD); row; row = GetWindow(row, GW_HWNDNEXT))
        if (auto* field = Widget::Find<LabelledWidget<Spinner>>(row)) {
          ++rows;
          EXPECT_EQ(field->control->Bounds().left, 4 * GalleryUnit(panel->scale));
          EXPECT_EQ(field->control->Bounds().right, field->Width());
        }
      EXPECT_EQ(rows, 4);
    }
  EXPECT_EQ(panels, 5);
}

TEST_F(TestMainWindowTest, MenusAnswerOnlyTheirExactTitlesAndRecentGrowsWithEachBuild) {
  TestMainWindow& window = Window();
  for (const char* title : {"&View", "&Track", "&Shot", "&Window", "File", "Help"})
    EXPECT_TRUE(window.BuildMenus(title).empty()) << title;
  const MenuItems edit = window.BuildMenus("&Edit");
  ASSERT_EQ(edit.size(), 2u);
  EXPECT_EQ(edit[0].shortcut, 0x241);
  EXPECT_FALSE(edit[1].enabled);
  const int before = TestRecentCounter();
  const MenuItems file = window.BuildMenus("&File");
  EXPECT_EQ(Texts(file), (std::vector<std::string>{"Test &1", "Test &2", "", "Test &3", "Test &4", "Recent"}));
  EXPECT_EQ(int(file[5].submenu.size()), before);
  EXPECT_EQ(file[5].submenu.back().text, std::to_string(before));
  EXPECT_EQ(int(window.BuildMenus("&File")[5].submenu.size()), before + 1);
}

TEST_F(TestMainWindowTest, ScriptListsGroupByFolderAndSortByteWise) {
  TestMainWindow& window = Window();
  const ScriptList specs{{"M", "m.tsl", ".tsl", ""},       {"Zed", "z.tsl", ".tsl", "B|"},
                         {"Alpha", "a.tsl", ".tsl", "B|"}, {"Deep", "d.tsl", ".tsl", "A|D|"},
                         {"apply", "ap.tsl", ".tsl", ""},  {"Ghost", "", ".tsl", ""}};
  const MenuItems items = window.BuildScriptsMenuItems(specs);
  EXPECT_EQ(Texts(items), (std::vector<std::string>{"A|D", "B", "M", "apply"}));
  // Inside a group the list order stays.
  EXPECT_EQ(Texts(items[1].submenu), (std::vector<std::string>{"Zed", "Alpha"}));
  EXPECT_TRUE(items[0].submenu.size() == 1 && items[2].action);
  EXPECT_TRUE(window.BuildScriptsMenuItems({}).empty());
  // A title whose language entry was made for another text stays as it is.
  TesselTitles().Add("retitled", "Another title");
  EXPECT_EQ(window.BuildScriptsMenuItems({{"Retitled", "scripts/retitled.tsl", ".tsl", ""}})[0].text, "Retitled");
  // Without the scene's interface the menu ends with its separator.
  const MenuItems script = window.BuildMenus("S&cript");
  ASSERT_GE(script.size(), 6u);
  EXPECT_EQ(script.back().text, "");
  EXPECT_EQ(Texts({script.begin(), script.begin() + 5}),
            (std::vector<std::string>{"User script folder", "System script folder", "Run script", "Script bars",
                                      "Script bar manager"}));
}

TEST_F(TestMainWindowTest, HelpEntriesWriteTheirEventBeforeActingAndAboutStartsWithTheVersion) {
  TestMainWindow& window = Window();
  std::vector<std::string> written;
  SetTestUsageWriter([&](const std::string& name, const UsageProperties& properties, const std::string& type) {
    written.push_back(name + "/" + type + (properties.empty() ? "" : "/" + properties[0].second));
  });
  const MenuItems help = window.BuildMenus("&Help");
  ASSERT_EQ(help.size(), 22u);
  EXPECT_EQ(help[7].text, "Tessel PDF");
  EXPECT_EQ(kTestHelpDocuments[7].document, 1);
  EXPECT_STREQ(DocumentationFiles()[1], "TesselManual.pdf");
  // The licence lies in the support folder itself, the others in its "Documentation"; a number past the list names
  // nothing.
  EXPECT_EQ(DocumentationPath(3), SupportFolder() + "/Product License Agreement.html");
  EXPECT_EQ(DocumentationPath(11), SupportFolder() + "/Documentation/UsingAIs.pdf");
  EXPECT_EQ(DocumentationPath(12), "");
  EXPECT_EQ(help[11].text, "");
  EXPECT_EQ(help[14].text, "View logs");
  help[14].action();
  EXPECT_TRUE(written.empty());
  help[7].action();
  EXPECT_EQ(written, (std::vector<std::string>{"Event/OpenTesselManual"}));
  window.OnScriptBarManager();
  EXPECT_EQ(written.back(), "Event/Menu/ScriptBarManager");
  const std::string about = TestAboutText();
  EXPECT_TRUE(
      about.starts_with(GetVersionText() + "\rCompiled " + BuildDateText() + " (" + SourceRevisionText() + ").\r\r"));
  EXPECT_STRNE(SourceRevisionText(), kVersionText);
  EXPECT_TRUE(about.ends_with("\rThanks to all contributors!"));
}

// A menu entry's shortcut is its key equivalent: Control+A runs "Test 5" from the window or from a child of it that
// leaves the key, and a key no entry has runs nothing. Keys build no menu that does not hold them: the Recent submenu
// grows only when File opens.
TEST_F(TestMainWindowTest, AMenuShortcutRunsItsEntry) {
  TestMainWindow& window = Window();
  window.SetVisible(true);
  drive::Settle();
  const int built = TestRecentCounter();
  for (const HWND focus : {window.window, GetWindow(window.window, GW_CHILD)}) {
    ASSERT_TRUE(focus);
    SetFocus(focus);
    std::string shown;
    drive::WhenModal([&] {
      if (const auto* box = Widget::Find<Message>(drive::FindTopLevel("Moravelle"))) shown = box->text;
      drive::Key(VK_RETURN);
    });
    drive::Key('A', drive::kControl);
    drive::Settle();
    EXPECT_NE(shown.find("Test 5"), std::string::npos) << shown;
  }
  drive::ForgetPendingWaits();
  bool opened = false;
  drive::WhenModal([&] { opened = true, drive::Key(VK_RETURN); });
  SetFocus(window.window);
  drive::Key('Q', drive::kControl | drive::kShift);
  drive::Settle();
  drive::ForgetPendingWaits();
  EXPECT_FALSE(opened);
  EXPECT_EQ(TestRecentCounter(), built) << "a key press built the File menu";
  // Opened, File is built again, and its Recent submenu with it.
  ASSERT_TRUE(drive::ChooseMenuItem(window.window, {"File"}));
  const std::vector<std::string> shownItems = drive::OpenMenuTexts();
  drive::Key(VK_ESCAPE);
  drive::Settle();
  EXPECT_EQ(shownItems.size(), 5u);
  EXPECT_EQ(TestRecentCounter(), built + 1);
}

// The recent scripts are kept by path: a tool is listed by its title and found again by that title only; a script
// that is no tool is listed by its path, which no title matches.
class TestMainWindowSceneTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    if (HasFatalFailure()) return;
    scripts.Write("Naming/rename.tsl", "//TESSELT Rename Camera\nCam[1].nm = \"renamed\"");
    ExtraScriptFolders() = {scripts.Path()};
    Send(IDM_FILE_LOOKSCRIPT);
  }
  void TearDown() override {
    ExtraScriptFolders().clear();
    AppTest::TearDown();
  }
  /// Runs a recent-script entry and answers what its message said, empty when none showed.
  static std::string Choose(const MenuItem& entry) {
    std::string shown;
    drive::WhenModal([&] {
      if (const auto* box = Widget::Find<Message>(drive::FindTopLevel("Moravelle"))) shown = box->text;
      drive::Key(VK_RETURN);
    });
    entry.action();
    drive::Settle();
    drive::ForgetPendingWaits();
    return shown;
  }
  TempFolder scripts;
};

TEST_F(TestMainWindowSceneTest, RecentScriptsShowTheToolsTitleAndOnlyAToolOfThatTitleIsThere) {
  const int tool = FindScriptByTitle(Scripts().menuScripts, "Rename Camera");
  ASSERT_GE(tool, 0);
  const std::string gone = folder.Path() + "/gone.tsl";
  AddToMRUPreset(Pref::recentScripts, gone);
  AddToMRUPreset(Pref::recentScripts, Scripts().menuScripts[size_t(tool)].path);
  TestMainWindow* window = OpenTestMainWindow();
  ASSERT_TRUE(window);
  const MenuItems script = window->BuildMenus("S&cript");
  ASSERT_GE(script.size(), 8u);
  EXPECT_EQ(script[5].text, "");
  EXPECT_EQ(script[6].text, "Rename Camera (again)");
  EXPECT_EQ(script[7].text, gone + " (again)");
  EXPECT_EQ(Choose(script[6]), "");
  EXPECT_EQ(Choose(script[7]), "Script no longer available.");
  // Retitled since the menu was built: the file is still there, but no tool has the title any more.
  scripts.Write("Naming/rename.tsl", "//TESSELT Rename Cameras\nCam[1].nm = \"renamed\"");
  Send(IDM_FILE_LOOKSCRIPT);
  ASSERT_GE(FindScriptByTitle(Scripts().menuScripts, "Rename Cameras"), 0);
  EXPECT_EQ(Choose(script[6]), "Script no longer available.");
  DestroyWindow(window->window);
}

}  // namespace
