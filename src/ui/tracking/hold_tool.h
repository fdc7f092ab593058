// The "At-Hold Tracker Prep." tool, a floating window over the main one.
#pragma once

#include "core/platform/types.h"

class MrvI;

/// The tool while its window is open. The preparation itself is the engine's (engine/tracking/hold_regions.h).
class HoldTool {
 public:
  /// The menu command, for the active object: says why not when it is no camera or has no hold regions; else opens
  /// the tool, or closes it when it is open.
  static void Launch(MrvI& scene);
  /// Null while closed.
  static HWND Window();
  static INT_PTR DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

  /// Sets the controls from the scene's hold settings.
  void LoadControls();

 private:
  HoldTool(MrvI& scene, HWND window);
  ~HoldTool();
  HoldTool(const HoldTool&) = delete;

  MrvI& scene_;
  HWND window_;
};
