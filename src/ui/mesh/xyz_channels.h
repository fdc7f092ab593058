// What the 3-D panel's X, Y and Z spinners show and edit: a channel of the selection, through its Thing.
#pragma once

#include <array>

#include "core/platform/ids/mesh_control_ids.h"
#include "core/platform/types.h"

class MrvI;

/// What the X, Y and Z spinners edit: the scene's 3-D tool mode.
enum XyzMode { kMove = 0, kRotate = 1, kScale = 2, kSegments = 3, kPivot = 4 };
inline constexpr std::array<int, 3> kAxisSpinners = {IDC_3D_SPNX, IDC_3D_SPNY, IDC_3D_SPNZ};

/// The spinners show the mode's channel of the selection (several meshes are indeterminate), enabled when it can be
/// edited so, with the path's key marks in Move, Rotate and Pivot mode; blank, disabled and unmarked without one.
void RefreshXyzChannels(MrvI& scene, HWND panel, int mode);
/// Sets one of the three values of the selection's channel, or with `relative` adds to it. An object outside Whole
/// mode has that channel of its path key set and keyed alone; a move of anything else passes only the changed value;
/// otherwise all three values go.
void SetXyzSelectionChannel(MrvI& scene, int mode, int axis, double value, bool relative);
