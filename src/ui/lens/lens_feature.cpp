// The Lens panel takes its place in its room.

#include "scene/items/interface_state.h"
#include "ui/lens/lens_panel.h"
#include "ui/window/features.h"
#include "ui/window/panels.h"

namespace {

void RegisterLensInterface() { RegisterPanel(PANEL_LENS, CreateLensPanel); }

}  // namespace

const Feature kLensFeature(RegisterLensInterface);
