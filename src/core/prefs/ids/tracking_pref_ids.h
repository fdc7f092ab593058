// Preferences of tracking, spelled as the keys that scripts use. Scripts and the command port exchange
// the numbers, so they never change. Labels, ranges, choices and defaults are in the table (pref_table.h).
// New preferences of this area take 800 to 849.
#pragma once

#include "core/prefs/pref_id.h"

namespace Pref {

// Tracking
inline constexpr PrefId defaultTrackerType{422};
inline constexpr PrefId litracking{416};
inline constexpr PrefId stayalive{78};
inline constexpr PrefId autogen{73};
inline constexpr PrefId autosmooth{74};
inline constexpr PrefId noTTipTracking{326};
inline constexpr PrefId srchSolved{82};
inline constexpr PrefId popupTkMd{107};
inline constexpr PrefId popupTkPos{109};
inline constexpr PrefId popupTkSz{108};
inline constexpr PrefId nudgeSensitivity{216};
inline constexpr PrefId smoothWarning{259};
inline constexpr PrefId crossHairWid{257};
inline constexpr PrefId crossHairHei{258};
inline constexpr PrefId tevraGpu{507};

// Neural Supervised
inline constexpr PrefId nnSupvModel{417};
inline constexpr PrefId nnSupvMinAmplitude{418};
inline constexpr PrefId nnSupvSpotReduction{421};
inline constexpr PrefId nnSupvSearchFraction{420};

// Auto-Tracking
inline constexpr PrefId corners{84};
inline constexpr PrefId nnModel{405};
inline constexpr PrefId nnBlipDensity{406};
inline constexpr PrefId nnMinAmplitude{407};
inline constexpr PrefId nnTileWidth{409};
inline constexpr PrefId nnTileHeight{410};
inline constexpr PrefId nnTilesPerBatch{411};
inline constexpr PrefId nnThreads{412};

// Tracker Cleanup
inline constexpr PrefId tc_uithres{277};
inline constexpr PrefId tc_hierr{278};
inline constexpr PrefId tc_neterr{279};
inline constexpr PrefId tc_farish{281};
inline constexpr PrefId tc_short{280};
inline constexpr PrefId tc_fixes{282};
inline constexpr PrefId tc_showing{283};

// Fine-tune Trackers
inline constexpr PrefId ft_auto{54};
inline constexpr PrefId ft_kspace{55};
inline constexpr PrefId ft_size{56};
inline constexpr PrefId ft_aspect{57};
inline constexpr PrefId ft_usearch{58};
inline constexpr PrefId ft_vsearch{59};

}  // namespace Pref

inline constexpr PrefId PREF_FTUNE_AUTO = Pref::ft_auto;
inline constexpr PrefId PREF_FTUNE_KSPACE = Pref::ft_kspace;
inline constexpr PrefId PREF_FTUNE_TSIZE = Pref::ft_size;
inline constexpr PrefId PREF_FTUNE_TASP = Pref::ft_aspect;
inline constexpr PrefId PREF_FTUNE_USRCH = Pref::ft_usearch;
inline constexpr PrefId PREF_FTUNE_VSRCH = Pref::ft_vsearch;
inline constexpr PrefId PREF_AUTOGEN = Pref::autogen;
inline constexpr PrefId PREF_AUTOSMOOTH = Pref::autosmooth;
inline constexpr PrefId PREF_STAYALIVE = Pref::stayalive;
inline constexpr PrefId PREF_SRCHSOLVED = Pref::srchSolved;
