// Control ids of presets and workflows, which scripts and the command port know by these names. Stored
// files and the port keep the numbers, so an id never changes its value.
// Area 19: new ids take 17700 to 17999 (see resource_symbols.h).
#pragma once

inline constexpr int IDC_PSA_BLUR = 2302;
inline constexpr int IDC_PSA_CLEARALL = 2349;
inline constexpr int IDC_PSA_COLOR = 2301;
inline constexpr int IDC_PSA_DESCR = 2384;
inline constexpr int IDC_PSA_LENS = 2303;
inline constexpr int IDC_PSA_RESOL = 2300;
inline constexpr int IDC_PSA_ROI = 2305;
inline constexpr int IDC_PSA_SETALL = 2348;
inline constexpr int IDC_PSA_STABIL = 2304;
inline constexpr int IDC_PSMGR_ACTIVATE = 2367;
inline constexpr int IDC_PSMGR_ALLSHOTS = 2382;
inline constexpr int IDC_PSMGR_COPY = 2362;
inline constexpr int IDC_PSMGR_DEACTIVATE = 2369;
inline constexpr int IDC_PSMGR_DELETE = 2361;
inline constexpr int IDC_PSMGR_DUPLICATE = 2364;
inline constexpr int IDC_PSMGR_EDIT = 2366;
inline constexpr int IDC_PSMGR_EXPORT = 2372;
inline constexpr int IDC_PSMGR_IMPORT = 2371;
inline constexpr int IDC_PSMGR_INVERT = 2360;
inline constexpr int IDC_PSMGR_LABELAS = 2383;
inline constexpr int IDC_PSMGR_LIST = 2357;
inline constexpr int IDC_PSMGR_NEW = 2365;
inline constexpr int IDC_PSMGR_PASTE = 2363;
inline constexpr int IDC_PSMGR_PREPROC = 2386;
inline constexpr int IDC_PSMGR_RELOADPREFS = 2370;
inline constexpr int IDC_PSMGR_RESET = 2368;
inline constexpr int IDC_PSMGR_SAVEPREFS = 2373;
inline constexpr int IDC_PSMGR_SELECTALL = 2359;
inline constexpr int IDC_PSMGR_SHOT = 2356;
inline constexpr int IDC_PSMGR_SVALL = 2379;
inline constexpr int IDC_PSMGR_SVIMPORTED = 2376;
inline constexpr int IDC_PSMGR_SVPREFS = 2377;
inline constexpr int IDC_PSMGR_SVSCENE = 2375;
inline constexpr int IDC_PSMGR_SVSELECTED = 2374;
inline constexpr int IDC_PSMGR_UNSELECT = 2358;
inline constexpr int IDC_WFL_INTRO = 2563;
inline constexpr int IDC_WFL_PRESETS = 2561;
inline constexpr int IDC_WFL_SOURCE = 2562;
inline constexpr int IDC_WFS_NAME = 2565;
inline constexpr int IDC_WFS_NEWPRESET = 2569;
inline constexpr int IDC_WFS_PRESETS = 2564;
