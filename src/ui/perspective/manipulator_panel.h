// The "Transform Manipulator Properties" panel, which a right press on a perspective view's manipulator opens: the
// handles' size and line width, the axes they follow, pivot editing and click-centred turning, and snapping. It keeps
// no settings of its own: two are preferences, the others the scene interface's state that the views read.
#pragma once

#include "widgets/controls/label.h"
#include "widgets/widget.h"

class Boxer;
class CheckBox;
class MrvI;
class PushButton;
class Spinner;

class TransformManipulatorPropertiesPanel : public Widget {
 public:
  // Signals, which the view that opened the panel serves; it hears `Widget::Closed` too.
  /// "Reset pivot" was pressed.
  static void requestSelectedObjectResetPivot() {}
  /// "Click-centered Mode" was toggled.
  static void requestToggleClickCentredMode() {}

  /// Builds the panel, a window of its own, where the last one was or else centred on its display, and shows it.
  explicit TransformManipulatorPropertiesPanel(MrvI& scene);
  /// Records where the panel was.
  ~TransformManipulatorPropertiesPanel() override;

  /// Sets the three check boxes to the modes as they are now.
  void SyncCheckBoxes();

  MrvI& scene;
  LabelledWidget<Spinner>*size = nullptr, *lineWidth = nullptr, *rotationIncrement = nullptr;
  LabelledWidget<Boxer>* orientation = nullptr;
  LabelledWidget<CheckBox>*editPivots = nullptr, *clickCentred = nullptr, *snapToGrid = nullptr;
  LabelledWidget<PushButton>* resetPivot = nullptr;

 private:
  void Orient(int index);
};

/// Closes every open panel and opens a new one. The view that asks keeps it as its `manipulatorPanel` and serves its
/// requests.
TransformManipulatorPropertiesPanel* OpenManipulatorPanel(MrvI& scene);
/// Closes the panels of all perspective views.
void CloseManipulatorPanels(MrvI& scene);
