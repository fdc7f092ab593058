#pragma once

// Attributes of a tracker: (TRACKER, tracker, attribute). A "track" is a GenKey list (key_track.h).

inline constexpr int TRACKER_NAME = 0;         // text
inline constexpr int TRACKER_ENA = 1;          // on/off list
inline constexpr int TRACKER_KEY = 2;          // TrackerKey list, by frame
inline constexpr int TRACKER_HIST = 3;         // TrackerHist per frame
inline constexpr int TRACKER_TYPE = 4;         // int: TKTYPE_
inline constexpr int TRACKER_SIZE = 5;         // track: pattern width, height
inline constexpr int TRACKER_ASPECT = 6;       // older projects only
inline constexpr int TRACKER_XSRCH = 7;        // track: search width, height
inline constexpr int TRACKER_YSRCH = 8;        // older projects only
inline constexpr int TRACKER_BWD = 9;          // int
inline constexpr int TRACKER_GAIN = 10;        // double
inline constexpr int TRACKER_BRITE = 11;       // double
inline constexpr int TRACKER_ISSEL = 12;       // int
inline constexpr int TRACKER_OBJ = 13;         // int
inline constexpr int TRACKER_DONE = 14;        // int: locks the 2-D track
inline constexpr int TRACKER_AUTOKEY = 15;     // int
inline constexpr int TRACKER_RUID = 16;        // id
inline constexpr int TRACKER_SEED = 17;        // vector, object coordinates
inline constexpr int TRACKER_ISSEED = 18;      // int
inline constexpr int TRACKER_AXLOCK = 19;      // int: TKLOCK_
inline constexpr int TRACKER_SOLVE = 20;       // vector, object coordinates
inline constexpr int TRACKER_ISSOLVED = 21;    // int: TKSOLVE_
inline constexpr int TRACKER_WANTFAR = 22;     // int
inline constexpr int TRACKER_ERR = 23;         // double, normalised
inline constexpr int TRACKER_LINK = 24;        // int: target tracker, -1 none
inline constexpr int TRACKER_DIST = 25;        // double
inline constexpr int TRACKER_BLIP = 26;        // int, -1 for a supervised tracker
inline constexpr int TRACKER_BLFRM = 27;       // int
inline constexpr int TRACKER_MIX = 28;         // int
inline constexpr int TRACKER_WEIGHT = 29;      // track
inline constexpr int TRACKER_EXPORTABLE = 30;  // int
inline constexpr int TRACKER_INDPATH = 31;     // IndividKey per frame
inline constexpr int TRACKER_COLOR = 32;       // int
inline constexpr int TRACKER_SHOWN = 33;       // int
inline constexpr int TRACKER_POLAR = 34;       // int
inline constexpr int TRACKER_GOTFAR = 35;      // int
inline constexpr int TRACKER_ISZWT = 36;       // int
inline constexpr int TRACKER_OFFSET = 37;      // track of 2
inline constexpr int TRACKER_HASOFF = 38;      // on/off list
inline constexpr int TRACKER_ALTCOLOR = 39;    // int
inline constexpr int TRACKER_UATTR = 40;       // table

inline constexpr int TRACKER_PLANAR_MOTION = 41;           // int: PLANAR_ bits
inline constexpr int TRACKER_CHANNEL = 42;                 // int: RGB, red, green, blue, luma, alpha
inline constexpr int TRACKER_PLANAR_REFPOINT = 43;         // point, plane coordinates
inline constexpr int TRACKER_PLANAR_CORNER_KEYS = 44;      // + corner: track of 2
inline constexpr int TRACKER_PLANAR_SEARCH_KEYS = 48;      // + corner: track of 2
inline constexpr int TRACKER_PLANAR_CORNERS = 52;          // + corner: vector per frame
inline constexpr int TRACKER_PLANAR_MASK_POINTS = 56;      // point list
inline constexpr int TRACKER_PLANAR_MASK_FLAGS = 57;       // byte list: PLANAR_MASK_
inline constexpr int TRACKER_PLANAR_LAYER = 58;            // id: larger is in front
inline constexpr int TRACKER_PLANAR_ROT_RANGE = 59;        // double, radians
inline constexpr int TRACKER_PLANAR_SCALE_RANGE = 60;      // double
inline constexpr int TRACKER_PLANAR_ASPECT_RANGE = 61;     // double
inline constexpr int TRACKER_PLANAR_GRID_U = 62;           // int
inline constexpr int TRACKER_PLANAR_GRID_V = 63;           // int
inline constexpr int TRACKER_PLANAR_DETAIL = 64;           // int
inline constexpr int TRACKER_PLANAR_LIGHTING = 65;         // int
inline constexpr int TRACKER_PLANAR_REFFRAME = 66;         // int
inline constexpr int TRACKER_PLANAR_ALPHA = 67;            // int
inline constexpr int TRACKER_PLANAR_AUTOMASK = 68;         // int
inline constexpr int TRACKER_PLANAR_AUTOMASK_DIFF = 69;    // double
inline constexpr int TRACKER_PLANAR_AUTOMASK_COVER = 70;   // double
inline constexpr int TRACKER_PLANAR_AUTOMASK_SPREAD = 71;  // double
inline constexpr int TRACKER_PLANAR_SIZE = 72;             // double: height, or minus the width

inline constexpr int TRACKER_CLIFFHANGER = 73;         // int
inline constexpr int TRACKER_CROSSHAIR = 74;           // + point (0, 1): track of 2
inline constexpr int TRACKER_ILLUM = 76;               // + red, green, blue: track
inline constexpr int TRACKER_HANDANIM = 79;            // on/off list
inline constexpr int TRACKER_NN_MODEL = 80;            // text
inline constexpr int TRACKER_NN_MIN_AMPLITUDE = 81;    // double
inline constexpr int TRACKER_NN_MIN_CONTRAST = 82;     // double
inline constexpr int TRACKER_NN_SEARCH_FRACTION = 83;  // double
inline constexpr int TRACKER_NN_SPOT_REDUCTION = 84;   // double
inline constexpr int TRACKER_PIX_PERCENT = 85;         // double
inline constexpr int TRACKER_AUTO_PIX_PERCENT = 86;    // int
inline constexpr int TRACKER_DRIFT_REDUCTION = 87;     // int
inline constexpr int TRACKER_SMOOTHING_LEVEL = 88;     // double
inline constexpr int TRACKER_HOMOGRAPHY = 89;          // nine doubles per frame, DT_DBL

// Values of TRACKER_TYPE.
inline constexpr int TKTYPE_MATCH = 0;
inline constexpr int TKTYPE_BLACK_SPOT = 1;
inline constexpr int TKTYPE_WHITE_SPOT = 2;
inline constexpr int TKTYPE_SYMMETRIC = 3;
inline constexpr int TKTYPE_PLANAR = 4;
inline constexpr int TKTYPE_NEURAL = 5;
inline constexpr int TKTYPE_TEVRA = 6;

// Status bits of a tracked position.
inline constexpr int TK_TRACKED = 1;
inline constexpr int TK_ENABLED = 2;
inline constexpr int TK_VALID = 4;
inline constexpr int TK_KEYED = 8;
inline constexpr int TK_ON_EDGE = 0x10;  // the match lay on the edge of its range
inline constexpr int TK_DOUBTFUL = 0x20;
inline constexpr int TK_VALID_DISABLED = 0x40;  // reported by the readers, never stored

// Bits of TRACKER_AXLOCK.
inline constexpr int TKLOCK_X = 1;
inline constexpr int TKLOCK_Y = 2;
inline constexpr int TKLOCK_Z = 4;
inline constexpr int TKLOCK_XYZ = 7;
inline constexpr int TKLOCK_ZERO = 8;  // the locked values are zero
inline constexpr int TKLOCK_ANY = 0xF;
inline constexpr int TKLOCK_PEGGED = 0x10;

// Values of TRACKER_ISSOLVED.
inline constexpr int TKSOLVE_NONE = 0;
inline constexpr int TKSOLVE_STATIC = 1;
inline constexpr int TKSOLVE_PER_FRAME = 2;

// Bits of TRACKER_PLANAR_MOTION.
inline constexpr int PLANAR_3D = 1;
inline constexpr int PLANAR_SCALE = 2;
inline constexpr int PLANAR_ROTATE = 4;
inline constexpr int PLANAR_ASPECT = 8;
inline constexpr int PLANAR_ZOOM = 0x10;
inline constexpr int PLANAR_KNOWN_FOV = 0x20;
inline constexpr int PLANAR_KNOWN_ASPECT = 0x40;

// Bits of a TRACKER_PLANAR_MASK_FLAGS element.
inline constexpr int PLANAR_MASK_CORNER = 1;
inline constexpr int PLANAR_MASK_START = 2;
inline constexpr int PLANAR_MASK_HOLE = 4;
