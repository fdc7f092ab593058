/*
 * Looks up the preset folder view's English texts in one translation table and hands back the
 * English text itself where the table has no translation.
 */
#include "ui/presets/folder_view_texts.h"

#include "core/language/language.h"

namespace {

// The English text is the key, so an entry and the string that a caller passes to FolderViewText
// must be changed together. Adjacent literals without a comma between them form a single entry, as
// in the unload warning.
const TipTable kFolderViewTexts{
    // The view and its rows' tooltips.
    "Go back",
    "Go forward",
    "Go to the parent preset. Right-click to show all presets again",
    "All presets",
    "Originated from",
    "Project",
    "Library",
    "Folder",
    "Unknown",
    "Name",
    "Type",
    "Location",
    "Description",
    // The popup menu and what its entries ask.
    "Load",
    "Duplicate...",
    "Duplicate Project",
    "Short name",
    "Lock",
    "Create",
    "Create Folder",
    "Create Project",
    "Rename...",
    "Cut",
    "Copy",
    "Paste",
    "Copies",
    "Links",
    "Self-contained",
    "Save",
    "Save to file...",
    "Save selected preset(s) to file",
    "FAILURE saving source presets",
    "Reload",
    "FAILURE reloading source",
    "Unload",
    "Unload preset library",
    "This will unload the source library, possibly affecting other presets that might refer to preferences in it. It "
    "won't delete the file itself.",
    "Cancel",
    "Save to project",
    "Delete",
    // The actions.
    "(Copy #%d)",
};

}  // namespace

std::string FolderViewText(std::string_view english) {
  std::string translated = kFolderViewTexts.Lookup(english);
  return translated.empty() ? std::string(english) : translated;
}
