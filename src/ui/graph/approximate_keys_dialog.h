// The key approximation's modal dialog.
#pragma once

#include "core/platform/types.h"

class Gredit;
class MrvI;

/// What the dialog works on: the editor whose selected keys it approximates, and its scene.
struct ApproximateKeysRun {
  Gredit& editor;
  MrvI& scene;
};

/// Opens the dialog over `owner`; OK keeps the previewed keys as one undo step, Cancel puts them back.
void RunApproximateKeysDialog(ApproximateKeysRun& run, HWND owner);
