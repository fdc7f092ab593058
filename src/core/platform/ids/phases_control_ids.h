// Control ids of the phases, which scripts and the command port know by these names. Stored
// files and the port keep the numbers, so an id never changes its value.
// Area 17: new ids take 17100 to 17399 (see resource_symbols.h).
#pragma once

inline constexpr int IDC_PHZ_COLOR = 2117;
inline constexpr int IDC_PHZ_KIND = 2116;
inline constexpr int IDC_PHZ_NAME = 2119;
