// Preferences of meshes, spelled as the keys that scripts use. Scripts and the command port exchange
// the numbers, so they never change. Labels, ranges, choices and defaults are in the table (pref_table.h).
// New preferences of this area take 750 to 799.
#pragma once

#include "core/prefs/pref_id.h"

namespace Pref {

// Meshes
inline constexpr PrefId pivBboxSnap{289};
inline constexpr PrefId defaultWAM{298};
inline constexpr PrefId ensureNormals{350};
inline constexpr PrefId meshDeDupeMode{314};
inline constexpr PrefId meshDeDupeMin{313};
inline constexpr PrefId texFalloff{238};
inline constexpr PrefId enableTexDistWei{239};
inline constexpr PrefId vtcAxisMode{382};
inline constexpr PrefId lidarAxes{254};
inline constexpr PrefId lidarEnCtr{241};
inline constexpr PrefId lidarLimit{217};
inline constexpr PrefId lidarPattern{218};
inline constexpr PrefId citymodels{207};

}  // namespace Pref
