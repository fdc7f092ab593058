// The names of dialog, control and command ids, as the command port offers them.
//
// The table is made at build time from every `NAME = number` with a name starting IDC_, IDD_, IDM_,
// IDI_, IDB_ or IDR_ in a header called *_ids.h anywhere under src/. It holds the program's own ids
// and nothing else, so its size is the number of those: the toolkit draws its icons by name, so
// there are no icon (IDI_) or bitmap (IDB_) ids yet, and no rows stand in for them. The ids that are part of the
// program's outside face are in this folder, one header for each area and kind (camera_control_ids.h,
// camera_command_ids.h), so that a new id rebuilds only the files of its area. The first ids are
// spread over the numbers; a new one takes the next free number of its area's reserved range,
// which the top of its header repeats:
//
//   area n           dialogs            controls              commands
//                    1000 + 20 n ...    12000 + 300 n ...     42000 + 200 n ...
//
//   0 window      1 gl          2 camera      3 viewports   4 perspective   5 graph
//   6 hierarchy   7 auxviews    8 gallery     9 shot        10 preprocess   11 tracking
//   12 planar     13 roto       14 lens       15 solver     16 constraints  17 phases
//   18 mesh       19 presets    20 export     21 shell      22 commands     23 listener
//   24 script     25 texture    26 geoh       27 calibration 28 ml
//
// Controls 10000 to 11999 belong to panel areas, commands 30000 to 30999 to keyboard actions, and
// commands 48000 to 49999 to the clients of the command port.
#pragma once

#include <span>

struct ResourceSymbol {
  const char* name;
  int value;
};

/// A value can have several names.
std::span<const ResourceSymbol> ResourceSymbols();
