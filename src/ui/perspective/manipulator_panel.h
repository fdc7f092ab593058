// The "Transform Manipulator Properties" panel, which a right press on a perspective view's manipulator opens: the
// handles' size and line width, the axes they follow, pivot editing and click-centred turning, and snapping.
#pragma once

#include <functional>

#include "core/platform/types.h"

class MrvI;

struct ManipulatorPanelHooks {
  /// "Reset pivot": the view resets the selected item's pivot.
  std::function<void()> resetPivot;
  /// "Click-centered Mode" toggled: the view switches the mode.
  std::function<void()> toggleClickCentred;
  /// The panel has closed.
  std::function<void()> closed;
};

/// Opens the panel, modeless, after closing any other; returns its window.
HWND OpenManipulatorPanel(MrvI& scene, ManipulatorPanelHooks hooks);
/// Closes the open panel, if any.
void CloseManipulatorPanels();
/// The open panel's window, or null.
HWND ManipulatorPanelWindow();
/// Brings the panel's check boxes up to date after the modes changed elsewhere.
void SyncManipulatorPanel(MrvI& scene);
