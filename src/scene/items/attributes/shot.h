#pragma once

// Attributes of a shot: (SHOT, shot, attribute). A "track" is a GenKey list (key_track.h).

inline constexpr int SHOT_NAME = 0;       // text: image file
inline constexpr int SHOT_ASPECT = 1;     // double
inline constexpr int SHOT_START = 2;      // int, in fields when interlaced
inline constexpr int SHOT_END = 3;        // int, inclusive
inline constexpr int SHOT_RATE = 4;       // double
inline constexpr int SHOT_QLEN = 5;       // int
inline constexpr int SHOT_INTLC = 6;      // int: INTERLACE_
inline constexpr int SHOT_HIREZ = 7;      // int
inline constexpr int SHOT_HANDHELD = 8;   // int: 0 steady, 1 hand-held, 2 use others, 3 re-track
inline constexpr int SHOT_SPLINES = 9;    // int list
inline constexpr int SHOT_ALFLEV = 10;    // int
inline constexpr int SHOT_BLIPAR = 11;    // table: SHOT_BLIPAR_
inline constexpr int SHOT_16BITSRC = 12;  // int: processing depth
inline constexpr int SHOT_RANGEADJ = 13;  // double
inline constexpr int SHOT_PLATEW = 14;    // double
inline constexpr int SHOT_SQEZ = 15;      // double
inline constexpr int SHOT_BIASTIME = 16;  // double
inline constexpr int SHOT_SYNC = 17;      // int

inline constexpr int SHOT_PRESUB = 18;      // int
inline constexpr int SHOT_PRECOLOR = 19;    // track
inline constexpr int SHOT_PREHUE = 20;      // track
inline constexpr int SHOT_PRELEVTRK = 21;   // track: low, mid, high
inline constexpr int SHOT_PREROICTR = 22;   // track of 2
inline constexpr int SHOT_PREDISTORT = 23;  // track
inline constexpr int SHOT_PRESCALE = 24;    // track
inline constexpr int SHOT_PREAPPLY = 25;    // int
inline constexpr int SHOT_PRECHAN = 26;     // int
inline constexpr int SHOT_PREINVERT = 27;   // int
inline constexpr int SHOT_PREBLUR = 28;     // track
inline constexpr int SHOT_PREPADL = 29;     // double
inline constexpr int SHOT_PREPADT = 30;     // double
inline constexpr int SHOT_PREPADR = 31;     // double
inline constexpr int SHOT_PREPADB = 32;     // double
inline constexpr int SHOT_SKIPFRAME = 33;   // byte per frame
inline constexpr int SHOT_SRCASP = 34;      // double
inline constexpr int SHOT_REFASP = 35;      // double
inline constexpr int SHOT_AREALMAP = 36;    // per frame
inline constexpr int SHOT_AVGVEL = 37;      // point per frame

inline constexpr int SHOT_SCNENA = 38;     // int: green screen
inline constexpr int SHOT_SCNLUMA = 39;    // double
inline constexpr int SHOT_SCNCHROMA = 40;  // double
inline constexpr int SHOT_SCNHUE = 41;     // double
inline constexpr int SHOT_SCNHUETOL = 42;  // double
inline constexpr int SHOT_SCNRAD = 43;     // double
inline constexpr int SHOT_SCNCOV = 44;     // double

inline constexpr int SHOT_GYRO_MODE = 45;     // int: stabilizer bits
inline constexpr int SHOT_GYRO_FREQ = 46;     // track
inline constexpr int SHOT_GYRO_MAXSCL = 47;   // double
inline constexpr int SHOT_GYRO_FIXMOT = 48;   // track of 2
inline constexpr int SHOT_GYRO_FIXSCL = 49;   // track
inline constexpr int SHOT_GYRO_FIXROT = 50;   // track
inline constexpr int SHOT_GYRO_FIXFOV = 51;   // track
inline constexpr int SHOT_GYRO_OUTHRES = 52;  // int
inline constexpr int SHOT_GYRO_OUTVRES = 53;  // int
inline constexpr int SHOT_GYRO_OUTASP = 54;   // double
inline constexpr int SHOT_GYRO_ACT = 56;      // vector per frame
inline constexpr int SHOT_GYRO_REF = 57;      // vector per frame

inline constexpr int SHOT_KEEPALPHA = 64;     // int
inline constexpr int SHOT_PREHIPASS = 65;     // track
inline constexpr int SHOT_PREINTERP = 66;     // int
inline constexpr int SHOT_SUPVFILT = 67;      // int
inline constexpr int SHOT_FRAMECNT = 68;      // int, always in frames
inline constexpr int SHOT_STEREO = 69;        // int: STEREO_
inline constexpr int SHOT_PRECUBIC = 70;      // track
inline constexpr int SHOT_PRELENSNAME = 71;   // text
inline constexpr int SHOT_PREROISIZ = 72;     // track of 2
inline constexpr int SHOT_CROSSMAP = 73;      // per frame
inline constexpr int SHOT_XBINDEX = 74;       // table
inline constexpr int SHOT_PRECOLORNAME = 75;  // text
inline constexpr int SHOT_PREEXPOSE = 76;     // track
inline constexpr int SHOT_16BITOUT = 77;      // int: storage depth, -1 as processed
inline constexpr int SHOT_RENDER_FILE = 78;   // text
inline constexpr int SHOT_RENDER_SET = 79;    // text
inline constexpr int SHOT_RENDER_COMPR = 80;  // text
inline constexpr int SHOT_RENDER_READY = 81;  // int
inline constexpr int SHOT_PREMIRROR = 82;     // int

inline constexpr int SHOT_STDOMIN = 83;  // int: 0 left, 1 right, 2 centre-left, 3 centre-right

// Stereo channels: six modes (int), six value tracks, six weight tracks.
inline constexpr int SHOT_STIOD_MD = 84;
inline constexpr int SHOT_STDIR_MD = 85;
inline constexpr int SHOT_STELEV_MD = 86;
inline constexpr int SHOT_STVERG_MD = 87;
inline constexpr int SHOT_STTILT_MD = 88;
inline constexpr int SHOT_STROLL_MD = 89;
inline constexpr int SHOT_STIOD_VAL = 90;
inline constexpr int SHOT_STDIR_VAL = 91;
inline constexpr int SHOT_STELEV_VAL = 92;
inline constexpr int SHOT_STVERG_VAL = 93;
inline constexpr int SHOT_STTILT_VAL = 94;
inline constexpr int SHOT_STROLL_VAL = 95;
inline constexpr int SHOT_STIOD_WEI = 96;
inline constexpr int SHOT_STDIR_WEI = 97;
inline constexpr int SHOT_STELEV_WEI = 98;
inline constexpr int SHOT_STVERG_WEI = 99;
inline constexpr int SHOT_STTILT_WEI = 100;
inline constexpr int SHOT_STROLL_WEI = 101;
inline constexpr int SHOT_STAXIS_LOCK = 102;  // int per frame

inline constexpr int SHOT_UATTR = 103;               // table
inline constexpr int SHOT_DO_CORNERS = 104;          // int
inline constexpr int SHOT_RUID = 105;                // id
inline constexpr int SHOT_IS_SURVEY = 106;           // int
inline constexpr int SHOT_ENABLE_ROLLING = 107;      // int
inline constexpr int SHOT_ROLLING_SHUTTER = 108;     // double
inline constexpr int SHOT_PREVIEW_FILE = 109;        // text
inline constexpr int SHOT_PREVIEW_COMPR = 110;       // text
inline constexpr int SHOT_PREVIEW_SET = 111;         // text
inline constexpr int SHOT_UVMAP_FILE = 112;          // text
inline constexpr int SHOT_PRELUMABLUR = 113;         // track
inline constexpr int SHOT_PRECHROMABLUR = 114;       // track
inline constexpr int SHOT_GEO_CHANNEL = 115;         // int
inline constexpr int SHOT_GEO_ALPHA_POLARITY = 116;  // int
inline constexpr int SHOT_PREDENOISE = 117;          // track
inline constexpr int SHOT_VRMODE = 118;              // int: bit 0 marks a 360 degree shot
inline constexpr int SHOT_PREQUARTIC = 119;          // track
inline constexpr int SHOT_PRELENSTYPE = 120;         // int, 1 to 12
inline constexpr int SHOT_LENSFLOW_STATE = 121;      // text
inline constexpr int SHOT_DECIMATE = 122;            // int
inline constexpr int SHOT_ALPHANAME = 123;           // text
inline constexpr int SHOT_PREVSCALE = 124;           // track
inline constexpr int SHOT_PREECCENTRICITY = 125;     // track
inline constexpr int SHOT_UNDISTORT_SEQUENCE = 126;  // text
inline constexpr int SHOT_REDISTORT_SEQUENCE = 127;  // text

inline constexpr int SHOT_NN_MODEL = 128;             // text
inline constexpr int SHOT_NN_TILE_WIDTH = 129;        // int
inline constexpr int SHOT_NN_TILE_HEIGHT = 130;       // int
inline constexpr int SHOT_NN_TILES_PER_BATCH = 131;   // int
inline constexpr int SHOT_NN_MIN_AMPLITUDE = 132;     // double
inline constexpr int SHOT_NN_MIN_CONTRAST = 133;      // double
inline constexpr int SHOT_NN_BLIP_DENSITY = 134;      // double
inline constexpr int SHOT_LI_TRACKING = 135;          // int
inline constexpr int SHOT_MATCH_FRAME_NUMBERS = 136;  // int
inline constexpr int SHOT_SHUTTER_ANGLE = 137;        // double
inline constexpr int SHOT_SHUTTER_PHASE = 138;        // double
inline constexpr int SHOT_SAVED_WIDTH = 139;          // int
inline constexpr int SHOT_SAVED_HEIGHT = 140;         // int

inline constexpr int SHOT_PREKURVEENA = 141;         // int: a bit per curve
inline constexpr int SHOT_PREKURVERANGE = 142;       // list of 4 doubles
inline constexpr int SHOT_PREKURVE = 143;            // + curve: table of tracks
inline constexpr int SHOT_PREKURVECORNER = 151;      // + curve: byte list
inline constexpr int SHOT_PRELENSPARAM = 160;        // + parameter: track
inline constexpr int SHOT_ORIGINAL_PRESET_ID = 288;  // id
inline constexpr int SHOT_PRIOR_SPLINE = 289;        // id

// Entries of SHOT_BLIPAR.
inline constexpr int SHOT_BLIPAR_BIGSIZE = 0;  // int
inline constexpr int SHOT_BLIPAR_SMLSIZE = 1;  // int
inline constexpr int SHOT_BLIPAR_BIGTHRES = 2;
inline constexpr int SHOT_BLIPAR_SMLTHRES = 3;
inline constexpr int SHOT_BLIPAR_BIGMATCH = 4;                // double
inline constexpr int SHOT_BLIPAR_SMLMATCH = 5;                // double
inline constexpr int SHOT_BLIPAR_BIGMARG = 6;                 // double
inline constexpr int SHOT_BLIPAR_SMLMARG = 7;                 // double
inline constexpr int SHOT_BLIPAR_BIGDENS = 8;                 // double
inline constexpr int SHOT_BLIPAR_SMLDENS = 9;                 // double
inline constexpr int SHOT_BLIPAR_EDGE_SIZE = 10;              // int
inline constexpr int SHOT_BLIPAR_EDGE_THRESHOLD = 11;         // double
inline constexpr int SHOT_BLIPAR_EDGE_CONTRAST = 12;          // double
inline constexpr int SHOT_BLIPAR_EDGE_MIN_LENGTH = 13;        // int
inline constexpr int SHOT_BLIPAR_EDGE_INTERSECT = 14;         // int
inline constexpr int SHOT_BLIPAR_EDGE_INTERSECT_MARGIN = 15;  // int
inline constexpr int SHOT_BLIPAR_EDGE_CUTOFF = 16;            // int
inline constexpr int SHOT_BLIPAR_EDGE_USABLE = 17;            // int
inline constexpr int SHOT_BLIPAR_EDGE_CURVATURE = 18;         // double
inline constexpr int SHOT_BLIPAR_EDGE_SHARPNESS = 19;         // double
inline constexpr int SHOT_BLIPAR_EDGE_SATURATED = 20;         // double

// Values of SHOT_INTLC. The two field modes count time in fields.
inline constexpr int INTERLACE_NONE = 0;
inline constexpr int INTERLACE_EVEN = 1;
inline constexpr int INTERLACE_ODD = 2;
inline constexpr int INTERLACE_FIRST_ONLY = 3;
inline constexpr int INTERLACE_SECOND_ONLY = 4;

// Values of SHOT_STEREO.
inline constexpr int STEREO_MONO = 0;
inline constexpr int STEREO_LEFT = 1;
inline constexpr int STEREO_RIGHT = 2;

// Stereo channels, and the values of their modes.
inline constexpr int STEREO_DISTANCE = 0;
inline constexpr int STEREO_DIRECTION = 1;
inline constexpr int STEREO_ELEVATION = 2;
inline constexpr int STEREO_VERGENCE = 3;
inline constexpr int STEREO_TILT = 4;
inline constexpr int STEREO_ROLL = 5;
inline constexpr int STEREO_CHANNELS = 6;
inline constexpr int STEREO_AS_IS = 0;
inline constexpr int STEREO_KNOWN = 1;
inline constexpr int STEREO_FIXED = 2;
inline constexpr int STEREO_VARYING = 3;
