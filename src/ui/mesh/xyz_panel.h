// The 3-D panel: creating built-in meshes, and moving, rotating and scaling the selected ones.
#pragma once

#include <functional>

#include "core/platform/types.h"

class MrvI;

/// The panel as a child of the panel host.
HWND CreateXyzPanel(MrvI& scene, HWND host);
/// Brings every control up to date from the selection.
void RefreshXyzPanel(MrvI& scene, HWND panel);
/// Whether the selection can be deleted from the panel, and deleting it, as its Delete button does.
bool CanDeleteXyzSelection(MrvI& scene);
void DeleteXyzSelection(MrvI& scene);
/// The affect-whole mode: 1 moves the active object's whole path with its trackers and meshes when it is moved, 2 the
/// whole scene, 0 neither. Turning it on locks the selection to the active object, as one undo step.
void SetWholeMode(MrvI& scene, int mode);

/// The open panel's tool: 0 move, 1 rotate, 2 scale, 3 segments, 4 pivot; for the perspective views' manipulator
/// buttons, which the panel follows while "lockTransformMode" is on.
void SetXyzPanelMode(MrvI& scene, int mode);
/// Told when the user picks Move, Rot or Scale on the panel (0, 1, 2) while "lockTransformMode" is on, so that the
/// perspective views' manipulators can follow.
void OnXyzPanelModeChosen(std::function<void(MrvI&, int mode)> listener);
