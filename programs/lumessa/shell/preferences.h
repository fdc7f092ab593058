// The user's preferences as the assistant sees them: the preset store of the main program's user folder, read and
// never written back by the assistant.
#pragma once

#include <string>

class WFPreset;

namespace lumessa {

/// Opens the preset store with the user's presets, so that the preferences read from then on are the user's. The
/// updater's reports go to the standard error stream.
void OpenPreferences();

/// One line on the standard error stream: "Updater step %d (%s): %s" with the step's place among its updater's
/// steps counted from 1 (0 when it is not among them) and its name, or "Updater: %s" without a step.
void LogUpdaterStep(const WFPreset* step, const std::string& message);

}  // namespace lumessa
