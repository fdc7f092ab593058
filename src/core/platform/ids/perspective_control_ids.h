// Control ids of the perspective view, which scripts and the command port know by these names. Stored
// files and the port keep the numbers, so an id never changes its value.
// Area 4: new ids take 13200 to 13499 (see resource_symbols.h).
#pragma once

inline constexpr int IDC_PERSP_CLICKCENTERED_MODE = 2621;
