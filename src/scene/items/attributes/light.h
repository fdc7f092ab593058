#pragma once

// Attributes of a light: (LITE, light, attribute).

inline constexpr int LITE_NAME = 0;         // text
inline constexpr int LITE_KIND = 1;         // int
inline constexpr int LITE_POS = 2;          // vector
inline constexpr int LITE_RAYSRC = 3;       // tracker per ray
inline constexpr int LITE_RAYDST = 4;       // tracker per ray, the source again for a highlight
inline constexpr int LITE_RAYDIST = 5;      // double per ray, 0 none
inline constexpr int LITE_TIMODE = 6;       // int
inline constexpr int LITE_UATTR = 7;        // table
inline constexpr int LITE_RUID = 8;         // id
inline constexpr int LITE_COLOR = 9;        // int
inline constexpr int LITE_SHOW = 10;        // int
inline constexpr int LITE_EXPORTABLE = 11;  // int
inline constexpr int LITE_ILLUM = 12;       // + red, green, blue: GenKey list
inline constexpr int LITE_ILLUM_SHOT = 15;  // id
inline constexpr int LITE_SHADOWS = 16;     // int

// Values of LITE_KIND and of LITE_TIMODE.
inline constexpr int LITE_KIND_OMNI = 0;
inline constexpr int LITE_KIND_DIRECTIONAL = 1;
inline constexpr int LITE_TIMODE_THIS = 0;
inline constexpr int LITE_TIMODE_ALL = 1;
inline constexpr int LITE_TIMODE_LOCK = 2;
