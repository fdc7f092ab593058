// The Geometry Constraints panel takes its place in its room, and the Window menu opens and closes it floating.
#include "core/platform/ids/window_command_ids.h"
#include "scene/items/interface_state.h"
#include "ui/constraints/cns_panel.h"
#include "ui/window/commands.h"
#include "ui/window/features.h"
#include "ui/window/panels.h"
#include "ui/window/usage_events.h"

namespace {

void RegisterConstraintsInterface() {
  RegisterPanel(PANEL_CONSTRAINTS, CreateAdvCnsPanel);
  RegisterCommands({{IDM_LAUNCH_GEOCON,
                     [](MrvI& scene) {
                       LogUsageEvent("LaunchGeometryConstraints");
                       ToggleFloatingGeometryConstraints(scene);
                     },
                     {},
                     [](MrvI&) { return FloatingGeometryConstraintsOpen(); }}});
}

}  // namespace

const Feature kConstraintsFeature(RegisterConstraintsInterface);
