// Preferences of the solver, spelled as the keys that scripts use. Scripts and the command port exchange
// the numbers, so they never change. Labels, ranges, choices and defaults are in the table (pref_table.h).
// New preferences of this area take 1000 to 1049.
#pragma once

#include "core/prefs/pref_id.h"

namespace Pref {

// Solver
inline constexpr PrefId postSolveScript{495};
inline constexpr PrefId worldSize{255};
inline constexpr PrefId autoclean{284};
inline constexpr PrefId autoplace{81};
inline constexpr PrefId selectAfterSolve{379};
inline constexpr PrefId autoCloseSolver{497};
inline constexpr PrefId maxifrm{28};
inline constexpr PrefId maxipnt{343};
inline constexpr PrefId maxiters{374};
inline constexpr PrefId keepWorldSize{492};
inline constexpr PrefId stopOnIters{375};
inline constexpr PrefId stopOnHPix{376};
inline constexpr PrefId troubleMode{377};
inline constexpr PrefId noFarConvert{378};
inline constexpr PrefId glitchMode{371};
inline constexpr PrefId pntJiggle{366};
inline constexpr PrefId fpathJiggle{367};
inline constexpr PrefId tripodJiggle{385};
inline constexpr PrefId rpathJiggle{368};
inline constexpr PrefId pntpathJiggle{369};
inline constexpr PrefId refineJiggle{370};
inline constexpr PrefId startingNormalThres{355};
inline constexpr PrefId startingTripodThres{356};
inline constexpr PrefId starting360VRThres{357};
inline constexpr PrefId reduceBlock{372};
inline constexpr PrefId cutset{373};
inline constexpr PrefId nextPieceSize{358};
inline constexpr PrefId nextPieceOverlap{359};
inline constexpr PrefId switchSolve{31};
inline constexpr PrefId constrain{17};
inline constexpr PrefId generateMesh{513};
inline constexpr PrefId sndafter{43};
inline constexpr PrefId doneSound{44};

}  // namespace Pref

inline constexpr PrefId PREF_CONSTRAIN = Pref::constrain;
inline constexpr PrefId PREF_MAXIFRM = Pref::maxifrm;
inline constexpr PrefId PREF_SWITCH2QUAD = Pref::switchSolve;
inline constexpr PrefId PREF_SNDAFTER = Pref::sndafter;
inline constexpr PrefId PREF_DONESOUND = Pref::doneSound;
inline constexpr PrefId PREF_AUTOPLACE = Pref::autoplace;
