// The views' right-click menus, kept together as one menu of named popups ("CamView", "Checkline" ...), so that the
// interface languages list, translate and collect their titles with the main menu's. A view still builds its menu
// afresh each time it opens, in English, and then takes the titles its popup has here.
#pragma once

#include <string_view>

#include "core/language/window_texts.h"
#include "core/platform/types.h"

/// A view's popup, by its name in the right-click menu; a name registered again is replaced.
void RegisterRightClickPopup(std::string_view name, MenuTexts items);
/// Makes the right-click menu afresh, in English, from the popups registered, in the menu's fixed order of popups
/// ("Perspect", "CamView", "Viewport" ...; a popup no view fills stays empty at its place); the one made before is
/// destroyed. The main window's creation calls it before the languages start.
HMENU MakeRightClickMenu();
/// The menu made last, or null before the first.
HMENU RightClickMenu();
/// Gives the items of `menu`, built from the popup's English texts, the titles they now have in the popup: a command
/// by its id, a submenu by its English title. Items the popup doesn't hold, and everything before the right-click
/// menu is made, stay as they are.
void TitleFromRightClickMenu(HMENU menu, std::string_view popup);
