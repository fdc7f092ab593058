// Menu command ids of the solver and its panels, which scripts and the command port know by these names. Stored
// files and the port keep the numbers, so an id never changes its value.
// Area 15: new ids take 45000 to 45199 (see resource_symbols.h).
#pragma once

inline constexpr int IDM_SOLVER_GO = 41052;
inline constexpr int IDM_SOLVIEW_COPY = 40491;
inline constexpr int IDM_SOLVIEW_END = 40490;
inline constexpr int IDM_SOLVIEW_HOME = 40489;
inline constexpr int IDM_STEREO_SETTINGS = 40335;
