#include "programs/lumessa/shell/preferences.h"

#include <cstdio>

#include "core/prefs/preset_store.h"
#include "core/prefs/preset_updater.h"
#include "core/prefs/wf_preset.h"

namespace lumessa {

void OpenPreferences() {
  // The assistant keeps no log: what the updater finds goes where its other complaints go.
  SetUpdaterReport(LogUpdaterStep);
  CreatePresetStore();
}

void LogUpdaterStep(const WFPreset* step, const std::string& message) {
  if (step)
    std::fprintf(stderr, "Updater step %d (%s): %s\n", step->IndexInParent() + 1, step->Name().c_str(),
                 message.c_str());
  else
    std::fprintf(stderr, "Updater: %s\n", message.c_str());
}

}  // namespace lumessa
