// Menu command ids of geometric hierarchy tracking, which scripts and the command port know by these names. Stored
// files and the port keep the numbers, so an id never changes its value.
// Area 26: new ids take 47200 to 47399 (see resource_symbols.h).
#pragma once

inline constexpr int IDM_JEO_AFFECTPAR = 40573;
inline constexpr int IDM_JEO_CAREFUL = 40574;
inline constexpr int IDM_JEO_ISFINE = 40575;
inline constexpr int IDM_JEO_SPINNY = 40576;
inline constexpr int IDM_JEO_UNBOUND = 40577;
