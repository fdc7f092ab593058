// The keyboard map's manager: every action, grouped by the view or panel it belongs to, with its keys, and the panel
// that captures a key for one.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/platform/types.h"

/// Modal. The keyboard map is edited in place; OK writes "keybd14.ini", Cancel reads it back.
void RunKeyManager(HWND owner);

/// Captures one key combination for an action: the key code (0 when cancelled) and whether "Add a new key
/// assignment" was chosen over replacing the action's key.
std::pair<int, bool> RunKeyAssignment(int action, int context);

/// A row of the manager's table: an action with one of its keys, or (key 0) without one.
struct KeyActionRow {
  int action = -1;
  int key = 0;
  std::string keyText, actionName, displayName;
};

/// A category of the manager's list: its shown name and keyboard-map context.
struct KeyCategory {
  std::string name;
  int context;
};
/// The contexts that have an action the filter matches, or whose name holds it; sorted by name. An action's name is
/// matched as the table shows it while `currentContext` is the chosen category: whole for -1, else after its last "/".
std::vector<KeyCategory> KeyManagerCategories(std::string_view filter, int currentContext = -1);
/// The rows of a context as the table lists them: filtered (not at all when the category's own name holds the
/// filter) and sorted by action (column 0) or by key (any other column).
std::vector<KeyActionRow> KeyManagerRows(int context, std::string_view categoryName, std::string_view filter,
                                         int sortColumn);
