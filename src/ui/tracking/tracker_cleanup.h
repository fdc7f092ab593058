// "Tracker Cleanup": finds bad frames, far-ish, short-lived, high-error and unsolved trackers of the active object,
// and fixes them.
#pragma once

#include <vector>

#include "core/platform/types.h"
#include "engine/autotrack/tools/cleanup.h"

class MrvI;

/// The panel, over one analysis of the active object that it keeps while it goes from modal to modeless and back.
class CleanupUI {
 public:
  /// The menu command: opens the panel modal over `parent`, or modeless while the main interface is unlocked; the
  /// fixes, or else the settings and any selection, are one undo step. While it is up, only the alert sounds.
  static void Open(MrvI& scene, HWND parent);
  /// The procedure of the IDD_CLEANUP dialog.
  static INT_PTR DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

  /// With the scene's clean-up settings.
  CleanupUI(MrvI& scene, int object);

  /// Sets every control from the settings.
  void LoadControls(HWND window);
  /// Analyses afresh in a new pending transaction and shows what the fixes would touch.
  void Refresh(HWND window);
  /// Selects the trackers of every category whose select bit is on, and only those of the object.
  void SelectShown();
  /// Makes the views flash these trackers.
  void FlashTrackers(const std::vector<int>& trackers);

  MrvI& scene;
  CleanupContext context;
  int object;
};
