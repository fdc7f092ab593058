// The shot dialogs' own texts: captions, tooltips, list items, group titles and row labels, registered for
// translation at start-up.
#pragma once

#include <string>
#include <string_view>

/// The text in the interface language; a text that the shot dialogs' table doesn't hold stays as it is.
std::string ShotDialogText(std::string_view english);
