// Control ids of the camera view, which scripts and the command port know by these names. Stored
// files and the port keep the numbers, so an id never changes its value.
// Area 2: new ids take 12600 to 12899 (see resource_symbols.h).
#pragma once

inline constexpr int IDC_EXPOSE_SPN = 1027;
