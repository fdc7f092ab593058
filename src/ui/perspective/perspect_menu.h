// The perspective view's right-click menu, as a table beside the commands it sends.
#pragma once

#include "widgets/menus/menu_item.h"

class Perspect;

/// The menu with every item's check mark and enabled state as the view and the scene now stand.
MenuItems PerspectMenu(Perspect& view);
/// The lock list's items are 50000 plus the object's index.
inline constexpr int kLockListFirst = 50000;
