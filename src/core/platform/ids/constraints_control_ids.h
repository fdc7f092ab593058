// Control ids of the constraints, which scripts and the command port know by these names. Stored
// files and the port keep the numbers, so an id never changes its value.
// Area 16: new ids take 16800 to 17099 (see resource_symbols.h).
#pragma once

// The Geometry Constraints panel.
inline constexpr int IDC_ADVCNS_ENABLEALL = 16800;
inline constexpr int IDC_ADVCNS_OVERALL = 16801;
inline constexpr int IDC_ADVCNS_KINDS = 16802;
inline constexpr int IDC_ADVCNS_LIST = 16803;
inline constexpr int IDC_ADVCNS_TITLE = 16804;
inline constexpr int IDC_ADVCNS_ENABLE = 16805;
inline constexpr int IDC_ADVCNS_FREEZE = 16806;
inline constexpr int IDC_ADVCNS_FLASH = 16807;
inline constexpr int IDC_ADVCNS_SHOW = 16808;
inline constexpr int IDC_ADVCNS_COLOR = 16809;
inline constexpr int IDC_ADVCNS_OPACITY = 16810;
inline constexpr int IDC_ADVCNS_WEIGHT = 16811;
inline constexpr int IDC_ADVCNS_REPORT = 16812;
inline constexpr int IDC_ADVCNS_OVERALL_LABEL = 16813;
inline constexpr int IDC_ADVCNS_OPACITY_LABEL = 16814;
inline constexpr int IDC_ADVCNS_WEIGHT_LABEL = 16815;
inline constexpr int IDC_ADVCNS_GROUP = 16816;

// Its tracker list.
inline constexpr int IDC_ADVCNS_TRK_CAPTION = 16820;
inline constexpr int IDC_ADVCNS_TRK_LIST = 16821;
inline constexpr int IDC_ADVCNS_TRK_ADD = 16822;
inline constexpr int IDC_ADVCNS_TRK_SELECT = 16823;
inline constexpr int IDC_ADVCNS_TRK_COLORIZE = 16824;

// Its child-constraint list.
inline constexpr int IDC_ADVCNS_CHILD_ADD = 16830;
inline constexpr int IDC_ADVCNS_CHILD_CAPTION = 16831;
inline constexpr int IDC_ADVCNS_CHILD_LIST = 16832;

// The kinds' options areas.
inline constexpr int IDC_ADVCNS_OPT_GENERATE = 16840;
inline constexpr int IDC_ADVCNS_OPT_MESH_SHOW = 16841;
inline constexpr int IDC_ADVCNS_OPT_MESH_NAME = 16842;
inline constexpr int IDC_ADVCNS_OPT_MESH_SELECT = 16843;
inline constexpr int IDC_ADVCNS_OPT_DISASSOCIATE = 16844;
inline constexpr int IDC_ADVCNS_OPT_PLACEHOLDER = 16845;
inline constexpr int IDC_ADVCNS_OPT_RATIO = 16846;
inline constexpr int IDC_ADVCNS_OPT_RATIO_LABEL = 16847;
inline constexpr int IDC_ADVCNS_OPT_INVERT = 16848;
inline constexpr int IDC_ADVCNS_OPT_OUTPUT_LABEL = 16849;
inline constexpr int IDC_ADVCNS_OPT_OUTPUT = 16850;
inline constexpr int IDC_ADVCNS_OPT_LINK_MESH = 16851;
inline constexpr int IDC_ADVCNS_OPT_REIMPORT = 16852;
inline constexpr int IDC_ADVCNS_OPT_PARALLEL = 16853;
inline constexpr int IDC_ADVCNS_OPT_PERPENDICULAR = 16854;
