// Control ids of geometric hierarchy tracking, which scripts and the command port know by these names. Stored
// files and the port keep the numbers, so an id never changes its value.
// Area 26: new ids take 19800 to 20099 (see resource_symbols.h).
#pragma once

inline constexpr int IDC_JEOMAP_CLEAR = 2229;
inline constexpr int IDC_JEOMAP_FILENAME = 2227;
inline constexpr int IDC_JEOMAP_SET = 2228;
inline constexpr int IDC_JEOMAP_UNWRAP = 2230;
inline constexpr int IDC_JEO_ADVANCED = 2242;
inline constexpr int IDC_JEO_AFFECTPAR = 2202;
inline constexpr int IDC_JEO_ALPHAPOL = 2232;
inline constexpr int IDC_JEO_BWD = 2200;
inline constexpr int IDC_JEO_CHANNEL = 2197;
inline constexpr int IDC_JEO_COLOR = 2199;
inline constexpr int IDC_JEO_DONE = 2198;
inline constexpr int IDC_JEO_KEYEVERY = 2241;
inline constexpr int IDC_JEO_KEYFRM = 2233;
inline constexpr int IDC_JEO_LAUNCHGEO = 2226;
inline constexpr int IDC_JEO_LAUNCHPIN = 2223;
inline constexpr int IDC_JEO_LAUNCHSMUDGE = 2245;
inline constexpr int IDC_JEO_LIVE_SOLVE = 2235;
inline constexpr int IDC_JEO_LOCK0 = 2207;
inline constexpr int IDC_JEO_LOCK1 = 2208;
inline constexpr int IDC_JEO_LOCK2 = 2209;
inline constexpr int IDC_JEO_LOCK3 = 2210;
inline constexpr int IDC_JEO_LOCK4 = 2211;
inline constexpr int IDC_JEO_LOCK5 = 2212;
inline constexpr int IDC_JEO_LOCK6 = 2213;
inline constexpr int IDC_JEO_MAPDLG = 2221;
inline constexpr int IDC_JEO_ROT_ORDER = 2204;
inline constexpr int IDC_JEO_SHOW = 2203;
inline constexpr int IDC_JEO_SPIN0 = 2214;
inline constexpr int IDC_JEO_SPIN1 = 2215;
inline constexpr int IDC_JEO_SPIN2 = 2216;
inline constexpr int IDC_JEO_SPIN3 = 2217;
inline constexpr int IDC_JEO_SPIN4 = 2218;
inline constexpr int IDC_JEO_SPIN5 = 2219;
inline constexpr int IDC_JEO_SPIN6 = 2220;
inline constexpr int IDC_JEO_VTXCHAN = 2201;
