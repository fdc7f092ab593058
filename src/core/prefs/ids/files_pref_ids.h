// Preferences of opening, saving and writing files, spelled as the keys that scripts use. Scripts and the command port
// exchange the numbers, so they never change. Labels, ranges, choices and defaults are in the table (pref_table.h). New
// preferences of this area take 1050 to 1099.
#pragma once

#include "core/prefs/pref_id.h"

namespace Pref {

// File New
inline constexpr PrefId fileNewScript{494};

// File Open
inline constexpr PrefId vucacheMode{332};
inline constexpr PrefId placementsOnly{333};
inline constexpr PrefId askMissingFiles{383};
inline constexpr PrefId askMissingSaveFiles{384};
inline constexpr PrefId notifyUpd{178};
inline constexpr PrefId mrucount{87};
inline constexpr PrefId upgradeCodePage{459};

// File Save
inline constexpr PrefId autosaveEnable{246};
inline constexpr PrefId autosave{83};
inline constexpr PrefId autosaveAsk{247};
inline constexpr PrefId incOpen{253};
inline constexpr PrefId autoinc{86};
inline constexpr PrefId autoincMin{252};
inline constexpr PrefId limitEna{248};
inline constexpr PrefId limitCnt{249};
inline constexpr PrefId savebackup{251};
inline constexpr PrefId compress{19};

// File Export
inline constexpr PrefId mruexpcount{88};
inline constexpr PrefId clipExpName{25};
inline constexpr PrefId units{6};
inline constexpr PrefId mayaxis{7};
inline constexpr PrefId defaultExport{11};

// Image Output
inline constexpr PrefId defaultImageOutExt{322};
inline constexpr PrefId defaultImageOutCompression{300};
inline constexpr PrefId ssKeepLast{454};
inline constexpr PrefId defaultRenderExt{451};
inline constexpr PrefId defaultRenderCompression{452};
inline constexpr PrefId perKeepLast{453};
inline constexpr PrefId dpxUVmap{260};
inline constexpr PrefId pngUVmap{262};
inline constexpr PrefId sgiUVmap{263};
inline constexpr PrefId sgiUVMcmp{449};
inline constexpr PrefId tifUVmap{264};
inline constexpr PrefId tifUVMcmp{450};
inline constexpr PrefId exrUVmap{261};
inline constexpr PrefId exrUVMcmp{448};
inline constexpr PrefId noclipEXR{297};
inline constexpr PrefId uvMapSuffix{265};
inline constexpr PrefId uvMapMargin{266};
inline constexpr PrefId colorMapSides{351};

}  // namespace Pref

inline constexpr PrefId PREF_UNITS = Pref::units;
inline constexpr PrefId PREF_MAYAXIS = Pref::mayaxis;
inline constexpr PrefId PREF_DEFEXPORT = Pref::defaultExport;
inline constexpr PrefId PREF_COMPRESS = Pref::compress;
inline constexpr PrefId PREF_CLIP_EXPNAME = Pref::clipExpName;
inline constexpr PrefId PREF_AUTOSAVE = Pref::autosave;
