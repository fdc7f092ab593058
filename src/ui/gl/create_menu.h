// The create-object menu of the perspective view and the viewports: the user's mesh files after the built-in kinds,
// and the check mark of the kind that a press in create mode makes.
#pragma once

#include <functional>

#include "widgets/menus/menu_item.h"

class MrvI;

/// Adds an item for each file of the scene's custom mesh list, after the fourteen built-in kinds, to every
/// create-object menu of the tree (a menu whose first item is IDM_VPT_CREA_BOX), unless the menu holds them already.
/// File i gets the command `firstCommand` + i, and `actionFor` gives an item's action from its command.
void AddCustomMeshMenuItems(MrvI& scene, MenuItems& menu, int firstCommand,
                            const std::function<std::function<void()>(int)>& actionFor);
/// Checks the item of the scene's create kind in every create-object menu of the tree, and no other; the custom mesh
/// items have their commands from `firstCommand` on.
void CheckCreateModeMenuItems(MrvI& scene, MenuItems& menu, int firstCommand);
