// Control ids of the lens panels, which scripts and the command port know by these names. Stored
// files and the port keep the numbers, so an id never changes its value.
// Area 14: new ids take 16200 to 16499 (see resource_symbols.h).
#pragma once

// Gives compile-time integer constants under two prefixes, IDC_ADL_ and IDC_LENS_, sorted by name
// within each prefix, so neighbouring lines often have distant numbers, and none yet lies in the
// area's reserved range.
inline constexpr int IDC_ADL_ADDKEYS = 2515;
inline constexpr int IDC_ADL_BWDKEY = 2516;
inline constexpr int IDC_ADL_CALCCTR = 2274;
// The CALC ids have no fixed distance to the ids of the values: cubic is 2272 against 2281, nine
// apart, but eccentricity is 2275 against 2285, ten apart. Pair them by name, not by arithmetic.
inline constexpr int IDC_ADL_CALCCUBIC = 2272;
inline constexpr int IDC_ADL_CALCECC = 2275;
inline constexpr int IDC_ADL_CALCFOV = 2277;
inline constexpr int IDC_ADL_CALCQUADRATIC = 2271;
inline constexpr int IDC_ADL_CALCQUARTIC = 2273;
inline constexpr int IDC_ADL_CALCROLL = 2279;
inline constexpr int IDC_ADL_CALCSLP = 2276;
inline constexpr int IDC_ADL_CUBIC = 2281;
inline constexpr int IDC_ADL_ECCENTRICITY = 2285;
inline constexpr int IDC_ADL_FWDKEY = 2517;
inline constexpr int IDC_ADL_MODE0 = 2479;
inline constexpr int IDC_ADL_QUADRATIC = 2280;
inline constexpr int IDC_ADL_QUARTIC = 2282;
inline constexpr int IDC_ADL_README = 2294;
inline constexpr int IDC_ADL_RESET = 2289;
inline constexpr int IDC_ADL_SHRMODE = 2514;
inline constexpr int IDC_ADL_SHUTTER = 2288;
inline constexpr int IDC_ADL_SQUASHFOV = 2287;
inline constexpr int IDC_ADL_SQUASHSLOPE = 2286;
inline constexpr int IDC_ADL_UCENTER = 2283;
inline constexpr int IDC_ADL_VCENTER = 2284;
inline constexpr int IDC_ADL_ZOOMDIST = 2278;
inline constexpr int IDC_LENS_ADDCKL = 1081;
inline constexpr int IDC_LENS_CALCLD = 1128;
inline constexpr int IDC_LENS_CKALIGN = 1610;
inline constexpr int IDC_LENS_CKFRAME = 1609;
inline constexpr int IDC_LENS_CKLENGSPN = 1608;
inline constexpr int IDC_LENS_CKSWAP = 1611;
inline constexpr int IDC_LENS_CKTYPE = 1606;
// Together with GUESS, KNOWN and ZOOM this fills 1669 to 1672 without a gap, in the numeric order
// KNOWN, FIXED, GUESS, ZOOM, which differs from the order of the lines.
inline constexpr int IDC_LENS_FIXED = 1670;
inline constexpr int IDC_LENS_GUESS = 1671;
inline constexpr int IDC_LENS_IDWEISPN = 2005;
inline constexpr int IDC_LENS_KILLCKL = 1084;
inline constexpr int IDC_LENS_KNOWN = 1669;
inline constexpr int IDC_LENS_MAKEKEY = 1136;
// Directly precedes the run that starts with IDC_ADL_CALCQUADRATIC at 2271, so the two prefixes
// share one stretch of numbers.
inline constexpr int IDC_LENS_MOREDIS = 2270;
inline constexpr int IDC_LENS_SENSOR = 2518;
inline constexpr int IDC_LENS_SPNFL = 1131;
inline constexpr int IDC_LENS_SPNFOV = 1130;
inline constexpr int IDC_LENS_SPNLD = 1134;
inline constexpr int IDC_LENS_ZOOM = 1672;
