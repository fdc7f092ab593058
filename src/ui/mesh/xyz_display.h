// The 3-D panel's display check boxes and colour swatch, for whatever is selected: meshes, trackers, a light, or an
// item that can be hidden or coloured.
#pragma once

#include <vector>

#include "core/platform/types.h"

class MrvI;

/// Shows the display flags and the colour of the selection; `meshes` are the selected meshes. With `keepDisabled`
/// (a partial refresh with nothing selected) what nothing selected would disable is left as it is.
void RefreshXyzDisplay(MrvI& scene, HWND panel, const std::vector<int>& meshes, bool keepDisabled = false);
/// The swatch's colour given to the selection, as one undo step, "Set Color".
void SetXyzSelectionColor(MrvI& scene, HWND panel, const std::vector<int>& meshes);
