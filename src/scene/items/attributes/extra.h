#pragma once

// Attributes of an extra (helper) point: (EXTRA, point, attribute).

inline constexpr int EXTRA_NAME = 0;        // text
inline constexpr int EXTRA_POS = 1;         // vector
inline constexpr int EXTRA_RUID = 2;        // id
inline constexpr int EXTRA_UATTR = 3;       // table
inline constexpr int EXTRA_COLOR = 4;       // int
inline constexpr int EXTRA_SHOW = 5;        // int
inline constexpr int EXTRA_LOCK = 6;        // int
inline constexpr int EXTRA_EXPORTABLE = 7;  // int
