// The shot settings dialogs: the simple one (rate, depth, preset, preprocessor) and the full one (range, aspect,
// interlace, rolling shutter and the rest). The shot-opening code runs them through GetShotHooks().runShotDialog.
#pragma once

#include "core/platform/types.h"

class MrvI;
class ShotInfo;

/// The values that a shot dialog ends with.
inline constexpr int kShotDialogCancelled = 0, kShotDialogAccepted = 1, kShotDialogMore = 2;

/// Runs the simple or the full dialog on `info`, which it edits in place, modally over `parent`. Main thread.
int EditShotSettings(MrvI& scene, ShotInfo& info, HWND parent, bool simple);
