// Menu command ids of machine learning, which scripts and the command port know by these names. Stored
// files and the port keep the numbers, so an id never changes its value.
// Area 28: new ids take 47600 to 47799 (see resource_symbols.h).
#pragma once

inline constexpr int IDM_ML_HEAD_POSE = 40816;
