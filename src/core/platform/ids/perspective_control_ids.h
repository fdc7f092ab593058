// Control ids of the perspective view, which scripts and the command port know by these names. Stored
// files and the port keep the numbers, so an id never changes its value.
// Area 4: new ids take 13200 to 13499 (see resource_symbols.h).
#pragma once

inline constexpr int IDC_PERSP_CLICKCENTERED_MODE = 2621;

// The transform manipulator's properties panel.
inline constexpr int IDC_PERSP_MANIP_SIZE = 13200;
inline constexpr int IDC_PERSP_MANIP_LINEWIDTH = 13201;
inline constexpr int IDC_PERSP_MANIP_ORIENTATION = 13202;
inline constexpr int IDC_PERSP_MANIP_RESETPIVOT = 13203;
inline constexpr int IDC_PERSP_MANIP_SNAPGRID = 13204;
inline constexpr int IDC_PERSP_MANIP_ROTSNAP = 13205;

// The "Align Mesh and Trackers Using Links" dialog.
inline constexpr int IDD_ALIGNVIALINKS = 207;
inline constexpr int IDC_ALIGNLK_MESH = 2048;
inline constexpr int IDC_ALIGNLK_WORLD = 2049;
inline constexpr int IDC_ALIGNLK_UNIFORM = 2050;
inline constexpr int IDC_ALIGNLK_NONUNIFORM = 2051;
inline constexpr int IDC_ALIGNLK_CONSTRAIN = 2052;
