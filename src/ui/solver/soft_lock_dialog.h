// The Hard and Soft Lock Controls: per-frame locks of the working object's path axes, its camera's field of view and
// its overall distance, their weights, and the seed values that the locks pull towards.
#pragma once

#include "core/platform/types.h"

class MrvI;

/// Opens the floating dialog, or closes it when it is open.
void LaunchSoftLock(MrvI& scene);
/// Null while it is closed.
HWND SoftLockDialog();
/// Re-reads every control from the scene at the current frame.
void RefreshSoftLockDlg(MrvI& scene, HWND dialog);
/// When `swap` is set, the two controls exchange their top-left positions and keep their sizes.
void SwapControlPositions(int swap, HWND dialog, int a, int b);

/// The seed position in the scene's axis convention (SCENE_AXES 0, 1 or 2) as L/R, F/B, U/D, and back.
struct DisplayAxes {
  double lr, fb, ud;
};
DisplayAxes ToDisplayAxes(int axes, double x, double y, double z);
void FromDisplayAxes(int axes, const DisplayAxes& shown, double& x, double& y, double& z);
