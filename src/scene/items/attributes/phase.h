#pragma once

// Attributes of a phase: (PHASE, phase, attribute).

inline constexpr int A_PHASE_NAME = 0;        // text
inline constexpr int A_PHASE_KIND = 1;        // int
inline constexpr int A_PHASE_RUID = 2;        // id
inline constexpr int A_PHASE_DONE = 3;        // int
inline constexpr int A_PHASE_INPUTS = 4;      // table of ids
inline constexpr int A_PHASE_POS = 5;         // point
inline constexpr int A_PHASE_SIZE = 6;        // point
inline constexpr int A_PHASE_COLOR = 7;       // int
inline constexpr int A_PHASE_NOTE = 8;        // text
inline constexpr int A_PHASE_OBJECT = 9;      // id
inline constexpr int A_PHASE_TKSEL = 10;      // ascending id list
inline constexpr int A_PHASE_UATTR = 12;      // table
inline constexpr int A_PHASE_SELECTION = 24;  // ascending id list

// Stored results: tables with one entry a shot, object, tracker or constraint.
inline constexpr int A_PHASE_SHOT_RUID = 32;
inline constexpr int A_PHASE_SHOT_RATE = 33;
inline constexpr int A_PHASE_SHOT_BIASTIME = 34;
inline constexpr int A_PHASE_SHOT_STEREO0 = 42;  // + channel
inline constexpr int A_PHASE_OBJ_RUID = 64;
inline constexpr int A_PHASE_OBJ_STARTF = 65;
inline constexpr int A_PHASE_OBJ_ENDF = 66;
inline constexpr int A_PHASE_OBJ_SCNERR = 67;
inline constexpr int A_PHASE_OBJ_PATH = 68;
inline constexpr int A_PHASE_OBJ_FOV = 69;
inline constexpr int A_PHASE_OBJ_DISTORT = 70;
inline constexpr int A_PHASE_OBJ_CUBIC = 71;
inline constexpr int A_PHASE_OBJ_QUARTIC = 72;
inline constexpr int A_PHASE_OBJ_CENTER = 73;
inline constexpr int A_PHASE_OBJ_SCALEA = 74;
inline constexpr int A_PHASE_OBJ_LENSFOV = 75;
inline constexpr int A_PHASE_OBJ_SCALEB = 76;
inline constexpr int A_PHASE_OBJ_ROLLSHUT = 77;
inline constexpr int A_PHASE_OBJ_ANADIST = 78;
inline constexpr int A_PHASE_TK_RUID = 96;
inline constexpr int A_PHASE_TK_AXLOCK = 97;
inline constexpr int A_PHASE_TK_SEED = 98;
inline constexpr int A_PHASE_TK_LINK = 99;
inline constexpr int A_PHASE_TK_SOLVE = 100;
inline constexpr int A_PHASE_TK_ISSOLVED = 101;
inline constexpr int A_PHASE_TK_ERR = 102;
inline constexpr int A_PHASE_TK_WANTFAR = 103;
inline constexpr int A_PHASE_TK_GOTFAR = 104;
inline constexpr int A_PHASE_TK_INDPATH = 105;
inline constexpr int A_PHASE_TK_WEIGHT = 106;
inline constexpr int A_PHASE_TK_ISZWT = 107;
inline constexpr int A_PHASE_CNS_RUID = 112;
inline constexpr int A_PHASE_CNS_RESULT = 113;
inline constexpr int A_PHASE_CNS_VEC0 = 114;  // + 0 to 3
/// Constraint result texts. Older records kept them in the table of advanced lens parameter 0, where an object's track
/// and a constraint's text of the same index collide; they are still read there when they are texts.
inline constexpr int A_PHASE_CNS_OWN_TEXT = 118;
inline constexpr int A_PHASE_CNS_TEXT = 128;
inline constexpr int A_PHASE_OBJ_ADVPARM0 = 128;  // + parameter
inline constexpr int A_PHASE_PARAM0 = 256;        // + the kind's parameter
