// A script's dialog as a window: its rows show the items, OK reads them back, Cancel stops the script.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "core/base/log.h"
#include "core/os/assertion.h"
#include "core/platform/window.h"
#include "core/prefs/preset_store.h"
#include "scene/items/interface_state.h"
#include "script/driver/run_script.h"
#include "script/objects/scene_interp.h"
#include "script/objects/scene_thing.h"
#include "script/objects/script_camera.h"
#include "support/core/test_folders.h"
#include "support/scene/redraw_counter.h"
#include "support/scene/scripted_scene.h"
#include "support/script/run_tessel.h"
#include "support/windows/window_driver.h"
#include "widgets/controls/push_button.h"
#include "widgets/widget.h"

namespace {

constexpr char kTool[] = R"(//TESSELT Window Test
d = NewDialog("window", "Window Test")
d.Int("count", "Count", 0, 5, 10)
d.Check("shown", "Shown", 0)
d.Choice("units", "Units", "cm")
d.AddChoice("units", "cm", "Centimetres")
d.AddChoice("units", "m", "Metres")
d.Show()
Cam[1].nm = sprintf("%g %g %s", d.count, d.shown, d.units)
)";

class ScriptDialogWindow : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    // As the program does at start-up: the rows are made of the toolkit's controls.
    RegisterToolkitClasses();
  }

  // The store is the process's: a preset a case saves would name the next case's dialog.
  ~ScriptDialogWindow() override { DestroyPresetStore(); }

  std::string Run() {
    std::string result;
    RunTool(session.scene, folder.Write("window.tsl", kTool), "Window Test", "", {.result = &result});
    return result;
  }

  TempFolder folder;
  ScriptedScene session;
};

TEST_F(ScriptDialogWindow, OkReadsTheControlsBack) {
  drive::WhenModal([] {
    const HWND dialog = drive::FindTopLevel("Window Test");
    EXPECT_TRUE(dialog);
    if (!dialog) return drive::Key(VK_ESCAPE);
    // The items' controls, in order, made of the toolkit's controls, each widget with its control's id.
    for (const auto& [id, kind] : {std::pair{1000, "REdit"}, {1001, "Chekr"}, {1002, "Boxer"}, {IDOK, "Butt"}}) {
      EXPECT_EQ(GetClassNameStr(GetDlgItem(dialog, id)), kind);
      const Widget* widget = Widget::FromWindow(GetDlgItem(dialog, id));
      EXPECT_TRUE(widget && widget->controlId == id) << kind;
    }
    SetWindowText(GetDlgItem(dialog, 1000), "12");
    CheckDlgButton(dialog, 1001, 1);
    SendDlgItemMessage(dialog, 1002, CB_SETCURSEL, 1);
    // Beyond its maximum, the count is held to it, and the dialog stays to show that.
    drive::WhenModal([] {
      EXPECT_EQ(drive::MessageBoxText(), "Error: 1 values were out of range and have been corrected");
      drive::PressMessageBoxButton("OK");
    });
    SendMessage(dialog, WM_COMMAND, IDOK);
    ASSERT_TRUE(drive::FindTopLevel("Window Test"));
    EXPECT_EQ(GetWindowText(GetDlgItem(dialog, 1000)), "10");
    drive::Key(VK_RETURN);
  });
  EXPECT_EQ(Run(), "");
  EXPECT_EQ(session.scene.GetObjName(0), "10 1 m");
}

TEST_F(ScriptDialogWindow, CancelStopsTheScript) {
  const std::string name = session.scene.GetObjName(0);
  drive::WhenModal([] {
    EXPECT_TRUE(drive::FindTopLevel("Window Test"));
    drive::Key(VK_ESCAPE);
  });
  EXPECT_EQ(Run(), "The script was cancelled");
  EXPECT_EQ(session.scene.GetObjName(0), name);
}

}  // namespace

#include "script/driver/script_catalogue.h"
#include "script/lang/host.h"

namespace {

/// Runs `action` when a window titled `title` other than `seen` shows up.
void WhenAnotherShown(const std::string& title, HWND seen, std::function<void(HWND)> action) {
  drive::WhenShown(title, [=](HWND window) {
    if (window == seen) return WhenAnotherShown(title, seen, action);
    action(window);
  });
}

// The buttons come before the items: the dialog opens on OK and Tab runs through them first. A secondary dialog
// cancelled once and then confirmed no longer counts as cancelled.
TEST_F(ScriptDialogWindow, OpensOnOkTabsThroughTheButtonsFirstAndEachShowingAnswersForItself) {
  const std::string tool = folder.Write("again.tsl", R"(//TESSELT Again
d = NewDialog("again", "Again")
d.IsSecondaryDialog()
d.String("name", "Name", "x")
d.Show()
first = d.WasCancelled
d.Show()
Cam[1].nm = sprintf("%g %g", first, d.WasCancelled)
)");
  std::vector<int> focused;
  drive::WhenModal([&] {
    const HWND dialog = drive::FindTopLevel("Again");
    if (!dialog) return drive::Key(VK_ESCAPE);
    // The dialog's control that holds the focus, which may be a part of it.
    const auto focusedControl = [dialog] {
      HWND window = GetFocus();
      while (window && GetParent(window) != dialog) window = GetParent(window);
      return GetDlgCtrlID(window);
    };
    drive::Settle();
    focused.push_back(focusedControl());
    for (int step = 0; step < 5; ++step) {
      drive::Key(VK_TAB);
      drive::Settle();
      focused.push_back(focusedControl());
    }
    WhenAnotherShown("Again", dialog, [](HWND) { drive::Key(VK_RETURN); });
    drive::Key(VK_ESCAPE);
  });
  std::string result;
  RunTool(session.scene, tool, "Again", "", {.result = &result});
  EXPECT_EQ(result, "");
  EXPECT_EQ(focused, (std::vector<int>{IDOK, IDCANCEL, 6, 2566, 2567, 1000}));
  EXPECT_EQ(session.scene.GetObjName(0), "1 0");
}

TEST_F(ScriptDialogWindow, ACancelledExportKeepsThePreviousFile) {
  folder.Write("scripts/cancel.tsl",
               "//TESSELX .txt Cancellable\n@[\"partial\" d = NewDialog(\"c\", \"Cancellable\") "
               "d.Check(\"x\", \"X\", 1) d.Show() \"rest\"]@");
  const std::string file = folder.Write("out.txt", "previous");
  ExtraScriptFolders() = {folder.File("scripts")};
  ReloadScriptLists(session.scene);
  ExtraScriptFolders().clear();
  drive::WhenModal([] {
    EXPECT_TRUE(drive::FindTopLevel("Cancellable"));
    drive::Key(VK_ESCAPE);
  });
  std::string result;
  EXPECT_FALSE(RunExporter(session.scene,
                           {.exporter = FindScriptByTitle(Scripts().exporters, "Cancellable"), .outputFile = file},
                           {.result = &result}));
  EXPECT_EQ(folder.Read("out.txt"), "previous");
}

// The export's time on the status line is the export's own: the while its settings were open is left out.
TEST_F(ScriptDialogWindow, AnExportsTimeLeavesOutItsOpenSettings) {
  folder.Write(
      "scripts/slow.tsl",
      "//TESSELX .txt Settled\n@[d = NewDialog(\"s\", \"Settled\") d.Check(\"x\", \"X\", 1) d.Show() \"done\"]@");
  ExtraScriptFolders() = {folder.File("scripts")};
  ReloadScriptLists(session.scene);
  ExtraScriptFolders().clear();
  std::vector<std::string> logged;
  SetStatusLineSink([&logged](const std::string& text) { logged.push_back(text); });
  static constexpr double kHeldOpen = 1.5;  // seconds
  drive::WhenModal([] {
    EXPECT_TRUE(drive::FindTopLevel("Settled"));
    std::this_thread::sleep_for(std::chrono::duration<double>(kHeldOpen));
    drive::Key(VK_RETURN);
  });
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(RunExporter(
      session.scene,
      {.exporter = FindScriptByTitle(Scripts().exporters, "Settled"), .outputFile = folder.File("out.txt")}, {}));
  const double whole = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  FlushLog();
  SetStatusLineSink(nullptr);
  ASSERT_GE(whole, kHeldOpen);
  const auto line = std::ranges::find_if(
      logged, [](const std::string& text) { return text.starts_with("Settled Export Complete ("); });
  ASSERT_NE(line, logged.end());
  EXPECT_LT(std::stod(line->substr(line->find('(') + 1)), whole - kHeldOpen + 0.05) << *line;
}

}  // namespace

namespace {

TEST_F(ScriptDialogWindow, AButtonRunsItsFunctionOnTheValuesShown) {
  const std::string tool = folder.Write("halve.tsl", R"(//TESSELT Halve
function Halve()
  d.count = d.count / 2
end
d = NewDialog("halve", "Halve")
d.Int("count", "Count", 0, 8, 100)
d.Button("Halve", "Half as many", "Halve")
d.Show()
Cam[1].nm = sprintf("%g", d.count)
)");
  drive::WhenModal([] {
    const HWND dialog = drive::FindTopLevel("Halve");
    EXPECT_TRUE(dialog);
    if (!dialog) return drive::Key(VK_ESCAPE);
    SetWindowText(GetDlgItem(dialog, 1000), "40");
    SendMessage(dialog, WM_COMMAND, 1001, 0);
    EXPECT_EQ(GetWindowText(GetDlgItem(dialog, 1000)), "20");
    drive::Key(VK_RETURN);
  });
  std::string result;
  RunTool(session.scene, tool, "Halve", "", {.result = &result});
  EXPECT_EQ(result, "");
  EXPECT_EQ(session.scene.GetObjName(0), "20");
}

// A button whose function the script never defined is an error: the modal dialog ends as cancelled and the script
// stops there.
TEST_F(ScriptDialogWindow, AButtonWithoutItsFunctionEndsTheDialogAsCancelled) {
  const std::string tool = folder.Write("missing.tsl", R"(//TESSELT Missing
d = NewDialog("missing", "Missing")
d.Int("count", "Count", 0, 8, 100)
d.Button("Nowhere", "Go nowhere", "Nowhere")
d.Show()
Cam[1].nm = "went on"
)");
  bool ended = false;
  drive::WhenModal([&] {
    const HWND dialog = drive::FindTopLevel("Missing");
    EXPECT_TRUE(dialog);
    if (!dialog) return drive::Key(VK_ESCAPE);
    SendMessage(dialog, WM_COMMAND, 1001, 0);
    drive::Settle();
    ended = !IsWindow(dialog) || !IsWindowVisible(dialog);
    if (!ended) drive::Key(VK_ESCAPE);
  });
  std::string result;
  RunTool(session.scene, tool, "Missing", "", {.result = &result});
  EXPECT_TRUE(ended);
  EXPECT_NE(result.find("Button or radio pushed with undefined function"), std::string::npos) << result;
  EXPECT_NE(session.scene.GetObjName(0), "went on");
}

}  // namespace

namespace {

// Of two entries with the value shown the last is selected; an info line shows its value text and reads it back; a
// radio group's saved value is the name of the button that was checked when OK read the controls.
TEST_F(ScriptDialogWindow, ChoicesInfoLinesAndRadioGroupsExchangeTheirValues) {
  const std::string tool = folder.Write("values.tsl", R"(//TESSELT Values
d = NewDialog("values", "Values")
d.Choice("units", "Units", "cm")
d.AddChoice("units", "cm", "Centimetres")
d.AddChoice("units", "cm", "Also centimetres")
d.AddChoice("units", "m", "Metres")
d.Info("note", "Note", "first")
d.StartRadio("side", "Side")
d.Radio("left", "Left", 1)
d.Radio("right", "Right", 0)
d.Show()
Cam[1].nm = sprintf("%s %s %s", d.units, d.note, d.side)
)");
  drive::WhenModal([] {
    const HWND dialog = drive::FindTopLevel("Values");
    ASSERT_TRUE(dialog);
    EXPECT_EQ(SendDlgItemMessage(dialog, 1000, CB_GETCURSEL), 1);
    EXPECT_EQ(GetWindowText(GetDlgItem(dialog, 1001)), "first");
    SetWindowText(GetDlgItem(dialog, 1001), "second");
    SendMessage(dialog, WM_COMMAND, 1004);  // Right
    SendMessage(dialog, WM_COMMAND, IDOK);
  });
  std::string result;
  RunTool(session.scene, tool, "Values", "", {.result = &result});
  EXPECT_EQ(result, "");
  EXPECT_EQ(session.scene.GetObjName(0), "cm second right");
  WFPresetStore& store = PresetStore();
  WFPreset* tools = store.FindChildOfType(store.Current(WFSRC_SCENE, true), "Tools", "Tools", true);
  const WFPreset* settings = store.FindChildOfType(tools, "Values", "Values", true);
  ASSERT_TRUE(settings);
  const int saved = settings->FindLastChildOfType("Values.values");
  ASSERT_GE(saved, 0);
  EXPECT_EQ(settings->Child(saved).GetStringValue("side"), "right");
  EXPECT_EQ(settings->Child(saved).GetStringValue("note"), "second");
}

// A tool file whose header gives no title runs without a script name; its untitled dialog's values are kept under the
// dialog id, and the next run starts from them.
TEST_F(ScriptDialogWindow, AnUntitledDialogOfAnUnnamedToolKeepsItsValuesUnderTheDialogId) {
  const std::string tool = folder.Write("unnamed.tsl",
                                        "//TESSELT \n"
                                        "d = NewDialog(\"blank\", \"\")\n"
                                        "d.Int(\"count\", \"Count\", 0, 5, 10)\n"
                                        "d.Show()\n"
                                        "Cam[1].nm = sprintf(\"%g %s\", d.count, d.PresetName())\n");
  std::string shown;
  const auto run = [&](const char* typed) {
    drive::WhenModal([&shown, typed] {
      const HWND dialog = GetActiveWindow();
      EXPECT_TRUE(dialog && GetDlgItem(dialog, 1000));
      if (!dialog || !GetDlgItem(dialog, 1000)) return drive::Key(VK_ESCAPE);
      shown = GetWindowText(GetDlgItem(dialog, 1000));
      SetWindowText(GetDlgItem(dialog, 1000), typed);
      SendMessage(dialog, WM_COMMAND, IDOK);
    });
    std::string result;
    EXPECT_TRUE(RunScriptFile(session.scene, tool, {.result = &result})) << result;
    return session.scene.GetObjName(0);
  };
  EXPECT_EQ(run("7"), "7 blank");
  EXPECT_EQ(shown, "5");
  WFPresetStore& store = PresetStore();
  WFPreset* tools = store.FindChildOfType(store.Current(WFSRC_SCENE, true), "Tools", "Tools", true);
  const WFPreset* settings = store.FindChildOfType(tools, "", "", true);
  ASSERT_TRUE(settings);
  const int saved = settings->FindLastChildOfType(".blank");
  ASSERT_GE(saved, 0);
  EXPECT_EQ(settings->Child(saved).Name(), "blank");
  EXPECT_EQ(settings->Child(saved).GetDoubleValue("count"), 7);
  EXPECT_EQ(run("8"), "8 blank");
  EXPECT_EQ(shown, "7");
}

// The script's Detach answers null, the panel's making or not being made aside; a second Detach of the same dialog
// makes no second panel; a detached panel without a title is captioned with the script's name alone.
TEST_F(ScriptDialogWindow, DetachAnswersNullAndMakesOnePanelADialog) {
  const std::string tool = folder.Write("quick.tsl", R"(//TESSELT Quick
d = NewDialog("q", "")
d.Int("n", "N", 0, 1, 2)
made = d.Detach(1)
again = d.Detach(1)
Cam[1].nm = sprintf("%g %g", isNull(made), isNull(again))
)");
  std::string result;
  EXPECT_TRUE(RunTool(session.scene, tool, "Quick", "", {.result = &result})) << result;
  EXPECT_EQ(result, "");
  EXPECT_EQ(session.scene.GetObjName(0), "1 1");
  const HWND panel = drive::FindTopLevel("Quick");
  ASSERT_TRUE(panel);
  EXPECT_EQ(GetWindowText(panel), "Quick");
  SendMessage(panel, WM_CLOSE);
  EXPECT_FALSE(drive::FindTopLevel("Quick")) << "a second panel was made";
}

// The function that detaches a panel ends there unless asked to go on, also in a run that may show no dialogs, since a
// panel keeps no run waiting; a detached dialog's settings are named without " Settings"; only a tool's run may leave
// a panel behind it.
TEST_F(ScriptDialogWindow, DetachEndsTheFunctionUnlessAskedToGoOnAndIsOnlyForTools) {
  const std::string tool = folder.Write("panel.tsl", R"(//TESSELT Panel
went = "went on:"
function Open(goOn)
  d = NewDialog("p", "Panel")
  d.Int("n", "N", 0, 5, 10)
  d.Detach(goOn)
  went = sprintf("%s %g", went, goOn)
end
Open(0)
Open(1)
Cam[1].nm = sprintf("%s, %s", went, d.PresetName())
)");
  std::string result;
  EXPECT_TRUE(RunTool(session.scene, tool, "Panel", "", {.result = &result, .noDialogs = 1})) << result;
  EXPECT_EQ(result, "");
  EXPECT_EQ(session.scene.GetObjName(0), "went on: 1, Panel");
  for (int open = 0; open < 2; ++open) {
    const HWND panel = drive::FindTopLevel("Panel");
    ASSERT_TRUE(panel) << "panel " << open + 1;
    SendMessage(panel, WM_CLOSE);
  }
  EXPECT_FALSE(drive::FindTopLevel("Panel"));

  SceneInterp interp(&session.scene);
  EXPECT_NE(RunTessel(interp, "d = NewDialog(\"e\") d.Detach()").find("Bad Dialog member function call"),
            std::string::npos);
}

TEST_F(ScriptDialogWindow, RadioButtonsOfAGroupExcludeEachOtherAndThePrecheckJudgesOK) {
  const std::string tool = folder.Write("side.tsl", R"(//TESSELT Side
function Check()
  checks++
  if (d.side == "right") return 1 end
  if (d.side == "left") return 2 end
  return 0
end
checks = 0
d = NewDialog("side", "Side")
d.StartRadio("side", "Side")
d.Radio("left", "Left", 1)
d.Radio("middle", "Middle", 0)
d.Radio("right", "Right", 0)
d.StartRadio("other", "Other")
d.Radio("alone", "Alone", 1)
d.SetPrecheck("Check")
d.Show()
Cam[1].nm = sprintf("%s %g %g %s %d", d.side, d.left, d.right, d.other, checks)
)");
  const auto run = [&] {
    std::string result;
    RunTool(session.scene, tool, "Side", "", {.result = &result});
    return result;
  };
  drive::WhenModal([] {
    const HWND dialog = drive::FindTopLevel("Side");
    ASSERT_TRUE(dialog);
    // Items: 0 StartRadio, 1-3 the group, 4 StartRadio, 5 alone.
    SendMessage(dialog, WM_COMMAND, 1002);
    drive::SaveScreenshot(dialog, testing::TempDir() + "/radio.png");
    EXPECT_EQ(IsDlgButtonChecked(dialog, 1001), BST_UNCHECKED);
    EXPECT_EQ(IsDlgButtonChecked(dialog, 1002), BST_CHECKED);
    EXPECT_EQ(IsDlgButtonChecked(dialog, 1005), BST_CHECKED);
    // "middle" makes the precheck answer 0, which keeps the dialog open.
    SendMessage(dialog, WM_COMMAND, IDOK);
    ASSERT_TRUE(drive::FindTopLevel("Side"));
    SendMessage(dialog, WM_COMMAND, 1003);
    SendMessage(dialog, WM_COMMAND, IDOK);
  });
  EXPECT_EQ(run(), "");
  EXPECT_EQ(session.scene.GetObjName(0), "right 0 1 alone 2");

  // An answer other than 0 or 1 ends the dialog as cancelled.
  drive::WhenModal([] {
    const HWND dialog = drive::FindTopLevel("Side");
    ASSERT_TRUE(dialog);
    SendMessage(dialog, WM_COMMAND, 1001);
    SendMessage(dialog, WM_COMMAND, IDOK);
  });
  EXPECT_EQ(run(), "The script was cancelled");
}

}  // namespace

namespace {

TEST_F(ScriptDialogWindow, BrowseButtonsFillTheirFieldsAndEditsRunFunctions) {
  const std::string chosen = folder.Write("scene.fbx", "");
  const std::string tool = folder.Write("browse.tsl", R"(//TESSELT Browse
function Picked() picked++ end
function Typed() typed++ end
picked = 0
typed = 0
d = NewDialog("b", "Browse")
d.OpenFile("input", "Input", "fbx obj")
d.SetFunction("input", "Picked")
d.String("label", "Label", "x")
d.SetFunction("label", "Typed")
d.Show()
Cam[1].nm = sprintf("%s %d %s %d", d.input == ")" + chosen +
                                                          R"(", picked, d.label, typed)
)");
  drive::WhenModal([&] {
    const HWND dialog = drive::FindTopLevel("Browse");
    ASSERT_TRUE(dialog);
    // Filling the fields when the dialog opened called nothing.
    drive::WhenModal([&] { EXPECT_TRUE(drive::ChooseFile(chosen)); });
    SendMessage(dialog, WM_COMMAND, 4000);
    EXPECT_EQ(GetWindowText(GetDlgItem(dialog, 1000)), chosen);
    SetWindowText(GetDlgItem(dialog, 1001), "typed");
    SendMessage(dialog, WM_COMMAND, MAKEWPARAM(1001, EN_CHANGE));
    SendMessage(dialog, WM_COMMAND, IDOK);
  });
  std::string result;
  RunTool(session.scene, tool, "Browse", "", {.result = &result});
  EXPECT_EQ(result, "");
  EXPECT_EQ(session.scene.GetObjName(0), "1 1 typed 1");
}

// Text typed into one field and not yet read stays when a Browse button fills another, with or without a function;
// the function sees it.
TEST_F(ScriptDialogWindow, BrowsingKeepsWhatWasTypedInTheOtherFields) {
  const std::string chosen = folder.Write("scene.fbx", ""), other = folder.Write("other.obj", "");
  const std::string tool = folder.Write("keep.tsl", R"(//TESSELT Keep
function Picked() seen = d.note end
seen = ""
d = NewDialog("k", "Keep")
d.String("note", "Note", "old")
d.OpenFile("plain", "Plain", "obj")
d.OpenFile("input", "Input", "fbx")
d.SetFunction("input", "Picked")
d.Show()
Cam[1].nm = sprintf("%s|%s|%d", seen, d.note, d.plain == ")" +
                                                        other +
                                                        R"(")
)");
  std::string shownNote;
  drive::WhenModal([&] {
    const HWND dialog = drive::FindTopLevel("Keep");
    ASSERT_TRUE(dialog);
    const HWND note = GetDlgItem(dialog, 1000);
    const auto typeAtEnd = [&](std::string_view text) {
      drive::Click(note, drive::CenterOf(note));
      drive::Key(VK_END);
      drive::Type(text);
      drive::Settle();
    };
    const auto browse = [&](int item, const std::string& path) {
      drive::WhenModal([path] { EXPECT_TRUE(drive::ChooseFile(path)); });
      const HWND button = GetDlgItem(dialog, 4000 + item);
      drive::Click(button, drive::CenterOf(button));
      drive::Settle();
    };
    typeAtEnd(" typed");
    browse(1, other);
    EXPECT_EQ(GetWindowText(GetDlgItem(dialog, 1001)), other);
    EXPECT_EQ(GetWindowText(note), "old typed");
    typeAtEnd(" more");
    browse(2, chosen);
    EXPECT_EQ(GetWindowText(GetDlgItem(dialog, 1002)), chosen);
    shownNote = GetWindowText(note);
    drive::SaveScreenshot(dialog, testing::TempDir() + "/browsed.png");
    const HWND ok = GetDlgItem(dialog, IDOK);
    drive::Click(ok, drive::CenterOf(ok));
  });
  std::string result;
  RunTool(session.scene, tool, "Keep", "", {.result = &result});
  EXPECT_EQ(result, "");
  EXPECT_EQ(shownNote, "old typed more");
  EXPECT_EQ(session.scene.GetObjName(0), "old typed more|old typed more|1");
}

}  // namespace

namespace {

TEST_F(ScriptDialogWindow, ADetachedPanelRunsFunctionsInUndoStepsOfTheirOwnAndAsksBeforeClosing) {
  const std::string tool = folder.Write("panel.tsl", R"(//TESSELT Panel
function Bump()
  Cam[1].nm = sprintf("n%g %g", d.count, d.IsEnabled("count"))
  d.Enable("count", 0)
  d.count = 5
  return ["accept": "Bumped"]
end
function Undone()
  Cam[1].nm = "changed"
  return ["cancel": 1]
end
function Mutated()
  Cam[1].nm = "mutated"
  m = MutableList()
  m["accept"] = "Mutated"
  return m
end
function ClosingDetached() return d.count > 5 end
function ReloadPanel() d.count = 9 end
d = NewDialog("p", "Panel")
d.Int("count", "Count", 0, 3, 10)
d.Button("Bump", "Bump", "Bump")
d.Button("Undone", "Undo it", "Undo it")
d.Button("Mutated", "Mutated", "Mutated")
d.Detach()
)");
  ScriptFolderHooks& hooks = SceneScriptFolderHooks();
  const ScriptFolderHooks before = hooks;
  int titles = 0, redraws = 0;
  hooks.updateTitle = [&](MrvI&) { ++titles; };
  hooks.postRedraw = [&](MrvI&) { ++redraws; };
  // Detaching and the window's opening are usage events, each with its type.
  std::vector<std::string> events;
  const auto recordUsage = SceneAppCalls().usageRecord;
  SceneAppCalls().usageRecord = [&](const std::string& name, const auto& properties, const std::string& type) {
    if (name != "Event" || type.starts_with("Run")) return;
    std::string text = type;
    for (const auto& [key, value] : properties) text += " " + key + "=" + value;
    events.push_back(text);
  };
  std::string result;
  EXPECT_TRUE(RunTool(session.scene, tool, "Panel", "", {.result = &result})) << result;
  SceneAppCalls().usageRecord = recordUsage;
  EXPECT_EQ(events, (std::vector<std::string>{"TslDialogDetach idnm=p visibility=detached wantTitle=Panel u_count=3",
                                              "TslDialogInit idnm=p title=Panel"}));
  const HWND panel = drive::FindTopLevel("Panel");
  ASSERT_TRUE(panel);
  drive::SaveScreenshot(panel, testing::TempDir() + "/panel.png");

  const int steps = session.scene.UndoCount();
  titles = 0;
  SendMessage(panel, WM_COMMAND, 1001);
  EXPECT_EQ(session.scene.GetObjName(0), "n3 1");
  EXPECT_EQ(titles, 1) << "the title follows the function's step";
  // The function's changes show at once.
  EXPECT_FALSE(IsWindowEnabled(GetDlgItem(panel, 1000)));
  EXPECT_EQ(GetWindowText(GetDlgItem(panel, 1000)), "5");
  EXPECT_EQ(session.scene.UndoCount(), steps + 1);
  SendMessage(panel, WM_COMMAND, 1002);
  EXPECT_EQ(session.scene.GetObjName(0), "n3 1");
  EXPECT_EQ(session.scene.UndoCount(), steps + 1);
  // Only a plain list steers a panel's step: a mutable one is the function's result, and the step keeps its own
  // name. The scene's step and the store's each leave one breadcrumb, "Begin() at " and the place that opened them,
  // filed as log and info.
  AddCrashBreadcrumb("before Mutated");
  SendMessage(panel, WM_COMMAND, 1003);
  EXPECT_EQ(session.scene.GetObjName(0), "mutated");
  EXPECT_EQ(session.scene.UndoCount(), steps + 2);
  std::string undoName;
  session.scene.UndoName(undoName);
  EXPECT_EQ(undoName, "Panel::Mutated");
  std::vector<CrashBreadcrumbRecord> crumbs = CrashBreadcrumbRecords();
  const auto mark = std::ranges::find(crumbs, "before Mutated", &CrashBreadcrumbRecord::text);
  ASSERT_NE(mark, crumbs.end());
  crumbs.erase(crumbs.begin(), mark + 1);
  std::vector<std::string> begins;
  for (const CrashBreadcrumbRecord& crumb : crumbs) {
    if (crumb.text.find("Begin()") == std::string::npos) continue;
    begins.push_back(crumb.text);
    EXPECT_TRUE(crumb.text.starts_with("Begin() at ") && crumb.text.find("dialog_window.cpp:") != std::string::npos)
        << crumb.text;
    EXPECT_EQ(crumb.category + " " + crumb.level, "log info") << crumb.text;
  }
  EXPECT_EQ(begins.size(), 2u) << testing::PrintToString(begins);

  // The scene's redraw has the panel reload what it shows.
  SendMessage(panel, 0xF23);
  EXPECT_EQ(GetWindowText(GetDlgItem(panel, 1000)), "9");

  SetWindowText(GetDlgItem(panel, 1000), "4");
  SendMessage(panel, WM_CLOSE);
  ASSERT_TRUE(drive::FindTopLevel("Panel"));
  SetWindowText(GetDlgItem(panel, 1000), "6");
  redraws = 0;
  SendMessage(panel, WM_CLOSE);
  EXPECT_FALSE(drive::FindTopLevel("Panel"));
  EXPECT_EQ(redraws, 1) << "the main window redraws once the panel is gone";
  hooks = before;
}

// A panel's function steers its step with a list: "cancel" is rounded, while "combine", "noRedraw" and "noReload"
// count whenever they are not 0; a pick's function steers only the name, the cancel and its result. Enter on the
// panel checks its values as OK does and Escape leaves it alone: only the close box closes it. A browsed file's path
// may be longer than the file chooser's usual room.
TEST_F(ScriptDialogWindow, APanelsFunctionsSteerTheirStepsAndItsKeysKeepItOpen) {
  const std::string deep = std::string(120, 'a') + "/" + std::string(120, 'b') + "/" + std::string(40, 'c') + ".obj";
  const std::string chosen = folder.Write(deep, "");
  ASSERT_GT(chosen.size(), 300u);
  const std::string tool = folder.Write("steer.tsl", R"(//TESSELT Steer
function Named() Cam[1].nm = "named" return ["accept": "Named"] end
function Joined() Cam[1].nm = "joined" return ["accept": "Named", "combine": 0.4] end
function Quiet() Cam[1].nm = "quiet" return ["noRedraw": 0.4] end
function Kept() Cam[1].nm = "kept" return ["cancel": 0.4] end
function Dropped() Cam[1].nm = "dropped" return ["cancel": 0.6] end
function Checked() checks = checks + 1 return 1 end
function Told() Cam[1].nm = sprintf("checks %g count %g", checks, d.count) end
function Boxed(shot, low, high) Cam[1].nm = "boxed" return ["combine": 1, "noRedraw": 1, "rv": 0] end
function Stopped() return 0 end
function StartBox() d.PickRectangle("Boxed", "Stopped") end
checks = 0
d = NewDialog("steer", "Steer")
d.Int("count", "Count", 0, 3, 10)
d.Button("Named", "Named", "Named")
d.Button("Joined", "Joined", "Joined")
d.Button("Quiet", "Quiet", "Quiet")
d.Button("Kept", "Kept", "Kept")
d.Button("Dropped", "Dropped", "Dropped")
d.Button("Told", "Told", "Told")
d.Button("StartBox", "Box", "Box")
d.OpenFile("input", "Input", "obj")
d.SetPrecheck("Checked")
d.Detach()
)");
  std::string result;
  ASSERT_TRUE(RunTool(session.scene, tool, "Steer", "", {.result = &result})) << result;
  const HWND panel = drive::FindTopLevel("Steer");
  ASSERT_TRUE(panel);
  MrvI& scene = session.scene;
  RedrawCounter counter;
  int& redraws = counter.redraws;
  const auto press = [&](int item) { SendMessage(panel, WM_COMMAND, 1000 + item); };
  const auto lastStep = [&] {
    std::string name;
    scene.UndoName(name);
    return name;
  };

  const int steps = scene.UndoCount();
  press(1);
  EXPECT_EQ(scene.UndoCount(), steps + 1);
  EXPECT_EQ(lastStep(), "Named");
  press(2);
  EXPECT_EQ(scene.GetObjName(0), "joined");
  EXPECT_EQ(scene.UndoCount(), steps + 1) << "a combine of 0.4 joins the step of that name before";
  redraws = 0;
  press(3);
  EXPECT_EQ(redraws, 0) << "a noRedraw of 0.4 redraws nothing";
  EXPECT_EQ(scene.UndoCount(), steps + 2);
  press(4);
  EXPECT_EQ(scene.GetObjName(0), "kept") << "a cancel of 0.4 rounds to 0";
  EXPECT_EQ(scene.UndoCount(), steps + 3);
  press(5);
  EXPECT_EQ(scene.GetObjName(0), "kept") << "a cancel of 0.6 rounds to 1";
  EXPECT_EQ(scene.UndoCount(), steps + 3);

  // A pick function's "combine" and "noRedraw" are passed over: its step is its own and the views redraw.
  ScriptCameraState& camera = ScriptCamera(scene);
  press(7);
  ASSERT_TRUE(camera.pick);
  const int picked = scene.UndoCount();
  redraws = 0;
  camera.CompletePick({.shot = 0, .first = {-0.5, -0.5}, .second = {0.5, 0.5}});
  EXPECT_EQ(scene.GetObjName(0), "boxed");
  EXPECT_EQ(scene.UndoCount(), picked + 1) << "the pick's step is its own";
  EXPECT_EQ(lastStep(), "Steer::Boxed");
  EXPECT_GT(redraws, 0);
  EXPECT_FALSE(camera.pick) << "its rv of 0 ends picking";

  // The keys, as a user presses them in the panel's field: Enter is the panel's OK (its precheck runs once) and
  // Escape does nothing; the panel stays.
  const HWND count = GetDlgItem(panel, 1000);
  drive::Click(count, drive::CenterOf(count));
  drive::Key(VK_RETURN);
  drive::Key(VK_ESCAPE);
  drive::Settle();
  drive::SaveScreenshot(panel, testing::TempDir() + "/steer_panel_keys.png");
  ASSERT_TRUE(drive::FindTopLevel("Steer")) << "Enter and Escape leave the panel open";
  press(6);
  EXPECT_EQ(scene.GetObjName(0), "checks 1 count 3") << "Enter ran the precheck";
  // A value out of range typed and entered is told of and shown corrected, and the panel stays open.
  std::string told;
  drive::WhenModal([&] {
    told = drive::MessageBoxText();
    drive::SaveScreenshot(nullptr, testing::TempDir() + "/steer_panel_corrected.png");
    drive::PressMessageBoxButton("OK");
  });
  drive::Click(count, drive::CenterOf(count));
  drive::Type("40");
  drive::Key(VK_RETURN);
  drive::Settle();
  EXPECT_EQ(told, "Error: 1 values were out of range and have been corrected");
  EXPECT_EQ(GetWindowText(count), "10");
  drive::SaveScreenshot(panel, testing::TempDir() + "/steer_panel_after_enter.png");
  ASSERT_TRUE(drive::FindTopLevel("Steer")) << "Enter keeps the panel open after correcting";
  // OK from a port client's command checks alike; Cancel acts on a modal dialog only.
  SendMessage(panel, WM_COMMAND, IDOK);
  SendMessage(panel, WM_COMMAND, IDCANCEL);
  ASSERT_TRUE(drive::FindTopLevel("Steer")) << "Cancel acts on a modal dialog only";
  press(6);
  EXPECT_EQ(scene.GetObjName(0), "checks 3 count 10");

  // A path of over 300 bytes fills the field.
  drive::WhenModal([&] { EXPECT_TRUE(drive::ChooseFile(chosen)); });
  SendMessage(panel, WM_COMMAND, 4008);
  EXPECT_EQ(GetWindowText(GetDlgItem(panel, 1008)), chosen);

  SendMessage(panel, WM_CLOSE);
  EXPECT_FALSE(drive::FindTopLevel("Steer"));
}

// A panel's script changes its controls while it is open: a latching button, a choice list filled again, a choice
// set by attribute, a row disabled with its label, and a reset to the defaults; a clone keeps the items and values.
TEST_F(ScriptDialogWindow, APanelsScriptLatchesButtonsRefillsChoicesAndResets) {
  const std::string tool = folder.Write("latch.tsl", R"(//TESSELT Latch
function Latch()
  d.SetChecked("Latch", 1)
  d.AddChoice("units", "km", "Kilometres")
  d.units = "km"
  d.Enable("count", 0)
  Cam[1].nm = sprintf("%g %s", d.IsChecked("Latch"), d.ChoiceText("units"))
  d.AddChoice("units", "km", "Kilometers")
end
function Again()
  d.count = 7
  copies = MutableList(1, d)
  c = copies[1]
  d.Reset()
  d.ResetChoices("units")
  d.SetChecked("Latch", 0)
  Cam[1].nm = sprintf("%g %s %s %g %s %g", c.count, c.units, c.ChoiceText("units"), d.count, d.units, d.IsChecked("Latch"))
end
d = NewDialog("latch", "Latch")
d.Int("count", "Count", 0, 3, 10)
d.Choice("units", "Units", "cm")
d.AddChoice("units", "cm", "Centimetres")
d.Button("Latch", "Latch", "Latch")
d.Button("Again", "Again", "Again")
d.Detach()
)");
  // The panel belongs to the main window, also while another window is the active one.
  Widget mainWindow, other;
  SetAppMainWindow(mainWindow.window);
  // Shown, as a panel is hidden with its owner.
  ShowWindow(mainWindow.window, SW_SHOW);
  ShowWindow(other.window, SW_SHOW);
  SetActiveWindow(other.window);
  drive::Settle();
  std::string result;
  ASSERT_TRUE(RunTool(session.scene, tool, "Latch", "", {.result = &result})) << result;
  const HWND panel = drive::FindTopLevel("Latch");
  ASSERT_TRUE(panel);
  EXPECT_EQ(GetWindow(panel, GW_OWNER), mainWindow.window);
  SetAppMainWindow(nullptr);
  const HWND count = GetDlgItem(panel, 1000), units = GetDlgItem(panel, 1001), latch = GetDlgItem(panel, 1002);

  drive::Click(latch, drive::CenterOf(latch));
  drive::Settle();
  drive::SaveScreenshot(panel, testing::TempDir() + "/latched_panel.png");
  EXPECT_EQ(session.scene.GetObjName(0), "1 Kilometres");
  // Every choice is listed, and of two entries with the value the last is selected.
  EXPECT_EQ(SendMessage(units, CB_GETCOUNT), 3);
  EXPECT_EQ(SendMessage(units, CB_GETCURSEL), 2);
  EXPECT_FALSE(IsWindowEnabled(count));
  EXPECT_FALSE(IsWindowEnabled(GetDlgItem(panel, 3000)));
  ASSERT_TRUE(PushButton::Find(latch));
  EXPECT_EQ(PushButton::Find(latch)->checked, 1);

  const HWND again = GetDlgItem(panel, 1003);
  drive::Click(again, drive::CenterOf(again));
  drive::Settle();
  EXPECT_EQ(session.scene.GetObjName(0), "7 km Kilometres 3 cm 0");
  EXPECT_EQ(PushButton::Find(latch)->checked, 0);
  EXPECT_EQ(GetWindowText(count), "3");
  EXPECT_EQ(SendMessage(units, CB_GETCOUNT), 0);
  drive::CloseWindow(panel);
  EXPECT_FALSE(drive::FindTopLevel("Latch"));
}

}  // namespace

#include "core/language/language.h"
#include "core/language/language_table.h"
#include "scene/items/script_graphics.h"
#include "script/objects/script_camera.h"
#include "widgets/tooltip_provider.h"

namespace {

// The camera view's side of a pick is the view's to test; here the view's calls are made directly.
TEST_F(ScriptDialogWindow, APanelPicksInTheCameraViewAndOwnsItsGraphics) {
  const std::string tool = folder.Write("picker.tsl", R"(//TESSELT Picker
function Boxed(shot, low, high)
  d.count = d.count + 1
  Cam[1].nm = sprintf("%s %g %g %g %g", shot.nm, low.u, low.v, high.u, high.v)
  g = sprintf("box%g", d.count)
  d.AddGroup(g, 255)
  d.AddGroupLine(g, low, high)
  return d.count < 2
end
function Hit(shot, group) Cam[1].nm = sprintf("hit %s", group) return 1 end
function Stopped() Cam[1].nm = sprintf("%s stopped", Cam[1].nm) end
function StartBox() d.PickRectangle("Boxed", "Stopped") end
function StartHit() d.PickGraphic("Hit", "Stopped") end
function EndHit() d.PickCancel() end
d = NewDialog("p", "Picker")
d.Int("count", "Count", 0, 0, 10)
d.Button("StartBox", "Box", "Box")
d.Button("StartHit", "Hit", "Hit")
d.Button("EndHit", "End", "End")
d.String("note", "Note", "")
d.SetTip("count", "Boxes drawn")
d.SetGraphicsOwner("boxes")
d.AddGroup("other", 0)
d.Detach()
)");
  std::string result;
  ASSERT_TRUE(RunTool(session.scene, tool, "Picker", "", {.result = &result})) << result;
  const HWND panel = drive::FindTopLevel("Picker");
  ASSERT_TRUE(panel);
  // Tooltips are listed for translation by script file, dialog and item.
  const std::optional<TipText> tip = FindLanguageText(TesselArgs(), "picker::p::count");
  ASSERT_TRUE(tip);
  EXPECT_EQ(tip->english, "Boxes drawn");
  MrvI& scene = session.scene;
  ScriptCameraState& camera = ScriptCamera(scene);
  ScriptGraphics& graphics = scene.Attached<ScriptGraphics>();
  const std::string shotName = scene.GetShotName(0);

  SendMessage(panel, WM_COMMAND, 1001);
  ASSERT_TRUE(camera.pick);
  EXPECT_EQ(camera.pick->kind, ScriptPickKind::Rectangle);
  const int steps = scene.UndoCount();
  // A pick function reads no control first: setting the count rewrites the count's control alone, and the note typed
  // meanwhile stays.
  SetWindowText(GetDlgItem(panel, 1004), "typed");
  camera.CompletePick({.shot = 0, .first = {-0.5, -0.25}, .second = {0.5, 0.75}});
  EXPECT_EQ(scene.GetObjName(0), shotName + " -0.5 -0.25 0.5 0.75");
  EXPECT_EQ(GetWindowText(GetDlgItem(panel, 1000)), "1");
  EXPECT_EQ(GetWindowText(GetDlgItem(panel, 1004)), "typed");
  // The panel draws nothing of its own and says so.
  EXPECT_EQ(SendMessage(panel, WM_PAINT), 1);
  std::string step;
  ASSERT_TRUE(scene.UndoName(step));
  EXPECT_EQ(step, "Picker::Boxed");
  EXPECT_EQ(scene.UndoCount(), steps + 1);
  EXPECT_TRUE(camera.pick) << "a result of 1 keeps picking";
  camera.CompletePick({.shot = 0, .first = {0, 0}, .second = {0.25, 0.25}});
  EXPECT_FALSE(camera.pick) << "a result of 0 ends picking";
  EXPECT_EQ(scene.GetObjName(0), shotName + " 0 0 0.25 0.25");
  ASSERT_EQ(graphics.FindGroup("boxes", "box2"), graphics.FindGroup("boxes", "box*") + 1);
  EXPECT_EQ(graphics.Groups()[graphics.FindGroup("boxes", "box2")].points.size(), 2u);

  // A new pick cancels the one under way; PickCancel ends one without its cancel function.
  SendMessage(panel, WM_COMMAND, 1001);
  SendMessage(panel, WM_COMMAND, 1002);
  EXPECT_EQ(scene.GetObjName(0), shotName + " 0 0 0.25 0.25 stopped");
  ASSERT_TRUE(camera.pick);
  camera.CompletePick({.shot = 0, .group = "box1"});
  EXPECT_EQ(scene.GetObjName(0), "hit box1");
  SendMessage(panel, WM_COMMAND, 1003);
  EXPECT_FALSE(camera.pick);
  EXPECT_EQ(scene.GetObjName(0), "hit box1");

  // Closing the panel takes its graphics with it, and its pick.
  SendMessage(panel, WM_COMMAND, 1002);
  SendMessage(panel, WM_CLOSE);
  EXPECT_FALSE(drive::FindTopLevel("Picker"));
  EXPECT_FALSE(camera.pick);
  EXPECT_EQ(graphics.FindGroup("boxes", "*"), -1);
}

// A pick's "cancel" counts whenever it is not 0, unrounded; a pick naming a global that holds no function calls
// nothing and opens no step.
TEST_F(ScriptDialogWindow, APicksCancelIsUnroundedAndAPickOfNoFunctionCallsNothing) {
  const std::string tool = folder.Write("cancels.tsl", R"(//TESSELT Cancels
function Picked(shot, at)
  Cam[1].nm = sprintf("picked %g", answer)
  return ["cancel": answer, "rv": 1]
end
function PickedMutable(shot, at)
  Cam[1].nm = "picked mutable"
  m = MutableList()
  m["cancel"] = 1
  m["rv"] = 1
  return m
end
function Stopped() return 0 end
function Start0() answer = 0 d.PickPoint("Picked", "Stopped") end
function Start1() answer = 0.4 d.PickPoint("Picked", "Stopped") end
function Start2() answer = -0.3 d.PickPoint("Picked", "Stopped") end
function Start3() answer = 2 d.PickPoint("Picked", "Stopped") end
function StartNumber() d.PickPoint("notAFunction", "Stopped") end
function StartMutable() d.PickPoint("PickedMutable", "Stopped") end
answer = 0
notAFunction = 3
d = NewDialog("cancels", "Cancels")
d.Button("Start0", "0", "Start0")
d.Button("Start1", "0.4", "Start1")
d.Button("Start2", "-0.3", "Start2")
d.Button("Start3", "2", "Start3")
d.Button("StartNumber", "Number", "StartNumber")
d.Button("StartMutable", "Mutable", "StartMutable")
d.Detach()
)");
  std::string result;
  ASSERT_TRUE(RunTool(session.scene, tool, "Cancels", "", {.result = &result})) << result;
  const HWND panel = drive::FindTopLevel("Cancels");
  ASSERT_TRUE(panel);
  MrvI& scene = session.scene;
  ScriptCameraState& camera = ScriptCamera(scene);
  const struct {
    int button;
    const char* answer;
    bool cancels;
  } rows[] = {{1000, "0", false},
              {1001, "0.4", true},
              {1002, "-0.3", true},
              {1003, "2", true},
              // A pick's function steers its step with a mutable list too.
              {1005, "mutable", true}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.answer);
    SendMessage(panel, WM_COMMAND, row.button);
    ASSERT_TRUE(camera.pick);
    const std::string before = scene.GetObjName(0);
    const int steps = scene.UndoCount();
    camera.CompletePick({.shot = 0, .first = {0.25, 0.25}});
    EXPECT_EQ(scene.UndoCount(), row.cancels ? steps : steps + 1);
    EXPECT_EQ(scene.GetObjName(0), row.cancels ? before : std::string("picked ") + row.answer);
    camera.CancelPick();
  }

  SendMessage(panel, WM_COMMAND, 1004);
  ASSERT_TRUE(camera.pick);
  const std::string before = scene.GetObjName(0);
  const int steps = scene.UndoCount();
  camera.CompletePick({.shot = 0, .first = {0.25, 0.25}});
  EXPECT_EQ(scene.UndoCount(), steps) << "a number is not called, so no step opens";
  EXPECT_EQ(scene.GetObjName(0), before);
  EXPECT_FALSE(camera.pick) << "the refused call answers 0, which ends picking";
  SendMessage(panel, WM_CLOSE);
}

TEST_F(ScriptDialogWindow, OnlyAnOpenPanelPicksButAnyDialogDrawsGroups) {
  const std::string tool = folder.Write("modal.tsl", R"(//TESSELT Modal
d = NewDialog("m", "Modal")
d.AddGroup("ring", 65280)
d.AddGroup("rim", 65280)
d.AddGroupLine("ring", Point(0, 0), Point(1, 1))
d.AddGroupLine("none", Point(0, 0), Point(1, 1))
Cam[1].nm = sprintf("%g %g %g", d.DoesGroupExist("r*"), d.DoesGroupExist("ri"), d.DoesGroupExist("ring"))
d.RemoveGroup("ri*")
Cam[1].nm = sprintf("%s %g", Cam[1].nm, d.DoesGroupExist("r*"))
d.PickPoint("a", "b")
)");
  std::string result;
  RunTool(session.scene, tool, "Modal", "", {.result = &result});
  EXPECT_NE(result.find("Dialog must be detached and open to pick"), std::string::npos) << result;
  EXPECT_EQ(session.scene.GetObjName(0), "1 0 1 0");
  EXPECT_FALSE(ScriptCamera(session.scene).pick);
}

// A language file names a dialog's tip by the script's file name, the dialog and the item; the dialog shows the
// translation, with the script's text as the detail.
TEST_F(ScriptDialogWindow, ALanguageFileTranslatesADialogsTips) {
  LanguageTable& table = InterfaceLanguage();
  const auto row = [](const char* key, const char* text) {
    return std::to_string(LanguageHash("tessel_args")) + "," + std::to_string(LanguageHash(key)) + "," + text + "\n";
  };
  ASSERT_TRUE(table.ReadCsv(
      folder.Write("fr.csv", row("Tip Test::t::plain", "Mauvaise clef") + row("tipper::t::count", "Nombre de boites") +
                                 row("tipper::t::size", "Taille")),
      false));
  const std::string tool = folder.Write("tipper.tsl", R"(//TESSELT Tip Test
d = NewDialog("t", "Tipper")
d.Int("count", "Count", 0, 0, 10)
d.Float("size", "Size", 1, 0, 10)
d.Int("plain", "Plain", 0, 0, 10)
d.SetTip("count", "Boxes to draw")
d.SetTip("size", "Size of each box")
d.SetTip("plain", "Not translated")
d.Detach()
)");
  std::string result;
  ASSERT_TRUE(RunTool(session.scene, tool, "Tip Test", "", {.result = &result})) << result;
  const HWND panel = drive::FindTopLevel("Tipper");
  ASSERT_TRUE(panel);
  const auto tipOf = [&](int item) { return AttachedToolTip(GetInnerEditWindow(GetDlgItem(panel, 1000 + item))); };
  EXPECT_EQ(tipOf(0).text, "Nombre de boites");
  EXPECT_EQ(tipOf(0).detail, "Boxes to draw");
  EXPECT_EQ(tipOf(1).text, "Taille");
  // The row keyed by the script's title is not its.
  EXPECT_NE(tipOf(2).text, "Mauvaise clef");
  SendMessage(panel, WM_CLOSE);
  table.Clear();
}

}  // namespace

#include "core/language/language.h"
#include "core/language/language_table.h"
#include "core/platform/dialog.h"
#include "core/prefs/ids/system_pref_ids.h"
#include "support/core/scoped_pref.h"

namespace {

TEST_F(ScriptDialogWindow, ALanguageFileTranslatesTheButtonsEveryScriptDialogHas) {
  // Start-up enters the texts of every dialog template for translation, as here.
  const DialogTemplate* settings = DialogTemplate::Find(151);
  ASSERT_TRUE(settings);
  DialogTexts texts{settings->id, settings->title, {}};
  for (const DialogItem& item : settings->items) texts.controls.push_back({item.className, item.id, item.text});
  RegisterDialogTexts(texts);
  LanguageTable& table = InterfaceLanguage();
  table.Build();
  const auto entry = [](const char* key, const char* text) {
    return std::to_string(LanguageHash("dialog_translations")) + "," + std::to_string(LanguageHash(key)) + "," + text +
           "\n";
  };
  ASSERT_TRUE(table.ReadCsv(
      folder.Write("fr.csv", entry("151::Butt::2::Cancel", "Annuler") + entry("151::Butt::1::OK", "Valider")), false));
  const ScopedPref language(Pref::ttlanguage, std::string("fr"));
  const ScopedPref dialogs(Pref::ttDialogs, 1);
  // The texts of Cancel and OK in the next dialog of that caption, which OK then closes.
  std::pair<std::string, std::string> shown;
  const auto watch = [&](const char* caption) {
    drive::WhenModal([&shown, caption] {
      const HWND dialog = drive::FindTopLevel(caption);
      if (!dialog) return drive::Key(VK_ESCAPE);
      shown = {GetWindowText(GetDlgItem(dialog, IDCANCEL)), GetWindowText(GetDlgItem(dialog, IDOK))};
      SendMessage(dialog, WM_COMMAND, IDOK);
    });
  };
  watch("Window Test");
  Run();
  EXPECT_EQ(shown, (std::pair<std::string, std::string>{"Annuler", "Valider"}));

  // A run that only sets up an exporter's settings says plainly that OK keeps them.
  folder.Write("scripts/setup.tsl",
               "//TESSELX .txt Setup\n@[d = NewDialog(\"s\", \"Setup\") d.Int(\"n\", \"N\", 0, 1, 9) d.Show()]@");
  ExtraScriptFolders() = {folder.File("scripts")};
  ReloadScriptLists(session.scene);
  ExtraScriptFolders().clear();
  watch("Setup");
  std::string result;
  RunExporter(session.scene,
              {.exporter = FindScriptByTitle(Scripts().exporters, "Setup"),
               .outputFile = folder.File("setup.txt"),
               .mode = ExportMode::Configure},
              {.result = &result});
  table.Clear();
  EXPECT_EQ(shown, (std::pair<std::string, std::string>{"Annuler", "OK"})) << result;
}

}  // namespace

#include "script/objects/scene_thing.h"

namespace {

TEST_F(ScriptDialogWindow, ADialogOpensWhereOneOfItsIdLastClosed) {
  std::vector<std::string> calls;
  auto& hooks = SceneScriptFolderHooks();
  const auto saved = hooks.dialogPlacement;
  hooks.dialogPlacement = [&](MrvI&, HWND, const std::string& id, bool open) -> std::optional<MvRect> {
    calls.push_back((open ? "open " : "close ") + id);
    return MvRect{140, 120, 400, 300};
  };
  RECT frame{};
  drive::WhenModal([&] {
    const HWND dialog = drive::FindTopLevel("Window Test");
    if (!dialog) return drive::Key(VK_ESCAPE);
    GetWindowRect(dialog, &frame);
    SendMessage(dialog, WM_COMMAND, IDOK);
  });
  Run();
  // A detached panel keeps its place as it closes too.
  std::string result;
  EXPECT_TRUE(RunTool(session.scene, folder.Write("placed.tsl", R"(//TESSELT Placed
d = NewDialog("placed", "Placed")
d.Int("count", "Count", 0, 5, 10)
d.Detach()
)"),
                      "Placed", "", {.result = &result}))
      << result;
  const HWND panel = drive::FindTopLevel("Placed");
  EXPECT_TRUE(panel);
  if (panel) drive::CloseWindow(panel);
  hooks.dialogPlacement = saved;
  EXPECT_EQ(calls, (std::vector<std::string>{"open window", "close window", "open placed", "close placed"}));
  EXPECT_EQ(frame.left, 140);
  EXPECT_EQ(frame.top, 120);
}

}  // namespace

namespace {

TEST_F(ScriptDialogWindow, AnEditableChoiceKeepsTypedTextAndACountReadsItsWholePart) {
  const std::string tool = folder.Write("editable.tsl", R"(//TESSELT Editable
d = NewDialog("e", "Editable")
d.EditableChoice("take", "Take", "A")
d.AddChoice("take", "A")
d.AddChoice("take", "B")
d.Int("count", "Count", 0, 1, 100)
d.take = "C7"
d.Show()
Cam[1].nm = sprintf("%s %g", d.take, d.count)
)");
  std::string shown;
  drive::WhenModal([&] {
    const HWND dialog = drive::FindTopLevel("Editable");
    if (!dialog) return drive::Key(VK_ESCAPE);
    // A value that is none of the entries is shown as it stands; the user then types another.
    shown = GetWindowText(GetDlgItem(dialog, 1000));
    SetWindowText(GetDlgItem(dialog, 1000), "typed take");
    SetWindowText(GetDlgItem(dialog, 1001), "12.7");
    SendMessage(dialog, WM_COMMAND, IDOK);
  });
  std::string result;
  RunTool(session.scene, tool, "Editable", "", {.result = &result});
  EXPECT_EQ(result, "");
  EXPECT_EQ(shown, "C7");
  EXPECT_EQ(session.scene.GetObjName(0), "typed take 12");
}

}  // namespace

namespace {

// The rows and the button column stand where users of the program expect them, and answer the mouse there.
TEST_F(ScriptDialogWindow, TheMouseChecksABoxInItsRowAndPressesOkInTheButtonColumn) {
  const std::string tool = folder.Write("mouse.tsl", R"(//TESSELT Mouse
d = NewDialog("m", "Mouse")
d.Int("count", "Count", 0, 5, 10)
d.Check("shown", "Shown", 0)
d.Show()
Cam[1].nm = sprintf("%g", d.shown)
)");
  RECT box{}, ok{};
  drive::WhenModal([&] {
    const HWND dialog = drive::FindTopLevel("Mouse");
    if (!dialog) return drive::Key(VK_ESCAPE);
    const HWND check = GetDlgItem(dialog, 1001), accept = GetDlgItem(dialog, IDOK);
    GetWindowRect(check, &box);
    GetWindowRect(accept, &ok);
    MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&box), 2);
    MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&ok), 2);
    drive::Click(check, {10, 12});
    drive::Settle();
    drive::SaveScreenshot(dialog, testing::TempDir() + "/mouse_dialog.png");
    drive::Click(accept, {50, 14});
  });
  std::string result;
  RunTool(session.scene, tool, "Mouse", "", {.result = &result});
  EXPECT_EQ(result, "");
  EXPECT_EQ(session.scene.GetObjName(0), "1");
  // The second row's control at x 228, y 50; OK at the top of the column at x 526.
  EXPECT_EQ(box.left, 228);
  EXPECT_EQ(box.top, 50);
  EXPECT_EQ(ok.left, 526);
  EXPECT_EQ(ok.top, 20);
}

}  // namespace

#include "widgets/toolkit_host.h"

namespace {

TEST_F(ScriptDialogWindow, CommandPortClientsHearOfADialogOpening) {
  std::vector<std::pair<int, UIEventType>> events;
  const auto saved = TheToolkitHost().uiEvent;
  TheToolkitHost().uiEvent = [&](int id, HWND, UIEventType type, const std::string&) { events.emplace_back(id, type); };
  drive::WhenModal([] {
    const HWND dialog = drive::FindTopLevel("Window Test");
    dialog ? static_cast<void>(SendMessage(dialog, WM_COMMAND, IDOK)) : drive::Key(VK_ESCAPE);
  });
  Run();
  TheToolkitHost().uiEvent = saved;
  // It opens, OK starts and ends as a command, and it closes.
  const auto at = [&](std::pair<int, UIEventType> event) { return std::ranges::find(events, event) - events.begin(); };
  EXPECT_LT(at({151, UIEventType::DialogOpened}), at({IDOK, UIEventType::Started}));
  EXPECT_LT(at({IDOK, UIEventType::Started}), at({IDOK, UIEventType::Done}));
  EXPECT_LT(at({IDOK, UIEventType::Done}), at({151, UIEventType::DialogClosed}));
  EXPECT_LT(at({151, UIEventType::DialogClosed}), std::ssize(events));
}

}  // namespace

#include "script/objects/dialog_object.h"

namespace {

TEST(ScriptFileFilters, OpeningOffersTheKindsTogetherAndSavingOneAtATime) {
  EXPECT_TRUE(ScriptFileFilters("Scripts", "", false).empty());
  const std::vector<FileFilter> one = ScriptFileFilters("Scripts", ".tsl", false);
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0].description, "Scripts Files");
  EXPECT_EQ(one[0].patterns, "*.tsl");
  const std::vector<FileFilter> open = ScriptFileFilters("Meshes", "obj ply", false);
  ASSERT_EQ(open.size(), 1u);
  EXPECT_EQ(open[0].patterns, "*.obj;*.ply");
  const std::vector<FileFilter> save = ScriptFileFilters("Images", "jpg png", true);
  ASSERT_EQ(save.size(), 2u);
  EXPECT_EQ(save[0].description, "jpg Files");
  EXPECT_EQ(save[1].patterns, "*.png");
}

}  // namespace
