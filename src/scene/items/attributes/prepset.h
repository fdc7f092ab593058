#pragma once

// Attributes of a preprocessor preset: (PREPSET, preset, attribute). From 18 on they are the shot's.

inline constexpr int PREPSET_SHOT = 0;         // int
inline constexpr int PREPSET_NAME = 1;         // text
inline constexpr int PREPSET_ACTIVE = 2;       // int
inline constexpr int PREPSET_RUID = 3;         // id
inline constexpr int PREPSET_AFFECTS = 4;      // int: PREPSET_AFFECTS_ bits
inline constexpr int PREPSET_KIND = 5;         // int
inline constexpr int PREPSET_DESCRIPTION = 6;  // text
inline constexpr int PREPSET_SELECTED = 7;     // int
inline constexpr int PREPSET_FIRST_SHOT_SETTING = 18;

// Groups of settings that a preset applies.
inline constexpr int PREPSET_AFFECTS_RESOLUTION = 1;
inline constexpr int PREPSET_AFFECTS_COLOR = 2;
inline constexpr int PREPSET_AFFECTS_FILTERS = 4;
inline constexpr int PREPSET_AFFECTS_LENS = 8;
inline constexpr int PREPSET_AFFECTS_STABILIZER = 0x10;
inline constexpr int PREPSET_AFFECTS_ROI = 0x20;
