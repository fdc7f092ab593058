// The script lists of the menu bar, as the user reaches them: found by "Find new scripts", listed under File > Export,
// File > Import and Script, and run from there.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <functional>
#include <vector>

#include "core/os/file_system.h"
#include "core/platform/ids/window_command_ids.h"
#include "core/platform/menu.h"
#include "core/prefs/ids/files_pref_ids.h"
#include "core/prefs/wf_prefs.h"
#include "core/prefs/wf_value.h"
#include "script/driver/run_script.h"
#include "script/driver/script_catalogue.h"
#include "script/lang/host.h"
#include "support/app/app_test.h"
#include "support/core/scoped_pref.h"
#include "support/windows/window_driver.h"
#include "ui/window/commands.h"
#include "ui/window/main_window.h"
#include "ui/window/window_hooks.h"
#include "widgets/toolkit_host.h"

namespace {

class ScriptMenusTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    if (HasFatalFailure()) return;
    scripts.Write("export.tsl", "//TESSELX .txt Plain Text\n@[\"exported \" Cam[1].nm]@");
    scripts.Write("import.tsl", "//TESSELI .txt Name Reader\nCam[1].nm = \"imported\"");
    scripts.Write("Naming/rename.tsl", "//TESSELT Rename Camera\nCam[1].nm = \"renamed\"");
    ExtraScriptFolders() = {scripts.Path()};
    Send(IDM_FILE_LOOKSCRIPT);
  }
  void TearDown() override {
    ExtraScriptFolders().clear();
    AppTest::TearDown();
  }

  /// The command of the menu bar's item with that label, below the submenu with `within`'s label; -1 without one.
  int FindItem(const std::string& within, const std::string& label) {
    const HMENU bar = GetMenu(mainWindow());
    UpdateMenus(scene(), bar);
    return Find(bar, within, label, false);
  }
  static int Find(HMENU menu, const std::string& within, const std::string& label, bool inside) {
    for (int position = 0; position < GetMenuItemCount(menu); ++position) {
      const std::string text = GetMenuItemText(menu, position, true);
      if (const HMENU submenu = GetSubMenu(menu, position)) {
        if (const int id = Find(submenu, within, label, inside || text == within); id >= 0) return id;
      } else if (inside && text == label) {
        return GetMenuItemID(menu, position);
      }
    }
    return -1;
  }

  /// The ids from `first` up to `end` of the items of `menu` and its submenus.
  static std::vector<int> IdsIn(HMENU menu, int first, int end) {
    std::vector<int> ids;
    for (int position = 0; position < GetMenuItemCount(menu); ++position) {
      if (const HMENU submenu = GetSubMenu(menu, position)) {
        std::ranges::copy(IdsIn(submenu, first, end), std::back_inserter(ids));
      } else if (const int id = GetMenuItemID(menu, position); id >= first && id < end) {
        ids.push_back(id);
      }
    }
    return ids;
  }

  TempFolder scripts;
};

TEST_F(ScriptMenusTest, TheMenusListTheScriptsFound) {
  const int exporter = FindScriptByTitle(Scripts().exporters, "Plain Text");
  const int importer = FindScriptByTitle(Scripts().importers, "Name Reader");
  const int tool = FindScriptByTitle(Scripts().menuScripts, "Rename Camera");
  ASSERT_GE(exporter, 0);
  ASSERT_GE(importer, 0);
  ASSERT_GE(tool, 0);
  EXPECT_EQ(FindItem("Export", "Plain Text"), kExporterCommands + exporter);
  EXPECT_EQ(FindItem("Import", "Name Reader"), kImporterCommands + importer);
  // A tool's folder is its submenu.
  EXPECT_EQ(FindItem("Naming", "Rename Camera"), kToolScriptCommands + tool);
  EXPECT_TRUE(IsCommandEnabled(scene(), kToolScriptCommands + tool));
  EXPECT_FALSE(IsCommandEnabled(scene(), kToolScriptCommands + int(Scripts().menuScripts.size())));
  EXPECT_EQ(CallHook(WindowHooks().findScriptCommand, scene(), std::string("Rename Camera")),
            kToolScriptCommands + tool);
  EXPECT_FALSE(CallHook(WindowHooks().findScriptCommand, scene(), std::string("No Such Tool")));
}

TEST_F(ScriptMenusTest, RerunRunsTheNewestScriptAgain) {
  ClearMRUPreset(Pref::recentScripts);
  EXPECT_FALSE(IsCommandEnabled(scene(), IDM_SCRIPT_RERUN));
  Send(kToolScriptCommands + FindScriptByTitle(Scripts().menuScripts, "Rename Camera"));
  ASSERT_EQ(scene().GetObjName(0), "renamed");
  scene().Begin();
  scene().SetObjName(0, "Camera01");
  scene().Accept("Name");
  ASSERT_TRUE(IsCommandEnabled(scene(), IDM_SCRIPT_RERUN));
  Send(IDM_SCRIPT_RERUN);
  EXPECT_EQ(scene().GetObjName(0), "renamed");

  // A script run from its file, not from the menu, is run from its file again.
  const std::string path = scripts.Path() + "/numbered.tsl";
  scripts.Write("numbered.tsl", "Cam[1].nm = \"numbered\"");
  AddToMRUPreset(Pref::recentScripts, path);
  Send(IDM_SCRIPT_RERUN);
  EXPECT_EQ(scene().GetObjName(0), "numbered");
}

TEST_F(ScriptMenusTest, AnExporterWritesTheChosenFile) {
  scene().Begin();
  scene().SetObjName(0, "Camera01");
  scene().Accept("Name");
  const std::string output = folder.File("camera.txt");
  bool chosen = false;
  drive::WhenModal([&] { chosen = drive::WaitUntil([&] { return drive::ChooseFile(output); }); });
  Send(kExporterCommands + FindScriptByTitle(Scripts().exporters, "Plain Text"));
  ASSERT_TRUE(chosen);
  EXPECT_EQ(folder.Read("camera.txt"), "exported Camera01");
}

// File > Recent Exports lists the exporters last run, newest first; its item runs that exporter again as its Export
// item does, asking for the file.
TEST_F(ScriptMenusTest, RecentExportsRunTheExporterAgain) {
  ClearMRUPreset(Pref::recentExporters);
  scene().Begin();
  scene().SetObjName(0, "Camera01");
  scene().Accept("Name");
  EXPECT_EQ(FindItem("Recent Exports", "Plain Text"), -1);
  drive::WhenModal([&] { drive::WaitUntil([&] { return drive::ChooseFile(folder.File("first.txt")); }); });
  Send(kExporterCommands + FindScriptByTitle(Scripts().exporters, "Plain Text"));
  ASSERT_EQ(folder.Read("first.txt"), "exported Camera01");

  const int recent = FindItem("Recent Exports", "Plain Text");
  ASSERT_EQ(recent, kRecentExporterCommands);
  EXPECT_TRUE(IsCommandEnabled(scene(), recent));
  bool chosen = false;
  drive::WhenModal([&] { chosen = drive::WaitUntil([&] { return drive::ChooseFile(folder.File("again.txt")); }); });
  Send(recent);
  ASSERT_TRUE(chosen);
  EXPECT_EQ(folder.Read("again.txt"), "exported Camera01");
}

TEST_F(ScriptMenusTest, ImportersAndToolsRunFromTheirItems) {
  const std::string input = folder.Write("names.txt", "x");
  bool chosen = false;
  drive::WhenModal([&] { chosen = drive::WaitUntil([&] { return drive::ChooseFile(input); }); });
  Send(kImporterCommands + FindScriptByTitle(Scripts().importers, "Name Reader"));
  ASSERT_TRUE(chosen);
  EXPECT_EQ(scene().GetObjName(0), "imported");

  Send(kToolScriptCommands + FindScriptByTitle(Scripts().menuScripts, "Rename Camera"));
  EXPECT_EQ(scene().GetObjName(0), "renamed");
}

TEST_F(ScriptMenusTest, AToolRunByTitleWaitsForTheCurrentMessage) {
  ASSERT_TRUE(RunToolByTitle(scene(), "Rename Camera"));
  EXPECT_NE(scene().GetObjName(0), "renamed");
  drive::Settle();
  EXPECT_EQ(scene().GetObjName(0), "renamed");
}

TEST_F(ScriptMenusTest, AScriptFindsNewScriptsOnceItsRunIsOver) {
  scripts.Write("finder.tsl", "//TESSELT Find Scripts\nScene.FindNewScripts()");
  Send(IDM_FILE_LOOKSCRIPT);
  scripts.Write("late.tsl", "//TESSELX .txt Late Text\n");
  SendMessage(mainWindow(), WM_COMMAND, kToolScriptCommands + FindScriptByTitle(Scripts().menuScripts, "Find Scripts"));
  EXPECT_EQ(FindScriptByTitle(Scripts().exporters, "Late Text"), -1) << "read again inside the run";
  drive::Settle();
  EXPECT_GE(FindScriptByTitle(Scripts().exporters, "Late Text"), 0);
  EXPECT_EQ(FindItem("Export", "Late Text"), kExporterCommands + FindScriptByTitle(Scripts().exporters, "Late Text"));
}

TEST_F(ScriptMenusTest, TheNewSceneScriptIsAToolOrAFile) {
  {
    ScopedPref script(Pref::fileNewScript, std::string("Rename Camera"));
    CallHook(WindowHooks().runNewSceneScript, scene());
    drive::Settle();
    EXPECT_EQ(scene().GetObjName(0), "renamed");
  }
  const std::string file = scripts.Write("fresh.tsl", "//TESSELT Fresh\nCam[1].nm = \"fresh\"");
  {
    ScopedPref script(Pref::fileNewScript, file);
    CallHook(WindowHooks().runNewSceneScript, scene());
    drive::Settle();
    EXPECT_EQ(scene().GetObjName(0), "fresh");
  }
  // Nothing named, a name that is no tool, or a file whose extension is not one of a script's own spelling: nothing
  // runs.
  const std::string shouted = scripts.Write("shouted.TSL", "//TESSELT Shouted\nCam[1].nm = \"shouted\"");
  for (const std::string& name : {std::string(), std::string("No Such Tool"), shouted}) {
    ScopedPref script(Pref::fileNewScript, name);
    CallHook(WindowHooks().runNewSceneScript, scene());
    drive::Settle();
    EXPECT_EQ(scene().GetObjName(0), "fresh") << name;
  }
}

}  // namespace

namespace {

TEST_F(ScriptMenusTest, AScriptDialogOpensWhereItLastClosed) {
  scripts.Write("asks.tsl", "//TESSELT Asks\nd = NewDialog(\"ask\", \"Asks\") d.Int(\"n\", \"N\", 0, 5, 10) d.Show()");
  Send(IDM_FILE_LOOKSCRIPT);
  const int tool = kToolScriptCommands + FindScriptByTitle(Scripts().menuScripts, "Asks");
  RECT first{}, second{};
  drive::WhenModal([&] {
    const HWND dialog = drive::FindTopLevel("Asks");
    if (!dialog) return drive::Key(VK_ESCAPE);
    SetWindowPos(dialog, nullptr, 230, 170, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    GetWindowRect(dialog, &first);
    SendMessage(dialog, WM_COMMAND, IDOK);
  });
  Send(tool);
  drive::WhenModal([&] {
    const HWND dialog = drive::FindTopLevel("Asks");
    if (!dialog) return drive::Key(VK_ESCAPE);
    GetWindowRect(dialog, &second);
    drive::SaveScreenshot(nullptr, testing::TempDir() + "/script_dialog_placed.png");
    SendMessage(dialog, WM_COMMAND, IDOK);
  });
  Send(tool);
  EXPECT_EQ(first.left, 230);
  EXPECT_EQ(second.left, first.left);
  EXPECT_EQ(second.top, first.top);
}

}  // namespace

#include "ui/window/view_state.h"

namespace {

TEST_F(ScriptMenusTest, ADialogWithNoKeptSettingsTakesTheValuesOlderVersionsKeptInItsWindowState) {
  {
    ViewStateEdit edit;
    ASSERT_TRUE(VuCache::OpenScriptView(edit, "old", IDM_SCRIPT_RUNPYTHON, true, nullptr));
    edit.SetDouble("tsl.old.mycount", 8);
    edit.SetString("tsl.old.label", "kept");
  }
  scripts.Write("old.tsl",
                "//TESSELT Old Values\nd = NewDialog(\"old\", \"Old\") d.Int(\"my count\", \"N\", 0, 5, 10) "
                "d.String(\"label\", \"Label\", \"new\") d.Show() k = \"my count\" Cam[1].nm = sprintf(\"%g %s\", "
                "d.$k, d.label)");
  Send(IDM_FILE_LOOKSCRIPT);
  drive::WhenModal([&] {
    const HWND dialog = drive::FindTopLevel("Old");
    if (!dialog) return drive::Key(VK_ESCAPE);
    SendMessage(dialog, WM_COMMAND, IDOK);
  });
  Send(kToolScriptCommands + FindScriptByTitle(Scripts().menuScripts, "Old Values"));
  EXPECT_EQ(scene().GetObjName(0), "8 kept");
}

}  // namespace

namespace {

/// The labels of a menu's items, a submenu's in brackets.
std::vector<std::string> Labels(HMENU menu) {
  std::vector<std::string> labels;
  for (int position = 0; position < GetMenuItemCount(menu); ++position) {
    const std::string text = GetMenuItemText(menu, position, true);
    labels.push_back(GetSubMenu(menu, position) ? "[" + text + "]" : text);
  }
  return labels;
}

TEST_F(ScriptMenusTest, TheMenusAreBuiltAgainWhenTheListsChange) {
  const HMENU bar = GetMenu(mainWindow());
  UpdateMenus(scene(), bar);
  const HMENU script = FindMenuWithItem(bar, IDM_SCRIPT_MANAGER);
  ASSERT_TRUE(script);
  // The tools come below the manager, in the submenus of their folders.
  const std::vector<std::string> labels = Labels(script);
  const auto manager = std::ranges::find(labels, "Script Bar Manager");
  ASSERT_NE(manager, labels.end());
  EXPECT_EQ(std::vector<std::string>(manager + 1, labels.end()), std::vector<std::string>{"[Naming]"});
  const HMENU import = FindMenuWithItem(bar, IDM_IMP_SHOT);
  ASSERT_TRUE(import);
  const int fixedImports = GetMenuItemCount(import) - 1;

  DeleteFile(scripts.File("export.tsl"));
  scripts.Write("second.tsl", "//TESSELX .txt Second Text\n");
  scripts.Write("Naming/other.tsl", "//TESSELT Other Name\n");
  Send(IDM_FILE_LOOKSCRIPT);
  EXPECT_EQ(FindItem("Export", "Plain Text"), -1);
  EXPECT_EQ(FindItem("Export", "Second Text"),
            kExporterCommands + FindScriptByTitle(Scripts().exporters, "Second Text"));
  EXPECT_EQ(GetMenuItemCount(import), fixedImports + 1) << "the importer once, after the menu's own items";
  const std::vector<std::string> rebuilt = Labels(script);
  EXPECT_EQ(std::ranges::count(rebuilt, "[Naming]"), 1);
  const HMENU naming =
      FindMenuWithItem(bar, kToolScriptCommands + FindScriptByTitle(Scripts().menuScripts, "Other Name"));
  ASSERT_TRUE(naming);
  EXPECT_EQ(Labels(naming), (std::vector<std::string>{"Other Name", "Rename Camera"}));
}

/// The open script toolbar of that title, or null.
HWND OpenToolbarTitled(MrvI& scene, const std::string& title) {
  for (const HWND window : WindowState(scene).floatingWindows)
    if (IsWindow(window) && GetWindowText(window) == title) return window;
  return nullptr;
}

// The main menu lists the first 100 script bars, at 51200-51299; the 3-D view's toolbar menu starts at 51300, so a
// 101st bar is not listed and has no command.
TEST_F(ScriptMenusTest, TheMenuListsAHundredScriptBarsBelowTheViewsToolbarCommands) {
  for (int i = 0; i <= 100; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "Bar %03d", i);
    scripts.Write(std::string(name) + ".tbi", "//TOOLBAR " + std::string(name) + "\n\"Rename\" \"Rename Camera\"\n");
  }
  Send(IDM_FILE_LOOKSCRIPT);
  ASSERT_GE(Scripts().toolbars.size(), 101u);
  const HMENU bar = GetMenu(mainWindow());
  UpdateMenus(scene(), bar);
  const std::vector<int> ids = IdsIn(bar, kScriptBarCommands, kScriptBarCommands + 200);
  ASSERT_EQ(ids.size(), 100u);
  EXPECT_EQ(*std::max_element(ids.begin(), ids.end()), 51299);
  const std::string last = Scripts().toolbars[100].title;
  EXPECT_EQ(FindItem("Script Bars", last), -1);
  EXPECT_FALSE(CallHook(WindowHooks().findScriptBarCommand, scene(), last));
  EXPECT_FALSE(IsCommandEnabled(scene(), 51300));
  EXPECT_EQ(CallHook(WindowHooks().findScriptBarCommand, scene(), Scripts().toolbars[99].title), 51299);
  EXPECT_TRUE(IsCommandEnabled(scene(), 51299));
}

// The Script menu lists the first 1,000 tools, at 54000-54999, below "Script Bar Manager": a 1,001st has no item and
// no command, and an item of 55000 on, being no tool's, stays in the menu when the tools are listed again.
TEST_F(ScriptMenusTest, TheScriptMenuListsAThousandToolsBelowTheManager) {
  for (int i = 0; i <= 1000; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "Tool %04d", i);
    scripts.Write(std::string("Many/") + name + ".tsl",
                  "//TESSELT " + std::string(name) + "\nCam[1].nm = \"" + std::string(name) + "\"");
  }
  Send(IDM_FILE_LOOKSCRIPT);
  ASSERT_GE(Scripts().menuScripts.size(), 1001u);
  const HMENU bar = GetMenu(mainWindow());
  UpdateMenus(scene(), bar);
  const HMENU script = FindMenuWithItem(bar, IDM_SCRIPT_MANAGER);
  ASSERT_TRUE(script);
  AppendMenu(script, MF_STRING, 55000, "Not a tool");
  // A change to the lists builds the menu again.
  scripts.Write("extra.tsl", "//TESSELT Extra\n");
  Send(IDM_FILE_LOOKSCRIPT);
  UpdateMenus(scene(), bar);
  std::vector<int> ids = IdsIn(script, kToolScriptCommands, kCustomMeshCommands);
  ASSERT_EQ(ids.size(), 1001u);
  EXPECT_EQ(std::ranges::count(ids, 55000), 1);
  std::erase(ids, 55000);
  EXPECT_EQ(*std::ranges::max_element(ids), 54999);
  const std::string last = Scripts().menuScripts[1000].title;
  EXPECT_EQ(FindItem("Script", last), -1);
  EXPECT_FALSE(CallHook(WindowHooks().findScriptCommand, scene(), last));
  EXPECT_FALSE(IsCommandEnabled(scene(), 55000));
  EXPECT_TRUE(IsCommandEnabled(scene(), 54999));
  EXPECT_EQ(CallHook(WindowHooks().findScriptCommand, scene(), Scripts().menuScripts[999].title), 54999);

  // With the mouse: Script, its Many submenu as it shows, and the first tool there, which runs.
  std::vector<std::string> shown;
  bool chosen = false;
  drive::WhenModal([&] {
    if (!drive::ChooseMenuItem(nullptr, {"Many"})) return;
    shown = drive::OpenMenuTexts();
    drive::Screenshot(nullptr, "script_menu_thousand_tools");
    chosen = drive::ChooseMenuItem(nullptr, {"Tool 0000"});
  });
  ASSERT_TRUE(drive::ChooseMenuItem(mainWindow(), {"Script"}));
  ASSERT_TRUE(drive::WaitUntil([&] { return chosen; }));
  // "Extra", at the top of the menu, takes 54000, so the submenu ends at its 999th tool.
  ASSERT_EQ(shown.size(), 999u);
  EXPECT_EQ(shown.front(), "Tool 0000");
  EXPECT_EQ(shown.back(), "Tool 0998");
  ASSERT_TRUE(drive::WaitUntil([&] { return scene().GetObjName(0) == "Tool 0000"; }));
}

// A toolbar goes back to its saved corner rounded to the nearest pixel (a placement whose sides round to one column
// is no placement: the values test holds that rounding for negative sides too).
TEST_F(ScriptMenusTest, AToolbarReopensAtItsSavedCornerRoundedToTheNearestPixel) {
  scripts.Write("kept.tbi", "//TOOLBAR Kept\n\"Rename\" \"Rename Camera\"\n");
  Send(IDM_FILE_LOOKSCRIPT);
  const int open = FindItem("Script Bars", "Kept");
  ASSERT_GT(open, 0);
  struct Case {
    std::array<double, 4> placement;
    int left, top;
  };
  const Case cases[] = {{{30.6, 40.4, 300, 200}, 31, 40}, {{50.2, 59.7, 400, 300}, 50, 60}};
  for (const Case& c : cases) {
    Send(open);
    HWND toolbar = OpenToolbarTitled(scene(), "Kept");
    ASSERT_NE(toolbar, nullptr);
    SetWindowPos(toolbar, nullptr, 70, 80, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    DestroyWindow(toolbar);
    {
      ViewStateEdit edit;
      ASSERT_TRUE(VuCache::ExamineView(edit, IDM_SCRIPT_SYSSCR, 0, "Kept"));
      edit.Set(WFValue::FromComponents("placement", WFVT_rect, c.placement));
    }
    Send(open);
    toolbar = OpenToolbarTitled(scene(), "Kept");
    ASSERT_NE(toolbar, nullptr);
    RECT frame{};
    GetWindowRect(toolbar, &frame);
    EXPECT_EQ(frame.left, c.left);
    EXPECT_EQ(frame.top, c.top);
    DestroyWindow(toolbar);
  }
}

// A toolbar opening at a kept placement is, by the time its open is reported, at that corner, as tall as its frame
// and its two 30-pixel buttons, shown, and among the floating windows.
TEST_F(ScriptMenusTest, AnOpeningToolbarIsPlacedShownAndListedBeforeItsOpenIsReported) {
  scripts.Write("two.tbi", "//TOOLBAR Two\n\"Rename\" \"Rename Camera\"\n\"Again\" \"Rename Camera\"\n");
  Send(IDM_FILE_LOOKSCRIPT);
  const int open = FindItem("Script Bars", "Two");
  ASSERT_GT(open, 0);
  Send(open);
  HWND toolbar = OpenToolbarTitled(scene(), "Two");
  ASSERT_NE(toolbar, nullptr);
  DestroyWindow(toolbar);
  {
    ViewStateEdit edit;
    ASSERT_TRUE(VuCache::ExamineView(edit, IDM_SCRIPT_SYSSCR, 0, "Two"));
    edit.Set(WFValue::FromComponents("placement", WFVT_rect, std::array<double, 4>{120, 90, 400, 300}));
  }
  bool reported = false, shown = false, listed = false;
  RECT frame{}, client{};
  const auto previous = TheToolkitHost().uiEvent;
  TheToolkitHost().uiEvent = [&](int, HWND window, UIEventType type, const std::string&) {
    if (type != UIEventType::DialogOpened || GetWindowText(window) != "Two") return;
    reported = true;
    shown = IsWindowVisible(window);
    const auto& floating = WindowState(scene()).floatingWindows;
    listed = std::find(floating.begin(), floating.end(), window) != floating.end();
    GetWindowRect(window, &frame);
    client = GetClientRect(window);
  };
  Send(open);
  TheToolkitHost().uiEvent = previous;
  toolbar = OpenToolbarTitled(scene(), "Two");
  ASSERT_NE(toolbar, nullptr);
  EXPECT_TRUE(reported);
  EXPECT_TRUE(shown);
  EXPECT_TRUE(listed);
  EXPECT_EQ(frame.left, 120);
  EXPECT_EQ(frame.top, 90);
  EXPECT_EQ(client.bottom - client.top, 60);
  drive::Screenshot(nullptr, "script_toolbar_open");
  DestroyWindow(toolbar);
}

// When a toolbar closes, its place is kept before the close is reported, and a listener of the close still finds it
// among the floating windows; afterwards it is gone from them.
TEST_F(ScriptMenusTest, AClosingToolbarIsReportedWhileStillAFloatingWindow) {
  scripts.Write("kept.tbi", "//TOOLBAR Kept\n");
  Send(IDM_FILE_LOOKSCRIPT);
  Send(FindItem("Script Bars", "Kept"));
  const HWND toolbar = OpenToolbarTitled(scene(), "Kept");
  ASSERT_NE(toolbar, nullptr);
  bool reported = false, listed = false, stateOpen = true;
  const auto previous = TheToolkitHost().uiEvent;
  TheToolkitHost().uiEvent = [&](int id, HWND window, UIEventType type, const std::string&) {
    if (window != toolbar || type != UIEventType::DialogClosed) return;
    reported = id == 201;
    const auto& floating = WindowState(scene()).floatingWindows;
    listed = std::find(floating.begin(), floating.end(), toolbar) != floating.end();
    stateOpen = VuCache::InstanceOfWindow(toolbar) >= 0;
  };
  DestroyWindow(toolbar);
  TheToolkitHost().uiEvent = previous;
  EXPECT_TRUE(reported);
  EXPECT_TRUE(listed);
  EXPECT_FALSE(stateOpen);
  const auto& floating = WindowState(scene()).floatingWindows;
  EXPECT_EQ(std::find(floating.begin(), floating.end(), toolbar), floating.end());
}

}  // namespace
