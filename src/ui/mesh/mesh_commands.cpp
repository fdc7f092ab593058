// The 3-D panel's commands that keys and scripts share with it: the selection lock, the manipulators' coordinate
// system and reloading a mesh from the file it was imported from; and the main menu's mesh and texture items.

#include <string>
#include <vector>

#include "core/base/files.h"
#include "core/language/language.h"
#include "core/platform/ids/mesh_control_ids.h"
#include "core/platform/ids/perspective_command_ids.h"
#include "core/platform/ids/window_command_ids.h"
#include "core/platform/window.h"
#include "core/prefs/pref_id.h"
#include "engine/mesh/mesh_access.h"
#include "engine/mesh/mesh_files.h"
#include "scene/items/attributes/mesh.h"
#include "scene/items/interface_state.h"
#include "scene/items/scene_access.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_windows.h"
#include "scene/items/things/thing.h"
#include "scene/items/things/thing_kind.h"
#include "ui/mesh/texture_panel.h"
#include "ui/mesh/texture_run.h"
#include "ui/mesh/vertex_cache_panel.h"
#include "ui/mesh/xyz_panel.h"
#include "ui/window/commands.h"
#include "ui/window/features.h"
#include "ui/window/scene_window.h"
#include "widgets/dialogs/browse_file.h"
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

int SelectedMesh(MrvI& scene) {
  const ThingPtr selection = MakeSelectionThing(scene);
  return selection && selection->Kind() == THING_MESH ? selection->MeshIndex() : -1;
}

bool SelectedMeshHasSource(MrvI& scene) {
  const int mesh = SelectedMesh(scene);
  return mesh >= 0 && !GetMeshSource(Db(scene), mesh).file.empty();
}

/// Reads the file into the selected mesh, in place of what it holds, as one undo step. A file that could not be read
/// leaves the mesh as it was, and no empty undo step.
void ImportIntoMesh(MrvI& scene, int mesh, const std::string& path, std::string_view stepName) {
  Db(scene).Begin();
  const std::optional<int> imported = ImportMesh(scene, path, mesh);
  if (!imported) return Db(scene).Cancel();
  SetDedupeState(Db(scene), *imported, "", false);
  Db(scene).Accept(stepName);
  Windows(scene).FlushGLCaches();
}

/// Reads the selected mesh again from its source file. When the file can't be opened for reading (gone, unreadable,
/// or a folder) the user may pick another; cancelling leaves the scene as it was.
void ReloadSelectedMesh(MrvI& scene) {
  const int mesh = SelectedMesh(scene);
  if (mesh < 0) return;
  std::string path = GetMeshSource(Db(scene), mesh).file;
  if (path.empty()) return;
  if (!CanOpenForReading(path) &&
      !TryBrowseForFile(false, path, kMeshFileFilters, "Old file inaccessible, select new file to import"_tr,
                        MainWindowOf(scene), PREF_FOLDER_IMPORT))
    return;
  ImportIntoMesh(scene, mesh, path, "Reload mesh"_tr);
}

/// Puts the geometry of a file the user picks into the selected mesh, which keeps its name, placement and settings.
void ReplaceSelectedMesh(MrvI& scene) {
  const int mesh = SelectedMesh(scene);
  if (mesh < 0) return;
  std::string path = GetMeshSource(Db(scene), mesh).file;
  if (!ChooseFileName(false, path, kMeshFileFilters, "Select the mesh file to replace it with"_tr, MainWindowOf(scene)))
    return;
  ImportIntoMesh(scene, mesh, path, "Replace mesh"_tr);
}

void RegisterMeshCommands() {
  RegisterCommands({
      {IDC_3D_CREATE,
       [](MrvI& scene) { SetCreateMode(scene, !UiState(scene).create_msh_mode, true); },
       {},
       [](MrvI& scene) { return UiState(scene).create_msh_mode != 0; }},
      {IDC_3D_LOCK, [](MrvI& scene) { UiState(scene).should_lock = UiState(scene).should_lock ? 0 : 1; }},
      // Whole object, whole scene, off: on, the active object is selected and the selection locked.
      {IDC_3D_WHOLE, [](MrvI& scene) { SetWholeMode(scene, NextWholeMode(UiState(scene).affect_whole)); }},
      {IDC_3D_COSYS,
       [](MrvI& scene) {
         UiState(scene).tool_cosys = UiState(scene).tool_cosys == kObjectCoordinates ? 0 : kObjectCoordinates;
       }},
      {IDC_3D_RELOAD, ReloadSelectedMesh},
      // The 3-D panel's Delete is the Edit menu's.
      {IDC_3D_DELETE,
       [](MrvI& scene) {
         if (const HWND window = MainWindowOf(scene)) SendMessage(window, WM_COMMAND, IDM_EDIT_DELETE, 0);
       }},
      {IDM_IMP_RELOAD, ReloadSelectedMesh, SelectedMeshHasSource},
      {IDM_IMP_REPLACE, ReplaceSelectedMesh, [](MrvI& scene) { return SelectedMesh(scene) >= 0; }},
      {IDM_EDIT_UPDTEXTURES,
       [](MrvI& scene) {
         RecordUsage("ComputeTextures");
         ComputeAllTextures(scene);
       },
       [](MrvI& scene) { return Db(scene).CountOrZero(MESH) > 0; }},
      {IDM_EDIT_RUNTEXTURE, ToggleTexturesAtSolve, {}, [](MrvI& scene) { return SceneWide(scene).GetRunTexture(); }},
      {IDM_LAUNCH_VTXCACHE, ToggleVertexCachePanel, {}, [](MrvI&) { return VertexCachePanel() != nullptr; }},
      {IDM_LAUNCH_TEXTURE,
       [](MrvI& scene) {
         RecordUsage("LaunchTextureEditor");
         OpenTexturePanel(scene);
       },
       {},
       [](MrvI&) { return TexturePanel() != nullptr; }},
      {IDM_PERSP_TEXPAN, OpenTexturePanel, {}, [](MrvI&) { return TexturePanel() != nullptr; }},
  });
}

}  // namespace

const Feature kMeshCommandsFeature(RegisterMeshCommands);
