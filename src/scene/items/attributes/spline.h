#pragma once

// Attributes of a roto spline: (SPLINE, spline, attribute). Its vertex tracks are (SPLINK, spline, vertex).

inline constexpr int SPLINE_CORNER = 0;       // int per vertex
inline constexpr int SPLINE_OBJ = 1;          // int, -1 for garbage
inline constexpr int SPLINE_SHOT = 2;         // int
inline constexpr int SPLINE_NAME = 3;         // text
inline constexpr int SPLINE_SHOW = 4;         // int
inline constexpr int SPLINE_ENA = 5;          // on/off list
inline constexpr int SPLINE_UATTR = 6;        // table
inline constexpr int SPLINE_UID = 7;          // id
inline constexpr int SPLINE_LOCK = 8;         // int
inline constexpr int SPLINE_COLOR = 9;        // int
inline constexpr int SPLINE_PTSEL = 10;       // int per vertex
inline constexpr int SPLINE_INVERT = 11;      // int
inline constexpr int SPLINE_IGNORE = 12;      // int
inline constexpr int SPLINE_KIND = 13;        // int: 0 vertices, else an image sequence
inline constexpr int SPLINE_IMAGEFILE = 14;   // text
inline constexpr int SPLINE_LEVEL_LOW = 15;   // int, only carried
inline constexpr int SPLINE_LEVEL_HIGH = 16;  // int, only carried
inline constexpr int SPLINE_MLPARAMS = 17;    // text
