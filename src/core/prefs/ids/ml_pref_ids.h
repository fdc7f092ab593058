// Preferences of machine learning, spelled as the keys that scripts use. Scripts and the command port exchange
// the numbers, so they never change. Labels, ranges, choices and defaults are in the table (pref_table.h).
// New preferences of this area take 1200 to 1249.
#pragma once

#include "core/prefs/pref_id.h"

namespace Pref {

// ML
inline constexpr PrefId mlLoggingLevel{506};

}  // namespace Pref
