// The 3-D, Light and GeoH panels take their places in their rooms, point clouds are read through their settings
// dialog, and a scene import's log is opened when the import asks.

#include <cstdlib>
#include <cstring>

#include "core/base/log.h"
#include "core/platform/window.h"
#include "engine/interchange/fbx_import.h"
#include "engine/interchange/usd_scene_import.h"
#include "engine/mesh/mesh_files.h"
#include "scene/items/interface_state.h"
#include "ui/mesh/geoh_panel.h"
#include "ui/mesh/lidar_dialog.h"
#include "ui/mesh/light_panel.h"
#include "ui/mesh/texture_panel.h"
#include "ui/mesh/xyz_panel.h"
#include "ui/window/features.h"
#include "ui/window/main_window.h"
#include "ui/window/panels.h"
#include "ui/window/scene_window.h"
#include "ui/window/window_hooks.h"
#include "ui/window/window_messages.h"

class MrvI;

namespace {

void RegisterMeshInterface() {
  RegisterPanel(PANEL_3D, CreateXyzPanel);
  RegisterPanel(PANEL_LIGHTS, CreateLightPanel);
  RegisterPanel(PANEL_GEOH, CreateGeoHPanel);
  WindowHooks().texturePanelOpen = [] { return TexturePanel() != nullptr; };
  RegisterGeoHOptionCommands();
  KeepLidarOptionsWithProject();
  runLidarDialog = [](MrvI& scene, const LidarSurvey& survey, double worldSize) {
    return RunLidarDialog(scene, survey, worldSize, MainWindowOf(scene));
  };
  showFbxImportLog = [](const std::string& path) { OpenWithDefaultApp(path); };
  // Opened by the main window once the script that imported has returned.
  showSceneImportLog = [](MrvI& scene, const std::string& path) {
    char* copy = strdup(path.c_str());
    if (PostMessage(MainWindowOf(scene), kMsgOpenFile, 0, reinterpret_cast<LPARAM>(copy))) return;
    std::free(copy);
    LogInfof("Could not ask for the import log to be opened: %s", path.c_str());
  };
}

}  // namespace

const Feature kMeshFeature(RegisterMeshInterface);
