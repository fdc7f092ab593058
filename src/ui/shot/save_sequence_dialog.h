// The Save Sequence dialog: where and how the active shot's processed frames are written.
#pragma once

#include "core/platform/types.h"

class MrvI;

/// Runs the dialog over `owner`; true when frames were written.
bool RunSaveSequenceDialog(MrvI& scene, HWND owner);
