// Control ids of scripts, which scripts and the command port know by these names. Stored
// files and the port keep the numbers, so an id never changes its value.
// Area 24: new ids take 19200 to 19499 (see resource_symbols.h).
#pragma once

inline constexpr int IDC_SCAR_FIND = 1914;
inline constexpr int IDC_SCAR_LAUNCH = 1913;
inline constexpr int IDC_SCAR_SBFNAME = 1901;
inline constexpr int IDC_SCAR_SBUNAME = 1900;
inline constexpr int IDC_SCAR_SCCHGNAME = 1905;
inline constexpr int IDC_SCAR_SCDELETE = 1904;
inline constexpr int IDC_SCAR_SCNEW = 1902;
inline constexpr int IDC_SCAR_SCSAVEAS = 1903;
inline constexpr int IDC_SCAR_TADD = 1912;
inline constexpr int IDC_SCAR_TDOWN = 1908;
inline constexpr int IDC_SCAR_TFNAME = 1911;
inline constexpr int IDC_SCAR_TLIST = 1906;
inline constexpr int IDC_SCAR_TREMOVE = 1909;
inline constexpr int IDC_SCAR_TUNAME = 1910;
inline constexpr int IDC_SCAR_TUP = 1907;
inline constexpr int IDC_SCU_SCOPYALL = 2320;
inline constexpr int IDC_SCU_SCOPYMISPLAC = 2319;
inline constexpr int IDC_SCU_SCOPYNOVEL = 2318;
inline constexpr int IDC_SCU_SDELALL = 2317;
inline constexpr int IDC_SCU_SDELMISPLAC = 2316;
inline constexpr int IDC_SCU_SDELNOVEL = 2315;
inline constexpr int IDC_SCU_SHOWUSER = 2331;
inline constexpr int IDC_SCU_SOPEN = 2329;
inline constexpr int IDC_SCU_SYSFILES = 2313;
inline constexpr int IDC_SCU_UCOPYALL = 2328;
inline constexpr int IDC_SCU_UCOPYMISPLAC = 2326;
inline constexpr int IDC_SCU_UCOPYNOVEL = 2325;
inline constexpr int IDC_SCU_UCOPYOVER = 2327;
inline constexpr int IDC_SCU_UDELALL = 2324;
inline constexpr int IDC_SCU_UDELMISPLAC = 2322;
inline constexpr int IDC_SCU_UDELNOVEL = 2321;
inline constexpr int IDC_SCU_UDELOVER = 2323;
inline constexpr int IDC_SCU_UOPEN = 2330;
inline constexpr int IDC_SCU_USERFILES = 2314;
