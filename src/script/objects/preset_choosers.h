// How a script dialog's Load Preset and Save Preset buttons pick stored presets: through the preset dialogs the rest
// of the program uses, which the interface hands over at start-up.
#pragma once

#include <functional>
#include <string>
#include <variant>

#include "core/platform/types.h"

class WFPreset;

/// What the Load Preset chooser gives: a preset, or one of these.
enum class PresetChoice { Cancel = 0, Skip = -1 };

/// The preset dialogs, filled in by the interface. Either may be empty: the buttons then pick nothing.
struct PresetChooserHooks {
  /// The stored presets whose type is `type`, all but `current`; OK takes the selected one only when `accept`
  /// answers other than 0.
  std::function<std::variant<WFPreset*, PresetChoice>(HWND owner, const std::string& type, WFPreset* current,
                                                      const std::function<int(const WFPreset&)>& accept)>
      load;
  /// The folder of type `folderType` that a preset of `type` is saved into, with `name` as the user left it; null
  /// when cancelled. `current` is the settings being saved.
  std::function<WFPreset*(HWND owner, const std::string& folderType, const std::string& type, WFPreset* current,
                          std::string& name)>
      save;
};
PresetChooserHooks& ScriptPresetChoosers();

std::variant<WFPreset*, PresetChoice> ChooseLoadPreset(HWND owner, const std::string& type, WFPreset* current,
                                                       const std::function<int(const WFPreset&)>& accept);
WFPreset* ChooseSavePreset(HWND owner, const std::string& folderType, const std::string& type, WFPreset* current,
                           std::string& name);
