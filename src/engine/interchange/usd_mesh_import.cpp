// One USD mesh on its own: the first mesh of the stage that reads becomes a scene mesh, new or filled again, with
// its vertex cache when it moves. File > Import > Mesh reaches it through the mesh readers.

#include "core/base/log.h"
#include "core/base/paths.h"
#include "engine/interchange/shared_scene_import.h"
#include "engine/interchange/usd/usd_import_state.h"
#include "engine/interchange/usd_mesh_cache.h"
#include "engine/interchange/usd_paths.h"
#include "engine/interchange/vertex_cache.h"
#include "engine/mesh/mesh_access.h"
#include "engine/mesh/mesh_files.h"
#include "scene/items/attributes/mesh.h"
#include "scene/items/attributes/scene.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_focus.h"
#include "scene/items/scene_windows.h"
#include "scene/items/things/thing.h"
#include "scene/items/user_interface.h"

namespace {

using namespace SharedScene;
using namespace usd_import;

/// The meshes at and below a prim, each before its children; what only instances hold is not entered.
void CollectUSDMeshes(const UsdPrim& prim, std::vector<const UsdPrim*>& meshes) {
  if (prim.typeName == "Mesh") meshes.push_back(&prim);
  const auto instanceable = prim.metadata.find("instanceable");
  if (instanceable != prim.metadata.end() && instanceable->second.Number().value_or(0) != 0) return;
  for (const auto& child : prim.children) CollectUSDMeshes(*child, meshes);
}

/// Of two vertex-cache file names, the same file compares equal however it is spelled.
std::string LexicallyNormal(const std::string& path) { return PathFromText(path).lexically_normal(); }

std::optional<int> ReadUSDMeshFile(MrvI& scene, const std::string& path, int mesh, bool quiet) {
  return ReadUSDMesh(scene, path, mesh, quiet);
}

const bool kRegistered = [] {
  for (const char* extension : {".usd", ".usda", ".usdc", ".usdz"}) RegisterMeshReader(extension, ReadUSDMeshFile);
  return true;
}();

}  // namespace

bool LoadUSDMeshes(const std::string& path, std::vector<Mesh>& meshes, int& upAxis, bool& isUsdz,
                   std::string* errorText, USDImportOptions& options, const ImportLogCallback& log) {
  isUsdz = IsUSDZPath(path);
  if (errorText) errorText->clear();
  UsdLayer layer;
  try {
    layer = ReadUsdStage(path);
  } catch (const UsdReadError& error) {
    // The reader's own account of why the stage can't be opened; the error text stays empty.
    LogQuietText(std::string("USD: ") + error.what() + "\n");
    return false;
  }
  USDImportState state;
  state.layer = &layer;
  state.namePrefix = SplitPathAtLastDot(path).name;
  state.framesPerTimeCode = TimingOf(layer).framesPerTimeCode;
  upAxis = layer.MetadataText("upAxis", "Y") == "Z" ? kZUp : kYUp;
  if (options.vertexCacheFolder.empty()) options.vertexCacheFolder = SplitPath(path).folder;
  state.options = options;

  // The first mesh that reads, depth first under the stage's defined, active, concrete top-level prims.
  std::vector<const UsdPrim*> prims;
  for (const auto& top : layer.pseudoRoot.children) {
    if (top->IsActive() && top->specifier == "def") CollectUSDMeshes(*top, prims);
  }
  for (const UsdPrim* prim : prims) {
    Mesh read;
    if (!ReadUSDMeshPrim(state, *prim, read)) continue;
    WriteUSDVertexCache(*prim, read, state.namePrefix, options, upAxis, log, state.framesPerTimeCode);
    meshes.push_back(std::move(read));
    if (errorText) errorText->clear();
    return true;
  }
  // The message of the last mesh tried; empty when the stage holds none.
  if (errorText) *errorText = state.errorText;
  return false;
}

std::string MeshVertexCacheFilePath(const std::string& path, const USDImportOptions& options,
                                    const std::string& primPath) {
  const std::string folder = options.vertexCacheFolder.empty() ? SplitPath(path).folder : options.vertexCacheFolder;
  return VertexCacheFilePath(folder, SplitPathAtLastDot(path).name, primPath);
}

std::optional<int> ReadUSDMesh(MrvI& scene, const std::string& path, int meshIndex, bool quiet) {
  // A cache file that this import may write again must be read afresh.
  VertexCacheList::Instance().Clear();
  std::string messages;
  const ImportLogCallback log = USDMeshLogCollector(messages);
  USDImportOptions options;
  options.cameraLimit = options.locatorLimit = options.meshLimit = kNoLimit;
  options.lightLimit = options.rigLimit = options.pointCloudLimit = kNoLimit;
  options.writeVertexCaches = true;
  std::vector<Mesh> meshes;
  int upAxis = kYUp;
  bool isUsdz = false;
  // The caller tells the user that the import failed.
  if (!LoadUSDMeshes(path, meshes, upAxis, isUsdz, nullptr, options, log)) return std::nullopt;
  Mesh& record = meshes.front();
  ConvertMeshAxes(record, upAxis, kZUp);

  // A re-import whose mesh no longer moves drops the cache that an earlier import of the same prim wrote.
  bool stale = false;
  if (meshIndex >= 0 && meshIndex < Db(scene).Count(MESH) && record.vertexCachePath.empty() &&
      !record.primPath.empty()) {
    const std::string existing = Db(scene).GetS(MESH, meshIndex, MESH_VTXCACHE_FILE);
    stale = !existing.empty() &&
            LexicallyNormal(existing) == LexicallyNormal(MeshVertexCacheFilePath(path, options, record.primPath));
  }
  const int mesh =
      SharedSceneImporter::ImportMesh(ImportTarget{path, &scene}, Transform{}, record, Focus(scene).ActiveObject(),
                                      false, false, false, meshIndex, isUsdz, log);
  if (mesh < 0) return std::nullopt;
  if (stale) SetVertexCache(Db(scene), mesh, std::string());
  SelectThing(scene, MakeThing(scene, THING_MESH, mesh).get());
  if (!messages.empty() && !quiet) Windows(scene).UserInterface().ShowMessage(messages, "Moravelle", app::kIconWarning);
  return mesh;
}
