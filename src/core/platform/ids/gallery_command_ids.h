// Menu command ids of the gallery of trackers and frames, which scripts and the command port know by these names.
// Stored files and the port keep the numbers, so an id never changes its value. Area 8: new ids take 43600 to 43799
// (see resource_symbols.h).
#pragma once

inline constexpr int IDM_EAGLEI_BIGTILES = 40681;
inline constexpr int IDM_EAGLEI_CLOSE_ALL = 40417;
inline constexpr int IDM_EAGLEI_CLOSE_ALL_FRMS = 40415;
inline constexpr int IDM_EAGLEI_CLOSE_ALL_TRK = 40416;
inline constexpr int IDM_EAGLEI_EXACTIFY = 40404;
inline constexpr int IDM_EAGLEI_EXPAND_ALL = 40414;
inline constexpr int IDM_EAGLEI_EXPAND_ALL_FRMS = 40412;
inline constexpr int IDM_EAGLEI_EXPAND_ALL_TRK = 40413;
inline constexpr int IDM_EAGLEI_EXPAND_THIS = 40411;
inline constexpr int IDM_EAGLEI_FORCEROW = 40511;
inline constexpr int IDM_EAGLEI_GENAUTO = 40402;
inline constexpr int IDM_EAGLEI_ISZWT = 40403;
inline constexpr int IDM_EAGLEI_LEFTS = 40509;
inline constexpr int IDM_EAGLEI_LOCKALL = 40422;
inline constexpr int IDM_EAGLEI_RIGHTS = 40510;
inline constexpr int IDM_EAGLEI_SELCOLR = 40425;
inline constexpr int IDM_EAGLEI_SELVALI = 40424;
inline constexpr int IDM_EAGLEI_SHOW_ERR = 40400;
inline constexpr int IDM_EAGLEI_SHOW_FOM = 40401;
inline constexpr int IDM_EAGLEI_SPOUSES = 40426;
inline constexpr int IDM_EAGLEI_STROBE_ALL_FRMS = 40407;
inline constexpr int IDM_EAGLEI_STROBE_ALL_TRK = 40408;
inline constexpr int IDM_EAGLEI_STROBE_THIS = 40406;
inline constexpr int IDM_EAGLEI_TOEND = 40399;
inline constexpr int IDM_EAGLEI_TOHOME = 40398;
inline constexpr int IDM_EAGLEI_UNLOCKALL = 40423;
inline constexpr int IDM_EAGLEI_UNSTROBE_ALL = 40405;
inline constexpr int IDM_EAGLEI_UNSTROBE_ALL_FRMS = 40409;
inline constexpr int IDM_EAGLEI_UNSTROBE_ALL_TRK = 40410;
