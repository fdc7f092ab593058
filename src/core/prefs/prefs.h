#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/prefs/pref_id.h"
#include "core/prefs/ui_colors.h"

// The user's preferences as they stand now. Every reader is safe on any thread, and those of numbers
// and colours are a single atomic load, so there is no need to cache what they return. Until a preset
// store is opened they give the factory values.

/// Whole numbers, choices and check boxes. A Secure permission is 0 unless its signature verifies.
int PrefInt(PrefId pref);
inline bool PrefBool(PrefId pref) { return PrefInt(pref) != 0; }
/// In stored units: angles in radians, percentages as fractions.
double PrefDouble(PrefId pref);
std::string PrefText(PrefId pref);
/// 0x00BBGGRR.
std::uint32_t PrefColor(UiColor color);
/// As stored: it may be empty, or hold placeholders such as "<SCENEDIR>" for the caller to expand.
std::string PrefFolder(PrefFolderIndex folder);

/// Changes one preference: inside the preset transaction that this thread holds, or else as an undo
/// step of its own called `undoName`. Secure permissions are refused. For more, see wf_prefs.h.
void SetPref(PrefId pref, double value, std::string_view undoName = {});
void SetPref(PrefId pref, std::string_view text, std::string_view undoName = {});
void SetPrefColor(UiColor color, std::uint32_t value, std::string_view undoName = {});
void SetPrefFolder(PrefFolderIndex folder, std::string_view path, std::string_view undoName = {});

/// Makes the running program take up changed preferences (fonts, cache size): see apply_preferences.h.
void ApplyPreferences();

/// Channels that a new path key makes linear: 7 for the position, 0x38 for the rotation.
int DefaultKeyTypeMask();
