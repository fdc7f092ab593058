// The preset folder view's own texts: those of the view, its popup menu and its actions, registered for translation
// at start-up.
#pragma once

#include <string>
#include <string_view>

/// The text in the interface language; a text that the folder view's table doesn't hold stays as it is.
std::string FolderViewText(std::string_view english);
