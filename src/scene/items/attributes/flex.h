#pragma once

// Attributes of a flex, a 3-D curve (class 11), and of the 2-D curves that define it (class 12).

inline constexpr int FLEX_NAME = 0;          // text
inline constexpr int FLEX_SHOW = 1;          // int
inline constexpr int FLEX_OBJ = 2;           // int: carrying object, -1 none
inline constexpr int FLEX_SEED = 3;          // vector list
inline constexpr int FLEX_WAY = 4;           // vector list: solved
inline constexpr int FLEX_STIFFNESS = 5;     // double
inline constexpr int FLEX_STRETCH = 6;       // double
inline constexpr int FLEX_ENDISHNESS = 7;    // double
inline constexpr int FLEX_START = 8;         // vector
inline constexpr int FLEX_START_MODE = 9;    // int
inline constexpr int FLEX_END = 10;          // vector
inline constexpr int FLEX_END_MODE = 11;     // int
inline constexpr int FLEX_POINT_COUNT = 12;  // int
inline constexpr int FLEX_ERR = 13;          // double, pixels
inline constexpr int FLEX_HAS_START = 14;    // int
inline constexpr int FLEX_HAS_END = 15;      // int
inline constexpr int FLEX_RUID = 16;         // id
inline constexpr int FLEX_COLOR = 17;        // int
inline constexpr int FLEX_EXPORTABLE = 18;   // int
inline constexpr int FLEX_LOCK = 19;         // int

// A curve's control points are the same item of class 13.
inline constexpr int CURVE_FLEX = 0;           // int
inline constexpr int CURVE_OBJ = 1;            // int: camera
inline constexpr int CURVE_NAME = 2;           // text
inline constexpr int CURVE_SHOW = 3;           // int
inline constexpr int CURVE_ENA = 4;            // on/off list
inline constexpr int CURVE_FILTER_SIZE = 5;    // double
inline constexpr int CURVE_SEARCH_WIDTH = 6;   // int
inline constexpr int CURVE_ADJ_SHARPNESS = 7;  // double
inline constexpr int CURVE_ADJ_REJECTION = 8;  // double
inline constexpr int CURVE_RUID = 16;          // id
