// Menu command ids of the phases, which scripts and the command port know by these names. Stored
// files and the port keep the numbers, so an id never changes its value.
// Area 17: new ids take 45400 to 45599 (see resource_symbols.h).
#pragma once

inline constexpr int IDM_PHASE_ALIGNH = 40471;
inline constexpr int IDM_PHASE_ALIGNV = 40472;
inline constexpr int IDM_PHASE_CONNSEL = 40465;
inline constexpr int IDM_PHASE_COPYPH = 40481;
inline constexpr int IDM_PHASE_DELETE = 40467;
inline constexpr int IDM_PHASE_DISCSEL = 40466;
inline constexpr int IDM_PHASE_FILLVIEW = 40470;
inline constexpr int IDM_PHASE_INVSEL = 40479;
inline constexpr int IDM_PHASE_JOGD = 40487;
inline constexpr int IDM_PHASE_JOGL = 40484;
inline constexpr int IDM_PHASE_JOGR = 40485;
inline constexpr int IDM_PHASE_JOGU = 40486;
inline constexpr int IDM_PHASE_PASTEPH = 40482;
inline constexpr int IDM_PHASE_RDPHS = 40492;
inline constexpr int IDM_PHASE_RESETVIEW = 40468;
inline constexpr int IDM_PHASE_RETRIEVE = 40475;
inline constexpr int IDM_PHASE_RUNALL = 40474;
inline constexpr int IDM_PHASE_RUNTHIS = 40473;
inline constexpr int IDM_PHASE_SELALL = 40478;
inline constexpr int IDM_PHASE_SETCOLOR = 40463;
inline constexpr int IDM_PHASE_SETROOT = 40464;
inline constexpr int IDM_PHASE_UNSLVTHIS = 40476;
inline constexpr int IDM_PHASE_UNSOLVE = 40477;
inline constexpr int IDM_PHASE_WRPHS = 40493;
