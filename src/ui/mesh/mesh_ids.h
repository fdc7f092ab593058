// Control ids of the Light panel, which scripts and the command port know by these names.
#pragma once

// Fixed numbers that tie the Light panel's and the lidar dialog's controls to the code that
// handles them; scripts address the panel's controls by them too, so a number has to stay with its
// control once it is in use.
inline constexpr int IDC_LITE_NEW = 1207;
inline constexpr int IDC_LITE_DELETE = 1208;
inline constexpr int IDC_LITE_SOURCE = 1209;
inline constexpr int IDC_LITE_TARGET = 1210;
inline constexpr int IDC_LITE_DISTANCE = 1212;
inline constexpr int IDC_LITE_PREVRAY = 1213;
inline constexpr int IDC_LITE_NEXTRAY = 1214;
inline constexpr int IDC_LITE_RAYNUM = 1215;
inline constexpr int IDC_LITE_NEWRAY = 1216;
inline constexpr int IDC_LITE_DELRAY = 1217;
inline constexpr int IDC_LITE_LIST = 1218;
inline constexpr int IDC_LITE_FARAWAY = 1219;
inline constexpr int IDC_LITE_THIS = 1437;
inline constexpr int IDC_LITE_ALL = 1438;
inline constexpr int IDC_LITE_LOCK = 1439;
inline constexpr int IDC_LITE_COLOR = 2188;

// The Lidar Reader Settings dialog.
inline constexpr int IDC_LIDAR_FILE = 2290;
// The dialog's numbers run from 2290 to 2297, clear of the Light panel's.
inline constexpr int IDC_LIDAR_ESTIMATE = 2291;
inline constexpr int IDC_LIDAR_LIMIT = 2292;
inline constexpr int IDC_LIDAR_RECENTER = 2293;
inline constexpr int IDC_LIDAR_AXES = 2294;
inline constexpr int IDC_LIDAR_COLORS = 2295;
inline constexpr int IDC_LIDAR_PROGRESS = 2296;
inline constexpr int IDC_LIDAR_DONE = 2297;
