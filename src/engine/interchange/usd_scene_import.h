// USD stage import: a ".usd", ".usda", ".usdc" or ".usdz" file is read into a neutral scene (cameras, transforms,
// meshes, point clouds, lights), turned to our Z-up axes and created in the open scene. Its lines go to the
// scene-import log "sceneimplog.txt".
#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/interchange/scene_import_log.h"
#include "engine/interchange/shared_scene.h"

class MrvI;

/// The interface sets this to have the scene-import log opened for the user once an import that asks for it is over.
extern std::function<void(MrvI& scene, const std::string& path)> showSceneImportLog;

/// Per-kind limits of a stage read; 2147483647 means no limit.
struct USDImportOptions {
  int cameraLimit = 0, locatorLimit = 0, meshLimit = 0, lightLimit = 0, rigLimit = 0, pointCloudLimit = 0;
  bool wantSettings = false;
  bool writeVertexCaches = false;
  std::string vertexCacheFolder;
};

/// Fills `scene` from the stage at `path`. False, with the reason naming the file in `errorText`, when the file
/// can't be opened or read; the scene then keeps its defaults.
bool ReadUSDScene(const std::string& path, SharedScene::Scene& scene, USDImportOptions& options,
                  const ImportLogCallback& log, std::string& errorText);

/// The colour of a black body at a temperature in kelvin (1667 to 25000; others are taken to the nearer end), in
/// linear Rec. 709 with unit luminance: near (1, 1, 1) at 6500 K.
std::array<double, 3> BlackbodyColor(double kelvin);

/// Whether the path's extension is exactly ".usdz".
bool IsUSDZPath(std::string_view path);

/// Reads the first mesh of the stage that reads into `meshes`, writing its vertex cache when it moves (into the
/// options' folder, the file's own when that is empty, which fills it in). False when the file can't be read (the log
/// says why; `errorText` is left empty) or no mesh in it reads (`errorText` holds the last mesh's failure, empty when
/// there is no mesh). `upAxis` gets the stage's code, `isUsdz` whether it is a package.
bool LoadUSDMeshes(const std::string& path, std::vector<SharedScene::Mesh>& meshes, int& upAxis, bool& isUsdz,
                   std::string* errorText, USDImportOptions& options, const ImportLogCallback& log);
/// The cache file that LoadUSDMeshes writes for a prim of the file.
std::string MeshVertexCacheFilePath(const std::string& path, const USDImportOptions& options,
                                    const std::string& primPath);

/// Imports the first mesh of a USD file that reads, with its vertex cache when it is animated, into a new mesh or
/// into `mesh` when that is not negative, and selects it. Nothing when no mesh reads or none can be made; the
/// warnings are shown unless `quiet`. Runs inside the caller's undo step.
std::optional<int> ReadUSDMesh(MrvI& scene, const std::string& path, int mesh = -1, bool quiet = false);

/// The "ImportUSD" entry: options as the script gives them ("$15;w" reads cameras, locators, meshes and lights).
/// 1 when the stage was read and imported, 0 when it could not be read (the reason is in the log).
int USDImport(MrvI& scene, const std::string& path, std::string_view options);
