// The Camera-Camera Stereo Geometry panel: the stereo channels of the current stereo shot, their locks, lock-to values
// and weights, the camera pair's actual values, and the moves that make the cameras obey the channels.
#pragma once

#include <array>

#include "core/platform/types.h"
#include "scene/items/stereo_values.h"

class MrvI;

/// Opens the panel, or closes it when it is open.
void ToggleStereoPanel(MrvI& scene);
/// Null while it is closed.
HWND StereoPanel();
void RefreshStereoPanel(MrvI& scene, HWND panel);
/// Where the two viewing axes of a pair with these channel values (distance, direction, elevation, vergence, tilt,
/// roll) come closest, as a distance from the rig; negative behind the cameras, 0 for parallel axes.
double VergenceDistance(int dominance, const StereoValues& values);
