#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <tuple>

#include "core/base/files.h"
#include "core/base/folders.h"
#include "core/platform/ids/camera_command_ids.h"
#include "core/platform/ids/geoh_command_ids.h"
#include "core/platform/ids/perspective_command_ids.h"
#include "core/platform/ids/solver_command_ids.h"
#include "core/platform/ids/solver_control_ids.h"
#include "core/platform/ids/window_command_ids.h"
#include "core/platform/ids/window_control_ids.h"
#include "core/platform/input.h"
#include "core/platform/menu.h"
#include "core/platform/window.h"
#include "core/prefs/ids/system_pref_ids.h"
#include "core/prefs/wf_prefs.h"
#include "scene/items/interface_state.h"
#include "scene/items/mrvi.h"
#include "support/app/app_test.h"
#include "support/windows/window_driver.h"
#include "ui/window/action_ids.h"
#include "ui/window/commands.h"
#include "ui/window/key_map.h"
#include "ui/window/right_click_menu.h"
#include "widgets/controls/editor.h"
#include "widgets/controls/push_button.h"

namespace {

class KeysMenusTest : public AppTest {};

// A frame number typed into the play bar's field goes there at Return.
TEST_F(KeysMenusTest, AFrameNumberTypedInThePlayBarGoesThereAtReturn) {
  SetShotLength(30);
  ASSERT_TRUE(state().playBarDialog);
  Editor* field = Widget::Find<Editor>(state().playBarDialog, IDC_PB_FRAME);
  ASSERT_TRUE(field);
  drive::Click(field->window);
  drive::Settle();
  drive::Key('A', drive::kControl);
  drive::Type("17\n");
  drive::Settle();
  EXPECT_EQ(scene().CurrentFrame() + scene().GetFrameUIOffset(scene().ActiveShot()), 17);

  // The field that keeps the keyboard still shows where the scene goes next (a new scene starts at its first frame),
  // but not over a number being typed.
  const auto shown = [&](int frame) { return std::to_string(frame + scene().GetFrameUIOffset(scene().ActiveShot())); };
  drive::Click(field->window);
  drive::Settle();
  ASSERT_TRUE(field->HasFocus());
  scene().SetFrame(3);
  drive::Settle();
  EXPECT_EQ(field->GetText(), shown(3));
  drive::Key('A', drive::kControl);
  drive::Type("2");
  drive::Settle();
  scene().SetFrame(5);
  drive::Settle();
  EXPECT_EQ(field->GetText(), "2");
  drive::Type("1\n");
  drive::Settle();
  EXPECT_EQ(scene().CurrentFrame() + scene().GetFrameUIOffset(scene().ActiveShot()), 21);
  EXPECT_EQ(field->GetText(), shown(21));
}

// Keys with Control that a text field has no use for are the menus' shortcuts, also while the play bar's frame field
// has the keyboard: Ctrl+S saves from there; Ctrl+A stays the field's own.
TEST_F(KeysMenusTest, SaveShortcutsReachTheMenusFromThePlayBarsFrameField) {
  SetShotLength(30);
  Editor* field = Widget::Find<Editor>(state().playBarDialog, IDC_PB_FRAME);
  ASSERT_TRUE(field);
  const std::string project = folder.Path() + "/frame-field.mvi";
  scene().save_file = project;
  scene().Begin();
  scene().SetFrame(6);
  scene().Accept("A change to save");
  drive::Click(field->window);
  drive::Settle();
  ASSERT_TRUE(field->HasFocus());
  drive::Key('S', drive::kControl);
  drive::Settle();
  EXPECT_TRUE(FileExists(project));
  EXPECT_TRUE(field->HasFocus());
  // Ctrl+A selects the field's text, as before: typing replaces it.
  drive::Key('A', drive::kControl);
  drive::Type("9\n");
  drive::Settle();
  EXPECT_EQ(scene().CurrentFrame() + scene().GetFrameUIOffset(scene().ActiveShot()), 9);
}

TEST_F(KeysMenusTest, FactoryKeysReachTheirCommands) {
  SetShotLength(30);
  scene().SetFrame(4);
  drive::Key(VK_RIGHT);
  EXPECT_EQ(scene().CurrentFrame(), 5);
  // Home and End go to the shot's ends, also when the playback range is narrower.
  scene().playStart = 2, scene().playEnd = 20;
  drive::Key(VK_HOME);
  EXPECT_EQ(scene().CurrentFrame(), scene().GetShotStart(scene().ActiveShot()));
  drive::Key(VK_END);
  EXPECT_EQ(scene().CurrentFrame(), scene().GetShotEnd(scene().ActiveShot()));
  // Shift+Space turns the play direction round, and the play bar's latch with it.
  const double rate = scene().pbrate;
  drive::Key(VK_SPACE, drive::kShift);
  EXPECT_EQ(scene().pbrate, -rate);
  const PushButton* backwards = PushButton::Find(state().playBarDialog, IDC_PB_GOBWDS);
  ASSERT_TRUE(backwards);
  EXPECT_EQ(backwards->checked != 0, rate > 0);

  // The shot length was one undo step: Ctl+Z takes it back, Shift+Ctl+Z brings it again.
  const int steps = scene().UndoCount();
  ASSERT_GT(steps, 0);
  drive::Key('Z', drive::kControl);
  EXPECT_EQ(scene().UndoCount(), steps - 1);
  drive::Key('Z', drive::kControl | drive::kShift);
  EXPECT_EQ(scene().UndoCount(), steps);
}

// Shift with the key of "Switch camera/object", wherever the user puts it, makes the previous camera or object active.
TEST_F(KeysMenusTest, ShiftReversesTheObjectSwitch) {
  SetShotLength(10);
  scene().Begin();
  const int second = scene().NewCamera(), third = scene().NewCamera();
  scene().Accept("Cameras");
  scene().SetActiveObject(0, true);
  drive::Key(VK_TAB);
  EXPECT_EQ(scene().ActiveObject(), second);
  drive::Key(VK_TAB, drive::kShift);
  EXPECT_EQ(scene().ActiveObject(), 0);
  drive::Key(VK_TAB, drive::kShift);
  EXPECT_EQ(scene().ActiveObject(), third);

  KeyboardMap& map = KeyboardMap::Instance();
  ASSERT_TRUE(map.AssignKey(kKeyCtl | 'J', "Switch camera/object"));
  drive::Key('J', drive::kControl | drive::kShift);
  EXPECT_EQ(scene().ActiveObject(), second);
  // Shift+Tab is the focus's again.
  drive::Key(VK_TAB, drive::kShift);
  EXPECT_EQ(scene().ActiveObject(), second);
  map.ResetToFactory();
}

TEST_F(KeysMenusTest, KeysAreNamedAndReassigned) {
  EXPECT_EQ(GetShortcutText(IDM_EDIT_UNDO), "Ctl+Z");
  EXPECT_EQ(KeyboardMap::KeyName(kKeyShift | kKeyCtl | 'S'), "Ctl+Shift+S");
  KeyboardMap& map = KeyboardMap::Instance();
  ASSERT_TRUE(map.AssignKey(kKeyCtl | 'Z', "Save"));
  EXPECT_EQ(GetShortcutText(IDM_FILE_SAVE), "Ctl+Z");
  EXPECT_EQ(GetShortcutKey(IDM_EDIT_UNDO), 0);  // it lost the key to Save
  EXPECT_FALSE(map.AssignKey(kKeyCtl | 'J', "No such action"));
  map.ResetToFactory();
  EXPECT_EQ(GetShortcutText(IDM_EDIT_UNDO), "Ctl+Z");
}

// Control, Command and Shift are always named in this order, a code of modifiers only names just them, and a key map
// file read back takes the modifiers in any order.
TEST_F(KeysMenusTest, KeyNamesGiveTheModifiersInOneOrderAndFilesAreReadInAny) {
  for (const auto& [key, name] : {std::pair{0x100, "Shift"},
                                  {0x200, "Ctl"},
                                  {0x600, "Ctl+Cmd"},
                                  {0x700 | 'A', "Ctl+Cmd+Shift+A"},
                                  {0x500 | VK_F5, "Cmd+Shift+F5"},
                                  {0x200 | VK_BACK, "Ctl+Delete"},
                                  {VK_DELETE, "Del"},
                                  {int('7'), "7"},
                                  {0x200 | 0x07, "Ctl+Unknown"},
                                  {kNoKey, "NONE"},
                                  {0, ""}})
    EXPECT_EQ(KeyboardMap::KeyName(key), name) << std::hex << key;

  KeyboardMap& map = KeyboardMap::Instance();
  const std::string file = ApplicationFolder() + "/keybd14.ini";
  {
    std::ofstream written(file, std::ios::trunc);
    written << "Shift+Ctl+J\tSave\nCmd+Shift+Ctl+K\tSave\nCtl+Shift+L\tSave\nCtl+Delete\tSave\nShift+Backspace\tSave\n";
  }
  map.Load();
  std::remove(file.c_str());
  for (const int key : {kKeyShift | kKeyCtl | 'J', kKeyShift | kKeyCtl | kKeyCmd | 'K', kKeyShift | kKeyCtl | 'L',
                        kKeyCtl | VK_BACK, kKeyShift | VK_BACK}) {
    const KeyAction* action = map.ActionOf(key, kKeysMain);
    ASSERT_TRUE(action) << KeyboardMap::KeyName(key);
    EXPECT_EQ(action->id, IDM_FILE_SAVE);
  }
  map.ResetToFactory();
}

TEST_F(KeysMenusTest, TheActionTableNamesViewsPanelsAndTheTimeBarByCategory) {
  const std::tuple<const char*, int, int> cases[] = {
      {"Any/Quad View", IDK_LAYOUT_QUAD, kKeysMain},
      {"Any/Back 1", IDC_PB_BACK1, kKeysMain},
      {"Any/Rerun most recent script", IDM_SCRIPT_RERUN, kKeysMain},
      {"Lumessa/Exit Lumessa", IDM_LUMESSA_EXIT, kKeysMain},
      {"SolverOut/Copy All", IDM_SOLVIEW_COPY, kKeysSolverOut},
      {"TimeBar/To End", IDM_VIEW_TOEND, kKeysMain},
      {"TimeBar/Set current frame to click", IDM_TBAR_GOTOCLICK, kKeysMain},
      {"TimeBar/Zoom to playback range", IDM_TBAR_ZOOM2PLAY, kKeysMain},
      {"Solve/Go!", IDC_SLV_GO, PANEL_SOLVER},
      {"GeoHAdvanced/Spinny", IDM_JEO_SPINNY, PANEL_GEOH},
      {"Pane/Camera", IDK_PANE_FIRST, kKeysMain},
      {"Pane/Splash", IDK_PANE_LAST, kKeysMain},
  };
  for (const auto& [name, id, context] : cases) {
    const auto found = std::ranges::find(ActionTable(), std::string(name), &KeyAction::name);
    ASSERT_NE(found, ActionTable().end()) << name;
    EXPECT_EQ(found->id, id) << name;
    EXPECT_EQ(found->context, context) << name;
  }
  EXPECT_EQ(std::ranges::count(ActionTable(), std::string("Quad View"), &KeyAction::name), 0)
      << "the layout keys are named under Any";
  // The camera view's actions: its menu, the tracker panel's switches and the keys; only Reset Zoom stands twice,
  // once for the key and once for the menu item.
  EXPECT_EQ(std::ranges::count_if(ActionTable(), [](const KeyAction& a) { return a.name.starts_with("Cam/"); }), 133);
  EXPECT_EQ(std::ranges::count(ActionTable(), std::string("Cam/Reset Zoom"), &KeyAction::name), 2);
  EXPECT_EQ(std::ranges::count(ActionTable(), std::string("Cam/Unkey"), &KeyAction::name), 1);
  EXPECT_EQ(std::ranges::count_if(ActionTable(), [](const KeyAction& a) { return a.name.starts_with("Pane/"); }), 24);
  // Stored by category: the pane kinds stand between the graph editor's actions and the simulated views'.
  const auto rank = [](const char* prefix) {
    return std::ranges::find_if(ActionTable(), [&](const KeyAction& a) { return a.name.starts_with(prefix); }) -
           ActionTable().begin();
  };
  EXPECT_LT(rank("Gred/"), rank("Pane/"));
  EXPECT_LT(rank("Pane/"), rank("Simul/"));
}

TEST_F(KeysMenusTest, TheUsersKeysComeBackAsTheMapIsLoaded) {
  KeyboardMap& map = KeyboardMap::Instance();
  ASSERT_TRUE(map.AssignKey(kKeyCtl | 'J', "Save"));
  ASSERT_TRUE(map.AssignKey(kKeyCtl | 'Y', "Undo"));  // Undo's factory key goes free
  ASSERT_TRUE(map.Save());
  map.ResetToFactory();

  KeyboardMap loaded;
  loaded.Load();
  const KeyAction* save = loaded.ActionOf(kKeyCtl | 'J', kKeysMain);
  ASSERT_TRUE(save);
  EXPECT_EQ(save->id, IDM_FILE_SAVE);
  EXPECT_EQ(loaded.ActionOf(kKeyCtl | 'Y', kKeysMain)->id, IDM_EDIT_UNDO);
  EXPECT_FALSE(loaded.ActionOf(kKeyCtl | 'Z', kKeysMain));
}

TEST_F(KeysMenusTest, TheMenuBarListsRecentProjectsAndGreysWhatIsNotThere) {
  AddToMRUPreset(PREF_MRU, folder.Path() + "/shot one.mvi");
  const HMENU bar = GetMenu(mainWindow());
  ASSERT_TRUE(bar);
  UpdateMenus(scene(), bar);
  const HMENU recent = FindMenuWithItem(bar, kRecentFileCommands);
  ASSERT_TRUE(recent);
  EXPECT_EQ(GetMenuItemText(bar, kRecentFileCommands), folder.Path() + "/shot one.mvi");
  // A command that nobody serves (the forum has no address here) stays in the menu, greyed.
  MENUITEMINFO info;
  info.fMask = MIIM_STATE;
  ASSERT_TRUE(GetMenuItemInfo(bar, IDM_HELP_FORUM, false, &info));
  EXPECT_TRUE(info.fState & MFS_GRAYED);
  ASSERT_TRUE(GetMenuItemInfo(bar, IDM_HELP_ABOUT, false, &info));
  EXPECT_FALSE(info.fState & MFS_GRAYED);
}

TEST_F(KeysMenusTest, AnUnchangedListKeepsItsNestedSubmenusWhileTheyOpen) {
  // Every popup that opens refreshes the lists; a rebuilt list would take away the nested submenu being opened.
  constexpr int kFirst = 47990, kSecond = 47991;
  std::vector<MenuEntry> entries = {{"Group", {{"First", kFirst}}}};
  RegisterMenuList(MenuList::Exporters, [&entries](MrvI&) { return entries; });
  const HMENU bar = GetMenu(mainWindow());
  ASSERT_TRUE(bar);
  UpdateMenus(scene(), bar);
  const HMENU nested = FindMenuWithItem(bar, kFirst);
  ASSERT_TRUE(nested);
  UpdateMenus(scene(), bar);
  EXPECT_EQ(FindMenuWithItem(bar, kFirst), nested);

  entries[0].entries.push_back({"Second", kSecond});
  UpdateMenus(scene(), bar);
  EXPECT_TRUE(FindMenuWithItem(bar, kSecond));
  EXPECT_TRUE(FindMenuWithItem(bar, kFirst));
  // The list refers to this test's entries, which are gone when it ends.
  RegisterMenuList(MenuList::Exporters, {});
}

// Every category holds the number of actions the command port's clients count on. The rows without a category include
// "Click-on/Click-off" and "Switch camera/object".
TEST_F(KeysMenusTest, TheActionTableHoldsEachCategorysActions) {
  std::map<std::string, int, std::less<>> counts;
  for (const KeyAction& action : ActionTable()) {
    const size_t slash = action.name.find('/');
    const std::string category = slash == std::string::npos ? "" : action.name.substr(0, slash);
    ++counts[category == "Click-on" || category == "Switch camera" ? "" : category];
  }
  const std::map<std::string, int, std::less<>> expected = {
      {"", 275},        {"Persp", 215},  {"Cam", 133},      {"Gred", 55},        {"3D", 43},          {"Any", 38},
      {"TimeBar", 34},  {"Simul", 31},   {"PhaseView", 25}, {"Pane", 24},        {"GeoHTrack", 24},   {"Track", 22},
      {"Rivada", 21},   {"AxisCtl", 21}, {"Planar", 16},    {"3D Obj", 16},      {"Solve", 13},       {"Flex", 13},
      {"Summary", 11},  {"Roto", 11},    {"Feature", 11},   {"Coord", 10},       {"_DO_NOT_USE_", 9}, {"Lens", 9},
      {"Planar2nd", 8}, {"Light", 8},    {"Lumessa", 6},    {"GeoHAdvanced", 5}, {"SolverOut", 3}};
  EXPECT_EQ(counts, expected);
  EXPECT_EQ(ActionTable().size(), 1110u);
}

// The stored order: each category from its first name to its last, whatever source lists them, and the menu items
// that the table keeps apart from the menu bar's order.
TEST_F(KeysMenusTest, TheActionTableKeepsItsStoredOrder) {
  const auto at = [](std::string_view name) {
    return std::ranges::find(ActionTable(), name, &KeyAction::name) - ActionTable().begin();
  };
  const auto category = [](std::string_view prefix) {
    std::vector<std::string> names;
    for (const KeyAction& action : ActionTable())
      if (action.name.starts_with(prefix)) names.push_back(action.name);
    return names;
  };
  const std::tuple<const char*, const char*, const char*> ends[] = {
      {"Persp/", "Persp/No Change", "Persp/Click-centered mode"},
      {"Cam/", "Cam/Backwards", "Cam/Pan to Selected"},
      {"Simul/", "Simul/Home", "Simul/Remove menu ghosts"},
      {"Rivada/", "Rivada/Reset curve", "Rivada/High filtering"},
      {"Any/", "Any/Rerun most recent script", "Any/Custom Layout"},
      {"PhaseView/", "PhaseView/Reset view", "PhaseView/Clear root"},
  };
  for (const auto& [prefix, first, last] : ends) {
    const std::vector<std::string> names = category(prefix);
    ASSERT_FALSE(names.empty()) << prefix;
    EXPECT_EQ(names.front(), first);
    EXPECT_EQ(names.back(), last);
  }
  // The camera menu's Reset Zoom among the view's commands, the key's among the keys.
  const std::vector<std::string> cam = category("Cam/");
  EXPECT_EQ(cam[37], "Cam/Reset Zoom");
  EXPECT_EQ(cam[129], "Cam/Reset Zoom");
  EXPECT_EQ(ActionTable()[size_t(at("Cam/Reset Zoom"))].id, IDM_CAM_RESETZOOM);
  EXPECT_EQ(category("Persp/")[138], "Persp/Clear GeoH Painting");
  for (const auto& [name, predecessor] : {std::pair{"Exit", "Close"},
                                          {"Find new scripts", "Export Again"},
                                          {"Tidy up scripts", "Find new scripts"},
                                          {"Click-on/Click-off", "About"},
                                          {"Switch camera/object", "Click-on/Click-off"}})
    EXPECT_EQ(at(name), at(predecessor) + 1) << name;
}

}  // namespace

namespace {

// The shared right-click menu holds the views' popups in its fixed order, whatever order the views registered them
// in, with an empty popup where no view fills a place.
TEST_F(KeysMenusTest, TheRightClickMenuHoldsTheViewsPopupsInItsFixedOrder) {
  const HMENU menu = MakeRightClickMenu();
  ASSERT_EQ(GetMenuItemCount(menu), 23);
  const std::pair<int, const char*> places[] = {
      {0, "Perspect"},     {1, "CamView"},    {2, "Viewport"},         {3, "Checkline"},
      {10, "Persp Dummy"}, {20, "Cam Dummy"}, {22, "Kurve Corrector"},
  };
  for (const auto& [place, name] : places) EXPECT_EQ(GetMenuItemText(menu, place, true), name) << place;
  // The views' own fill their places; the dummy popup names the commands only buttons and keys send.
  EXPECT_EQ(GetMenuItemCount(GetSubMenu(menu, 0)), 26);
  EXPECT_EQ(GetMenuItemText(GetSubMenu(menu, 10), IDM_PERSP_ORBITBUT), "Orbit Button");
  EXPECT_EQ(GetMenuItemText(GetSubMenu(menu, 20), IDM_CAM_FILL100), "Fill 100%");
  EXPECT_EQ(GetMenuItemCount(GetSubMenu(menu, 22)), 0);
}

}  // namespace
