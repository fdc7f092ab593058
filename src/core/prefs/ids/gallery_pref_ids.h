// Preferences of the tile views of trackers and frames, spelled as the keys that scripts use. Scripts and the command
// port exchange the numbers, so they never change. Labels, ranges, choices and defaults are in the table
// (pref_table.h). New preferences of this area take 950 to 999.
#pragma once

#include "core/prefs/pref_id.h"

namespace Pref {

// VovedIzove
inline constexpr PrefId stTileWidth{393};
inline constexpr PrefId stTileHeight{394};
inline constexpr PrefId stGutterWidth{395};
inline constexpr PrefId stGutterHeight{396};
inline constexpr PrefId stBigTileWidth{442};
inline constexpr PrefId stBigTileHeight{443};
inline constexpr PrefId stBigGutterWidth{444};
inline constexpr PrefId stBigGutterHeight{445};

}  // namespace Pref
