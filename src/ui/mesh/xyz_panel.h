// The 3-D panel: latching the creation mode that the perspective views and viewports create objects in, and moving,
// rotating and scaling the selection.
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

/// The whole-object mode after `mode`: off, whole object, whole scene, and off again.
int NextWholeMode(int mode);

/// The drop-down's list position of a creation kind (`InterfaceState::create_type`): the built-in kinds in the list's
/// own order, kinds above them unchanged, and -1 (no selection) for a negative kind.
int CreateKindToComboIndex(int kind);
/// The creation kind of a list position; the reverse of `CreateKindToComboIndex`.
int ComboIndexToCreateKind(int index);
/// Latches the creation mode on or releases it; the scene's perspective views enter their creation mode with it and
/// go back to the mode they had when it is released. Releasing it ends a creation under way as its cancel does.
/// `explicitRequest` marks a latch that the user asked for as such, in `InterfaceState::create_request`.
void SetCreateMode(MrvI& scene, bool on, bool explicitRequest = false);
/// Told when `SetCreateMode` changes the mode, so that the perspective views can follow.
void OnCreateModeChanged(std::function<void(MrvI&)> listener);
