// Menu command ids of the viewports and their layouts, which scripts and the command port know by these names. Stored
// files and the port keep the numbers, so an id never changes its value.
// Area 3: new ids take 42600 to 42799 (see resource_symbols.h).
#pragma once

inline constexpr int IDM_VPT_CAST = 40173;
inline constexpr int IDM_VPT_CATCH = 40174;
inline constexpr int IDM_VPT_CREATE = 40169;
inline constexpr int IDM_VPT_CREA_BOX = 40176;
inline constexpr int IDM_VPT_CREA_CON = 40181;
inline constexpr int IDM_VPT_CREA_CYL = 40180;
inline constexpr int IDM_VPT_CREA_DCAM = 40721;
inline constexpr int IDM_VPT_CREA_DISK = 40604;
inline constexpr int IDM_VPT_CREA_FLEX = 40217;
inline constexpr int IDM_VPT_CREA_HEMI = 40745;
inline constexpr int IDM_VPT_CREA_MAN = 40182;
inline constexpr int IDM_VPT_CREA_MAT = 40500;
inline constexpr int IDM_VPT_CREA_PLN = 40178;
inline constexpr int IDM_VPT_CREA_POT = 40219;
inline constexpr int IDM_VPT_CREA_PYR = 40177;
inline constexpr int IDM_VPT_CREA_SPH = 40179;
inline constexpr int IDM_VPT_CREA_XPT = 40216;
inline constexpr int IDM_VPT_DELETE = 40184;
inline constexpr int IDM_VPT_LOCKSEL = 40170;
inline constexpr int IDM_VPT_MOVE = 40166;
inline constexpr int IDM_VPT_ROTATE = 40167;
inline constexpr int IDM_VPT_SCALE = 40168;
inline constexpr int IDM_VPT_SHOWHIDE = 40171;
inline constexpr int IDM_VPT_SHOWVPSPC = 40682;
inline constexpr int IDM_VPT_WHOLE = 40172;
inline constexpr int IDM_VPT_WHOLEMESH = 40234;
inline constexpr int IDM_VPT_WHOLESCENE = 40811;
inline constexpr int IDM_VPT_WLD_OBJ = 40183;
inline constexpr int IDM_VPT_ZOOM2FILL = 40175;
inline constexpr int IDM_VTYPE_PERSPECT = 40303;
inline constexpr int IDM_VTYPE_PERSPECTBACK = 40826;
inline constexpr int IDM_VTYPE_PERSPECTBOTTOM = 40822;
inline constexpr int IDM_VTYPE_PERSPECTFRONT = 40825;
inline constexpr int IDM_VTYPE_PERSPECTLEFT = 40823;
inline constexpr int IDM_VTYPE_PERSPECTRIGHT = 40824;
inline constexpr int IDM_VTYPE_PERSPECTTOP = 40821;
