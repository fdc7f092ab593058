// The two lists below the Geometry Constraints panel's settings: the selected constraint's trackers and its child
// constraints. Each is a child dialog of the panel, made while the constraint's kind takes trackers or children, and
// refreshed with the panel; each change is one undo step.
#pragma once

#include <vector>

#include "core/platform/types.h"
#include "scene/db/data_type.h"

class MrvI;

HWND CreateAdvCnsTrackerPanel(MrvI& scene, HWND panel);
void RefreshAdvCnsTrackerPanel(MrvI& scene, HWND trackers, HWND panel);

HWND CreateAdvCnsChildPanel(MrvI& scene, HWND panel);
void RefreshAdvCnsChildPanel(MrvI& scene, HWND children, HWND panel);

/// The ids of the active object's selected trackers: first those whose selection order is known, in that order, then
/// the rest in list order.
std::vector<Ruid> AdvCnsSelectedTrackerIds(MrvI& scene);
