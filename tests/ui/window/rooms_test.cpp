// The scene's room list as the tab menu, the Edit Room Tab dialog and old projects change it, and the rooms' texts in
// the interface language.

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "core/language/language.h"
#include "core/language/language_table.h"
#include "core/os/assertion.h"
#include "core/platform/ids/dialog_ids.h"
#include "core/platform/ids/window_command_ids.h"
#include "core/platform/ids/window_control_ids.h"
#include "core/platform/window.h"
#include "core/prefs/ids/interface_pref_ids.h"
#include "core/prefs/ids/system_pref_ids.h"
#include "core/prefs/preset_store.h"
#include "scene/items/attributes/scene.h"
#include "scene/items/mrvi.h"
#include "scene/project/project.h"
#include "scene/project/project_hooks.h"
#include "support/app/app_test.h"
#include "support/core/scoped_pref.h"
#include "ui/window/main_window.h"
#include "ui/window/panels.h"
#include "ui/window/room_editor.h"
#include "ui/window/room_tabs.h"
#include "ui/window/rooms.h"
#include "widgets/controls/editor.h"
#include "widgets/toolkit_host.h"

namespace {

class RoomsTest : public AppTest {
 protected:
  static WFPreset* SceneRooms() {
    WFPresetStore& store = PresetStore();
    return store.FindChildOfType(store.Current(WFSRC_SCENE, true), "Rooms", "Rooms", true);
  }

  static void ReloadFactoryRooms() { RoomManager(nullptr).ReloadFromFactory(); }

  static void RemoveSceneRooms() {
    PresetTransaction transaction;
    WFPreset* current = PresetStore().Current(WFSRC_SCENE, true);
    ASSERT_TRUE(current);
    for (int index = current->FindChildByName("Rooms"); index >= 0; index = current->FindChildByName("Rooms"))
      current->RemoveChild(index);
    transaction.Accept("Remove the rooms");
    ASSERT_EQ(SceneRooms(), nullptr);
  }

  /// Runs the Edit Room Tab dialog for `index`, names the room and clicks OK.
  bool EditRoomAndClickOk(int index, bool adding, const std::string& name) {
    drive::WhenModal([name] {
      const HWND dialog = drive::FindTopLevel("Edit Room Tab");
      ASSERT_TRUE(dialog);
      Widget::Find<Editor>(dialog, IDC_EDRM_TABNM)->SetText(name);
      drive::Click(GetDlgItem(dialog, IDOK));
    });
    return RunEditRoomDialog(scene(), index, adding);
  }

  TopTabber& Tabs() {
    auto* tabber = Widget::Find<TopTabber>(state().topTabWindow);
    if (!tabber) throw std::runtime_error("no room tabs");
    return *tabber;
  }
};

TEST_F(RoomsTest, RoomsAreStoredAsRoomLayouts) {
  ReloadFactoryRooms();
  RoomManager rooms(&scene());
  RoomSpec mine;
  mine.RoomName = "Mine";
  rooms.UpdateRoom(rooms.Count(), mine);
  const WFPreset* list = SceneRooms();
  ASSERT_TRUE(list);
  ASSERT_EQ(list->ChildCount(), 14);
  for (const auto& room : list->Children()) EXPECT_EQ(room->Type(), "Room Layout") << room->Name();
}

// Without a list of its own the scene shows the factory rooms; adding, editing or moving one must not replace them
// with a list that holds only what was changed.
TEST_F(RoomsTest, WithoutARoomListTheTabsKeepTheFactoryRooms) {
  RemoveSceneRooms();
  EXPECT_TRUE(EditRoomAndClickOk(13, true, "Added"));
  EXPECT_TRUE(EditRoomAndClickOk(3, false, "Edited"));
  RoomManager(&scene()).DoTabCommand(IDM_TOPTAB_MOVERIGHT, 2);
  RoomManager(&scene()).UpdateRoom(0, RoomSpec{});
  drive::Settle();
  EXPECT_EQ(SceneRooms(), nullptr);
  const RoomManager rooms(&scene());
  EXPECT_EQ(rooms.Count(), 13);
  EXPECT_EQ(rooms.GetRoom(0).RoomName, "Summary");
  EXPECT_EQ(rooms.GetRoom(3).RoomName, "Trackers");
  ASSERT_EQ(Tabs().tabs.size(), 13u);
  EXPECT_EQ(Tabs().tabs[12].text, "Lights");

  // A reset to the factory rooms is what gives the scene a list of its own.
  RoomManager(&scene()).ReloadFromFactory();
  ASSERT_TRUE(SceneRooms());
  EXPECT_EQ(SceneRooms()->ChildCount(), 13);
}

TEST_F(RoomsTest, TheEditRoomDialogReportsItsOpeningCommandsAndClosing) {
  ReloadFactoryRooms();
  const auto saved = TheToolkitHost().uiEvent;
  std::vector<std::pair<int, UIEventType>> events;
  TheToolkitHost().uiEvent = [&](int id, HWND, UIEventType type, const std::string&) { events.emplace_back(id, type); };
  const bool accepted = EditRoomAndClickOk(13, true, "Reported");
  TheToolkitHost().uiEvent = saved;
  EXPECT_TRUE(accepted);
  const std::vector<std::pair<int, UIEventType>> expected{{IDD_EDIT_ROOM, UIEventType::DialogOpened},
                                                          {IDOK, UIEventType::Started},
                                                          {IDOK, UIEventType::Done},
                                                          {IDD_EDIT_ROOM, UIEventType::DialogClosed}};
  std::vector<std::pair<int, UIEventType>> seen;
  for (const auto& event : events)
    if (event.first == IDD_EDIT_ROOM || event.first == IDOK) seen.push_back(event);
  EXPECT_EQ(seen, expected);
  EXPECT_EQ(RoomManager(&scene()).GetRoom(13).RoomName, "Reported");
}

TEST_F(RoomsTest, ANegativeRoomIndexIsAFailedCheck) {
  const AssertHandler previous = SetAssertHandler([](const std::string& text) { throw std::runtime_error(text); });
  std::string failure;
  try {
    RoomManager(&scene()).GetRoom(-1);
  } catch (const std::runtime_error& error) {
    failure = error.what();
  }
  SetAssertHandler(previous);
  EXPECT_NE(failure.find("idx >= 0"), std::string::npos) << failure;
}

TEST_F(RoomsTest, AnOldProjectsRoomIsTheCurrentOneAlsoWhenItsListIsLocked) {
  ReloadFactoryRooms();
  {
    PresetTransaction transaction;
    ASSERT_TRUE(SceneRooms());
    SceneRooms()->SetLocked(true);
    transaction.Accept("Lock the rooms");
  }
  scene().Begin();
  scene().PutS("Old\tQuad\t\t\t0\t5\t0\t-2\t", SCENE, SCENE_OLD_ROOMS, 0);
  scene().Put(4, SCENE, SCENE_ROOM);
  scene().Accept("An old project's rooms");
  scene().currentRoom = -1;
  RoomManager(&scene()).LoadFromOldScene();
  EXPECT_EQ(scene().currentRoom, 4);
  EXPECT_EQ(RoomManager(&scene()).GetRoom(0).RoomName, "Summary");  // the locked list stays
  PresetTransaction transaction;
  SceneRooms()->SetLocked(false);
  transaction.Accept("Unlock the rooms");
}

// A project that kept its window settings but had no rooms yet opens with the rooms it had before, not with none.
TEST_F(RoomsTest, AnOldProjectWithoutRoomsOpensWithTheRoomsItHad) {
  ReloadFactoryRooms();
  scene().Begin();
  scene().PutS("40268 0 0 d zoom 4", SCENE, SCENE_OLD_VIEW_SETTINGS, 0);
  scene().Accept("An old project's window settings");
  ASSERT_EQ(scene().CountOrZero(SCENE, SCENE_OLD_ROOMS), 0);
  const std::string path = folder.File("old.mvi");
  ASSERT_EQ(scene().Save(path), std::nullopt);
  scene().SetChangeCount(0);
  ASSERT_TRUE(LoadProject(scene(), path));
  EXPECT_EQ(scene().CountOrZero(SCENE, SCENE_OLD_VIEW_SETTINGS), 0);
  const RoomManager rooms(&scene());
  ASSERT_EQ(rooms.Count(), 13);
  EXPECT_EQ(rooms.GetRoom(0).RoomName, "Summary");
}

// An old project's rooms are reloaded and its room is the current one: none when the list is shorter, and the first
// after the factory's rooms.
TEST_F(RoomsTest, AReloadedProjectsRoomIsTheCurrentOne) {
  const auto& reload = GetProjectHooks().reloadRooms;
  ASSERT_TRUE(reload);
  const int count = RoomManager(&scene()).Count();
  scene().currentRoom = 3;
  EXPECT_EQ(reload(scene(), false), 3);
  scene().currentRoom = count + 2;
  EXPECT_EQ(reload(scene(), false), -1);
  EXPECT_EQ(scene().currentRoom, -1);
  scene().currentRoom = 5;
  EXPECT_EQ(reload(scene(), true), 0);
  EXPECT_EQ(scene().currentRoom, 0);
}

// A language file names the tab texts by the table that holds them: "roomtips" by English text, the factory
// tooltips by room name, the hints by their own names.
TEST_F(RoomsTest, TabsAndMessagesAreShownInTheInterfaceLanguage) {
  struct ForgetLanguage {
    ~ForgetLanguage() {
      InterfaceLanguage().Clear();
      drive::Settle();
    }
  } forget;
  ReloadFactoryRooms();
  {
    RoomManager rooms(&scene());
    RoomSpec features = rooms.GetRoom(2);
    features.tooltip = "My own tip";
    rooms.UpdateRoom(2, features);
  }
  const auto line = [](const char* owner, int key, const char* text) {
    return std::to_string(LanguageHash(owner)) + "," + std::to_string(key) + ",\"" + text + "\"\n";
  };
  const std::string file = folder.Write(
      "French.csv", "0,0,\"header\"\n" + line("roomtips", LanguageHash("Summary"), "Sommaire") +
                        line("roomtips", LanguageHash("Features"), "Traits") +
                        line("roomnametips", LanguageHash("Summary"), "Salle du sommaire") +
                        line("roomnametips", LanguageHash("Features"), "Salle des traits") +
                        line("roomswaphint", 0, "Glissez les onglets") +
                        line("roomtips", LanguageHash("Can not switch to this room tab"), "Impossible d'y aller"));
  ASSERT_TRUE(InterfaceLanguage().ReadCsv(file, false));
  RebuildRoomTabs(scene());
  drive::Settle();
  drive::Screenshot(nullptr, "room_tabs_translated");
  const TopTabber& tabs = Tabs();
  ASSERT_GE(tabs.tabs.size(), 4u);
  EXPECT_EQ(tabs.tabs[0].text, "Sommaire");
  EXPECT_EQ(tabs.tabs[0].tooltip.substr(0, 17), "Salle du sommaire");
  EXPECT_TRUE(tabs.tabs[0].tooltip.ends_with("\r\nGlissez les onglets")) << tabs.tabs[0].tooltip;
  EXPECT_EQ(tabs.tabs[2].text, "Traits");
  EXPECT_EQ(tabs.tabs[2].tooltip.substr(0, 10), "My own tip");  // edited by the user: shown as written
  EXPECT_EQ(tabs.tabs[3].text, "Trackers");
  EXPECT_EQ(RoomManager::TranslateName("Mine"), "Mine");

  std::string shown;
  drive::WhenModal([&shown] {
    shown = drive::MessageBoxText();
    drive::PressMessageBoxButton("OK");
  });
  RoomManager(&scene()).DoTabCommand(IDM_TOPTAB_PANEL, 99);
  EXPECT_EQ(shown, "Impossible d'y aller");
}

// A stored room may name a panel this build has no window for: its tab reads and looks like any other, and a click
// enters the room with the panel shown before it.
TEST_F(RoomsTest, ARoomWithoutItsPanelIsATabLikeAnyOther) {
  ReloadFactoryRooms();
  ASSERT_FALSE(IsPanelAvailable(PANEL_LIFETIMES));
  RoomManager::ChangeRoomById(scene(), PANEL_SUMMARY);
  {
    RoomManager rooms(&scene());
    RoomSpec lifetimes = rooms.GetRoom(2);
    lifetimes.panel_id = PANEL_LIFETIMES;
    rooms.UpdateRoom(2, lifetimes);
  }
  RebuildRoomTabs(scene());
  drive::Settle();
  TopTabber& tabs = Tabs();
  ASSERT_GE(tabs.tabs.size(), 3u);
  const std::string hint = tabs.tabs[0].tooltip.substr(tabs.tabs[0].tooltip.rfind("\r\n"));
  EXPECT_EQ(hint, "\r\nYou can reorder tabs by dragging them to the left or right.");
  EXPECT_TRUE(tabs.tabs[2].tooltip.ends_with(hint)) << tabs.tabs[2].tooltip;
  EXPECT_FALSE(tabs.tabs[2].dimmed);
  const HWND shown = state().panelWindow;
  const MvRect tab = tabs.TabRect(2);
  drive::Click(state().topTabWindow, {int(tab.CenterX()), int(tab.CenterY())});
  drive::Settle();
  drive::Screenshot(nullptr, "room_without_its_panel");
  EXPECT_EQ(scene().currentRoom, 2);
  EXPECT_EQ(Tabs().current, 2);
  EXPECT_EQ(state().panelWindow, shown);
  EXPECT_EQ(scene().primaryPanel, PANEL_SUMMARY);
}

// The tab menu's entries are the interface language's; the bar takes the height its icons need at each layout.
TEST_F(RoomsTest, TheTabMenuIsTranslatedAndTheBarFollowsItsIconSetting) {
  struct ForgetLanguage {
    ~ForgetLanguage() { InterfaceLanguage().Clear(); }
  } forget;
  const auto line = [](const char* owner, const char* text) {
    return std::to_string(LanguageHash(owner)) + ",0,\"" + text + "\"\n";
  };
  const std::string file = folder.Write("French.csv", "0,0,\"header\"\n" + line("Add room", "Ajouter une salle") +
                                                          line("Reset all to factory", "Tout remettre d'usine"));
  ASSERT_TRUE(InterfaceLanguage().ReadCsv(file, false));
  const MenuItems items = Tabs().GetActions({-1, 0});
  ASSERT_EQ(items.size(), 10u);
  EXPECT_EQ(items.front().text, "Ajouter une salle");
  EXPECT_EQ(items[1].text, "Edit room");
  EXPECT_FALSE(items[1].enabled);
  EXPECT_EQ(items.back().text, "Tout remettre d'usine");
  // As the mouse opens it, right of the tabs.
  bool shown = false;
  drive::WhenModal([&shown] {
    drive::Screenshot(nullptr, "room_tab_menu_translated");
    shown = true;
    drive::Key(VK_ESCAPE);
  });
  const HWND tabs = state().topTabWindow;
  drive::Click(tabs, {GetClientRect(tabs).right - 4, 8}, drive::Button::Right);
  ASSERT_TRUE(drive::WaitUntil([&shown] { return shown; }));
  drive::Settle();

  const HWND bar = state().topTabWindow;
  for (const int icons : {2, 0, 2, 1}) {
    const ScopedPref setting(Pref::roomIcons, icons);
    // As after the preferences panel.
    LayoutMainWindow(scene());
    RebuildRoomTabs(scene());
    drive::Settle();
    drive::Screenshot(nullptr, "room_tabs_icons_" + std::to_string(icons));
    EXPECT_EQ(GetClientRect(bar).bottom, icons == 2 ? 42 : 21) << icons;
  }
}

// Each entry of the tab menu carries its room command's id, which a mouse choice reports as the last command while
// the entry's room command still runs.
TEST_F(RoomsTest, TheTabMenuEntriesCarryTheirRoomCommandIds) {
  const MenuItems items = Tabs().GetActions({4, 8});
  std::vector<int> ids;
  for (const MenuItem& item : items)
    if (!item.text.empty()) ids.push_back(item.id);
  EXPECT_EQ(ids, (std::vector<int>{40455, 40454, 40453, 40456, 40457, 40458, 40459, 40460, 40461}));

  const HWND tabs = state().topTabWindow;
  const std::string first = Tabs().tabs[0].text, second = Tabs().tabs[1].text;
  drive::WhenModal([] {
    drive::Screenshot(nullptr, "room_tab_menu_move_right");
    drive::ChooseMenuItem(nullptr, {"Move right"});
  });
  drive::Click(tabs, {4, 8}, drive::Button::Right);
  ASSERT_TRUE(drive::WaitUntil([&] { return Tabs().tabs[1].text == first; }));
  EXPECT_EQ(Tabs().tabs[0].text, second);
  EXPECT_EQ(LastCommandId(), 40457);
}

// The dialog opens in the interface language, like every dialog of the program.
TEST_F(RoomsTest, TheEditRoomDialogOpensInTheInterfaceLanguage) {
  ReloadFactoryRooms();
  LanguageTable& table = InterfaceLanguage();
  RegisterDialogTexts(DialogTexts{IDD_EDIT_ROOM, "Edit Room Tab", {}});
  table.Build();
  const std::string key = std::to_string(IDD_EDIT_ROOM) + "::(title)::0::Edit Room Tab";
  ASSERT_TRUE(table.ReadCsv(folder.Write("fr.csv", std::to_string(LanguageHash("dialog_translations")) + "," +
                                                       std::to_string(LanguageHash(key)) + ",Modifier la salle\n"),
                            false));
  const ScopedPref language(Pref::ttlanguage, std::string("fr"));
  const ScopedPref dialogs(Pref::ttDialogs, 1);
  bool shown = false;
  drive::WhenModal([&shown] {
    const HWND dialog = drive::FindTopLevel("Modifier la salle");
    shown = dialog != nullptr;
    drive::Screenshot(dialog, "edit_room_translated");
    drive::Click(GetDlgItem(dialog ? dialog : drive::FindTopLevel("Edit Room Tab"), IDCANCEL));
  });
  const bool accepted = RunEditRoomDialog(scene(), 2, false);
  table.Clear();
  EXPECT_FALSE(accepted);
  EXPECT_TRUE(shown);
}

}  // namespace
