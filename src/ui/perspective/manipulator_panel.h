// The "Transform Manipulator Properties" panel, which a right press on a perspective view's manipulator opens: the
// handles' size and line width, the axes they follow, pivot editing and click-centred turning, and snapping.
#pragma once

#include "core/base/signaller.h"
#include "core/platform/types.h"

class MrvI;

/// The open panel. It acts on the scene's manipulator settings itself, and asks for what the view that opened it does:
/// that view connects to its requests, and to the `Widget::Closed` that the panel sends as it goes.
class TransformManipulatorPropertiesPanel : public Signaller {
 public:
  /// "Reset pivot" was pressed.
  static void requestSelectedObjectResetPivot() {}
  /// "Click-centered Mode" was toggled.
  static void requestToggleClickCentredMode() {}

  explicit TransformManipulatorPropertiesPanel(MrvI& scene) : scene(scene) {}
  HWND Window() const { return window; }

  MrvI& scene;
  HWND window = nullptr;
};

/// Opens the panel, modeless, after closing any other; null when its window can't be made.
TransformManipulatorPropertiesPanel* OpenManipulatorPanel(MrvI& scene);
/// Closes the open panel, if any; it sends `Widget::Closed` as it goes.
void CloseManipulatorPanels();
/// The open panel's window, or null.
HWND ManipulatorPanelWindow();
/// Brings the panel's check boxes up to date after the modes changed elsewhere.
void SyncManipulatorPanel(MrvI& scene);
