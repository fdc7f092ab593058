#pragma once

// Attributes of a geometric constraint: (ADVCNS, constraint, attribute).

inline constexpr int ADVCNS_RUID = 0;            // id
inline constexpr int ADVCNS_NAME = 1;            // text
inline constexpr int ADVCNS_KIND = 2;            // text
inline constexpr int ADVCNS_OBJ = 3;             // id
inline constexpr int ADVCNS_ENABLE = 4;          // int
inline constexpr int ADVCNS_SHOW = 5;            // int
inline constexpr int ADVCNS_COLOR = 6;           // int
inline constexpr int ADVCNS_OPACITY = 7;         // double
inline constexpr int ADVCNS_WEIGHT = 8;          // double
inline constexpr int ADVCNS_TRACKERS = 9;        // id list
inline constexpr int ADVCNS_CHILDREN = 10;       // id list
inline constexpr int ADVCNS_ARG = 11;            // + 0 to 3: double
inline constexpr int ADVCNS_OPTIONS = 15;        // int
inline constexpr int ADVCNS_FREEZE = 16;         // int
inline constexpr int ADVCNS_ISSOLVED = 17;       // int: result type, 0 unsolved
inline constexpr int ADVCNS_RESULT = 18;         // + 0 to 3: vector
inline constexpr int ADVCNS_ERROR = 22;          // text
inline constexpr int ADVCNS_UATTR = 23;          // table
inline constexpr int ADVCNS_EXPORTABLE = 24;     // int
inline constexpr int ADVCNS_ARG_STRING = 25;     // text
inline constexpr int ADVCNS_MESH = 26;           // id
inline constexpr int ADVCNS_GENERATE_MESH = 27;  // int

/// Result types of a constraint (attribute isSolved); the meaning of result1 to result4 depends on it.
enum Resty : int {
  RESTY_NONE = 0,
  RESTY_SOLVED = 1,      ///< solved, no geometric result
  RESTY_LINE = 2,        ///< unit axis, a point on the line
  RESTY_PLANE = 3,       ///< unit normal, (offset along it, 0, 0)
  RESTY_FARPLANE = 4,    ///< unit normal of a plane at infinity
  RESTY_POINT = 5,       ///< position
  RESTY_SPACING = 6,     ///< step vector, centre of the row
  RESTY_BOX = 7,         ///< position, angles, size
  RESTY_CYLINDER = 8,    ///< position, angles, (radius), (start, end) along the axis
  RESTY_FARSPACING = 9,  ///< unit S, unit R, (K)
};
