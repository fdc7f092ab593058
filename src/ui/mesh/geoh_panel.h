// The GeoH panel: the selected GeoH object's tracking settings, joint locks and values, and the scene's direction.
#pragma once

#include "core/platform/types.h"

class MrvI;

/// The panel as a child of the panel host.
HWND CreateGeoHPanel(MrvI& scene, HWND host);

/// The Advanced menu's options of the selected GeoH object as main-menu commands.
void RegisterGeoHOptionCommands();
