// The flex panel: flexes and the 2-D curves that define them, their settings, solving, and the curve tools of the
// camera view (flex_curve_tools.cpp). Each change is one named undo step.
#pragma once

#include <string>

#include "core/platform/types.h"

class MrvI;
class Thing;

HWND CreateFlexPanel(MrvI& scene, HWND host);
void RefreshFlexPanel(MrvI& scene, HWND panel);
/// A WM_COMMAND of the panel: the control and the toolkit's notification code (1: a right click, or a choice made;
/// 5: text edited).
void FlexPanelCommand(MrvI& scene, HWND panel, int id, int code);

/// The current flex from the selection, or the flex of the selected curve; the current curve through `curve`. -1
/// for none.
int SelectedFlexAndCurve(MrvI& scene, int* curve = nullptr);

/// Whether a flex panel holds the camera view's mouse: it does from its opening, and again each time it becomes the
/// current panel, until another panel takes it.
bool FlexOverlayInstalled(const MrvI& scene);

/// The tip of the Start point (or End point) button: how the flex's end is placed, or the button's own help when
/// there is no flex (-1).
std::string FlexEndTip(const MrvI& scene, int flex, bool end);

/// The "Curve Tracking Control" dialog over the main window for the curve (-1: every curve), as one undo step.
void RunCurveTrackingControl(MrvI& scene, int curve);

/// What the next pick sets: nothing, the current flex's start point or its end point.
enum class FlexPlacement { None = 0, Start = -2, End = -3 };
FlexPlacement& FlexPlacementMode();

/// Whether a click on a curve imports the selected trackers' motion into it (the panel's Rough button).
bool& FlexRoughImportArmed();
/// Asks for the fewest trackers and the key step, then animates the clicked curve from the selected trackers, in the
/// caller's transaction. False when nothing was done.
bool RoughImportClickedCurve(MrvI& scene, int curve);

/// Sets the placed end of the current flex to a tracker's, seed's, extra point's or flex point's position at the
/// current frame, in the flex's own frame, and ends the placement. False when the item can't give one.
bool SetFlexEndFromThing(MrvI& scene, const Thing* picked);
