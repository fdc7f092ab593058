// Control ids of machine learning, which scripts and the command port know by these names. Stored
// files and the port keep the numbers, so an id never changes its value.
// Area 28: new ids take 20400 to 20699 (see resource_symbols.h).
#pragma once

inline constexpr int IDC_HEADPOSE_FRAME = 2607;
inline constexpr int IDC_HEADPOSE_MESH_MODE = 2618;
inline constexpr int IDC_HEADPOSE_MESH_SMOOTH_AMOUNT = 2619;
inline constexpr int IDC_HEADPOSE_PATH_SMOOTH_AMOUNT = 2615;
inline constexpr int IDC_HEADPOSE_PROGRESS = 2606;
inline constexpr int IDC_HEADPOSE_SMOOTH_TEXT = 2616;
inline constexpr int IDC_HEADPOSE_TRACK = 3;
inline constexpr int IDC_HEADPOSE_USE_MESH_SMOOTH = 2620;
inline constexpr int IDC_HEADPOSE_USE_PATH_SMOOTH = 2617;

inline constexpr int IDD_MASKML = 20680;
inline constexpr int IDC_MASKML_SEGMENT = 20681;
inline constexpr int IDC_MASKML_FILES = 20682;
inline constexpr int IDC_MASKML_PATTERN = 20683;
inline constexpr int IDC_MASKML_FIRST = 20684;
inline constexpr int IDC_MASKML_LAST = 20685;
inline constexpr int IDC_MASKML_KEY = 20686;
inline constexpr int IDC_MASKML_POINTS = 20687;
inline constexpr int IDC_MASKML_REFINE = 20688;
inline constexpr int IDC_MASKML_NAME = 20689;
inline constexpr int IDC_MASKML_PROGRESS = 20690;
inline constexpr int IDC_MASKML_STATUS = 20691;
inline constexpr int IDC_MASKML_RUN = 20692;
