// Control ids of rotoscoping, which scripts and the command port know by these names. Stored
// files and the port keep the numbers, so an id never changes its value.
// Area 13: new ids take 15900 to 16199 (see resource_symbols.h).
#pragma once

inline constexpr int IDC_ROTO_ADDALPHA = 2568;
inline constexpr int IDC_ROTO_BOX = 1281;
inline constexpr int IDC_ROTO_CIR = 1278;
inline constexpr int IDC_ROTO_COLOR = 2260;
inline constexpr int IDC_ROTO_CRE = 1277;
inline constexpr int IDC_ROTO_DEL = 1275;
inline constexpr int IDC_ROTO_DN = 1265;
inline constexpr int IDC_ROTO_ENA = 1355;
inline constexpr int IDC_ROTO_EXPLAIN = 2355;
inline constexpr int IDC_ROTO_IGNORE = 1356;
inline constexpr int IDC_ROTO_IMPORT = 1429;
inline constexpr int IDC_ROTO_INVERT = 1354;
inline constexpr int IDC_ROTO_KEYALL = 1428;
inline constexpr int IDC_ROTO_LOCK = 2259;
inline constexpr int IDC_ROTO_MASKML = 2582;
inline constexpr int IDC_ROTO_OBJ = 1273;
inline constexpr int IDC_ROTO_OSM = 1261;
inline constexpr int IDC_ROTO_POLAR = 2149;
inline constexpr int IDC_ROTO_SHOW = 1353;
inline constexpr int IDC_ROTO_UP = 1263;
