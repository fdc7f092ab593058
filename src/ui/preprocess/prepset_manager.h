// The prepset manager: the window in which a shot's prepsets are made, renamed, activated, reset, selected, copied,
// pasted, duplicated, deleted, imported and exported. Modeless from the Shot menu, modal from the preprocessor dialog.
#pragma once

#include <string>

#include "core/platform/types.h"

class MrvI;

/// With an owner, runs modally over it; without, opens the modeless window, or closes it when it is open.
void OpenPrepSetManager(MrvI& scene, HWND owner);
/// The open modeless and modal manager windows, or null.
HWND PrepSetManagerWindow(bool modal);

/// Gives a prepset just added to a shot a name that no other of the shot's prepsets has: "X Copy", "X Copy 1" ...
void MakeCopyName(MrvI& scene, int shot, int prepset);

/// The preference prepsets' file in the application folder.
std::string PrepSetPrefsPath();

/// What a prepset's configuration dialog edits.
struct PrepSetConfig {
  MrvI* scene = nullptr;
  int shot = -1;
  std::string name, description;
  int affects = -1;  ///< bits of the settings groups, -1 all
  int index = -1;    ///< the prepset being edited, -1 for a new one
};
/// Runs the configuration dialog; true on OK, with the record edited.
bool RunPrepSetConfig(HWND owner, PrepSetConfig& config);
