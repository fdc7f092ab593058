#include "ui/window/commands.h"

#include <algorithm>
#include <map>
#include <optional>
#include <unordered_map>

#include "core/base/log.h"
#include "core/language/language.h"
#include "core/platform/common_dialogs.h"
#include "core/platform/ids/window_command_ids.h"
#include "core/platform/messages.h"
#include "core/platform/window.h"
#include "scene/db/scene.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_windows.h"
#include "scene/project/project_hooks.h"
#include "ui/window/menus/script_menus.h"
#include "ui/window/scene_window.h"
#include "ui/window/window_hooks.h"

namespace {

struct CommandTable {
  std::unordered_map<int, Command> single;
  std::vector<Command> ranges;  // The latest registration last.
  std::map<MenuList, std::function<std::vector<MenuEntry>(MrvI&)>> lists;
};

CommandTable& Table() {
  static CommandTable table;
  return table;
}

/// The command of an id, and the id's index within its range; null when nobody registered it.
const Command* FindCommand(int id, int* index) {
  auto& table = Table();
  for (auto range = table.ranges.rbegin(); range != table.ranges.rend(); ++range) {
    if (id >= range->id && id < range->id + range->count) {
      // A single command registered later than the range takes precedence over it.
      if (const auto single = table.single.find(id); single != table.single.end()) break;
      *index = id - range->id;
      return &*range;
    }
  }
  if (const auto single = table.single.find(id); single != table.single.end()) {
    *index = -1;
    return &single->second;
  }
  return nullptr;
}

bool Enabled(MrvI& scene, const Command& command, int index) {
  return !command.enabled || command.enabled(scene, index);
}

}  // namespace

void RegisterCommands(const std::vector<Command>& commands) {
  auto& table = Table();
  for (const auto& command : commands) {
    if (command.count > 1) {
      for (int id = command.id; id < command.id + command.count; ++id) table.single.erase(id);
      // Registering again, as each start of the application does, replaces the range.
      std::erase_if(table.ranges,
                    [&](const Command& range) { return range.id == command.id && range.count == command.count; });
      table.ranges.push_back(command);
    } else {
      table.single[command.id] = command;
    }
  }
}

bool IsCommandEnabled(MrvI& scene, int id) {
  int index = -1;
  const Command* command = FindCommand(id, &index);
  return command && command->run && Enabled(scene, *command, index);
}

bool IsCommandRegistered(int id) {
  int index = -1;
  const Command* command = FindCommand(id, &index);
  return command && command->run;
}

bool IsCommandChecked(MrvI& scene, int id) {
  int index = -1;
  const Command* command = FindCommand(id, &index);
  return command && command->checked && command->checked(scene, index);
}

bool IsWholeSceneCommand(int id) {
  constexpr int kFileCommands[] = {IDM_FILE_NEW,        IDM_FILE_OPEN,     IDM_FILE_SAVE,    IDM_FILE_SAVEAS,
                                   IDM_FILE_SAVECOPY,   IDM_FILE_SAVENEXT, IDM_FILE_CLOSE,   IDM_IMP_SHOT,
                                   IDM_FILE_MERGE,      IDM_FILE_EXIT,     IDM_EXPORT_AGAIN, IDM_EXPORT_MULTIPLE,
                                   IDM_SCRIPT_RUNPYTHON};
  const auto within = [id](int first, int next) { return id >= first && id < next; };
  // The recent files, exporters and scripts; then the exporters, importers and tool scripts.
  return std::ranges::find(kFileCommands, id) != std::end(kFileCommands) ||
         within(kRecentFileCommands, kScriptBarCommands) ||
         within(kExporterCommands, kToolScriptCommands + kToolScriptCommandCount);
}

/// A client of the command port keeps its transaction open from one of its words to the next, and the user's menu,
/// keys, start screen, drops and close box reach the commands in between.
bool RefusedForPortTransaction(MrvI& scene, int id) {
  if (!IsWholeSceneCommand(id) || !CallHook(WindowHooks().portTransactionOpen)) return false;
  MessageBox(MainWindowOf(scene),
             "A command port client's transaction is open, so this command can't run now. Try again once the client "
             "has accepted or cancelled its changes."_tr,
             "Moravelle", MB_ICONEXCLAMATION);
  return true;
}

namespace {

void Run(MrvI& scene, int id, int number) {
  int index = -1;
  const Command* found = FindCommand(id, &index);
  if (!found || !found->run || !Enabled(scene, *found, index)) return;
  if (RefusedForPortTransaction(scene, id)) return;
  // The handler may register commands and so move the table: run a copy.
  const Command command = *found;
  {
    // A key or a click (the user's, or one a client posted) may come while the user's drag holds the scene: what the
    // command would change is refused with the reason, and the drag goes on.
    std::optional<Scene::SeparateAction> betweenEvents;
    if (Db(scene).UserHolds()) betweenEvents.emplace(Db(scene));
    command.run(scene, index >= 0 ? index : number);
  }
  Windows(scene).RedrawAll();
}

}  // namespace

void DoMenuCommand(MrvI& scene, int id, int code) { Run(scene, id, code); }

void Action(MrvI& scene, int id, int param) {
  // A menu command goes the way the menu sends it, so that it is reported and closes an open edit like one.
  if (id >= kFirstMenuCommand) {
    if (const HWND window = MainWindowOf(scene)) {
      SendMessage(window, WM_COMMAND, WPARAM(id));
      return;
    }
    return Run(scene, id, param);
  }
  int index = -1;
  const Command* found = FindCommand(id, &index);
  if (found && found->run && Enabled(scene, *found, index)) return Run(scene, id, param);
  // The views take some keys themselves; the call still redraws.
  Windows(scene).RedrawAll();
}

void RegisterMenuList(MenuList list, std::function<std::vector<MenuEntry>(MrvI&)> entries) {
  Table().lists[list] = std::move(entries);
}

namespace {

/// The label of the submenu of the bar that each list fills.
constexpr std::pair<MenuList, const char*> kListMenus[] = {
    {MenuList::RecentFiles, "Open Recent"},
    {MenuList::Exporters, "Export"},
    {MenuList::RecentExporters, "Recent Exports"},
    {MenuList::Importers, "Import"},
    {MenuList::RecentScripts, "Recent Scripts"},
    {MenuList::ScriptBars, "Script Bars"},
    {MenuList::Tools, "Script"},
};

void AppendEntries(HMENU menu, const std::vector<MenuEntry>& entries) {
  for (const auto& entry : entries) {
    if (entry.isSubmenu) {
      const HMENU submenu = CreatePopupMenu();
      AppendEntries(submenu, entry.entries);
      AppendSubMenu(menu, submenu, entry.text);
    } else if (entry.text.empty()) {
      AppendMenu(menu, MF_SEPARATOR);
    } else {
      AppendMenu(menu, MF_STRING, UINT_PTR(entry.id), entry.text);
    }
  }
}

/// The submenu of `menu`, at any depth, with this label.
HMENU FindSubmenu(HMENU menu, std::string_view label) {
  for (int position = 0, count = GetMenuItemCount(menu); position < count; ++position) {
    const HMENU submenu = GetSubMenu(menu, position);
    if (!submenu) continue;
    if (GetMenuItemText(menu, position, true) == label) return submenu;
    if (const HMENU found = FindSubmenu(submenu, label)) return found;
  }
  return nullptr;
}

bool SameEntries(const std::vector<MenuEntry>& a, const std::vector<MenuEntry>& b) {
  return std::ranges::equal(a, b, [](const MenuEntry& x, const MenuEntry& y) {
    return x.text == y.text && x.id == y.id && x.isSubmenu == y.isSubmenu && SameEntries(x.entries, y.entries);
  });
}

/// Items of a list come after the fixed ones and a separator; the fixed ones are remembered by their count. A list
/// that hasn't changed is left alone: every submenu that opens asks for the lists again, and rebuilding would take
/// away the nested submenu that is opening.
void RefillList(MrvI& scene, HMENU bar, const char* label,
                const std::function<std::vector<MenuEntry>(MrvI&)>& entries) {
  const HMENU menu = FindSubmenu(bar, label);
  if (!menu) return;
  struct Filled {
    int fixedCount;
    std::vector<MenuEntry> items;
  };
  static std::map<HMENU, Filled> filled;
  const auto [fixed, added] = filled.try_emplace(menu, Filled{GetMenuItemCount(menu), {}});
  auto items = entries(scene);
  if (!added && GetMenuItemCount(menu) > fixed->second.fixedCount && SameEntries(items, fixed->second.items)) return;
  fixed->second.items = items;
  while (GetMenuItemCount(menu) > fixed->second.fixedCount)
    DeleteMenu(menu, UINT(GetMenuItemCount(menu) - 1), MF_BYPOSITION);
  if (items.empty()) return;
  if (fixed->second.fixedCount > 0) items.insert(items.begin(), MenuEntry());
  AppendEntries(menu, items);
}

}  // namespace

void UpdateCommandItems(MrvI& scene, HMENU menu) {
  for (int position = 0, count = GetMenuItemCount(menu); position < count; ++position) {
    if (const HMENU submenu = GetSubMenu(menu, position)) {
      UpdateCommandItems(scene, submenu);
      continue;
    }
    const int id = GetMenuItemID(menu, position);
    if (id <= 0) continue;
    int index = -1;
    const Command* command = FindCommand(id, &index);
    if (!command) continue;
    SetMenuItemEnabled(menu, position, command->run && Enabled(scene, *command, index), true);
    SetMenuItemChecked(menu, position, command->checked && command->checked(scene, index), true);
    if (command->label) SetMenuItemText(menu, position, command->label(scene, index), true);
  }
}

void UpdateMenus(MrvI& scene, HMENU menu) {
  UpdateScriptMenus(scene, menu);
  for (const auto& [list, label] : kListMenus) {
    const auto& lists = Table().lists;
    if (const auto entries = lists.find(list); entries != lists.end() && entries->second)
      RefillList(scene, menu, label, entries->second);
  }
  // Unregistered ids are disabled too.
  struct Walker {
    MrvI& scene;
    void Walk(HMENU menu) {
      for (int position = 0, count = GetMenuItemCount(menu); position < count; ++position) {
        if (const HMENU submenu = GetSubMenu(menu, position)) {
          Walk(submenu);
          continue;
        }
        const int id = GetMenuItemID(menu, position);
        if (id <= 0) continue;
        if (!IsCommandEnabled(scene, id)) SetMenuItemEnabled(menu, position, false, true);
      }
    }
  };
  UpdateCommandItems(scene, menu);
  Walker{scene}.Walk(menu);
}

void RecordUsage(const std::string& record, const std::vector<std::pair<std::string, std::string>>& properties) {
  if (const auto& write = GetProjectHooks().writeUsageRecord) return write(record, properties);
  // Without a usage record the log keeps what was done.
  std::string line = "Usage: " + record;
  for (const auto& [name, value] : properties) line += " " + name + "=" + value;
  LogQuietText(line);
}
