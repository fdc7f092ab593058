/*
 * Runs a modeless dialog that edits script toolbar files. Opening it allocates a manager that
 * loads the bars and the list of things a button can run; the dialog window then carries that
 * object in its user data and frees it on destruction. Control events reach one handler, which
 * changes the bar in memory, writes or deletes its file, refills the controls and then reloads the
 * script lists, reopens the bar's window, or both. Selections are indexes, so combo and list rows
 * must keep the order of the vectors behind them.
 */
#include "script/driver/script_bar_manager.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/language/language.h"
#include "core/os/file_system.h"
#include "core/platform/controls.h"
#include "core/platform/dialog.h"
#include "core/platform/ids/dialog_ids.h"
#include "core/platform/ids/script_control_ids.h"
#include "core/platform/ids/window_command_ids.h"
#include "core/platform/menu.h"
#include "core/platform/window.h"
#include "core/prefs/secure_prefs.h"
#include "scene/items/scene_windows.h"
#include "scene/items/user_interface.h"
#include "script/driver/driver_hooks.h"
#include "script/driver/script_catalogue.h"
#include "script/driver/script_toolbar.h"
#include "widgets/dialogs/dialog_helpers.h"
#include "widgets/dialogs/prompt_for_text.h"
#include "widgets/toolkit_host.h"
#include "widgets/tooltip.h"

namespace {

constexpr char kMenuFile[] = "[menu]";
// Both ranges include their ends: 41999 and 51100 pass, 42000 and 51099 do not. CollectMenuTargets
// drops an item whose ID fails here, so a command outside the ranges isn't offered for a bar.
constexpr bool IsBarMenuCommand(int id) { return (id >= 40000 && id <= 41999) || (id >= 51100 && id <= 51199); }

// Save writes only the label and the target. The target ties a button to a ScriptBarTarget by
// exact match with its identifier.
struct ScriptBarButton {
  std::string label, target, file;
};

struct ScriptBar {
  std::string name, path;
  std::vector<ScriptBarButton> buttons;

  bool Save(MrvI& scene) const;
};

// One row of the choice of things a button can run. For a tool titled "Align" the identifier is
// "Align" and the display text "Tool- Align"; for a menu item Grid under View they are "View|Grid"
// and "Menu- View|Grid".
struct ScriptBarTarget {
  std::string identifier, display, file;
};

/// The state of one manager dialog, kept in its window's user data.
struct ScriptBarManager {
  explicit ScriptBarManager(MrvI& scene);

  // Null when nothing is selected. The pointer goes into the vector, so adding or erasing a bar
  // makes it invalid.
  ScriptBar* CurrentBar() { return currentBar >= 0 && currentBar < int(bars.size()) ? &bars[currentBar] : nullptr; }
  // Checks the index against the current bar, so one left over from a longer bar gives null. A
  // result that isn't null also proves that CurrentBar() isn't, which Command relies on.
  ScriptBarButton* CurrentButton() {
    ScriptBar* bar = CurrentBar();
    return bar && currentButton >= 0 && currentButton < int(bar->buttons.size()) ? &bar->buttons[currentButton]
                                                                                 : nullptr;
  }
  void RefreshBars(HWND dialog);
  void RefreshButtons(HWND dialog);
  void LaunchBar(const ScriptBar& bar);
  void NotifyScriptsChanged();
  /// Closes and opens again the bar's window, when one is open, so that it shows the change.
  void Reopen(const ScriptBar& bar);
  /// The first of the open modeless dialogs titled `name`: a bar's window carries the bar's name.
  HWND FindBarWindow(const std::string& name) const;

  MrvI& scene;
  // Row n of the target combo box is targets[n]; the dialog fills the box once, and nothing may
  // reorder this list afterwards.
  std::vector<ScriptBarTarget> targets;
  std::vector<ScriptBar> bars;
  // -1 means no selection. It is also what CB_GETCURSEL and LB_GETCURSEL return for none, and what
  // clears the selection when it is set, so the values pass both ways unconverted.
  int currentBar = -1, currentButton = -1;
};

HWND MainWindow(MrvI& scene) {
  const auto& hook = GetScriptDriverHooks().mainWindow;
  return hook ? hook(scene) : nullptr;
}

void Warn(MrvI& scene, const std::string& text, const char* caption, int flags = app::kIconWarning) {
  Windows(scene).UserInterface().ShowMessage(text, caption, flags, std::any(MainWindow(scene)));
}

// Rewrites the bar's file from memory, in button order. A failed write is reported here; the bar
// in memory keeps its change either way.
bool ScriptBar::Save(MrvI& scene) const {
  ScriptToolbarSpec spec{name, {}};
  for (const ScriptBarButton& button : buttons) spec.entries.push_back({button.label, button.target});
  if (WriteScriptToolbar(path, spec)) return true;
  Warn(scene, "Error: could not write file. Save elsewhere"_tr, "Moravelle");
  return false;
}

/// The main menu's commands that a bar may give, as "Menu|Item" paths.
void CollectMenuTargets(HMENU menu, const std::string& prefix, std::vector<ScriptBarTarget>& targets) {
  // Each level of submenu adds its name and a bar to the prefix, so an item Show in Grid in View
  // comes out as "View|Grid|Show".
  for (int position = 0, count = GetMenuItemCount(menu); position < count; ++position) {
    const std::string name = MenuItemName(GetMenuItemText(menu, position, true));
    if (const HMENU submenu = GetSubMenu(menu, position)) {
      CollectMenuTargets(submenu, prefix + name + "|", targets);
      continue;
    }
    if (!name.empty() && IsBarMenuCommand(GetMenuItemID(menu, position)))
      targets.push_back({prefix + name, "Menu- " + prefix + name, kMenuFile});
  }
}

// Builds the bars first, then the targets. A toolbar file that can't be read gets no ScriptBar, so
// an index into bars need not match one into Scripts().toolbars.
ScriptBarManager::ScriptBarManager(MrvI& owner) : scene(owner) {
  for (const ScriptEntry& entry : Scripts().toolbars) {
    ScriptToolbarSpec spec;
    if (!ReadScriptToolbar(entry.path, spec, [&](const std::string& line) { Warn(scene, line, kUnknownToolbarLine); }))
      continue;
    ScriptBar bar{spec.title, entry.path, {}};
    for (const ScriptToolbarEntry& button : spec.entries) bar.buttons.push_back({button.label, button.script, ""});
    bars.push_back(std::move(bar));
  }
  if (!bars.empty()) currentBar = 0;
  const ScriptCatalogue& scripts = Scripts();
  const std::pair<const ScriptList*, const char*> groups[] = {{&scripts.menuScripts, "Tool"},
                                                              {&scripts.toolbars, "Bar"},
                                                              {&scripts.exporters, "Exp"},
                                                              {&scripts.importers, "Imp"}};
  for (const auto& [list, kind] : groups) {
    std::vector<ScriptBarTarget> group;
    for (const ScriptEntry& entry : *list)
      group.push_back({entry.title, std::string(kind) + "- " + entry.title, entry.path});
    std::ranges::sort(group, {}, &ScriptBarTarget::display);
    targets.insert(targets.end(), group.begin(), group.end());
  }
  std::vector<ScriptBarTarget> menus;
  if (const HWND main = MainWindow(scene)) CollectMenuTargets(GetMenu(main), "", menus);
  std::ranges::sort(menus, {}, &ScriptBarTarget::display);
  targets.insert(targets.end(), menus.begin(), menus.end());
}

// Refills everything the choice of bar affects, ending with the button list. Callers must set
// currentBar first, because the selection is restored from it.
void ScriptBarManager::RefreshBars(HWND dialog) {
  SendDlgItemMessage(dialog, IDC_SCAR_SBUNAME, CB_RESETCONTENT);
  for (const ScriptBar& bar : bars) SendDlgItemMessage(dialog, IDC_SCAR_SBUNAME, CB_ADDSTRING, 0, bar.name.c_str());
  // Setting the selection by message sends no CBN_SELCHANGE in Win32, so a refresh doesn't lead
  // back into Command.
  SendDlgItemMessage(dialog, IDC_SCAR_SBUNAME, CB_SETCURSEL, WPARAM(currentBar));
  SetDlgItemStr(dialog, IDC_SCAR_SBFNAME, CurrentBar() ? CurrentBar()->path : "");
  RefreshButtons(dialog);
}

void ScriptBarManager::RefreshButtons(HWND dialog) {
  SendDlgItemMessage(dialog, IDC_SCAR_TLIST, LB_RESETCONTENT);
  ScriptBar* bar = CurrentBar();
  if (bar)
    for (const ScriptBarButton& button : bar->buttons)
      SendDlgItemMessage(dialog, IDC_SCAR_TLIST, LB_ADDSTRING, 0, button.label.c_str());
  // Drops an index the current bar can't satisfy. After a switch from a bar with five buttons to
  // one with two, index 4 becomes -1, whereas index 1 stays and selects the new bar's second
  // button.
  if (!CurrentButton()) currentButton = -1;
  SendDlgItemMessage(dialog, IDC_SCAR_TLIST, LB_SETCURSEL, WPARAM(currentButton));
  const ScriptBarButton* button = CurrentButton();
  if (!button) return;
  // Targets of different kinds may share an identifier; the loop runs on, so the last match is the
  // one shown. With no match the target box stays as it was.
  for (size_t target = 0; target < targets.size(); ++target) {
    if (targets[target].identifier != button->target) continue;
    SendDlgItemMessage(dialog, IDC_SCAR_TUNAME, CB_SETCURSEL, WPARAM(target));
    SetDlgItemStr(dialog, IDC_SCAR_TFNAME, targets[target].file);
  }
}

/// The command that opens the bar of that name: an item of the Script Bars menu, whatever stars lead its text.
int FindBarCommand(HMENU menu, const std::string& name) {
  for (int position = 0, count = GetMenuItemCount(menu); position < count; ++position) {
    if (const HMENU submenu = GetSubMenu(menu, position)) {
      if (const int found = FindBarCommand(submenu, name); found > 0) return found;
      continue;
    }
    std::string text = GetMenuItemText(menu, position, true);
    // ScriptMenuLabel puts "*" or "***" before the titles of the user's scripts, so "***Paint"
    // must be reduced to "Paint" to match. A text of stars alone becomes empty.
    text.erase(0, text.find_first_not_of('*'));
    if (text == name) return GetMenuItemID(menu, position);
  }
  return -1;
}

/// The bars' submenu is found by where it stands, not by its text, which may be translated: the first submenu of the
/// main menu's sixth menu (Script).
HMENU ScriptBarsMenu(HMENU bar) {
  // Counts from zero. A menu inserted before Script, or a submenu placed above the bars' own,
  // would make this return the wrong menu, and LaunchBar would then find no bar or another
  // command.
  constexpr int kScriptMenuPosition = 5;
  const HMENU script = bar ? GetSubMenu(bar, kScriptMenuPosition) : nullptr;
  if (!script) return nullptr;
  for (int position = 0, count = GetMenuItemCount(script); position < count; ++position)
    if (const HMENU submenu = GetSubMenu(script, position)) return submenu;
  return nullptr;
}

// Opens a bar as if the user had picked it from the menu, so its name must be there already;
// without a main window or a matching item nothing happens. SendMessage returns after the command
// was handled, so a caller may look for the window straight away.
void ScriptBarManager::LaunchBar(const ScriptBar& bar) {
  const HWND main = MainWindow(scene);
  const HMENU menu = main ? ScriptBarsMenu(GetMenu(main)) : nullptr;
  if (const int command = menu ? FindBarCommand(menu, bar.name) : -1; command > 0)
    SendMessage(main, WM_COMMAND, WPARAM(command), 0);
}

// Needed after a change to which bars exist or what they are called, since the script lists hold
// titles. Without a main window to take the command, the lists are reloaded directly. The menu
// hook follows in either case.
void ScriptBarManager::NotifyScriptsChanged() {
  if (const HWND main = MainWindow(scene))
    SendMessage(main, WM_COMMAND, WPARAM(IDM_FILE_LOOKSCRIPT), 0);
  else
    ReloadScriptLists(scene);
  if (const auto& update = GetScriptDriverHooks().updateMenus) update(scene);
}

HWND ScriptBarManager::FindBarWindow(const std::string& name) const {
  constexpr size_t kMostTitle = 255;
  const auto& listed = GetScriptDriverHooks().modelessWindows;
  if (!listed) return nullptr;
  for (const HWND window : listed(scene)) {
    if (!IsWindow(window)) continue;
    const std::string windowClass = GetClassNameStr(window);
    if (windowClass != "DIALOG" && windowClass != "#32770") continue;
    if (GetWindowText(window).substr(0, kMostTitle) == name) return window;
  }
  return nullptr;
}

// A bar that isn't open stays closed. WM_CLOSE is sent, not posted, so it has been handled before
// LaunchBar asks for the new window. The lookup is by name, so the window's title must still be
// bar.name.
void ScriptBarManager::Reopen(const ScriptBar& bar) {
  if (const HWND open = FindBarWindow(bar.name)) {
    SendMessage(open, WM_CLOSE, 0, 0);
    LaunchBar(bar);
  }
}

const DialogTemplate kScriptBarTemplate{
    IDD_SCRIPTBAR,
    "Script Bar Manager",
    316,
    279,
    dlg::kPopup,
    {
        dlg::Button(IDC_SCAR_LAUNCH, "Launch", {185, 9, 50, 14}),
        dlg::Button(IDC_SCAR_FIND, "Find", {247, 9, 50, 14}),
        dlg::Label("Selected Script bar:", {19, 26, 57, 12}),
        dlg::Button(IDC_SCAR_SCNEW, "New", {185, 26, 50, 14}),
        dlg::Button(IDC_SCAR_SCDELETE, "Delete", {247, 26, 50, 14}),
        dlg::Combo(IDC_SCAR_SBUNAME, {20, 42, 150, 14}),
        dlg::Button(IDC_SCAR_SCSAVEAS, "Save As", {185, 42, 50, 14}),
        dlg::Button(IDC_SCAR_SCCHGNAME, "Chg. Name", {247, 42, 50, 14}),
        dlg::Edit(IDC_SCAR_SBFNAME, {20, 61, 278, 14}).With(ES_READONLY | ES_AUTOHSCROLL),
        dlg::List(IDC_SCAR_TLIST, {20, 89, 150, 132}),
        dlg::Button(IDC_SCAR_TUP, "Move Up", {182, 119, 50, 14}),
        dlg::Button(IDC_SCAR_TDOWN, "Move Down", {182, 144, 50, 14}),
        dlg::Button(IDC_SCAR_TREMOVE, "Remove", {182, 169, 50, 14}),
        dlg::Combo(IDC_SCAR_TUNAME, {20, 233, 150, 14}),
        dlg::Button(IDC_SCAR_TADD, "Add", {182, 233, 50, 14}),
        dlg::Edit(IDC_SCAR_TFNAME, {19, 254, 278, 14}).With(ES_READONLY | ES_AUTOHSCROLL),
    }};

const ControlTipTable kScriptBarTips{
    "scriptbarmgr",
    {
        {IDC_SCAR_LAUNCH, "Launch the selected script bar"},
        {IDC_SCAR_FIND, "Move the script bar to this button (e.g. if it is offscreen)"},
        {IDC_SCAR_SCNEW, "Create a new script bar"},
        {IDC_SCAR_SCDELETE, "Delete this script bar"},
        {IDC_SCAR_SBUNAME, "Name of the script bar being edited"},
        {IDC_SCAR_SCSAVEAS, "Save this script bar as a new one"},
        {IDC_SCAR_SCCHGNAME, "Change this script bar's user-name (not file name)"},
        {IDC_SCAR_SBFNAME, "File name of the script bar being edited"},
        {IDC_SCAR_TLIST, "List of buttons on the current bar. Double-click to change the short button name."},
        {IDC_SCAR_TUP, "Move the selected button upwards in the script bar"},
        {IDC_SCAR_TDOWN, "Move the selected button downwards in the script bar"},
        {IDC_SCAR_TREMOVE, "Remove this script from the script bar (not from disk)"},
        {IDC_SCAR_TUNAME, "Script name for the selected button, or to be added"},
        {IDC_SCAR_TADD, "Add a new button for the script name at left"},
        {IDC_SCAR_TFNAME, "File name for the script and button shown"},
    }};

// Null before WM_INITDIALOG has stored the pointer and again once WM_DESTROY has cleared it.
ScriptBarManager* ManagerOf(HWND dialog) {
  return reinterpret_cast<ScriptBarManager*>(GetWindowLongPtr(dialog, GWLP_USERDATA));
}

/// A name for a bar and a file to keep it in; false when either was cancelled.
bool AskForNewBar(HWND dialog, std::string& name, std::string& path) {
  // The name serves as the suggested file name too. Both strings may have changed when this
  // returns false, so pass locals, as Command does.
  if (!PromptForText(name)) return false;
  path = name;
  return ChooseFileName(true, path, {{"Toolbar", "*.tbi"}}, "Toolbar Save File Name", dialog, kUserScriptsFolder);
}

/// Whether the command changes a bar's file (makes, rewrites or deletes it).
bool ChangesABar(int id, int code) {
  // Must list every case of Command that writes or deletes a file, because the permission check
  // there runs only for these. Selecting a row in the button list changes nothing; the
  // double-click that renames does.
  switch (id) {
    case IDC_SCAR_SCNEW:
    case IDC_SCAR_SCSAVEAS:
    case IDC_SCAR_SCDELETE:
    case IDC_SCAR_SCCHGNAME:
    case IDC_SCAR_TUP:
    case IDC_SCAR_TDOWN:
    case IDC_SCAR_TREMOVE:
    case IDC_SCAR_TADD: return true;
    case IDC_SCAR_TLIST: return code == LBN_DBLCLK;
    default: return false;
  }
}

// A case leaves before any change when the selection it needs is missing or its prompt is
// cancelled. Save comes before NotifyScriptsChanged, because a reload reads the titles from the
// files.
void Command(ScriptBarManager& manager, HWND dialog, int id, int code) {
  MrvI& scene = manager.scene;
  // Points into manager.bars, so it is invalid once New, Save As or Delete has changed that
  // vector; those cases don't use it afterwards.
  ScriptBar* bar = manager.CurrentBar();
  // A bar is a file of the user's, whose buttons say what the user's clicks run: an AI client's change of one, by its
  // click or in this dialog while it drives it, obeys its write permissions before anything changes.
  if (ChangesABar(id, code) && ChangeIsAis())
    if (const std::optional<std::string> refusal = AiWriteRefusal(bar ? bar->path : "bar.tbi"))
      return Warn(scene, *refusal, "Moravelle");
  switch (id) {
    case IDC_SCAR_SBUNAME:
      if (code != CBN_SELCHANGE) return;
      manager.currentBar = int(SendDlgItemMessage(dialog, IDC_SCAR_SBUNAME, CB_GETCURSEL));
      return manager.RefreshBars(dialog);
    case IDC_SCAR_SCNEW:
    case IDC_SCAR_SCSAVEAS: {
      if (id == IDC_SCAR_SCSAVEAS && !bar) return;
      std::string name = id == IDC_SCAR_SCNEW ? "" : bar->name + " Copy", path;
      if (!AskForNewBar(dialog, name, path)) return;
      // A copy keeps the buttons; only the name and path are replaced. It must be made before
      // push_back, which may move the bars and leave the pointer behind.
      ScriptBar made = id == IDC_SCAR_SCNEW ? ScriptBar{} : *bar;
      made.name = name;
      made.path = path;
      made.Save(scene);
      manager.bars.push_back(std::move(made));
      manager.currentBar = int(manager.bars.size()) - 1;
      manager.currentButton = -1;
      manager.RefreshBars(dialog);
      return manager.NotifyScriptsChanged();
    }
    case IDC_SCAR_SCDELETE: {
      if (!bar) return;
      const int answer = Windows(scene).UserInterface().ShowMessage(
          "Do you wish to permanently delete this script toolbar (file)?"_tr, "Moravelle",
          app::kOkCancel | app::kIconQuestion, std::any(MainWindow(scene)));
      if (answer != app::kAnswerOk) return;
      DeleteFile(bar->path);
      manager.bars.erase(manager.bars.begin() + manager.currentBar);
      manager.currentBar = manager.currentButton = -1;
      manager.RefreshBars(dialog);
      return manager.NotifyScriptsChanged();
    }
    case IDC_SCAR_SCCHGNAME: {
      if (!bar) return;
      std::string name = bar->name;
      if (!PromptForText(name)) return;
      // The open window still has the old title, so it must be looked up by that. It is then
      // retitled, not reopened, and later lookups by the new name depend on this. The file keeps
      // its path.
      const std::string oldName = bar->name;
      bar->name = name;
      bar->Save(scene);
      manager.RefreshBars(dialog);
      manager.NotifyScriptsChanged();
      if (const HWND open = manager.FindBarWindow(oldName)) SetWindowText(open, name);
      return;
    }
    case IDC_SCAR_TLIST: {
      if (code == LBN_SELCHANGE) {
        manager.currentButton = int(SendDlgItemMessage(dialog, IDC_SCAR_TLIST, LB_GETCURSEL));
        return manager.RefreshButtons(dialog);
      }
      ScriptBarButton* button = manager.CurrentButton();
      if (code != LBN_DBLCLK || !button) return;
      std::string label = button->label;
      if (!PromptForText(label)) return;
      button->label = label;
      bar->Save(scene);
      manager.RefreshBars(dialog);
      manager.NotifyScriptsChanged();
      return manager.Reopen(*bar);
    }
    case IDC_SCAR_TUP:
    case IDC_SCAR_TDOWN: {
      // With three buttons, Move Up from 0 gives -1 and Move Down from 2 gives 3, and both are
      // refused.
      const int from = manager.currentButton, to = from + (id == IDC_SCAR_TUP ? -1 : 1);
      if (!manager.CurrentButton() || to < 0 || to >= int(bar->buttons.size())) return;
      std::swap(bar->buttons[from], bar->buttons[to]);
      bar->Save(scene);
      manager.currentButton = to;
      manager.RefreshButtons(dialog);
      // Button order isn't part of the script lists, so only the open window needs renewing.
      return manager.Reopen(*bar);
    }
    case IDC_SCAR_TREMOVE:
      if (!manager.CurrentButton()) return;
      bar->buttons.erase(bar->buttons.begin() + manager.currentButton);
      bar->Save(scene);
      manager.currentButton = -1;
      manager.RefreshButtons(dialog);
      return manager.Reopen(*bar);
    case IDC_SCAR_TADD: {
      const int target = int(SendDlgItemMessage(dialog, IDC_SCAR_TUNAME, CB_GETCURSEL));
      if (!bar || target < 0 || target >= int(manager.targets.size())) return;
      const ScriptBarTarget& chosen = manager.targets[target];
      // The suggested label drops the top menu's name: "View|Grid|Show" gives "Grid|Show". An
      // identifier without a bar is offered whole.
      const size_t pipe = chosen.identifier.find('|');
      std::string label = pipe == std::string::npos ? chosen.identifier : chosen.identifier.substr(pipe + 1);
      if (!PromptForText(label)) return;
      ScriptBar& current = *manager.CurrentBar();
      current.buttons.push_back({label, chosen.identifier, chosen.file});
      manager.currentButton = int(current.buttons.size()) - 1;
      current.Save(scene);
      manager.RefreshButtons(dialog);
      return manager.Reopen(current);
    }
    case IDC_SCAR_LAUNCH:
      if (bar) manager.LaunchBar(*bar);
      return;
    case IDC_SCAR_FIND: {
      if (!bar) return;
      HWND open = manager.FindBarWindow(bar->name);
      if (!open) {
        manager.LaunchBar(*bar);
        open = manager.FindBarWindow(bar->name);
      }
      if (!open) return Warn(scene, "Can't open the toolbar?"_tr, "Moravelle", app::kOk);
      RECT button;
      GetWindowRect(GetDlgItem(dialog, IDC_SCAR_FIND), &button);
      // GetWindowRect gave screen coordinates. SWP_NOSIZE and SWP_NOZORDER make SetWindowPos
      // ignore the zero size and the null window, so the bar only moves.
      SetWindowPos(open, nullptr, button.left, button.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
      return;
    }
    default: return;
  }
}

INT_PTR ScriptBarManagerProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    // Stored before anything else, since messages that arrive while the controls are filled reach
    // the manager through it.
    SetWindowLongPtr(dialog, GWLP_USERDATA, lParam);
    ScriptBarManager& manager = *reinterpret_cast<ScriptBarManager*>(lParam);
    open_adjust(dialog, IDD_SCRIPTBAR);
    for (const ScriptBarTarget& target : manager.targets)
      SendDlgItemMessage(dialog, IDC_SCAR_TUNAME, CB_ADDSTRING, 0, target.display.c_str());
    manager.RefreshBars(dialog);
    SetDialogToolTips(kScriptBarTips, dialog);
    ShowWindow(dialog, SW_SHOW);
    ReportUIEvent(IDD_SCRIPTBAR, dialog, UIEventType::DialogOpened);
    return 1;
  }
  ScriptBarManager* manager = ManagerOf(dialog);
  if (!manager) return 0;
  switch (message) {
    case WM_COMMAND: {
      // The whole word: the control and its notification code.
      const UIEventScope report(int(wParam), dialog);
      Command(*manager, dialog, LOWORD(wParam), HIWORD(wParam));
      return 1;
    }
    case WM_CLOSE: DestroyWindow(dialog); return 1;
    case WM_DESTROY:
      ReportUIEvent(IDD_SCRIPTBAR, dialog, UIEventType::DialogClosed);
      // Cleared before the delete, so that messages after WM_DESTROY, such as WM_NCDESTROY, don't
      // reach a freed object.
      SetWindowLongPtr(dialog, GWLP_USERDATA, 0);
      delete manager;
      return 0;
    default: return ThemedDialogMessage(dialog, message, wParam);
  }
}

}  // namespace

HWND OpenScriptBarManager(MrvI& scene, HWND parent) {
  // The dialog's WM_DESTROY frees this. Only when no window was made does it have to be freed
  // here.
  auto* manager = new ScriptBarManager(scene);
  const HWND dialog = CreateDialogIndirectParam(nullptr, &kScriptBarTemplate, parent, ScriptBarManagerProc,
                                                reinterpret_cast<LPARAM>(manager));
  if (!dialog) delete manager;
  return dialog;
}
