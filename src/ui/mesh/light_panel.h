// The Light panel: lights, their rays, the trackers that define each ray, and how the light is solved.
#pragma once

#include "core/platform/types.h"

class MrvI;

/// The panel as a child of the panel host.
HWND CreateLightPanel(MrvI& scene, HWND host);
void RefreshLightPanel(MrvI& scene, HWND panel);

/// What a click on a tracker in a view does while the panel waits for one.
enum class LightPick { None = 0, Source = 1, Target = 2 };
LightPick LightPickMode();
/// Makes the tracker the selected ray's source or target, as the pick mode says, and moves the mode on: after the
/// source the target is picked, after the target picking ends. Nothing without a selected ray or a pick mode. The
/// views call it inside their own step "Set ray to tracker".
void PickLightRayTracker(MrvI& scene, int tracker);
