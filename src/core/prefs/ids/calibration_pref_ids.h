// Preferences of calibration, spelled as the keys that scripts use. Scripts and the command port exchange
// the numbers, so they never change. Labels, ranges, choices and defaults are in the table (pref_table.h).
// New preferences of this area take 1750 to 1799.
#pragma once

#include "core/prefs/pref_id.h"
