#include "script/driver/script_toolbar.h"

#include <cstdio>
#include <memory>

#include "core/base/files.h"
#include "core/platform/dialog.h"
#include "core/platform/ids/dialog_ids.h"
#include "core/platform/menu.h"
#include "core/platform/window.h"
#include "scene/items/scene_windows.h"
#include "scene/items/user_interface.h"
#include "script/driver/driver_hooks.h"
#include "script/driver/script_catalogue.h"
#include "script/objects/scene_thing.h"
#include "widgets/dialogs/dialog_helpers.h"
#include "widgets/toolkit_host.h"
#include "widgets/tooltip.h"

namespace {

/// The window-state save message a layout or a project save sends each open window.
constexpr UINT kSaveViewStateMessage = 0xF1B;

constexpr std::string_view kTitlePrefix = "//TOOLBAR ";
// The file is read in pieces of this many characters; a longer line reads as several.
constexpr int kLineChunk = 1023;
constexpr int kButtonHeight = 30;
// The ids a button may give for a menu command.
constexpr bool IsToolbarMenuCommand(int id) { return (id >= 40000 && id <= 41999) || (id >= 51100 && id <= 51199); }
constexpr int kImporterIds = 53000, kToolIds = 54000, kExporterIds = 52000, kToolbarIds = 51200;

std::string StripLineEnd(std::string line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  return line;
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f'; }

/// The first line's title: after the first word and all white space that follows it (line ends too), the text up to
/// the first CR or LF, which must not be empty.
std::string TitleOf(const std::string& line) {
  if (!line.starts_with(kTitlePrefix)) return {};
  const size_t at = line.find_first_not_of(" \t\v\f\r\n", kTitlePrefix.size());
  if (at == std::string::npos) return {};
  return line.substr(at, line.find_first_of("\r\n", at) - at);
}

/// Blanks, then a quoted text with no quote inside; the position after its closing quote, or npos.
size_t QuotedText(const std::string& line, size_t at, std::string& text) {
  while (at < line.size() && (IsBlank(line[at]) || line[at] == '\n' || line[at] == '\r')) ++at;
  if (at >= line.size() || line[at] != '"') return std::string::npos;
  const size_t close = line.find('"', at + 1);
  if (close == std::string::npos || close == at + 1) return std::string::npos;
  text = line.substr(at + 1, close - at - 1);
  return close + 1;
}

struct ScriptToolbar {
  /// Reads the toolbar file into `spec`, telling of each button line it can't read: 1 when the file opened and its
  /// first line names a toolbar, else 0.
  int ReadSpec(const std::string& path);

  MrvI* scene = nullptr;
  ScriptToolbarSpec spec;
  HWND window = nullptr;
};

/// The open toolbar windows, oldest first.
ScriptToolbar* ToolbarOf(HWND window) {
  return reinterpret_cast<ScriptToolbar*>(GetWindowLongPtr(window, GWLP_USERDATA));
}

HWND MainWindow(MrvI& scene) {
  const auto& hook = GetScriptDriverHooks().mainWindow;
  return hook ? hook(scene) : nullptr;
}

void Warn(MrvI& scene, const std::string& text, const char* caption) {
  Windows(scene).UserInterface().ShowMessage(text, caption, app::kIconWarning, std::any(MainWindow(scene)));
}

/// The tip of a found script: its menu path and name, " --- " and its file.
std::string ButtonTip(const std::string& script) {
  const ScriptCatalogue& scripts = Scripts();
  for (const ScriptList* list : {&scripts.importers, &scripts.menuScripts, &scripts.exporters, &scripts.toolbars}) {
    const int found = FindScriptByTitle(*list, script);
    if (found >= 0) return (*list)[found].menuPath + script + " --- " + (*list)[found].path;
  }
  return script + " --- ";
}

/// Makes the buttons, a column of the client's width; answers the window size that holds them all.
SIZE AddButtons(ScriptToolbar& toolbar, HWND window) {
  MrvI& scene = *toolbar.scene;
  const HWND main = MainWindow(scene);
  const RECT client = GetClientRect(window);
  const int width = client.right - client.left;
  int y = 0;
  for (const ScriptToolbarEntry& entry : toolbar.spec.entries) {
    const int id = ScriptToolbarCommand(entry.script, main ? GetMenu(main) : nullptr);
    if (id < 0) {
      Warn(scene, entry.script, "Script not found");
      continue;
    }
    const HWND button = CreateWindowEx(0, "Butt", entry.label, WS_CHILD | WS_VISIBLE | WS_TABSTOP, 0, y, width,
                                       kButtonHeight, window, reinterpret_cast<HMENU>(intptr_t(id)), nullptr, nullptr);
    if (button) {
      SendMessage(button, WM_SETFONT, SendMessage(window, WM_GETFONT, 0, 0), 0);
      const std::string tip = ButtonTip(entry.script);
      SetWindowToolTip(button, tip.c_str());
    }
    y += kButtonHeight;
  }
  if (const HWND ok = GetDlgItem(window, IDOK)) DestroyWindow(ok);
  RECT frame;
  GetWindowRect(window, &frame);
  const int frameHeight = (frame.bottom - frame.top) - (client.bottom - client.top);
  return {frame.right - frame.left, y + frameHeight};
}

INT_PTR ScriptToolbarProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    auto* toolbar = reinterpret_cast<ScriptToolbar*>(lParam);
    open_adjust(window, IDD_TSLTOOLBAR);
    SetWindowLongPtr(window, GWLP_USERDATA, lParam);
    toolbar->window = window;
    SetWindowText(window, toolbar->spec.title);
    if (const auto& record = SceneAppCalls().usageRecord)
      record("Event", {{"title", toolbar->spec.title}}, "OpenToolbar");
    const SIZE size = AddButtons(*toolbar, window);
    if (const auto& open = GetScriptDriverHooks().toolbarWindow) {
      open(*toolbar->scene, window, toolbar->spec.title, true, size);
    } else {
      RECT frame;
      GetWindowRect(window, &frame);
      MoveWindow(window, frame.left, frame.top, size.cx, size.cy, true);
      ShowWindow(window, SW_SHOW);
    }
    ReportUIEvent(IDD_TSLTOOLBAR, window, UIEventType::DialogOpened);
    return 1;
  }
  ScriptToolbar* toolbar = ToolbarOf(window);
  if (!toolbar) return 0;
  switch (message) {
    case WM_COMMAND:
      if (const HWND main = MainWindow(*toolbar->scene)) PostMessage(main, WM_COMMAND, wParam, lParam);
      return 0;
    case kSaveViewStateMessage:
      // A layout or the project is being saved: keep where this toolbar is now, not only where it closes.
      if (const auto& save = GetScriptDriverHooks().saveDialogView) save(window);
      return 0;
    case WM_CLOSE: DestroyWindow(window); return 0;
    // The buttons cover what there is to draw; the background is the erase's.
    case WM_PAINT: return PaintNothing(window);
    case WM_DESTROY: {
      // Where it closes is kept first; a listener told of the close still finds it among the floating windows.
      if (const auto& keep = GetScriptDriverHooks().closeDialogView) keep(window);
      ReportUIEvent(IDD_TSLTOOLBAR, window, UIEventType::DialogClosed);
      if (const auto& close = GetScriptDriverHooks().toolbarWindow)
        close(*toolbar->scene, window, toolbar->spec.title, false, SIZE{});
      SetWindowLongPtr(window, GWLP_USERDATA, 0);
      delete toolbar;
      return 0;
    }
    default: return ThemedDialogMessage(window, message, wParam);
  }
}

const DialogTemplate kToolbarTemplate{
    IDD_TSLTOOLBAR, "Dialog", 90, 30, dlg::kPopup & ~DS_CENTER, {dlg::DefButton(IDOK, "OK", {20, 8, 50, 14})}};

}  // namespace

bool ReadScriptToolbar(const std::string& path, ScriptToolbarSpec& spec,
                       const std::function<void(const std::string& line)>& badLine) {
  const FilePtr file = OpenFile(path, "rb");
  if (!file) return false;
  char buffer[kLineChunk + 1];
  if (!std::fgets(buffer, sizeof buffer, file.get())) return false;
  spec.title = TitleOf(buffer);
  if (spec.title.empty()) return false;
  while (std::fgets(buffer, sizeof buffer, file.get())) {
    const std::string line = buffer;
    const size_t word = line.find_first_not_of(" \t\v\f\r\n");
    if (word == std::string::npos) continue;
    if (line[word] == '#' || line[word] == '/' || line[word] == ';') continue;
    ScriptToolbarEntry entry;
    const size_t afterLabel = QuotedText(line, 0, entry.label);
    if (afterLabel == std::string::npos || QuotedText(line, afterLabel, entry.script) == std::string::npos) {
      if (badLine) badLine(StripLineEnd(line));
      continue;
    }
    spec.entries.push_back(std::move(entry));
  }
  return true;
}

std::string FormatScriptToolbar(const ScriptToolbarSpec& spec) {
  std::string text = std::string(kTitlePrefix) + spec.title + "\n";
  for (const ScriptToolbarEntry& entry : spec.entries) text += "\"" + entry.label + "\" \"" + entry.script + "\"\n";
  return text;
}

bool WriteScriptToolbar(const std::string& path, const ScriptToolbarSpec& spec) {
  return WriteWholeFile(path, FormatScriptToolbar(spec));
}

std::string MenuItemName(const std::string& text) {
  std::string name;
  for (char c : text) {
    if (c == '\t') break;
    if (c != '&') name += c;
  }
  return name;
}

int FindMenuCommand(const std::string& path, HMENU menu, const std::string& prefix) {
  if (!menu) return -1;
  for (int position = 0, count = GetMenuItemCount(menu); position < count; ++position) {
    const std::string name = MenuItemName(GetMenuItemText(menu, position, true));
    if (const HMENU submenu = GetSubMenu(menu, position)) {
      if (const int found = FindMenuCommand(path, submenu, prefix + name + "|"); found >= 0) return found;
      continue;
    }
    const int id = GetMenuItemID(menu, position);
    if (!name.empty() && IsToolbarMenuCommand(id) && prefix + name == path) return id;
  }
  return -1;
}

int ScriptToolbarCommand(const std::string& script, HMENU mainMenu) {
  const ScriptCatalogue& scripts = Scripts();
  const struct {
    const ScriptList& list;
    int first;
  } lists[] = {{scripts.importers, kImporterIds},
               {scripts.menuScripts, kToolIds},
               {scripts.exporters, kExporterIds},
               {scripts.toolbars, kToolbarIds}};
  for (const auto& [list, first] : lists)
    if (const int found = FindScriptByTitle(list, script); found >= 0) return first + found;
  return FindMenuCommand(script, mainMenu);
}

namespace {

int ScriptToolbar::ReadSpec(const std::string& path) {
  return ReadScriptToolbar(path, spec, [&](const std::string& line) { Warn(*scene, line, kUnknownToolbarLine); });
}

}  // namespace

HWND OpenScriptToolbar(const std::string& path, MrvI& scene, HWND owner) {
  auto toolbar = std::make_unique<ScriptToolbar>();
  toolbar->scene = &scene;
  if (!toolbar->ReadSpec(path)) return nullptr;
  ScriptToolbar* record = toolbar.release();
  const HWND window =
      CreateDialogIndirectParam(nullptr, &kToolbarTemplate, owner, ScriptToolbarProc, reinterpret_cast<LPARAM>(record));
  if (!window && !record->window) delete record;
  return window;
}
