// The 3-D panel's commands that keys and scripts share with it: the selection lock, the manipulators' coordinate
// system and reloading a mesh from the file it was imported from.

#include <string>
#include <vector>

#include "core/base/files.h"
#include "core/language/language.h"
#include "core/platform/ids/mesh_control_ids.h"
#include "core/platform/ids/perspective_command_ids.h"
#include "core/platform/ids/window_command_ids.h"
#include "engine/mesh/mesh_files.h"
#include "scene/items/attributes/mesh.h"
#include "scene/items/mrvi.h"
#include "scene/items/things/thing.h"
#include "ui/mesh/texture_panel.h"
#include "ui/mesh/texture_run.h"
#include "ui/mesh/vertex_cache_panel.h"
#include "ui/window/commands.h"
#include "ui/window/features.h"
#include "ui/window/scene_window.h"
#include "widgets/dialogs/dialog_helpers.h"

namespace {

// The manipulators work in the active object's axes at 1, in the world's otherwise.
constexpr int kObjectCoordinates = 1;

const std::vector<FileFilter> kMeshFileFilters{
    {"All meshes", "*.dxf;*.fbx;*.obj;*.ply;*.usd;*.usda;*.usdc;*.usdz;*.xyz;*.pts"},
    {"DXF File", "*.dxf"},
    {"Filmbox File", "*.fbx"},
    {"Polygon PLY File", "*.ply"},
    {"PTS Lidar File", "*.pts"},
    {"USD File", "*.usd;*.usda;*.usdc;*.usdz"},
    {"Wavefront OBJ File", "*.obj"},
    {"XYZ Lidar File", "*.xyz"},
};

/// Reads the selected mesh again from its source file, into the same mesh, as one undo step. When the file has gone
/// the user may pick another; cancelling leaves the scene as it was.
void ReloadSelectedMesh(MrvI& scene) {
  const ThingPtr selection = MakeSelectionThing(scene);
  const int mesh = selection ? selection->MeshIndex() : -1;
  if (mesh < 0) return;
  std::string path = scene.GetS(MESH, mesh, MESH_FILENAME);
  if (path.empty()) return;
  if (!FileExists(path) && !ChooseFileName(false, path, kMeshFileFilters,
                                           "Old file inaccessible, select new file to import"_tr, MainWindowOf(scene)))
    return;
  scene.Begin();
  const std::optional<int> reloaded = ImportMesh(scene, path, mesh);
  // A file that could not be read leaves the mesh as it was, and no empty undo step.
  if (!reloaded) return scene.Cancel();
  SetMeshBinaryFile(scene, *reloaded, "", false);
  scene.Accept("Reload mesh"_tr);
  scene.FlushGLCaches();
}

void RegisterMeshCommands() {
  RegisterCommands({
      {IDC_3D_LOCK, [](MrvI& scene) { scene.should_lock = scene.should_lock ? 0 : 1; }},
      {IDC_3D_COSYS,
       [](MrvI& scene) { scene.tool_cosys = scene.tool_cosys == kObjectCoordinates ? 0 : kObjectCoordinates; }},
      {IDC_3D_RELOAD, ReloadSelectedMesh},
      {IDM_LAUNCH_VTXCACHE, ToggleVertexCachePanel, {}, [](MrvI&) { return VertexCachePanel() != nullptr; }},
      {IDM_LAUNCH_TEXTURE, ToggleTexturePanel, {}, [](MrvI&) { return TexturePanel() != nullptr; }},
      {IDM_PERSP_TEXPAN, ToggleTexturePanel, {}, [](MrvI&) { return TexturePanel() != nullptr; }},
  });
}

}  // namespace

const Feature kMeshCommandsFeature(RegisterMeshCommands);
