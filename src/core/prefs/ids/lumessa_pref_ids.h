// Preferences of the assistant, spelled as the keys that scripts use. Scripts and the command port exchange
// the numbers, so they never change. Labels, ranges, choices and defaults are in the table (pref_table.h).
// New preferences of this area take 1100 to 1149.
#pragma once

#include "core/prefs/pref_id.h"

namespace Pref {

// Lumessa
inline constexpr PrefId startLumessa{321};
inline constexpr PrefId lmaListen{245};
inline constexpr PrefId lmaSpeak{244};

}  // namespace Pref
