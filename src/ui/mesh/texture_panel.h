// The Texture Control Panel: a floating window that sets up texture extraction for the selected meshes (file,
// orientation, size, depth, filter, mode, frames used, blocking, garbage splines, tilt limit and alpha curve), runs it
// for them or for all meshes, writes, shows and clears texture files, and holds two display switches for painting (the
// scene's VIEW_TEXTURE_ALPHA and, while it is open, VIEW_HIDE_MESH_SELECTION).
#pragma once

#include "core/platform/types.h"

class MrvI;

/// Opens the panel, or closes it when it is open.
void OpenTexturePanel(MrvI& scene);
/// The open panel; null when it is closed.
HWND TexturePanel();
void RefreshTexturePanel(MrvI& scene, HWND panel);
/// One control from the selected meshes: a check box of the extraction switches, one of the choice lists, one of the
/// two sizes, or one of the tilt and alpha spinners. Another control is a programming error.
void RefreshPanelCheckBox(MrvI& scene, HWND panel, int id);
void RefreshPanelChoice(MrvI& scene, HWND panel, int id);
void RefreshPanelResolution(MrvI& scene, HWND panel, int id);
void RefreshPanelSpinner(MrvI& scene, HWND panel, int id);

/// Whether a solve computes the textures again at its end, as one undo step.
void ToggleTexturesAtSolve(MrvI& scene);
/// Extracts the texture of every mesh that makes one, behind the progress dialog.
void ComputeAllTextures(MrvI& scene);
