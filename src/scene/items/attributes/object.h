#pragma once

// Attributes of a camera or moving object: (OBJECT, object, attribute). A "track" is a GenKey list.

inline constexpr int OBJ_NAME = 0;        // text
inline constexpr int OBJ_PARENT = 1;      // int: its camera, which names itself
inline constexpr int OBJ_SHOT = 2;        // int
inline constexpr int OBJ_SHOW = 3;        // int
inline constexpr int OBJ_COLOR = 4;       // int
inline constexpr int OBJ_WLDSZ = 5;       // double
inline constexpr int OBJ_PATHHIST = 6;    // HexKey per frame: solved
inline constexpr int OBJ_PATHSEED = 7;    // HexKey per frame
inline constexpr int OBJ_TRACKERS = 8;    // int list
inline constexpr int OBJ_FOVHIST = 9;     // FOVKey per frame: solved
inline constexpr int OBJ_FOVSEED = 10;    // FOVKey per frame
inline constexpr int OBJ_LENSMODE = 11;   // int: LENSMODE_
inline constexpr int OBJ_DISTORT = 12;    // double
inline constexpr int OBJ_CALCLD = 13;     // int: LENSCALC_ bits
inline constexpr int OBJ_CKLINE = 14;     // point list, two a line
inline constexpr int OBJ_SOLVEMD = 15;    // int: SOLVEMD_
inline constexpr int OBJ_EFFORT = 16;     // int
inline constexpr int OBJ_TRANSIT = 17;    // int
inline constexpr int OBJ_SCNERR = 18;     // double
inline constexpr int OBJ_AUTOMD = 19;     // int
inline constexpr int OBJ_AUTOBEG = 20;    // int
inline constexpr int OBJ_AUTOEND = 21;    // int
inline constexpr int OBJ_STARTF = 22;     // int
inline constexpr int OBJ_ENDF = 23;       // int
inline constexpr int OBJ_FILTER = 24;     // int
inline constexpr int OBJ_LINKPAR = 27;    // table: OBJ_LINKPAR_
inline constexpr int OBJ_MOTEST = 28;     // CoarseCoef per frame
inline constexpr int OBJ_ALFVAL = 30;     // double
inline constexpr int OBJ_TKFLT = 31;      // int
inline constexpr int OBJ_TKGAP = 32;      // int
inline constexpr int OBJ_TKWIN = 33;      // int
inline constexpr int OBJ_TKSTR = 34;      // double
inline constexpr int OBJ_COCO = 35;       // int: four-character code of the motion profile
inline constexpr int OBJ_WEIGHT = 36;     // double
inline constexpr int OBJ_CKLFRM = 38;     // int
inline constexpr int OBJ_CKLTYPE = 39;    // int list
inline constexpr int OBJ_CKLLENGTH = 40;  // double
inline constexpr int OBJ_AXIS_LOCK = 41;  // int per frame: SOFTLOCK_ bits

inline constexpr int OBJ_SOFT_XWEI = 42;  // track
inline constexpr int OBJ_SOFT_YWEI = 43;
inline constexpr int OBJ_SOFT_ZWEI = 44;
inline constexpr int OBJ_SOFT_TWEI = 45;
inline constexpr int OBJ_SOFT_PWEI = 46;
inline constexpr int OBJ_SOFT_RWEI = 47;
inline constexpr int OBJ_SOFT_FWEI = 48;
inline constexpr int OBJ_NO_FAR_CONVERT = 49;  // int
inline constexpr int OBJ_IDENTIWEI = 50;       // double
inline constexpr int OBJ_OTHER = 51;           // int: stereo partner of a moving object, -1 none
inline constexpr int OBJ_SOFT_DWEI = 52;       // track
inline constexpr int OBJ_DISTCNS = 53;         // track
inline constexpr int OBJ_FILTCTL = 54;         // int
inline constexpr int OBJ_FILTFRQ = 55;         // track
inline constexpr int OBJ_FILTSTR = 56;         // track
inline constexpr int OBJ_UATTR = 57;           // table
inline constexpr int OBJ_RUID = 58;            // id
inline constexpr int OBJ_PSCN_MODE = 59;       // int: projection screen
inline constexpr int OBJ_PSCN_HGRID = 60;      // int
inline constexpr int OBJ_PSCN_VGRID = 61;      // int
inline constexpr int OBJ_PSCN_DIST = 62;       // double, negative for a multiple of the world size
inline constexpr int OBJ_PSCN_TARGET = 63;     // id of a tracker or extra point

inline constexpr int OBJ_GEO_DONE = 64;              // int: refuses GeoH edits
inline constexpr int OBJ_GEO_PARENT = 65;            // id, 0 for a root
inline constexpr int OBJ_GEO_AFFECTS_PARENT = 66;    // on/off list
inline constexpr int OBJ_GEO_PIVOT = 67;             // transform
inline constexpr int OBJ_GEO_MIN = 68;               // + joint (0 to 5): double
inline constexpr int OBJ_GEO_MAX = 74;               // + joint (0 to 5): double
inline constexpr int OBJ_GEO_LOCK = 80;              // + joint (0 to 6): track
inline constexpr int OBJ_GEO_LOCKED = 87;            // + joint (0 to 6): on/off list, on is free but for GEO_DIST
inline constexpr int OBJ_GEO_WEIGHT_FILE = 94;       // text
inline constexpr int OBJ_GEO_WEIGHT_STAMP = 95;      // text
inline constexpr int OBJ_GEO_WEIGHT_CHANNEL = 96;    // int
inline constexpr int OBJ_GEO_CONFIRM_MESH = 97;      // id
inline constexpr int OBJ_GEO_CONFIRM_VERTICES = 98;  // int
inline constexpr int OBJ_GEO_CONFIRM_FACES = 99;     // int
inline constexpr int OBJ_GEO_WEIGHTS = 100;          // float list
inline constexpr int OBJ_GEO_VERTICES = 101;         // ascending int list
inline constexpr int OBJ_GEO_FACES = 102;            // ascending int list
inline constexpr int OBJ_GEO_FRAME_ERROR = 103;      // float per frame
inline constexpr int OBJ_GEO_KEYFRAMES = 104;        // ascending int list
inline constexpr int OBJ_MESHES = 105;               // ascending id list
inline constexpr int OBJ_GEO_CHILDREN = 106;         // ascending id list
inline constexpr int OBJ_GEO_IS_FINE = 107;          // int
inline constexpr int OBJ_GEO_KEY_EVERY = 108;        // int
inline constexpr int OBJ_GEO_UNBOUND = 109;          // int
inline constexpr int OBJ_GEO_OVERSCAN = 110;         // double
inline constexpr int OBJ_GEO_CAREFUL = 111;          // int
inline constexpr int OBJ_GEO_CARE_FILTER = 112;      // double
inline constexpr int OBJ_GEO_SPINNY = 113;           // int
inline constexpr int OBJ_GEO_FANCY_BONES = 114;      // int

inline constexpr int OBJ_EXPORTABLE = 115;          // int
inline constexpr int OBJ_INDEPENDENT = 116;         // int
inline constexpr int OBJ_CUBIC = 117;               // double
inline constexpr int OBJ_QUARTIC = 118;             // double
inline constexpr int OBJ_LENS_CENTER = 119;         // point
inline constexpr int OBJ_ECCENTRICITY = 120;        // double
inline constexpr int OBJ_SQUASH_FOV = 121;          // double, radians
inline constexpr int OBJ_SQUASH_SLOPE = 122;        // double
inline constexpr int OBJ_SOLVED_ROLLING = 123;      // double
inline constexpr int OBJ_SOLVE_WORKFLOW = 124;      // int
inline constexpr int OBJ_START_NORMAL_THRES = 125;  // double
inline constexpr int OBJ_START_TRIPOD_THRES = 126;  // double
inline constexpr int OBJ_START_360VR_THRES = 127;   // double
inline constexpr int OBJ_MAXIPNT = 128;             // int
inline constexpr int OBJ_MAXIFRM = 129;             // int
inline constexpr int OBJ_PNT_JIGGLE = 130;          // double
inline constexpr int OBJ_FPATH_JIGGLE = 131;        // double
inline constexpr int OBJ_RPATH_JIGGLE = 132;        // double
inline constexpr int OBJ_PNTPATH_JIGGLE = 133;      // double
inline constexpr int OBJ_REFINE_JIGGLE = 134;       // double
inline constexpr int OBJ_GLITCH_MODE = 135;         // int
inline constexpr int OBJ_TRIPOD_JIGGLE = 136;       // double
inline constexpr int OBJ_GEO_DONT_TRACK = 137;      // int list

inline constexpr int OBJ_LENSTYPE = 138;         // int, 1 to 12
inline constexpr int OBJ_LENSPARAM_MODES = 139;  // byte list: LENSPARAM_
inline constexpr int OBJ_LENSPARAM = 140;        // + parameter: track
inline constexpr int OBJ_ANADIST = 268;          // track
inline constexpr int OBJ_ANADIST_MODE = 269;     // int
inline constexpr int OBJ_FOCUS = 270;            // track
inline constexpr int OBJ_GEO_ROT_ORDER = 271;    // int
inline constexpr int OBJ_GEO_LIVE_SOLVE = 272;   // int
inline constexpr int OBJ_CONSTRAINTS = 273;      // id list

// Entries of OBJ_LINKPAR, all int.
inline constexpr int OBJ_LINKPAR_MINTRKLEN = 0;
inline constexpr int OBJ_LINKPAR_MAXTRKCNT = 1;
inline constexpr int OBJ_LINKPAR_MINTRKPERFRM = 2;

// Values of OBJ_SOLVEMD.
inline constexpr int SOLVEMD_AUTOMATIC = 0;
inline constexpr int SOLVEMD_REFINE = 1;
inline constexpr int SOLVEMD_TRIPOD = 2;
inline constexpr int SOLVEMD_REFINE_TRIPOD = 3;
inline constexpr int SOLVEMD_SEED_POINTS = 4;
inline constexpr int SOLVEMD_FROM_PATH = 5;
inline constexpr int SOLVEMD_INDIRECT = 6;
inline constexpr int SOLVEMD_DISABLED = 7;
inline constexpr int SOLVEMD_STEREO = 8;
inline constexpr int SOLVEMD_MOCAP = 9;
inline constexpr int SOLVEMD_GEOH = 10;

// Values of OBJ_LENSMODE: the field of view is known, or unknown and fixed or zooming.
inline constexpr int LENSMODE_KNOWN = 0;
inline constexpr int LENSMODE_FIXED = 1;
inline constexpr int LENSMODE_ZOOMING = 2;

// Bits of OBJ_CALCLD.
inline constexpr int LENSCALC_QUADRATIC = 1;
inline constexpr int LENSCALC_CUBIC = 2;
inline constexpr int LENSCALC_QUARTIC = 4;
inline constexpr int LENSCALC_CENTER = 8;
inline constexpr int LENSCALC_ECCENTRICITY = 0x10;
inline constexpr int LENSCALC_SQUASH_SLOPE = 0x20;
inline constexpr int LENSCALC_SQUASH_FOV = 0x40;
inline constexpr int LENSCALC_ROLLING = 0x80;
inline constexpr int LENSCALC_ZOOM_AFFECTS = 0x100;

// Elements of OBJ_LENSPARAM_MODES.
inline constexpr int LENSPARAM_MANUAL = 0;
inline constexpr int LENSPARAM_CALCULATE = 1;
inline constexpr int LENSPARAM_AT_KEYS = 2;
inline constexpr int LENSPARAM_BY_FRAME = 3;

// Flags of an OBJ_AXIS_LOCK word; the same bits shifted up mark the flags keyed at the frame.
inline constexpr int SOFTLOCK_X = 1;
inline constexpr int SOFTLOCK_Y = 2;
inline constexpr int SOFTLOCK_Z = 4;
inline constexpr int SOFTLOCK_TILT = 8;
inline constexpr int SOFTLOCK_PAN = 0x10;
inline constexpr int SOFTLOCK_ROLL = 0x20;
inline constexpr int SOFTLOCK_FOV = 0x40;
inline constexpr int SOFTLOCK_DISTANCE = 0x80;
inline constexpr int SOFTLOCK_HOLD = 0x100;
inline constexpr int SOFTLOCK_FREEZE = 0x200;
inline constexpr int SOFTLOCK_ALL = 0xFFF;
inline constexpr int SOFTLOCK_KEY_SHIFT = 12;

// GeoH joint parameters.
inline constexpr int GEO_PX = 0;
inline constexpr int GEO_PY = 1;
inline constexpr int GEO_PZ = 2;
inline constexpr int GEO_RX = 3;
inline constexpr int GEO_RY = 4;
inline constexpr int GEO_RZ = 5;
inline constexpr int GEO_DIST = 6;
