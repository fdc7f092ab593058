// The tracking panels take their places in the rooms.

#include "scene/items/interface_state.h"
#include "ui/tracking/feature_panel.h"
#include "ui/tracking/tracker_panel.h"
#include "ui/window/features.h"
#include "ui/window/panels.h"

namespace {

void RegisterTrackingInterface() {
  RegisterPanel(PANEL_TRACKER, CreateTrackerPanel);
  RegisterPanel(PANEL_FEATURES, CreateFeaturePanel);
}

}  // namespace

const Feature kTrackingFeature(RegisterTrackingInterface);
