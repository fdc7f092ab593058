// Crash-report breadcrumbs of the user's actions, named by the ids of the commands, controls and dialogs they touch.
#pragma once

#include <string_view>

/// A breadcrumb for a user action, filed as type "user", level "info", under `category` ("click", "start",
/// "open_adjust", "opening", "closing"; "unknown" when empty); its text is the symbolic name of the id, or "id %d" when
/// it has none. Any thread.
void AddUserBreadcrumb(std::string_view category, int id);
