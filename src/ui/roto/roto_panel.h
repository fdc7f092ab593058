// The roto panel: the current shot's layers front to back, the buttons that arm layer creation and tracker import
// in the camera view, and the current layer's object, enable track, colour and flags. Each change is one named undo
// step.
#pragma once

#include <string>

#include "core/platform/types.h"

class MrvI;

HWND CreateRotoPanel(MrvI& scene, HWND host);
void RefreshRotoPanel(MrvI& scene, HWND panel);
/// A WM_COMMAND of the panel: the control and the toolkit's notification code (1: a right click, or a choice made).
void RotoPanelCommand(MrvI& scene, HWND panel, int id, int code);

/// The text of a layer's row: "(" and ")" around a hidden one, its name, "o", "-" or "+" for ignored, inverted or
/// plain, and its object's name or "Garbage".
std::string RotoRowText(const MrvI& scene, int spline);
