// The GeoH panel: the selected GeoH object's tracking settings, joint locks and values, and the scene's direction.
#pragma once

#include <functional>
#include <string_view>

#include "core/platform/types.h"

class MrvI;

/// The panel as a child of the panel host.
HWND CreateGeoHPanel(MrvI& scene, HWND host);

/// The Advanced menu's options of the selected GeoH object as main-menu commands.
void RegisterGeoHOptionCommands();

/// Shows or hides the perspective views' toolbar of that name ("Pinning", "GeoHTrack" or "Smudge-Relax"), as the
/// panel's toolbar buttons ask; the perspective views install it. Without it those buttons are disabled.
using PerspectToolbarToggle = std::function<void(MrvI& scene, std::string_view name)>;
void OnPerspectToolbarToggle(PerspectToolbarToggle toggle);
/// Inverts whether that toolbar shows in every perspective view; nothing without the views' toggle.
void TogglePerspectToolbar(MrvI& scene, std::string_view name);
