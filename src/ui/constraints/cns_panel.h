// The Geometry Constraints panel: the scene-wide switch and weight, the kind menu that adds a constraint, the list of
// the listed object's constraints, and the selected constraint's settings with its tracker and child lists. Docked it
// is panel PANEL_CONSTRAINTS; the Window menu's "Floating Geometry Constraints" opens it in a window of its own.
//
// The panel keeps no constraint data: it reads the scene on every refresh and changes it in one named undo step per
// action, followed by MrvI::RedrawAll.
#pragma once

#include "core/platform/types.h"

class MrvI;

/// The panel as a child of the panel host.
HWND CreateAdvCnsPanel(MrvI& scene, HWND host);
/// The panel in a top-level window of its own, titled "Geometry Constraints".
HWND CreateFloatingAdvCnsPanel(MrvI& scene);

/// The object whose constraints the panel lists: the selected camera or moving object, or the object of the selected
/// constraint, else the active one.
int AdvCnsListedObject(MrvI& scene);
/// The scene index of the constraint on the panel's current row, or -1.
int AdvCnsCurrentConstraint(MrvI& scene, HWND panel);
/// Makes the constraint the panel's current row when the listed object holds it, and redraws; else nothing.
void AdvCnsSelectConstraint(MrvI& scene, HWND panel, int constraint);
/// Makes the row of the shown constraint's tracker list current, when the list is up and has the row.
void AdvCnsShowTrackerRow(MrvI& scene, HWND panel, int row);
