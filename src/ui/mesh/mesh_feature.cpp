// The 3-D panel takes its place in its room.

#include "scene/items/interface_state.h"
#include "ui/mesh/xyz_panel.h"
#include "ui/window/features.h"
#include "ui/window/panels.h"

namespace {

void RegisterMeshInterface() { RegisterPanel(PANEL_3D, CreateXyzPanel); }

}  // namespace

const Feature kMeshFeature(RegisterMeshInterface);
