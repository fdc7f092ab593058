// Windows, controls, message boxes and menus. A client's handles are checked before use: a stale or made-up one acts
// as a null handle.
#include <strings.h>
#include <algorithm>
#include <cstdio>

#include <cstdlib>

#include "app/listener/ai_driven_windows.h"
#include "app/listener/command_table.h"
#include "app/listener/listener_client.h"
#include "app/listener/window_lookup.h"
#include "core/base/strings.h"
#include "core/platform/application.h"
#include "core/platform/common_dialogs.h"
#include "core/platform/controls.h"
#include "core/platform/ids/window_command_ids.h"
#include "core/platform/input.h"
#include "core/platform/menu.h"
#include "core/platform/messages.h"
#include "core/platform/window.h"
#include "core/platform/window_tree_boxes.h"
#include "scene/items/interface_state.h"
#include "scene/items/scene_db.h"
#include "script/driver/launchers.h"
#include "ui/window/commands.h"
#include "ui/window/configure_ais.h"
#include "ui/window/main_window.h"
#include "ui/window/pane_area.h"
#include "ui/window/scene_window.h"
#include "ui/window/window_messages.h"
#include "widgets/controls/editor.h"
#include "widgets/controls/push_button.h"
#include "widgets/controls/spinner.h"
#include "widgets/dialogs/dialog_helpers.h"

class MrvI;

namespace {

using Client = ListenerClient;

/// The window argument at `depth` when it is a live window; null otherwise.
/// The panel that sets the AI permissions and the programs that are started is the user's alone.
constexpr char kPermissionsRefusal[] = "MCPs may not use Edit/Configure AIs.";
void RefusePermissions(Client& c) {
  c.ReplyWord("RAISE");
  c.ReplyString(kPermissionsRefusal);
}

/// Whether the window is one that the client may not drive.
bool Forbidden(const Client& c, HWND window) { return c.aiClient && IsConfigureAIsWindow(window); }

/// The window argument at `depth` when it is a live window that the client may drive; null otherwise, after the
/// refusal's answer for a window it may not.
HWND LiveWindow(Client& c, int depth) {
  HWND window = c.ArgWindow(depth);
  if (!window || !IsWindow(window)) return nullptr;
  if (Forbidden(c, window)) {
    RefusePermissions(c);
    return nullptr;
  }
  return window;
}
/// The window that the client acts on (types into, chooses in, clicks), as LiveWindow: a dialog that an AI client
/// acts on is the AI's, and what it writes to the settings that AI clients may not change is refused, also when the
/// user accepts it.
HWND ActedOn(Client& c, HWND window) {
  if (window && c.aiClient)
    if (MrvI* scene = AppScene()) NoteAiDriven(*scene, window);
  return window;
}
HWND LiveWindowActedOn(Client& c, int depth) { return ActedOn(c, LiveWindow(c, depth)); }

/// Whether the menu command is refused to the client, which is then answered: the whole-scene commands, like the
/// port's own such words, inside an open transaction, which their own undo steps can't nest in; and for an AI client
/// the command that opens the permissions panel.
bool RefusedMenuCommand(Client& c, MrvI& scene, int id) {
  if (IsWholeSceneCommand(id) && TransactionOpen(scene)) {
    c.ReplyWord("RAISE");
    c.ReplyString("Already in Begin");
    return true;
  }
  // While a dialog of the window's is open, what a command changed would join the dialog's step, as the user's own
  // click would, and go with its Cancel.
  if (Db(scene).InDialogFromBefore()) {
    c.ReplyWord("RAISE");
    c.ReplyString(kDialogOpenRefusal);
    return true;
  }
  if (!c.aiClient || id != IDM_LAUNCH_CONFIGAI) return false;
  RefusePermissions(c);
  return true;
}
/// An AI client reads and clicks the menus and changes none of them: a label, a new item, a check mark or a greyed
/// item that it set would say something else than what the user's click then runs. Its arguments are popped, as for
/// a refused scene word.
bool RefusedMenuChange(Client& c, int arguments) {
  if (!c.aiClient) return false;
  c.Pop(arguments);
  c.ReplyWord("RAISE");
  c.ReplyString("MCPs may not change Moravelle's menus.");
  return true;
}
HMENU LiveMenu(Client& c, int depth) {
  HMENU menu = c.ArgMenu(depth);
  return menu && IsMenu(menu) ? menu : nullptr;
}

std::string HandleText(const void* handle) {
  return StringPrintf("%016llx", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(handle)));
}
void* HandleFromText(const std::string& text) {
  return reinterpret_cast<void*>(static_cast<uintptr_t>(std::strtoull(text.c_str(), nullptr, 16)));
}
/// A handle that a script kept as text, pushed back by `push` while `isLive` still finds it and as null otherwise.
template <class Handle, bool (*isLive)(Handle), void (Client::*push)(Handle)>
void ConvertFromText(Client& c, MrvI&) {
  const auto handle = static_cast<Handle>(HandleFromText(c.ArgString(1)));
  c.Pop(1);
  (c.*push)(handle && isLive(handle) ? handle : nullptr);
}

// ---- Windows that are pushed ----

void MainWindow(Client& c, MrvI& scene) { c.PushWindow(MainWindowOf(scene)); }
/// The first pane of the current layout whose kind has that name, ignoring case.
void ViewportWindow(Client& c, MrvI& scene) {
  const std::string name = c.ArgString(1);
  c.Pop(1);
  HWND found = nullptr;
  if (const PaneArea* area = PaneArea::Of(scene))
    for (const PaneArea::Pane& pane : area->Panes())
      if (!found && pane.window && strcasecmp(DescribePaneKind(pane.kind).displayName, name.c_str()) == 0)
        found = pane.window;
  c.PushWindow(found);
}
void PopupWindow(Client& c, MrvI& scene) {
  HWND main = MainWindowOf(scene);
  c.PushWindow(main && !IsWindowEnabled(main) ? FindOwnedPopup(GetWindow(main, GW_HWNDFIRST), main) : nullptr);
}
void ContentWindow(Client& c, MrvI& scene) { c.PushWindow(WindowState(scene).contentWindow); }
void ActiveWindow(Client& c, MrvI&) { c.PushWindow(GetActiveWindow()); }
void StatusWindow(Client& c, MrvI& scene) { c.PushWindow(WindowState(scene).statusWindow); }
void PanelWindow(Client& c, MrvI& scene) {
  const int slot = c.ArgInt(1);
  c.Pop(1);
  c.PushWindow(slot >= 0 && slot < PANEL_COUNT ? WindowState(scene).panelWindows[slot] : nullptr);
}
template <UINT Relation>
void Related(Client& c, MrvI&) {
  HWND window = LiveWindow(c, 1);
  c.Pop(1);
  c.PushWindow(window ? (Relation == GW_OWNER ? GetParent(window) : GetWindow(window, Relation)) : nullptr);
}
void NthChild(Client& c, MrvI&) {
  HWND window = LiveWindow(c, 2);
  const int n = c.ArgInt(1);
  c.Pop(2);
  HWND child = window ? GetWindow(window, GW_CHILD) : nullptr;
  for (int i = 0; i < n && child; ++i) child = GetWindow(child, GW_HWNDNEXT);
  c.PushWindow(child);
}
void FloatingWindow(Client& c, MrvI& scene) {
  const std::string title = c.ArgString(1);
  c.Pop(1);
  for (HWND window : WindowState(scene).floatingWindows)
    if (IsWindow(window) && EqualsNoCase(GetWindowText(window), title)) return c.PushWindow(window);
  c.PushWindow(nullptr);
}
void FloatingCount(Client& c, MrvI& scene) { c.ReplyInt(int(WindowState(scene).floatingWindows.size())); }
void NthFloating(Client& c, MrvI& scene) {
  const int index = c.ArgInt(1);
  c.Pop(1);
  const auto& windows = WindowState(scene).floatingWindows;
  c.PushWindow(index >= 0 && index < int(windows.size()) ? windows[index] : nullptr);
}
void FindByText(Client& c, MatchBy mode) {
  HWND window = LiveWindow(c, 2);
  const std::string text = c.ArgString(1);
  c.Pop(2);
  c.PushWindow(window ? FindDescendantByText(window, text, mode) : nullptr);
}
void FindByClass(Client& c, MrvI&) { FindByText(c, MatchBy::ClassName); }
void FindByName(Client& c, MrvI&) { FindByText(c, MatchBy::WindowText); }
void FindById(Client& c, MrvI&) {
  HWND window = LiveWindow(c, 2);
  const int id = c.ArgInt(1);
  c.Pop(2);
  c.PushWindow(window ? FindDescendantById(window, id) : nullptr);
}
void MouseWindow(Client& c, MrvI&) {
  POINT point{};
  GetCursorPos(&point);
  c.PushWindow(WindowFromPoint(point));
}
constexpr auto ConvertToWindow = ConvertFromText<HWND, IsWindow, &Client::PushWindow>;

// ---- Window replies and actions ----

void WindowClass(Client& c, MrvI&) {
  HWND window = LiveWindow(c, 1);
  c.Pop(1);
  c.ReplyString(window ? ControlClassName(window) : std::string());
}
void WindowId(Client& c, MrvI&) {
  HWND window = LiveWindow(c, 1);
  c.Pop(1);
  c.ReplyInt(window ? GetDlgCtrlID(window) : 0);
}
void WindowName(Client& c, MrvI&) {
  HWND window = LiveWindow(c, 1);
  c.Pop(1);
  c.ReplyString(window ? GetWindowText(window).substr(0, 1023) : std::string());
}
/// An AI client names no window or control: a button it relabelled would run something else than it says when the
/// user clicks it. It types into edit fields with SETREDIT2.
void SetWindowName(Client& c, MrvI&) {
  if (c.aiClient) {
    c.Pop(2);
    c.ReplyWord("RAISE");
    return c.ReplyString("MCPs may not change what Moravelle's windows and controls say.");
  }
  HWND window = LiveWindowActedOn(c, 2);
  const std::string text = c.ArgString(1);
  c.Pop(2);
  if (window) SetWindowText(window, text);
}
void IsNullWindow(Client& c, MrvI&) {
  const ListenerArg* top = c.ArgAt(1);
  if (!top || top->kind != ListenerArg::kWindow) return c.ReplyWord("BADARG");
  if (top->window) return c.ReplyInt(0);
  c.Pop(1);
  c.ReplyInt(1);
}
void TestNullWindow(Client& c, MrvI&) {
  HWND window = c.ArgWindow(1);
  c.Pop(1);
  c.ReplyInt(window == nullptr);
}
void IsValidWindow(Client& c, MrvI&) {
  HWND window = LiveWindow(c, 1);
  c.Pop(1);
  c.ReplyInt(window != nullptr);
}
void IsWindowEnabledCommand(Client& c, MrvI&) {
  HWND window = LiveWindow(c, 1);
  c.Pop(1);
  c.ReplyInt(window && IsWindowEnabled(window));
}
void RetrieveWindow(Client& c, MrvI&) {
  HWND window = c.ArgWindow(1);
  c.Pop(1);
  c.ReplyString(HandleText(window));
}
void ClickButton(Client& c, MrvI&) {
  HWND window = LiveWindowActedOn(c, 1);
  c.Pop(1);
  if (!window) return;
  SetFocus(window);
  SendMessage(window, BM_CLICK);
}
/// Sends the message later, as posting it would; a question it leads to is a dialog of the window tree, where
/// POPUPWINDOW finds it and the window words answer it, since the client no longer waits for this command.
/// What a posted message starts runs later, but still as the client's request: an AI client's limits and the setting
/// for outside programs hold for it as for the client's own words.
void PostReachably(Client& c, HWND window, UINT message, WPARAM wParam = 0) {
  PostToMainThread([window, message, wParam, fromAI = c.aiClient] {
    if (!IsWindow(window)) return;
    MrvI* scene = AppScene();
    const bool savedAI = scene && UiState(*scene).aiRequest;
    const bool savedRecord = scene && UiState(*scene).recordErrors;
    if (scene) {
      UiState(*scene).aiRequest = fromAI;
      // Nobody waits for this click's answer: its chooser and its failures are the user's to see, also when it runs
      // while another client's command waits in a dialog or a box, whose answer they would otherwise join.
      UiState(*scene).recordErrors = false;
    }
    const PortRequestScope fromPort;
    const ReportsToTheUser shown;
    const BoxesInWindowTree boxes(window);
    SendMessage(window, message, wParam);
    if (scene) {
      UiState(*scene).aiRequest = savedAI;
      UiState(*scene).recordErrors = savedRecord;
    }
  });
}

void PostClickButton(Client& c, MrvI&) {
  HWND window = LiveWindowActedOn(c, 1);
  c.Pop(1);
  if (!window) return;
  SetFocus(window);
  PostReachably(c, window, BM_CLICK);
}
void CloseWindow(Client& c, MrvI&) {
  HWND window = LiveWindow(c, 1);
  c.Pop(1);
  if (window) SendMessage(window, WM_CLOSE);
}
void PostCloseWindow(Client& c, MrvI&) {
  HWND window = LiveWindow(c, 1);
  c.Pop(1);
  if (window) PostReachably(c, window, WM_CLOSE);
}
template <int Command>
void ShowCommand(Client& c, MrvI&) {
  HWND window = LiveWindow(c, 1);
  c.Pop(1);
  if (window) ShowWindow(window, Command);
}
void WindowPosition(Client& c, MrvI&) {
  HWND window = LiveWindow(c, 1);
  c.Pop(1);
  RECT rect{};
  if (window) GetWindowRect(window, &rect);
  for (const int value : {int(rect.left), int(rect.top), int(rect.right), int(rect.bottom)}) c.ReplyInt(value);
}
void SetWindowPosition(Client& c, MrvI&) {
  HWND window = LiveWindow(c, 5);
  const int left = c.ArgInt(4), top = c.ArgInt(3), right = c.ArgInt(2), bottom = c.ArgInt(1);
  c.Pop(5);
  if (window) MoveWindow(window, left, top, right - left, bottom - top, true);
}

// ---- Controls ----

/// The control argument when its class is one of `classes`; otherwise "WRONGTYPE" (or nothing for a dead window).
HWND ControlOf(Client& c, int depth, std::initializer_list<std::string_view> classes, int pop, std::string* kind) {
  const HWND given = c.ArgWindow(depth);
  const bool refused = given && IsWindow(given) && Forbidden(c, given);
  HWND window = LiveWindow(c, depth);
  if (!window) {
    c.Pop(pop);
    if (!refused) c.ReplyWord("WRONGTYPE");
    return nullptr;
  }
  const std::string name = ControlClassName(window).substr(0, 1023);
  for (std::string_view wanted : classes)
    if (wanted == "Edit" ? EqualsNoCase(name, wanted) : name == wanted) {
      *kind = std::string(wanted);
      return window;
    }
  c.Pop(pop);
  c.ReplyWord("WRONGTYPE");
  return nullptr;
}

void IsChecked(Client& c, MrvI&) {
  std::string kind;
  HWND window = ControlOf(c, 1, {"Chekr", "Butt"}, 1, &kind);
  if (!window) return;
  c.Pop(1);
  if (kind == "Butt") {
    const PushButton* button = PushButton::Find(window);
    c.ReplyInt(button && button->checked ? 1 : 0);
  } else {
    c.ReplyInt(int(SendMessage(window, BM_GETCHECK)));
  }
}
/// Whether the field takes no typing: what it shows is what Moravelle put there (a solve's error, a file's name).
bool IsReadOnlyField(HWND window, const std::string& kind) {
  if (GetWindowLong(window, GWL_STYLE) & ES_READONLY) return true;
  const auto* editor = kind == "REdit" ? dynamic_cast<const Editor*>(Widget::Find(window)) : nullptr;
  return editor && !editor->edit;
}
/// An AI client types only where the user could: a read-only field whose text it set would tell the user something
/// else than what the program found.
void SetEditText(Client& c, MrvI&) {
  std::string kind;
  HWND window = ActedOn(c, ControlOf(c, 2, {"REdit", "Edit"}, 2, &kind));
  if (!window) return;
  const std::string text = c.ArgString(1);
  c.Pop(2);
  if (c.aiClient && IsReadOnlyField(window, kind)) {
    c.ReplyWord("RAISE");
    return c.ReplyString("MCPs may not change what Moravelle's windows and controls say.");
  }
  if (kind == "REdit")
    SendMessage(window, 0xF14, 0, text.c_str());
  else
    SetWindowText(window, text);
}
void SetSpinner(Client& c, MrvI&) {
  std::string kind;
  HWND window = ActedOn(c, ControlOf(c, 2, {"Spinner"}, 2, &kind));
  if (!window) return;
  double value = c.ArgDouble();
  c.Pop(2);
  // The spinner takes the value as typed input, from a pointer in the first parameter.
  if (std::atof(GetWindowText(window).c_str()) != value)
    SendMessage(window, kMsgSpinnerEnter, reinterpret_cast<WPARAM>(&value));
}
void GetProgress(Client& c, MrvI&) {
  std::string kind;
  HWND window = ControlOf(c, 1, {"ProgressBar"}, 1, &kind);
  if (!window) return;
  c.Pop(1);
  c.ReplyInt(int(SendMessage(window, PBM_GETPOS)));
}
void OptionCount(Client& c, MrvI&) {
  std::string kind;
  HWND window = ControlOf(c, 1, {"Boxer", "Butt", "Tabber", "TopTabber"}, 1, &kind);
  if (!window) return;
  c.Pop(1);
  if (kind == "Butt") {
    const PushButton* button = PushButton::Find(window);
    c.ReplyInt(button ? int(button->items.size()) : 0);
  } else {
    c.ReplyInt(int(SendMessage(window, kind == "Boxer" ? CB_GETCOUNT : TCM_GETITEMCOUNT)));
  }
}
void NthOption(Client& c, MrvI&) {
  std::string kind;
  HWND window = ControlOf(c, 2, {"Boxer", "Tabber", "TopTabber"}, 2, &kind);
  if (!window) return;
  const int index = c.ArgInt(1);
  c.Pop(2);
  if (kind == "Boxer") {
    const int length = int(SendMessage(window, CB_GETLBTEXTLEN, WPARAM(index)));
    if (length < 0) return c.ReplyString("");
    std::string text(size_t(length) + 1, '\0');
    SendMessage(window, CB_GETLBTEXT, WPARAM(index), text.data());
    text.resize(strlen(text.c_str()));
    c.ReplyString(text);
  } else {
    char buffer[1028] = {};
    TCITEM item{TCIF_TEXT, buffer, 1027};
    c.ReplyString(SendMessage(window, TCM_GETITEMA, WPARAM(index), &item) ? buffer : "");
  }
}
void Option(Client& c, MrvI&) {
  std::string kind;
  HWND window = ControlOf(c, 1, {"Boxer", "Butt", "Tabber", "TopTabber"}, 1, &kind);
  if (!window) return;
  c.Pop(1);
  if (kind == "Butt") {
    const PushButton* button = PushButton::Find(window);
    c.ReplyInt(button ? button->currentItem : 0);
  } else {
    c.ReplyInt(int(SendMessage(window, kind == "Boxer" ? CB_GETCURSEL : TCM_GETCURSEL)));
  }
}
void SetOption(Client& c, MrvI&) {
  std::string kind;
  HWND window = ActedOn(c, ControlOf(c, 2, {"Boxer", "Butt", "Tabber", "TopTabber"}, 2, &kind));
  if (!window) return;
  const int index = c.ArgInt(1);
  c.Pop(2);
  const int id = GetDlgCtrlID(window);
  if (kind == "Boxer") {
    SendMessage(window, CB_SETCURSEL, WPARAM(index));
    SendMessage(GetParent(window), WM_COMMAND, MAKEWPARAM(id, CBN_SELCHANGE), LPARAM(window));
  } else if (kind == "Butt") {
    PushButton* button = PushButton::Find(window);
    if (!button || index < 0 || index >= int(button->items.size())) return c.ReplyWord("BADARG");
    button->SetCurrentItem(index);
    SendMessage(GetParent(window), WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), LPARAM(window));
  } else {
    SendMessage(window, TCM_SETCURSEL, WPARAM(index), 1);
  }
}

// ---- Message boxes ----

void Message(Client& c, MrvI&) {
  const std::string caption = c.ArgString(2), text = c.ArgString(1);
  c.Pop(2);
  const BoxShownByIntent shown;
  MessageBox(GetDialogParent(), text, caption, MB_OK | MB_ICONINFORMATION);
}
void YesNoCancel(Client& c, MrvI&) {
  const std::string caption = c.ArgString(2), text = c.ArgString(1);
  const BoxShownByIntent shown;
  const int answer = MessageBox(GetDialogParent(), text, caption, MB_YESNOCANCEL | MB_ICONQUESTION);
  c.ReplyString(answer == IDYES ? "yes" : answer == IDNO ? "no" : "cancel");
}

// ---- Menus ----

/// Reads an item; false when the menu or the item doesn't exist.
bool ReadItem(HMENU menu, int item, bool byPosition, MENUITEMINFO& info, std::string& text) {
  char buffer[1024] = {};
  info.fMask = MIIM_ID | MIIM_SUBMENU | MIIM_TYPE | MIIM_STATE;
  info.dwTypeData = buffer;
  info.cch = sizeof buffer;
  if (!menu || item < 0 || !GetMenuItemInfo(menu, UINT(item), byPosition, &info)) return false;
  text = buffer;
  return true;
}

void InitMenu(Client&, MrvI& scene) {
  if (MainWindowOf(scene)) SendMessage(MainWindowOf(scene), kMsgUpdateMenus);
}
void InitMenuOf(Client& c, MrvI&) {
  HWND window = LiveWindow(c, 1);
  c.Pop(1);
  c.PushMenu(window ? reinterpret_cast<HMENU>(SendMessage(window, kMsgUpdateMenus)) : nullptr);
}
void GetMenuOf(Client& c, MrvI&) {
  HWND window = LiveWindow(c, 1);
  c.Pop(1);
  c.PushMenu(window ? reinterpret_cast<HMENU>(SendMessage(window, kMsgGetMenu)) : nullptr);
}
void TopMenu(Client& c, MrvI& scene) { c.PushMenu(MainWindowOf(scene) ? GetMenu(MainWindowOf(scene)) : nullptr); }
void MenuCount(Client& c, MrvI&) {
  HMENU menu = LiveMenu(c, 1);
  c.Pop(1);
  c.PushInt(menu ? GetMenuItemCount(menu) : 0);
}
void FindTopMenu(Client& c, MrvI& scene) {
  const std::string text = c.ArgString(1);
  c.Pop(1);
  HMENU bar = MainWindowOf(scene) ? GetMenu(MainWindowOf(scene)) : nullptr;
  const int count = bar ? GetMenuItemCount(bar) : 0;
  for (int position = 0; position < count; ++position) {
    MENUITEMINFO info{};
    std::string label;
    if (ReadItem(bar, position, true, info, label) && PlainLabel(label) == text) return c.PushMenu(info.hSubMenu);
  }
  c.PushMenu(nullptr);
}
/// The position of the first item labelled `text`, or -1.
int FindItem(HMENU menu, const std::string& text, MENUITEMINFO& info) {
  const int count = menu ? GetMenuItemCount(menu) : 0;
  for (int position = 0; position < count; ++position) {
    std::string label;
    if (ReadItem(menu, position, true, info, label) && PlainLabel(label) == text) return position;
  }
  return -1;
}
void MenuPositionByName(Client& c, MrvI&) {
  HMENU menu = LiveMenu(c, 2);
  const std::string text = c.ArgString(1);
  c.Pop(2);
  MENUITEMINFO info{};
  c.PushInt(FindItem(menu, text, info));
}
void MenuIdByName(Client& c, MrvI&) {
  HMENU menu = LiveMenu(c, 2);
  const std::string text = c.ArgString(1);
  c.Pop(2);
  MENUITEMINFO info{};
  c.PushInt(FindItem(menu, text, info) >= 0 ? int(info.wID) : 0);
}
void MenuIdByNameDeep(Client& c, MrvI&) {
  HMENU menu = LiveMenu(c, 2);
  const std::string text = c.ArgString(1);
  c.Pop(2);
  c.PushInt(FindMenuIdByText(menu, text));
}
void SubMenu(Client& c, MrvI&) {
  HMENU menu = LiveMenu(c, 2);
  const int position = c.ArgInt(1);
  c.Pop(2);
  c.PushMenu(menu && position >= 0 && position < GetMenuItemCount(menu) ? GetSubMenu(menu, position) : nullptr);
}
void MenuIdByPosition(Client& c, MrvI&) {
  HMENU menu = LiveMenu(c, 2);
  const int position = c.ArgInt(1);
  c.Pop(2);
  c.PushInt(menu && position >= 0 && position < GetMenuItemCount(menu) ? GetMenuItemID(menu, position) : 0);
}
void NewSubMenu(Client& c, MrvI&) {
  if (RefusedMenuChange(c, 3)) return c.PushMenu(nullptr);
  HMENU menu = LiveMenu(c, 3);
  const int position = c.ArgInt(2);
  const std::string title = c.ArgString(1);
  c.Pop(3);
  if (!menu) return c.PushMenu(nullptr);
  HMENU popup = CreatePopupMenu();
  MENUITEMINFO info{};
  info.fMask = MIIM_SUBMENU | MIIM_TYPE;
  info.hSubMenu = popup;
  info.dwTypeData = const_cast<char*>(title.c_str());
  InsertMenuItem(menu, UINT(position), true, &info);
  c.PushMenu(popup);
}
void NewMenuItem(Client& c, MrvI&) {
  if (RefusedMenuChange(c, 4)) return;
  HMENU menu = LiveMenu(c, 4);
  const int position = c.ArgInt(3);
  const std::string title = c.ArgString(2);
  const int id = c.ArgInt(1);
  c.Pop(4);
  if (!menu) return;
  MENUITEMINFO info{};
  info.fMask = MIIM_ID | MIIM_TYPE;
  info.wID = UINT(id);
  info.dwTypeData = const_cast<char*>(title.c_str());
  InsertMenuItem(menu, UINT(position), true, &info);
}
struct ItemArgs {
  HMENU menu;
  int item;
  bool byPosition;
};
/// The menu, item and by-position flag at depths n+2, n+1 and n.
ItemArgs ItemAt(Client& c, int depth) { return {LiveMenu(c, depth + 2), c.ArgInt(depth + 1), c.ArgInt(depth) != 0}; }
void DeleteMenuItem(Client& c, MrvI&) {
  if (RefusedMenuChange(c, 3)) return;
  const ItemArgs at = ItemAt(c, 1);
  c.Pop(3);
  if (at.menu && at.item >= 0) DeleteMenu(at.menu, UINT(at.item), at.byPosition ? MF_BYPOSITION : MF_BYCOMMAND);
}
void MenuName(Client& c, MrvI&) {
  const ItemArgs at = ItemAt(c, 1);
  c.Pop(3);
  MENUITEMINFO info{};
  std::string text;
  c.ReplyString(ReadItem(at.menu, at.item, at.byPosition, info, text) ? text : std::string());
}
void SetMenuName(Client& c, MrvI&) {
  if (RefusedMenuChange(c, 4)) return;
  const std::string text = c.ArgString(1);
  if (text.size() > 1023) return c.ReplyWord("BADCMD");
  const ItemArgs at = ItemAt(c, 2);
  c.Pop(4);
  if (at.menu && at.item >= 0) SetMenuItemText(at.menu, at.item, text, at.byPosition);
}
void IsMenuChecked(Client& c, MrvI&) {
  const ItemArgs at = ItemAt(c, 1);
  c.Pop(3);
  MENUITEMINFO info{};
  std::string text;
  c.ReplyInt(ReadItem(at.menu, at.item, at.byPosition, info, text) && (info.fState & MFS_CHECKED) ? 8 : 0);
}
void SetMenuChecked(Client& c, MrvI&) {
  if (RefusedMenuChange(c, 4)) return;
  const bool checked = c.ArgInt(1) != 0;
  const ItemArgs at = ItemAt(c, 2);
  c.Pop(4);
  if (at.menu && at.item >= 0) SetMenuItemChecked(at.menu, at.item, checked, at.byPosition);
}
void IsMenuGrayed(Client& c, MrvI&) {
  const ItemArgs at = ItemAt(c, 1);
  c.Pop(3);
  MENUITEMINFO info{};
  std::string text;
  c.ReplyInt(ReadItem(at.menu, at.item, at.byPosition, info, text) ? int(info.fState & MFS_GRAYED) : 0);
}
void SetMenuGrayed(Client& c, MrvI&) {
  if (RefusedMenuChange(c, 4)) return;
  const bool grayed = c.ArgInt(1) != 0;
  const ItemArgs at = ItemAt(c, 2);
  c.Pop(4);
  if (at.menu && at.item >= 0) SetMenuItemEnabled(at.menu, at.item, !grayed, at.byPosition);
}
void ClickMenuId(Client& c, MrvI& scene) {
  const int id = c.ArgInt(1);
  c.Pop(1);
  if (MainWindowOf(scene) && !RefusedMenuCommand(c, scene, id))
    SendMessage(MainWindowOf(scene), WM_COMMAND, WPARAM(id));
}
void ClickMenuIdOf(Client& c, MrvI& scene) {
  HWND window = LiveWindowActedOn(c, 2);
  const int id = c.ArgInt(1);
  c.Pop(2);
  if (window && !RefusedMenuCommand(c, scene, id)) SendMessage(window, WM_COMMAND, WPARAM(id));
}
void PostMenuId(Client& c, MrvI& scene) {
  const int id = c.ArgInt(1);
  c.Pop(1);
  if (MainWindowOf(scene) && !RefusedMenuCommand(c, scene, id))
    PostReachably(c, MainWindowOf(scene), WM_COMMAND, WPARAM(id));
}
void PostMenuIdTo(Client& c, MrvI& scene) {
  HWND window = LiveWindowActedOn(c, 2);
  const int id = c.ArgInt(1);
  c.Pop(2);
  if (window && !RefusedMenuCommand(c, scene, id)) PostReachably(c, window, WM_COMMAND, WPARAM(id));
}
void RetrieveMenu(Client& c, MrvI&) {
  HMENU menu = c.ArgMenu(1);
  c.Pop(1);
  c.ReplyString(HandleText(menu));
}
constexpr auto ConvertToMenu = ConvertFromText<HMENU, IsMenu, &Client::PushMenu>;
void IsNullMenu(Client& c, MrvI&) {
  const ListenerArg* top = c.ArgAt(1);
  if (!top || top->kind != ListenerArg::kMenu) return c.ReplyWord("BADARG");
  if (top->menu) return c.ReplyInt(0);
  c.Pop(1);
  c.ReplyInt(1);
}

constexpr ListenerCommand kCommands[] = {
    {"MAINWINDOW", MainWindow},
    {"VIEWPORTWINDOW1", ViewportWindow},
    {"POPUPWINDOW", PopupWindow},
    {"CONTENTWINDOW", ContentWindow},
    {"ACTIVEWINDOW", ActiveWindow},
    {"STATUSWINDOW", StatusWindow},
    {"PANELWINDOW1", PanelWindow},
    {"PARENTWINDOW1", Related<GW_OWNER>},
    {"CHILDWINDOW1", Related<GW_CHILD>},
    {"NEXTWINDOW1", Related<GW_HWNDNEXT>},
    {"NTHCHILDWINDOW2", NthChild},
    {"FLOATINGWINDOW1", FloatingWindow},
    {"NUMFLOATINGWINDOW", FloatingCount},
    {"NTHFLOATINGWINDOW1", NthFloating},
    {"FINDBYCLASS2", FindByClass},
    {"FINDBYNAME2", FindByName},
    {"FINDBYID2", FindById},
    {"MOUSEWINDOW", MouseWindow},
    {"CONVERT2WND1", ConvertToWindow},
    {"WINDOWCLASS1", WindowClass},
    {"WINDOWID1", WindowId},
    {"WINDOWNAME1", WindowName},
    {"SETWINDOWNAME2", SetWindowName},
    {"ISNULLWINDOW1", IsNullWindow},
    {"TESTNULLWINDOW1", TestNullWindow},
    {"ISVALIDWINDOW1", IsValidWindow},
    {"ISWINDOWENABLED1", IsWindowEnabledCommand},
    {"RETRIEVEWND1", RetrieveWindow},
    {"CLICKBUTTON1", ClickButton},
    {"PCLICKBUTTON1", PostClickButton},
    {"CLOSEWINDOW1", CloseWindow},
    {"PCLOSEWINDOW1", PostCloseWindow},
    {"HIDEWINDOW1", ShowCommand<SW_HIDE>},
    {"RESTOREWINDOW1", ShowCommand<SW_RESTORE>},
    {"MAXIMIZEWINDOW1", ShowCommand<SW_MAXIMIZE>},
    {"WINDOWPOS1", WindowPosition},
    {"SETWINDOWPOS5", SetWindowPosition},
    {"ISCHECKED1", IsChecked},
    {"SETREDIT2", SetEditText},
    {"SETSPINNER2", SetSpinner},
    {"GETPROGRESS", GetProgress},
    {"OPTIONCOUNT1", OptionCount},
    {"NTHOPTION2", NthOption},
    {"OPTION1", Option},
    {"SETOPTION2", SetOption},
    {"MESSAGE", Message},
    {"YESNOCANCEL", YesNoCancel},
    {"INITMENU", InitMenu},
    {"INITMENU1", InitMenuOf},
    {"GETMENU1", GetMenuOf},
    {"TOPMENU", TopMenu},
    {"MENUCOUNT1", MenuCount},
    {"FINDTOPMENU1", FindTopMenu},
    {"MENUPOSBYNAME2", MenuPositionByName},
    {"MENUIDBYNAME2", MenuIdByName},
    {"MENUIDBYNAMEREC2", MenuIdByNameDeep},
    {"SUBMENU2", SubMenu},
    {"MENUIDBYPOS2", MenuIdByPosition},
    {"NEWSUBMENU3", NewSubMenu},
    {"NEWMENUITEM4", NewMenuItem},
    {"DELETEMENU3", DeleteMenuItem},
    {"MENUNAME3", MenuName},
    {"SETMENUNAME4", SetMenuName},
    {"ISMENUCHECKED3", IsMenuChecked},
    {"SETMENUCHECKED4", SetMenuChecked},
    {"ISMENUGRAYED3", IsMenuGrayed},
    {"SETMENUGRAYED4", SetMenuGrayed},
    {"CLICKMENUID1", ClickMenuId},
    {"CLICKMENUID2", ClickMenuIdOf},
    {"PCLICKMENUID1", PostMenuId},
    {"PCLICKMENUID2", PostMenuIdTo},
    {"RETRIEVEMENU1", RetrieveMenu},
    {"CONVERT2MENU1", ConvertToMenu},
    {"ISNULLMENU1", IsNullMenu},
};

}  // namespace

std::span<const ListenerCommand> WindowCommands() { return kCommands; }
