// The Script Bar Manager: it reads every toolbar file, edits their buttons and writes them back.
#include <gtest/gtest.h>

#include <any>
#include <memory>
#include <string>
#include <vector>

#include "core/base/files.h"
#include "core/platform/controls.h"
#include "core/platform/ids/script_control_ids.h"
#include "core/platform/menu.h"
#include "core/platform/window.h"
#include "scene/items/user_interface.h"
#include "script/driver/driver_hooks.h"
#include "script/driver/script_bar_manager.h"
#include "script/driver/script_catalogue.h"
#include "script/driver/script_toolbar.h"
#include "script/lang/host.h"
#include "support/core/test_folders.h"
#include "support/scene/scripted_scene.h"
#include "support/windows/window_driver.h"
#include "widgets/list_text.h"
#include "widgets/widget.h"

namespace {

// Drives the manager window by sending it the commands that its controls would send, then compares
// the button list, the toolbar file on disk and the messages shown. The fixture writes a script
// and a toolbar file, scans them, gives a main window a menu and opens the dialog, so a test
// starts from two buttons and one message already recorded. The driver hooks and the list of extra
// script folders are globals, so they are put back when a test ends.
class RecordingInterface : public app::IUserInterface {
 public:
  int ShowMessage(std::string_view text, std::string_view caption, int, const std::any&) override {
    messages.push_back(std::string(caption) + ": " + std::string(text));
    // The test sets the answer before it presses a button, which is how it confirms or cancels a
    // question.
    return answer;
  }
  bool RemapMissingFiles(std::vector<RemapRequest>&, const std::string&) override { return false; }
  std::vector<std::string> messages;
  int answer = app::kAnswerOk;
};

class ScriptBarManagerTest : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    // An assertion that fails in the base SetUp returns from that function alone, so this one has
    // to stop by itself.
    if (HasFatalFailure()) return;
    RegisterToolkitClasses();
    session.scene.ExchangeUserInterface(ui);
    folder.Write("scripts/fix.tsl", "//TESSELT Fix Everything\n");
    // The third line holds no quoted pair, so this file gives two buttons and one complaint.
    bar = folder.Write("scripts/bar.tbi",
                       "//TOOLBAR My Bar\n\"One\" \"Fix Everything\"\nbad line\n\"Two\" \"File|Open...\"\n");
    ExtraScriptFolders() = {folder.Path() + "/scripts"};
    // Both files and the folder list have to be in place before this scan.
    ReloadScriptLists(session.scene);
    menu = CreateMenu();
    const HMENU file = CreatePopupMenu();
    // The ampersand and the shortcut after the tab are not part of the path, so entries name this
    // item as "File|Open...".
    AppendMenu(file, MF_STRING, 40001, "&Open...\tCtrl+O");
    AppendSubMenu(menu, file, "&File");
    main = drive::MakeHost();
    SetMenu(main, menu);
    GetScriptDriverHooks().mainWindow = [this](MrvI&) { return main; };
    dialog = OpenScriptBarManager(session.scene, main);
    ASSERT_TRUE(dialog);
  }
  void TearDown() override {
    // The main window hook captures this fixture and would outlive it. The other hook is cleared
    // here for the test that sets it to a lambda over its own locals.
    GetScriptDriverHooks().mainWindow = nullptr;
    GetScriptDriverHooks().modelessWindows = nullptr;
    ExtraScriptFolders().clear();
    WindowTest::TearDown();
  }

  // The notification code goes into the high word of wParam, as WM_COMMAND carries it. SendMessage
  // returns after the handler has finished, so results can be checked at once.
  void Command(int id, int code = 0) { SendMessage(dialog, WM_COMMAND, WPARAM(id | code << 16), 0); }
  void SelectButton(int row) {
    // LB_SETCURSEL does not notify the parent window, so the selection change is sent by hand.
    SendDlgItemMessage(dialog, IDC_SCAR_TLIST, LB_SETCURSEL, WPARAM(row));
    Command(IDC_SCAR_TLIST, LBN_SELCHANGE);
  }
  // One joined string compares the labels and their order together; an empty list gives "".
  std::string Buttons() {
    std::string labels;
    const int count = int(SendDlgItemMessage(dialog, IDC_SCAR_TLIST, LB_GETCOUNT));
    for (int row = 0; row < count; ++row) labels += GetListItemText(dialog, IDC_SCAR_TLIST, row) + ";";
    return labels;
  }

  ScriptedScene session;
  std::shared_ptr<RecordingInterface> ui = std::make_shared<RecordingInterface>();
  TempFolder folder;
  std::string bar;
  HMENU menu = nullptr;
  HWND main = nullptr, dialog = nullptr;
};

TEST_F(ScriptBarManagerTest, ReadsTheBarsAndReportsABadLineOnce) {
  // The message dates from SetUp, where the folder is scanned and the dialog opened.
  EXPECT_EQ(ui->messages, std::vector<std::string>{"Unknown toolbar line: bad line"});
  EXPECT_EQ(GetWindowText(dialog), "Script Bar Manager");
  EXPECT_EQ(GetDlgItemStr(dialog, IDC_SCAR_SBFNAME), bar);
  EXPECT_EQ(Buttons(), "One;Two;");
  drive::Screenshot(dialog, "script_bar_manager");
}

TEST_F(ScriptBarManagerTest, MovingAndRemovingButtonsRewritesTheFile) {
  SelectButton(0);
  Command(IDC_SCAR_TUP);  // the first stays first
  EXPECT_EQ(Buttons(), "One;Two;");
  Command(IDC_SCAR_TDOWN);
  EXPECT_EQ(Buttons(), "Two;One;");
  // The file is written from the entries that were read, so "bad line" is gone after the first
  // edit.
  EXPECT_EQ(folder.Read("scripts/bar.tbi"), "//TOOLBAR My Bar\n\"Two\" \"File|Open...\"\n\"One\" \"Fix Everything\"\n");
  Command(IDC_SCAR_TDOWN);  // now the last
  EXPECT_EQ(Buttons(), "Two;One;");
  // The selection moved down along with "One", so that button is the one removed.
  Command(IDC_SCAR_TREMOVE);
  EXPECT_EQ(Buttons(), "Two;");
  Command(IDC_SCAR_TREMOVE);  // nothing selected any more
  EXPECT_EQ(Buttons(), "Two;");
  EXPECT_EQ(folder.Read("scripts/bar.tbi"), "//TOOLBAR My Bar\n\"Two\" \"File|Open...\"\n");
}

TEST_F(ScriptBarManagerTest, AddingAMenuCommandProposesItsItemAsTheLabel) {
  const HWND targets = GetDlgItem(dialog, IDC_SCAR_TUNAME);
  // The row is searched by its text and stays -1 when the item is not offered, which the assertion
  // below catches.
  int menuTarget = -1;
  for (int row = 0; row < int(SendMessage(targets, CB_GETCOUNT)); ++row)
    if (GetListItemText(targets, 0, row, kComboBoxMessages) == "Menu- File|Open...") menuTarget = row;
  ASSERT_GE(menuTarget, 0);
  SendMessage(targets, CB_SETCURSEL, WPARAM(menuTarget));
  // This has to be arranged before the command, because the prompt is modal and the command does
  // not return until it closes. Return accepts the proposed label, the last part of
  // "File|Open...".
  drive::WhenModal([] { drive::Key(VK_RETURN); });
  Command(IDC_SCAR_TADD);
  EXPECT_EQ(Buttons(), "One;Two;Open...;");
  EXPECT_EQ(folder.Read("scripts/bar.tbi"),
            "//TOOLBAR My Bar\n\"One\" \"Fix Everything\"\n\"Two\" \"File|Open...\"\n\"Open...\" \"File|Open...\"\n");
  // A cancelled prompt changes nothing.
  drive::WhenModal([] { drive::Key(VK_ESCAPE); });
  Command(IDC_SCAR_TADD);
  EXPECT_EQ(Buttons(), "One;Two;Open...;");
}

TEST_F(ScriptBarManagerTest, DeletingABarAsksFirstAndRemovesItsFile) {
  ui->answer = app::kAnswerCancel;
  Command(IDC_SCAR_SCDELETE);
  EXPECT_TRUE(FileExists(bar));
  ui->answer = app::kAnswerOk;
  Command(IDC_SCAR_SCDELETE);
  EXPECT_FALSE(FileExists(bar));
  EXPECT_EQ(Buttons(), "");
  // The question is looked for at the end because the complaint about the bad line was recorded
  // first.
  EXPECT_EQ(ui->messages.back(), "Moravelle: Do you wish to permanently delete this script toolbar (file)?");
}

TEST_F(ScriptBarManagerTest, ABarChangeRescansTheScriptsAndUpdatesTheMenus) {
  int updates = 0;
  // The hook is set after the dialog has opened, so the count covers the deletion alone. It refers
  // to a local and is cleared before the test ends.
  GetScriptDriverHooks().updateMenus = [&](MrvI&) { ++updates; };
  ui->answer = app::kAnswerOk;
  Command(IDC_SCAR_SCDELETE);
  GetScriptDriverHooks().updateMenus = nullptr;
  EXPECT_EQ(updates, 1);
}

// Find looks for the bar among the open modeless dialogs by their title; a window of another class is passed over
// even when its title is the bar's name, and a bar whose window is not open and cannot be launched is reported.
TEST_F(ScriptBarManagerTest, FindMovesTheBarsOpenDialogToTheFindButton) {
  const HWND toolbar = OpenScriptToolbar(bar, session.scene, main);
  ASSERT_TRUE(toolbar);
  const HWND decoy = drive::MakeHost();
  SetWindowText(decoy, "My Bar");
  SetWindowPos(decoy, nullptr, 500, 400, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  // The decoy comes first, so a search by title alone would stop at it. The hook captures this
  // list by reference, so changing it later changes what Find sees.
  std::vector<HWND> open = {decoy, toolbar};
  GetScriptDriverHooks().modelessWindows = [&](MrvI&) { return open; };
  // The complaint about the bad line would otherwise spoil the check for no messages.
  ui->messages.clear();

  Command(IDC_SCAR_FIND);
  RECT button, moved, stayed;
  GetWindowRect(GetDlgItem(dialog, IDC_SCAR_FIND), &button);
  GetWindowRect(toolbar, &moved);
  GetWindowRect(decoy, &stayed);
  EXPECT_EQ(moved.left, button.left);
  EXPECT_EQ(moved.top, button.top);
  EXPECT_EQ(stayed.left, 500);
  EXPECT_EQ(stayed.top, 400);
  EXPECT_TRUE(ui->messages.empty());

  // With the toolbar's window off the list, Find has to launch the bar, but the main menu holds
  // just "File" and offers no item for it.
  open = {decoy};
  Command(IDC_SCAR_FIND);
  EXPECT_EQ(ui->messages, std::vector<std::string>{"Moravelle: Can't open the toolbar?"});
  DestroyWindow(toolbar);
  DestroyWindow(decoy);
}

// A window procedure is a plain function and cannot capture, so the ids are collected in a global
// that is cleared before a press.
std::vector<int> commandsSeen;
LRESULT RecordCommands(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_COMMAND) commandsSeen.push_back(int(LOWORD(wParam)));
  return DefWindowProc(window, message, wParam, lParam);
}

// Launch finds the bar's item by where the bars' submenu stands (the first submenu of the sixth menu), so a main menu
// in another language still opens it; a submenu elsewhere titled "Script Bars" is not it.
TEST_F(ScriptBarManagerTest, LaunchFindsTheBarsSubmenuByItsPlaceInATranslatedMenu) {
  const HMENU translated = CreateMenu();
  const char* titles[] = {"&Fichier", "&Edition", "&Vue", "&Suivi", "&Plan", "Sc&ript"};
  for (int position = 0; position < 6; ++position) {
    const HMENU popup = CreatePopupMenu();
    if (position == 0) {
      const HMENU decoy = CreatePopupMenu();
      AppendMenu(decoy, MF_STRING, 46001, "My Bar");
      AppendSubMenu(popup, decoy, "Script Bars");
    }
    if (position == 5) {
      // A plain item stands ahead of the bars, so the first submenu is not the first item.
      AppendMenu(popup, MF_STRING, 40400, "Dossier des scripts");
      const HMENU bars = CreatePopupMenu();
      AppendMenu(bars, MF_STRING, 46002, "Other Bar");
      // The bar is not the first in its submenu and its text has asterisks in front, yet it has to
      // match "My Bar" and give 46000, not the decoy's 46001.
      AppendMenu(bars, MF_STRING, 46000, "**My Bar");
      AppendSubMenu(popup, bars, "Barres de scripts");
      AppendSubMenu(popup, CreatePopupMenu(), "Scripts recents");
    }
    AppendSubMenu(translated, popup, titles[position]);
  }
  const HWND host = drive::MakeHost(400, 300, RecordCommands);
  SetMenu(host, translated);
  GetScriptDriverHooks().mainWindow = [host](MrvI&) { return host; };
  commandsSeen.clear();
  Command(IDC_SCAR_LAUNCH);
  EXPECT_EQ(commandsSeen, std::vector<int>{46000});

  // With no sixth menu there is no bars' submenu, and nothing is sent.
  const HMENU shorter = CreateMenu();
  AppendSubMenu(shorter, CreatePopupMenu(), "&Fichier");
  SetMenu(host, shorter);
  commandsSeen.clear();
  Command(IDC_SCAR_LAUNCH);
  EXPECT_TRUE(commandsSeen.empty());
  // The hook must stop returning the host before that window is destroyed.
  GetScriptDriverHooks().mainWindow = [this](MrvI&) { return main; };
  DestroyWindow(host);
}

}  // namespace
