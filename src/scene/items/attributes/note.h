#pragma once

// Attributes of a note: (NOTE, note, attribute).

inline constexpr int NOTE_RUID = 0;         // id
inline constexpr int NOTE_NUMBER = 1;       // int
inline constexpr int NOTE_TEXT = 2;         // text
inline constexpr int NOTE_POS = 3;          // point, image coordinates
inline constexpr int NOTE_SHOW = 4;         // int
inline constexpr int NOTE_SHOT = 5;         // id, 0 for every shot
inline constexpr int NOTE_START = 6;        // int
inline constexpr int NOTE_END = 7;          // int
inline constexpr int NOTE_COLOR = 8;        // int
inline constexpr int NOTE_UATTR = 52;       // table
inline constexpr int NOTE_STATIONARY = 53;  // int
