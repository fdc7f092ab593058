// The 3-D and Light panels take their places in their rooms.

#include "scene/items/interface_state.h"
#include "ui/mesh/light_panel.h"
#include "ui/mesh/xyz_panel.h"
#include "ui/window/features.h"
#include "ui/window/panels.h"

namespace {

void RegisterMeshInterface() {
  RegisterPanel(PANEL_3D, CreateXyzPanel);
  RegisterPanel(PANEL_LIGHTS, CreateLightPanel);
}

}  // namespace

const Feature kMeshFeature(RegisterMeshInterface);
