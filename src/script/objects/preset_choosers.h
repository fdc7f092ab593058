// The small choosers through which a script dialog's Load Preset and Save Preset buttons pick stored presets.
#pragma once

#include <functional>
#include <string>
#include <variant>

#include "core/platform/types.h"

class WFPreset;

/// What the Load Preset chooser gives: a preset, or one of these.
enum class PresetChoice { Cancel = 0, Skip = -1 };

/// Lists the stored presets whose type is `type`, all but `current`, and gives the one chosen; Cancel at once when
/// there are none. OK takes the selected preset only when `accept` answers other than 0.
std::variant<WFPreset*, PresetChoice> ChooseLoadPreset(HWND owner, const std::string& type, const WFPreset* current,
                                                       const std::function<int(const WFPreset&)>& accept);

/// Lists the folders that stored presets of `type` may go in: the user's source and the folders that already hold
/// such presets, apart from `category`, where the current settings are. Gives the chosen folder, with `name` as the
/// user left it, or null when cancelled. A folder that already holds a preset of that name is taken only after the
/// user agrees to overwrite it; a locked one is refused.
WFPreset* ChooseSavePreset(HWND owner, const WFPreset* category, const std::string& type, std::string& name);
