#pragma once

// Attributes of the scene table: (SCENE, attribute).

inline constexpr int SCENE_NEXT_TRACKER = 0;   // int: number in the next new tracker's name
inline constexpr int SCENE_ONLYSEL = 1;        // int
inline constexpr int SCENE_SELECTEDKIND = 2;   // int: ThingKind of the single selected item, -1 none
inline constexpr int SCENE_SELECTEDTHING = 3;  // int: its index
inline constexpr int SCENE_AXES = 4;           // int: 0 Z up, 1 Y up, 2 Y up left-handed
inline constexpr int SCENE_ACTOBJ = 6;         // int
inline constexpr int SCENE_CAMVUTYPE = 7;      // int
inline constexpr int SCENE_EXPFIL = 8;         // text
inline constexpr int SCENE_EXPTYPE = 9;        // text
inline constexpr int SCENE_SELSPLINE = 10;     // int
inline constexpr int SCENE_CONSTRAIN = 11;     // int
inline constexpr int SCENE_MEDIT = 12;         // int: mesh being edited, -1 none
inline constexpr int SCENE_VERSION = 13;       // double: year.month

// Perspective settings, all double; a size of 0 leaves the choice to the relative preference.
inline constexpr int SCENE_PNEAR = 14;
inline constexpr int SCENE_PFAR = 15;
inline constexpr int SCENE_PTRKSIZ = 16;
inline constexpr int SCENE_PKEYSIZ = 17;
inline constexpr int SCENE_PCAMSIZ = 18;
inline constexpr int SCENE_POBJSIZ = 19;
inline constexpr int SCENE_PLITSIZ = 20;
inline constexpr int SCENE_PORBDIS = 21;
inline constexpr int SCENE_BIGVTXSIZ = 22;

inline constexpr int SCENE_SPINAL_WEIGHT = 23;  // double
inline constexpr int SCENE_SPINAL_DRAG = 24;    // double
inline constexpr int SCENE_SPINAL_DONE = 25;    // double
inline constexpr int SCENE_SPINAL_UPDALL = 26;  // int
inline constexpr int SCENE_HOLD_MODE = 27;      // int
inline constexpr int SCENE_HOLD_ALL = 28;       // int
inline constexpr int SCENE_HOLD_EVERY = 29;     // int
inline constexpr int SCENE_HOLD_MINLEN = 30;    // int
inline constexpr int SCENE_HOLD_FARLAP = 31;    // int
inline constexpr int SCENE_HOLD_COMBINE = 32;   // int
inline constexpr int SCENE_HOLD_FRAC = 33;      // double

inline constexpr int SCENE_KEYSEL = 34;    // table of DT_KEYSEL
inline constexpr int SCENE_FINFO = 35;     // text
inline constexpr int SCENE_CTIME = 36;     // text
inline constexpr int SCENE_WTIME = 37;     // text
inline constexpr int SCENE_ICONS = 38;     // table
inline constexpr int SCENE_SPLCHG = 39;    // int: splines changed since the last linking
inline constexpr int SCENE_LAYINFO = 40;   // table, older projects
inline constexpr int SCENE_PANEINFO = 41;  // table, older projects
inline constexpr int SCENE_LIVEVIEW = 42;  // text: name of the viewport layout

inline constexpr int SCENE_FTUNE_AUTO = 54;    // int
inline constexpr int SCENE_FTUNE_KSPACE = 55;  // int
inline constexpr int SCENE_FTUNE_TSIZE = 56;   // double
inline constexpr int SCENE_FTUNE_TASP = 57;    // double
inline constexpr int SCENE_FTUNE_USRCH = 58;   // double
inline constexpr int SCENE_FTUNE_VSRCH = 59;   // double
inline constexpr int SCENE_INTER_OCULAR = 60;  // double
inline constexpr int SCENE_VERGE_DIST = 61;    // double
inline constexpr int SCENE_RUNTEXTURE = 62;    // int
inline constexpr int SCENE_SELMESH = 63;       // ascending int list
inline constexpr int SCENE_TXTR_ALTWEAK = 65;  // vector
inline constexpr int SCENE_ANIMS = 66;         // int: playback start, -1 none
inline constexpr int SCENE_ANIME = 67;         // int: playback end, -1 none
inline constexpr int SCENE_UATTR = 68;         // table

inline constexpr int SCENE_OLD_ROOMS = 69;             // table of texts, older projects
inline constexpr int SCENE_ROOM = 70;                  // int
inline constexpr int SCENE_RUID = 71;                  // id
inline constexpr int SCENE_ID_CLOCK = 72;              // id: the last one issued when saved
inline constexpr int SCENE_PHASESEL = 73;              // table of ascending ids
inline constexpr int SCENE_ROOTPHASE = 74;             // id
inline constexpr int SCENE_PANEL = 75;                 // int: primary control panel
inline constexpr int SCENE_SOLVER_OUTPUT = 76;         // text
inline constexpr int SCENE_RESERVED_TABLE = 77;        // table
inline constexpr int SCENE_PLANAR_SHAPE_TRACKER = 78;  // id
inline constexpr int SCENE_PLANAR_SHAPE_POINT = 79;    // int
inline constexpr int SCENE_NEXT_NOTE = 80;             // int
inline constexpr int SCENE_AMBIENT_COLOR = 81;         // int
inline constexpr int SCENE_GEO_BACKWARD = 82;          // int: GeoH tracking direction, the object key mode
inline constexpr int SCENE_GEO_DENSITY = 83;           // int
inline constexpr int SCENE_GEO_SLOPE = 84;             // double
inline constexpr int SCENE_GEO_FINE_DENSITY = 85;      // int

inline constexpr int SCENE_CLEANUP_THRESHOLD = 86;   // double
inline constexpr int SCENE_CLEANUP_HIGH_ERROR = 87;  // double
inline constexpr int SCENE_CLEANUP_NET_ERROR = 88;   // double
inline constexpr int SCENE_CLEANUP_SHORT = 89;       // int
inline constexpr int SCENE_CLEANUP_FARISH = 90;      // double
inline constexpr int SCENE_CLEANUP_FIXES = 91;       // int
inline constexpr int SCENE_CLEANUP_SHOWING = 92;     // int
inline constexpr int SCENE_CLEANUP_STORED = 93;      // int
inline constexpr int SCENE_AUTO_CLEAN = 94;          // int
inline constexpr int SCENE_AUTO_PLACE = 95;          // int
inline constexpr int SCENE_MESH_DEDUPE_MODE = 96;    // int, -1 leaves it to the preference
inline constexpr int SCENE_OLD_VIEW_SETTINGS = 97;   // table
inline constexpr int SCENE_FRAME = 98;               // int: current frame when saved
inline constexpr int SCENE_CREATOR_ID = 99;          // id
inline constexpr int SCENE_WRITER_ID = 100;          // id
inline constexpr int SCENE_SHADOW_COLOR = 101;       // int

inline constexpr int SCENE_MAX_ITERS = 102;        // int
inline constexpr int SCENE_STOP_ON_ITERS = 103;    // int
inline constexpr int SCENE_STOP_ON_HPIX = 104;     // double
inline constexpr int SCENE_TROUBLE_MODE = 105;     // int
inline constexpr int SCENE_SAVED_PATH = 106;       // text
inline constexpr int SCENE_IS_UTF8 = 107;          // int
inline constexpr int SCENE_SMALLVTXSIZ = 108;      // double
inline constexpr int SCENE_KEEP_WORLD_SIZE = 109;  // int
inline constexpr int SCENE_PRESETS = 110;          // text: the scene's preset document
inline constexpr int SCENE_UNITS = 111;            // int: in, ft, yd, mi, mm, cm, m, km
inline constexpr int SCENE_MASKML_TEMPLATE = 112;  // text
inline constexpr int SCENE_RESERVED_INT = 113;     // int
inline constexpr int SCENE_BATCH_SOURCE = 114;     // text
inline constexpr int SCENE_CNS_ENABLE = 115;       // int
inline constexpr int SCENE_CNS_WEIGHT = 116;       // double

// Entries of one SCENE_LAYINFO or SCENE_PANEINFO record.
inline constexpr int SCENE_LAYINFO_NAME = 0;
inline constexpr int SCENE_PANEINFO_LAY = 0;
inline constexpr int SCENE_PANEINFO_TYPE = 1;
inline constexpr int SCENE_PANEINFO_ULFX = 2;
inline constexpr int SCENE_PANEINFO_ULFY = 3;
inline constexpr int SCENE_PANEINFO_LRFX = 4;
inline constexpr int SCENE_PANEINFO_LRFY = 5;
inline constexpr int SCENE_PANEINFO_ULFRX = 6;
inline constexpr int SCENE_PANEINFO_ULFRY = 7;
inline constexpr int SCENE_PANEINFO_LRFRX = 8;
inline constexpr int SCENE_PANEINFO_LRFRY = 9;
