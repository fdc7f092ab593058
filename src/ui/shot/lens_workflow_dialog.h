// The "Lens Workflow Assistant for Changing Images" dialog, which Change Shot Images runs before it swaps a shot's
// footage, so the scene's lens set-up can follow what the new images are.
#pragma once

#include "core/platform/types.h"

inline constexpr int IDD_LENSWORKFLOW = 202;
inline constexpr int IDC_LENSWF_SAVED = 1897;      ///< "Switch to saved footage --- reset image preprocessor"
inline constexpr int IDC_LENSWF_REDISTORT = 1898;  ///< "Re-distort CGI --- change to Apply mode"
inline constexpr int IDC_LENSWF_OTHER = 1899;      ///< "Other --- don't do anything special"

class MrvI;

/// Modal over the scene's main window. IDCANCEL (2) when cancelled; otherwise the first ticked choice among the three,
/// or IDOK (1) when none is.
int RunLensWorkflowAssistant(MrvI& scene);
/// Prepares the shot for its new images as the assistant's answer says, inside the open transaction. Saved footage
/// has been through the preprocessor already; CGI to be re-distorted is the undistorted size, which the
/// preprocessor now applies the lens to.
void AdjustShotForNewImages(MrvI& scene, int shot, int task);
