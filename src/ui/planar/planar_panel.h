// The two planar panels: the planar panel (the selected planar trackers' settings, creation, the monitor) and the
// Planar Options panel (the stacking order, the alpha mode, in-plane masks and the automatic mask). Both hand their
// commands and spinner notifications to the functions below, and each change is one named undo step applied to
// every selected tracker.
#pragma once

#include "core/platform/types.h"

class MrvI;

/// Whether the next left press in the camera view starts a planar tracker; the panel's "Create" sets it.
bool PlanarCreateArmed();
void SetPlanarCreateArmed(bool armed);
/// Whether the next left press starts an in-plane mask shape (the Options panel's "Create"), and whether the shape
/// cuts a hole ("+/-" in its second state).
bool PlanarMaskCreateArmed();
void SetPlanarMaskCreateArmed(bool armed);
/// Set while the Options panel floats by the planar panel's "More": a planar panel that opens brings it back.
bool PlanarOptionsWanted();
void SetPlanarOptionsWanted(bool wanted);
bool PlanarMaskHoleArmed();
void SetPlanarMaskHoleArmed(bool hole);

/// A WM_COMMAND of either panel: the control and the toolkit's notification code (0 click, 1 right click or a
/// choice changed).
void PlanarPanelCommand(MrvI& scene, HWND panel, int id, int code);
/// A spinner notification of either panel, or of the tracker panel's planar spinners; flags are the spinner's
/// (1 pressed, 2 changed, 4 released, 8 cancelled, 16 delete the key).
void PlanarPanelSpinner(MrvI& scene, HWND panel, int id, int flags, double value);

/// The Options panel's stacking list, whose rows are ListPlanarStack of the current object.
void PlanarListSwapped(MrvI& scene, int first, int second);
void PlanarListClicked(MrvI& scene, int row);
void PlanarListDoubleClicked(MrvI& scene, int row);
void PlanarListDelete(MrvI& scene, int row);

/// The panels' windows while they are open.
HWND PlanarPanelWindow(const MrvI& scene);
HWND PlanarOptionsWindow(const MrvI& scene);

/// Whether the camera view's mouse overlay is the planar one, which the planar panel installs and the Options panel
/// renews while the planar panel is open: then presses in the view edit and create planar trackers as the panels say.
bool PlanarOverlayInstalled(const MrvI& scene);
/// The planar panel that the installed planar overlay serves, or null.
HWND PlanarOverlayPanel(const MrvI& scene);
