// Control ids of texture extraction, which scripts and the command port know by these names. Stored
// files and the port keep the numbers, so an id never changes its value.
// Area 25: new ids take 19500 to 19799 (see resource_symbols.h).
#pragma once

inline constexpr int IDC_TXTR_BMODE = 2026;
inline constexpr int IDC_TXTR_CLEAR = 2029;
inline constexpr int IDC_TXTR_COMPRESS = 2030;
inline constexpr int IDC_TXTR_CREATE = 2018;
inline constexpr int IDC_TXTR_ENABLE = 2019;
inline constexpr int IDC_TXTR_FILTER = 2027;
inline constexpr int IDC_TXTR_FLIP = 2017;
inline constexpr int IDC_TXTR_FNAME = 2015;
inline constexpr int IDC_TXTR_FORMAT = 2028;
inline constexpr int IDC_TXTR_GARMASK = 2062;
inline constexpr int IDC_TXTR_HIDESELECT = 2047;
inline constexpr int IDC_TXTR_HIGHSPN = 2037;
inline constexpr int IDC_TXTR_LITTEXTURE = 2254;
inline constexpr int IDC_TXTR_LOWSPN = 2033;
inline constexpr int IDC_TXTR_MAKESHAD = 2256;
inline constexpr int IDC_TXTR_MIDSPN = 2035;
inline constexpr int IDC_TXTR_OPNTEX = 2029;
inline constexpr int IDC_TXTR_RUN = 2023;
inline constexpr int IDC_TXTR_RUNALL = 2024;
inline constexpr int IDC_TXTR_RUNSOLVE = 2025;
inline constexpr int IDC_TXTR_SAVE = 2073;
inline constexpr int IDC_TXTR_SHOALPHA = 2046;
inline constexpr int IDC_TXTR_SHOW = 2338;
inline constexpr int IDC_TXTR_TILTSPN = 2061;
inline constexpr int IDC_TXTR_WANTALPHA = 2021;
inline constexpr int IDC_TXTR_XRESOL = 2020;
inline constexpr int IDC_TXTR_YRESOL = 2031;
// The bar of the extraction progress dialog.
inline constexpr int IDC_TXTR_PROGRESS = 19500;
