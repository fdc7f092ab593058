#pragma once

#include <vector>

#include "core/platform/menu.h"

/// The fixed items of the menu bar, in English.
const MenuTemplate& MainMenuTemplate();
/// A new menu bar, for UpdateMenus to complete.
HMENU CreateMainMenu();
