// Preferences of the perspective view, spelled as the keys that scripts use. Scripts and the command port exchange
// the numbers, so they never change. Labels, ranges, choices and defaults are in the table (pref_table.h).
// New preferences of this area take 650 to 699.
#pragma once

#include "core/prefs/pref_id.h"

namespace Pref {

// Perspective
inline constexpr PrefId mayaNav{214};
// The list order carries no meaning, only the number in braces does. PrefDouble and PrefText use
// it as an index into the live values, so two preferences given the same number would read and
// overwrite one shared value.
inline constexpr PrefId mayaTumble{302};
inline constexpr PrefId perNoOrthoRot{514};
inline constexpr PrefId perModeToggleMode{467};
inline constexpr PrefId lockToHost{341};
inline constexpr PrefId alwaysToActive{342};
inline constexpr PrefId autoPosOnly{329};
inline constexpr PrefId perspectFOV{330};
inline constexpr PrefId targetGridSpacing{519};
inline constexpr PrefId targetGridSpacingMin{520};
// Numbers jump between neighbours, here from 520 to 79 to 45, so check a new number against the
// other areas' headers too and not just against the lines beside it.
inline constexpr PrefId horizon{79};
inline constexpr PrefId shadowena{45};
inline constexpr PrefId shadowLevel{22};
inline constexpr PrefId shadowRes{23};
inline constexpr PrefId shutterAngle{236};
inline constexpr PrefId shutterPhase{237};
inline constexpr PrefId trackersAsX{215};
inline constexpr PrefId trackersAsXOrtho{517};
inline constexpr PrefId orthoTrackerPix{518};
inline constexpr PrefId hitWireSolid{276};
inline constexpr PrefId menughost{52};
inline constexpr PrefId litArrows{391};
inline constexpr PrefId lockTransformMode{521};
inline constexpr PrefId manipulatorSize{510};
inline constexpr PrefId manipulatorLineWidth{511};
inline constexpr PrefId manipulatorRotSnap{515};
// Eight pairs start here, each a rel name followed by its plain counterpart. In each pair the
// first number is the second plus 363, as in 397 and 34 for the near clip or 404 and 41 for
// orbdis. Both are preferences in their own right with their own stored values.
inline constexpr PrefId relNearClip{397};
inline constexpr PrefId nearClip{34};
inline constexpr PrefId relFarClip{398};
inline constexpr PrefId farClip{35};
inline constexpr PrefId relOrbdis{404};
inline constexpr PrefId orbdis{41};
inline constexpr PrefId relTrksiz{399};
inline constexpr PrefId trksiz{36};
inline constexpr PrefId relKeysiz{400};
inline constexpr PrefId keysiz{37};
inline constexpr PrefId relCamsiz{401};
inline constexpr PrefId camsiz{38};
inline constexpr PrefId relObjsiz{402};
inline constexpr PrefId objsiz{39};
inline constexpr PrefId relLitsiz{403};
inline constexpr PrefId litsiz{40};
inline constexpr PrefId bigVertexSize{42};
inline constexpr PrefId smallVertexSize{491};
inline constexpr PrefId psmode{209};
inline constexpr PrefId pshgrid{210};
inline constexpr PrefId psvgrid{211};
inline constexpr PrefId pssdist{212};
inline constexpr PrefId enableVBO{213};
inline constexpr PrefId enableTwoSided{295};
inline constexpr PrefId airUpdate{301};
inline constexpr PrefId perStereoMode{67};
inline constexpr PrefId perInterocular{68};
inline constexpr PrefId perVergence{69};

}  // namespace Pref

// The names below are second spellings of constants above. Each copies its number from the Pref
// constant, so the number is written once and either spelling reaches the same stored value.
// PREF_PNEAR and Pref::nearClip are both 34.
inline constexpr PrefId PREF_SHADOW_LEVEL = Pref::shadowLevel;
inline constexpr PrefId PREF_SHADOW_RES = Pref::shadowRes;
inline constexpr PrefId PREF_PNEAR = Pref::nearClip;
inline constexpr PrefId PREF_PFAR = Pref::farClip;
inline constexpr PrefId PREF_PTRKSIZ = Pref::trksiz;
inline constexpr PrefId PREF_PKEYSIZ = Pref::keysiz;
inline constexpr PrefId PREF_PCAMSIZ = Pref::camsiz;
inline constexpr PrefId PREF_POBJSIZ = Pref::objsiz;
inline constexpr PrefId PREF_PLITSIZ = Pref::litsiz;
inline constexpr PrefId PREF_PORBDIS = Pref::orbdis;
inline constexpr PrefId PREF_BIGVTXSIZ = Pref::bigVertexSize;
// Some pairs can't be matched by name alone: this one is shadowena, number 45, and PREF_VERGEDIST
// below is perVergence, number 69.
inline constexpr PrefId PREF_STICKYSHADO = Pref::shadowena;
inline constexpr PrefId PREF_KILL_MENU_GHOST = Pref::menughost;
inline constexpr PrefId PREF_STEREOMODE = Pref::perStereoMode;
inline constexpr PrefId PREF_INTEROCULAR = Pref::perInterocular;
inline constexpr PrefId PREF_VERGEDIST = Pref::perVergence;
inline constexpr PrefId PREF_HORIZON = Pref::horizon;
inline constexpr PrefId PREF_PERMANIPSZ = Pref::manipulatorSize;
inline constexpr PrefId PREF_PERMANIPWID = Pref::manipulatorLineWidth;
