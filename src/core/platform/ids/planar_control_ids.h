// Control ids of planar tracking, which scripts and the command port know by these names. Stored
// files and the port keep the numbers, so an id never changes its value.
// Area 12: new ids take 15600 to 15899 (see resource_symbols.h).
#pragma once

inline constexpr int IDC_PLN_ALPHAPOL = 2160;
inline constexpr int IDC_PLN_AMCOVER = 2165;
inline constexpr int IDC_PLN_AMDIFF = 2164;
inline constexpr int IDC_PLN_AMSPREAD = 2166;
inline constexpr int IDC_PLN_AUTOMASK = 5046;
inline constexpr int IDC_PLN_DETAIL = 5047;
inline constexpr int IDC_PLN_DN = 2152;
inline constexpr int IDC_PLN_DRIFT = 2605;
inline constexpr int IDC_PLN_LABELDRIFT = 2604;
inline constexpr int IDC_PLN_LABELMOTYPE = 2600;
inline constexpr int IDC_PLN_LABELROT = 2598;
inline constexpr int IDC_PLN_LABELSCL = 2599;
inline constexpr int IDC_PLN_LIGHTING = 5048;
inline constexpr int IDC_PLN_MOTYPE = 2150;
inline constexpr int IDC_PLN_SRCHROT = 2153;
inline constexpr int IDC_PLN_SRCHSCL = 2154;
inline constexpr int IDC_PLN_UP = 2151;
inline constexpr int IDC_PLN_SHOWRGB = 2155;
inline constexpr int IDC_PLN_LIGHTBOX = 2156;
inline constexpr int IDC_PLN_DETAILBOX = 2157;
inline constexpr int IDC_PLN_AUTOMASKBTN = 2158;
inline constexpr int IDC_PLN_WIDTH = 2161;
inline constexpr int IDC_PLN_HEIGHT = 2162;
inline constexpr int IDC_PLN_SIZE = 2163;
inline constexpr int IDC_PLN_FOV = 2167;
inline constexpr int IDC_PLN_ASPECT = 2168;
inline constexpr int IDC_PLN_MORE = 2169;
