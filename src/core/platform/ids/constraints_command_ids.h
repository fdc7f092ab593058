// Menu command ids of the constraints, which scripts and the command port know by these names. Stored
// files and the port keep the numbers, so an id never changes its value.
// Area 16: new ids take 45200 to 45399 (see resource_symbols.h).
#pragma once

inline constexpr int IDM_AXC_CLEAR = 40685;
inline constexpr int IDM_AXC_CLEARALL = 40687;
inline constexpr int IDM_AXC_CLEARTARG = 40697;
inline constexpr int IDM_AXC_CLEARWSEED = 40686;
inline constexpr int IDM_AXC_END = 40690;
inline constexpr int IDM_AXC_FAR = 40694;
inline constexpr int IDM_AXC_HOME = 40689;
inline constexpr int IDM_AXC_LOCK = 40695;
inline constexpr int IDM_AXC_LOCKSELSLV = 40707;
inline constexpr int IDM_AXC_PEG = 40693;
inline constexpr int IDM_AXC_RESCALE = 40688;
inline constexpr int IDM_AXC_SEED = 40692;
inline constexpr int IDM_AXC_SELALLSEEDS = 40700;
inline constexpr int IDM_AXC_SETDIST = 40701;
inline constexpr int IDM_AXC_SHOWSEEDS = 40708;
inline constexpr int IDM_AXC_SORTERR = 40684;
inline constexpr int IDM_AXC_SORTNAME = 40683;
inline constexpr int IDM_AXC_UNSOLVE = 40691;
inline constexpr int IDM_AXC_UPDLOCKED = 40699;
inline constexpr int IDM_AXC_UPDSEED = 40698;
inline constexpr int IDM_AXC_ZWT = 40696;
