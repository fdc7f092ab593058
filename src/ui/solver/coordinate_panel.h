// The Coordinate panel of the Coordinates room: the selected trackers' owner, seed, axis locks, peg, far flag,
// pre-alignment polarity, link target and distance, exportable flag, and the nudge tool that slides seeds along their
// camera rays. Values are shown and typed in the scene's axis mode; the scene stores them Z up.
#pragma once

#include <string>
#include <vector>

#include "core/math/vector.h"
#include "core/platform/types.h"

class MrvI;

HWND CreateCoordPanel(MrvI& scene, HWND host);
INT_PTR CoordPanelProc(HWND panel, UINT message, WPARAM wParam, LPARAM lParam);
/// Brings every control in line with the selected trackers of the active object.
void RefreshCoordPanel(MrvI& scene, HWND panel);

struct LockChoice {
  int value;  ///< the low four bits of TRACKER_AXLOCK
  const char* text;
};
/// The axis-lock choices that fit the selection: unlinked, linked within the object or linked into another object, in
/// the scene's axis mode; empty for a mix or no selection.
std::vector<LockChoice> ChooseLockTable(MrvI& scene);

/// Internal (Z up) coordinates to those of the scene's axis mode (SCENE_AXES: 0 Z up, 1 Y up, 2 Y up left-handed) and
/// back.
Vector ToDisplayAxes(int axisMode, const Vector& internal);
Vector FromDisplayAxes(int axisMode, const Vector& display);
/// The same for a TRACKER_POLAR mask (1 +x, 2 +y, 4 +z, 16 -x, 32 -y, 64 -z).
int PolarityToDisplay(int axisMode, int mask);
int PolarityFromDisplay(int axisMode, int mask);
