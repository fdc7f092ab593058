// The Geometry Constraints panel: the scene-wide switch and weight, the kind menu that adds a constraint, the list of
// the listed object's constraints, and the selected constraint's settings with its tracker and child lists. Docked it
// is panel PANEL_CONSTRAINTS; the Window menu's "Floating Geometry Constraints" opens it in a window of its own.
//
// The panel keeps no constraint data: it reads the scene on every refresh and changes it in one named undo step per
// action, followed by MrvI::RedrawAll.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/platform/types.h"

class AdvCnsOptionsBase;
class MrvI;

/// The panel's state, kept with its window from the dialog's start to its destruction.
class AdvCnsPanel {
 public:
  AdvCnsPanel(MrvI& scene, bool docked);
  virtual ~AdvCnsPanel();
  AdvCnsPanel(const AdvCnsPanel&) = delete;
  AdvCnsPanel& operator=(const AdvCnsPanel&) = delete;

  /// The panel of a window, or null.
  static AdvCnsPanel* Of(HWND window);
  /// The scene index of the constraint on the current row; -1 with several rows or none selected, or a row past the
  /// listed object's constraints.
  int CurrentConstraint() const;
  /// The same of the panel of a window; -1 when the window has no panel.
  static int CurrentConstraintOf(HWND window);
  /// Makes the constraint the current row when the listed object holds it, and redraws; else nothing.
  void SelectConstraint(int constraint);
  /// A key that the panel's controls left.
  virtual void KeyPressEvent(WPARAM /*key*/) {}

  MrvI& scene;
  const bool docked;
  HWND window = nullptr;
  HWND trackers = nullptr, children = nullptr;
  std::string shownKind;  ///< the kind whose lists are up
  std::unique_ptr<AdvCnsOptionsBase> options;
  std::string optionsKind;  ///< the kind the options area was made for; empty without one
  /// The panel's own controls, each with the rectangle that the template gave it.
  std::vector<std::pair<HWND, RECT>> controls;
  int laidWidth = 0;  ///< the client width that the controls are laid out for
};

/// The panel as a child of the panel host.
/// The interface unit in the panel's pixels: 20 at a scale of 1.
int AdvCnsPanelUnit(HWND panel);

HWND CreateAdvCnsPanel(MrvI& scene, HWND host);
/// The panel in a top-level window of its own, titled "Geometry Constraints", shown where it was last left.
HWND CreateFloatingAdvCnsPanel(MrvI& scene);
/// Closes every floating Geometry Constraints window when any is open; else opens one.
void ToggleFloatingGeometryConstraints(MrvI& scene);
/// Whether a floating Geometry Constraints window is open.
bool FloatingGeometryConstraintsOpen();

/// The object whose constraints the panel lists: the selected camera or moving object, else the active one.
int AdvCnsListedObject(MrvI& scene);
/// Makes the row of the shown constraint's tracker list current, when the list is up and has the row.
void AdvCnsShowTrackerRow(MrvI& scene, HWND panel, int row);
