// Control ids of the application shell: projects and batches, which scripts and the command port know by these names.
// Stored files and the port keep the numbers, so an id never changes its value. Area 21: new ids take 18300 to 18599
// (see resource_symbols.h).
#pragma once

/// The imminent-crash dialog's message, and a command that ends it as the close box does.
inline constexpr int IDC_ASSERT_TEXT = 1314;
inline constexpr int IDC_ASSERT_STOP = 1316;
inline constexpr int IDC_BATCH_CLOSE = 1280;
inline constexpr int IDC_BATCH_COPYLOG = 1249;
inline constexpr int IDC_BATCH_START = 1282;
inline constexpr int IDC_BATCH_STOPACTIVE = 1245;
inline constexpr int IDC_BATCH_STOPSCAN = 1247;
inline constexpr int IDC_PRJ_FILTMPLT = 2583;
inline constexpr int IDC_PRJ_FULLPATH = 2576;
inline constexpr int IDC_PRJ_LOAD = 2571;
inline constexpr int IDC_PRJ_NAME = 2574;
inline constexpr int IDC_PRJ_SAVE = 2572;
inline constexpr int IDC_PRJ_SAVEAS = 2573;
inline constexpr int IDC_PRJ_SCNFULLPATH = 2579;
inline constexpr int IDC_PRJ_SCNNAME = 2577;
inline constexpr int IDC_PRJ_SCNSHORTNAME = 2578;
inline constexpr int IDC_PRJ_SHORTNAME = 2575;
