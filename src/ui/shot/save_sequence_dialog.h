// The Save Sequence dialog: where and how the active shot's processed frames are written.
#pragma once

#include "core/platform/types.h"

class MrvI;
struct MovieOutputSettings;

/// Runs the dialog over `owner`; true when frames were written.
bool RunSaveSequenceDialog(MrvI& scene, HWND owner);
/// With these settings, of their shot; an `automatic` one starts writing at once and closes when done.
bool RunSaveSequenceDialog(MrvI& scene, HWND owner, const MovieOutputSettings& settings);
