/*
 * Holds one process-wide pair of dialog callbacks and forwards each pick to it; while a callback
 * is empty, a load answers Cancel and a save answers null, just as if the user had cancelled.
 */
#include "script/objects/preset_choosers.h"

PresetChooserHooks& ScriptPresetChoosers() {
  static PresetChooserHooks hooks;
  return hooks;
}

std::variant<WFPreset*, PresetChoice> ChooseLoadPreset(HWND owner, const std::string& type, WFPreset* current,
                                                       const std::function<int(const WFPreset&)>& accept) {
  const auto& load = ScriptPresetChoosers().load;
  return load ? load(owner, type, current, accept) : PresetChoice::Cancel;
}

WFPreset* ChooseSavePreset(HWND owner, const std::string& folderType, const std::string& type, WFPreset* current,
                           std::string& name) {
  const auto& save = ScriptPresetChoosers().save;
  return save ? save(owner, folderType, type, current, name) : nullptr;
}
