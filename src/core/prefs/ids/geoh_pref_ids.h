// Preferences of geometric hierarchy tracking, spelled as the keys that scripts use. Scripts and the command port
// exchange the numbers, so they never change. Labels, ranges, choices and defaults are in the table (pref_table.h). New
// preferences of this area take 900 to 949.
#pragma once

#include "core/prefs/pref_id.h"

namespace Pref {

// GeoH Tracking
inline constexpr PrefId geoDensity{273};
inline constexpr PrefId geoFineDensity{275};
inline constexpr PrefId geoSlope{274};
inline constexpr PrefId geoMargin{290};
inline constexpr PrefId geoOverscan{291};
inline constexpr PrefId geoCareFilter{292};
inline constexpr PrefId dmaxFactor{320};
inline constexpr PrefId geoRotOrder{505};

}  // namespace Pref
