// What the Advanced Lens Controls dialog and the lens solver panels share.
#pragma once

#include <functional>

#include "core/platform/types.h"

class MrvI;

/// The camera of the working object, whose lens every advanced lens window edits; -1 without one.
int AdvLensCamera(MrvI& scene);

/// The Classic type's window.
HWND CreateAdvLensControls(MrvI& scene);
/// The solver-controls panel that serves an advanced type, 2 to 12.
HWND CreateLensSolverPanel(MrvI& scene, int type);

/// At the end of WM_INITDIALOG: moves the window to where the last advanced lens window was, shows it, installs its
/// tooltips, lists it for refreshes, refreshes it, and only then reports it open, so that a listener finds it whole.
void OpenedAdvLensWindow(MrvI& scene, HWND window, int dialogId, const std::function<void()>& installTips,
                         const std::function<void()>& refresh);
/// At WM_DESTROY: keeps its placement for the next one, and unlists it.
void ClosedAdvLensWindow(MrvI& scene, HWND window, int dialogId);

/// "READ OR CRY": the advanced lens workflow warning, in English while Control is held.
void ShowLensReadme(HWND owner);
