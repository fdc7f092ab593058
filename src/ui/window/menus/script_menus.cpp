/*
 * Keeps the script items of a menu bar in step with the script catalogue. UpdateScriptMenus
 * compares the generation stored for the bar with that of the script lists and, when the bar is
 * new or out of date, finds its menus and hands them to BuildScriptMenus. For each menu that
 * exists, the old items of its command range are cleared before the matching list is appended;
 * otherwise entries would stand there twice. Each range is half-open, and the clearing and the
 * adding must be given the same one.
 */
#include "ui/window/menus/script_menus.h"

#include <map>

#include "core/base/strings.h"
#include "core/os/assertion.h"
#include "core/platform/ids/window_command_ids.h"
#include "ui/window/commands.h"

namespace {

/// The item's position in the menu, or -1.
int PositionOf(HMENU menu, int id) {
  for (int position = 0, count = GetMenuItemCount(menu); position < count; ++position)
    if (!GetSubMenu(menu, position) && GetMenuItemID(menu, position) == id) return position;
  return -1;
}

/// The submenu of `menu` with this label, at its own level.
HMENU SubmenuNamed(HMENU menu, std::string_view label) {
  for (int position = 0, count = GetMenuItemCount(menu); position < count; ++position)
    if (const HMENU submenu = GetSubMenu(menu, position); submenu && GetMenuItemText(menu, position, true) == label)
      return submenu;
  return nullptr;
}

}  // namespace

void ClearMenuRange(HMENU menu, int firstId, int endId, int keepCount) {
  // Runs backwards, so that deleting an item doesn't shift the positions still to be visited. With
  // ten items and a keepCount of 5 it visits 9 down to 5.
  for (int position = GetMenuItemCount(menu) - 1; position >= keepCount; --position) {
    if (const HMENU submenu = GetSubMenu(menu, position)) {
      ClearMenuRange(submenu, firstId, endId, 0);
      // DeleteMenu also destroys the popup that the item opens, so `submenu` can't be used after
      // this.
      DeleteMenu(menu, UINT(position), MF_BYPOSITION);
      continue;
    }
    const int id = GetMenuItemID(menu, position);
    if (id >= firstId && id < endId) DeleteMenu(menu, UINT(position), MF_BYPOSITION);
  }
}

void AddScriptMenuItems(HMENU menu, const ScriptList& list, int firstId, int endId) {
  // The submenus open for the previous entry, the menu itself first.
  std::vector<HMENU> open = {menu};
  std::vector<std::string> openPath;
  std::string previousPath;
  for (size_t i = 0; i < list.size() && firstId + int(i) < endId; ++i) {
    const ScriptEntry& entry = list[i];
    // A skipped entry still uses up its command: if entry 2 has no path, firstId + 2 stays unused
    // and entry 3 keeps firstId + 3.
    if (entry.path.empty()) continue;
    if (!EqualsNoCase(entry.menuPath, previousPath)) {
      const std::vector<std::string> path = SplitMenuPath(entry.menuPath);
      size_t common = 0;
      while (common < path.size() && common < openPath.size() && EqualsNoCase(path[common], openPath[common])) ++common;
      // Keeps one more menu than there are shared levels, since open[0] is the menu itself. After
      // A/B, the path A/C has one level in common: the menu and A stay open, and C is created
      // under A. Only the previous entry's path is compared, so entries of one submenu must stand
      // together in the list.
      open.resize(common + 1);
      for (size_t level = common; level < path.size(); ++level) {
        const HMENU submenu = CreatePopupMenu();
        AppendSubMenu(open.back(), submenu, path[level]);
        open.push_back(submenu);
      }
      openPath = path;
      previousPath = entry.menuPath;
    }
    AppendMenu(open.back(), MF_STRING, UINT_PTR(firstId + int(i)), ScriptMenuLabel(entry));
  }
}

void BuildScriptMenus(MrvI&, HMENU importMenu, HMENU exportMenu, HMENU scriptMenu, HMENU toolbarMenu) {
  const ScriptCatalogue& scripts = Scripts();
  if (exportMenu) {
    ClearMenuRange(exportMenu, kExporterCommands, kImporterCommands, 0);
    AddScriptMenuItems(exportMenu, scripts.exporters, kExporterCommands, kImporterCommands);
  }
  if (importMenu) {
    ClearMenuRange(importMenu, kImporterCommands, kToolScriptCommands, 0);
    AddScriptMenuItems(importMenu, scripts.importers, kImporterCommands, kToolScriptCommands);
  }
  if (scriptMenu) {
    // The tools follow the manager; what stands above it is the menu's own.
    const int manager = PositionOf(scriptMenu, IDM_SCRIPT_MANAGER);
    if (manager < 0) AssertFailed("strt >= 0");
    constexpr int kToolEnd = kToolScriptCommands + kToolScriptCommandCount;
    ClearMenuRange(scriptMenu, kToolScriptCommands, kToolEnd, manager + 1);
    AddScriptMenuItems(scriptMenu, scripts.menuScripts, kToolScriptCommands, kToolEnd);
  }
  if (toolbarMenu) {
    constexpr int kScriptBarEnd = kScriptBarCommands + kScriptBarCommandCount;
    ClearMenuRange(toolbarMenu, kScriptBarCommands, kScriptBarEnd, 0);
    AddScriptMenuItems(toolbarMenu, scripts.toolbars, kScriptBarCommands, kScriptBarEnd);
  }
}

void UpdateScriptMenus(MrvI& scene, HMENU bar) {
  // A bar is built again only when the lists have changed: each menu that opens asks, and building again would take
  // away a submenu of scripts while it opens.
  static std::map<HMENU, int> built;
  // A bar seen for the first time is stored with the current generation, so only `added` tells
  // that it still has to be built.
  const auto [place, added] = built.try_emplace(bar, ScriptListsGeneration());
  if (!added && place->second == ScriptListsGeneration()) return;
  place->second = ScriptListsGeneration();
  const HMENU file = FindMenuWithItem(bar, IDM_FILE_LOOKSCRIPT);
  const HMENU script = FindMenuWithItem(bar, IDM_SCRIPT_USERSCR);
  BuildScriptMenus(scene, FindMenuWithItem(bar, IDM_IMP_SHOT), file ? SubmenuNamed(file, "Export") : nullptr, script,
                   script ? SubmenuNamed(script, "Script Bars") : nullptr);
}
