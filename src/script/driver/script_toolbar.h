// Script toolbars: a text file whose first line is "//TOOLBAR " and a title, and whose other lines each hold a button
// label and what it runs, both in double quotes. What it runs is the title of an importer, tool or exporter script,
// of another toolbar, or a main-menu path such as "File|Open". The file is read by the floating toolbar window and by
// the Script Bar Manager, which also writes it.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "core/platform/types.h"

class MrvI;

struct ScriptToolbarEntry {
  std::string label, script;
};

/// A toolbar file as read: the title and the buttons in file order.
struct ScriptToolbarSpec {
  std::string title;
  std::vector<ScriptToolbarEntry> entries;
};

/// The caption of the message that shows a button line that can't be read.
inline constexpr char kUnknownToolbarLine[] = "Unknown toolbar line";
/// Nothing (and no complaint) when the file cannot be read or its first line is no toolbar title. A button line that
/// does not hold two non-empty quoted texts is handed to `badLine` and skipped; blank lines are skipped silently.
bool ReadScriptToolbar(const std::string& path, ScriptToolbarSpec& spec,
                       const std::function<void(const std::string& line)>& badLine);
/// The file's text for a toolbar.
std::string FormatScriptToolbar(const ScriptToolbarSpec& spec);
/// Writes it beside the target and renames it over; false when that failed, leaving the old file as it was.
bool WriteScriptToolbar(const std::string& path, const ScriptToolbarSpec& spec);

/// The menu's names of an item: every '&' removed, cut at the first tab.
std::string MenuItemName(const std::string& text);
/// The id of the main-menu command at "Menu|Submenu|Item", for the ids a toolbar may give (40000-41999 and
/// 51100-51199); -1 when there is none.
int FindMenuCommand(const std::string& path, HMENU menu, const std::string& prefix = "");

/// The command a button gives: 53000 + i for importer i, 54000 + i for tool i, 52000 + i for exporter i, 51200 + i for
/// toolbar i, or a menu command's id; -1 when nothing has that name.
int ScriptToolbarCommand(const std::string& script, HMENU mainMenu);

/// Reads the file and opens its floating toolbar window, one button a found entry; null when the file is no toolbar.
/// A bad line is reported as "Unknown toolbar line", an entry naming nothing known as "Script not found".
HWND OpenScriptToolbar(const std::string& path, MrvI& scene, HWND owner);
