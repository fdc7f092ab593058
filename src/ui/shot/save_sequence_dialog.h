// The Save Sequence dialog: where and how the active shot's processed frames are written.
#pragma once

#include "core/platform/types.h"

class MrvI;
struct MovieOutputSettings;

/// Runs the dialog over `owner` with these settings, of their shot; an `automatic` one starts writing at once and
/// closes when done. True when frames were written.
bool RunSaveSequenceDialog(MrvI& scene, HWND owner, const MovieOutputSettings& settings);
