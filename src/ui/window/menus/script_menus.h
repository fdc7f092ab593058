// The script items of the menus: exporters under File > Export, importers under File > Import, tools in the Script menu
// below "Script Bar Manager", and the script bars under Script > Script Bars, each entry's command its list's first id
// plus its place in the list.
#pragma once

#include "core/platform/menu.h"
#include "script/driver/script_catalogue.h"

class MrvI;

/// From the last item down to `keepCount`: removes each submenu, after clearing it the same way, and each item whose
/// command lies in [firstId, endId).
void ClearMenuRange(HMENU menu, int firstId, int endId, int keepCount);
/// Appends the entries, each in the submenus of its menu path, which it shares with the entries before it. Entry i has
/// the command firstId + i; those whose command would reach `endId` are left out.
void AddScriptMenuItems(HMENU menu, const ScriptList& list, int firstId, int endId);
/// Rebuilds the script items of the four menus; a menu that is null is passed over.
void BuildScriptMenus(MrvI& scene, HMENU importMenu, HMENU exportMenu, HMENU scriptMenu, HMENU toolbarMenu);
/// Rebuilds the script items of the menu bar when the lists have changed since it was last built.
void UpdateScriptMenus(MrvI& scene, HMENU bar);
