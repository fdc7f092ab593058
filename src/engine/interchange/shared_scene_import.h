// Brings a neutral scene (shared_scene.h) into the open scene: cameras with seed paths and fields of view, locators
// and skeleton joints as moving objects, lights, point clouds as "Lidar" meshes and meshes with their normals and
// texture coordinates. Objects under objects become GeoH children; meshes under objects are carried by them.
#pragma once

#include <array>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/math/transform.h"
#include "engine/interchange/scene_import_log.h"
#include "engine/interchange/shared_scene.h"

class MrvI;
class ZipMemberReader;

namespace SharedScene {

struct ImportTarget {
  std::string name;  ///< the source file
  MrvI* scene = nullptr;
};

struct ImportOptions {
  uint8_t applyTiming = 1;
  uint8_t startAtZero = 1;
  uint8_t keepFaceNormals = 0;
  uint8_t useExistingCamera = 1;
  uint8_t meshBackFace = 1;     ///< every imported mesh's back-face setting
  uint8_t transferShadows = 0;  ///< the meshes' shadow flags copied
  int32_t verbosity = 1;        ///< 2 or more writes the per-object lines
  uint8_t bakeScale = 1;        ///< a node's scale multiplied into its vertices, not kept on the mesh
  double scale = 1;
  int32_t geoFrame = 0;  ///< the frame of `geoMode` 3
  int32_t geoMode = 0;   ///< where a rig's pose is keyed: 0 nowhere, 1 first frame, 2 last, 3 `geoFrame`, 4 all
};

/// A shot's range and rate as an import found them (30 frames a second when the rate is not positive), its objects'
/// paths and fields of view spread over the new range.
void SetImportedShotTiming(MrvI& scene, int shot, int first, int last, double rate);

class SharedSceneImporter {
 public:
  /// What every node's `userData` holds while a scene is imported: its parent, null for the root (LinkParents).
  struct NodeUserData {
    SceneNode* parent = nullptr;
  };

  /// Creates the scene's items; always true (problems go to the log). With `undoable` it is one undo step "Created
  /// mesh object"; with `switchDeDupe` the scene's mesh de-duplication mode is 5 while it runs.
  static bool ImportScene(const ImportTarget& target, Scene& scene, bool undoable, bool switchDeDupe,
                          const ImportLogCallback& log, const ImportOptions& options);
  /// One mesh at `world` (world from mesh), into a new mesh carried by `hostObject` (unless that is a camera) or into
  /// `existingMesh` when that is not negative. With `undoable` it is one undo step "Created mesh object"; with
  /// `switchDeDupe` the scene's mesh de-duplication mode is 5 while it is built. The mesh's index, or -1.
  static int ImportMesh(const ImportTarget& target, const Transform& world, Mesh& mesh, int hostObject, bool undoable,
                        bool switchDeDupe, bool keepFaceNormals, int existingMesh, bool texturesInArchive,
                        const ImportLogCallback& log);

 private:
  friend struct SharedSceneImporterProbe;  // reads what an import keeps, in tests
  SharedSceneImporter(MrvI& scene, ImportLogCallback log, const ImportOptions& options);
  ~SharedSceneImporter();
  struct MeshWork;
  int camerasMade = 0, meshesMade = 0, errors = 0;
  int firstFrame = 0, lastFrame = 0, frameOffset = 0;
  double frameRate = 30;
  Transform cameraAxes_;
  void Import(Scene& scene, const ImportTarget& target);
  void Log(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void ProcessNode(SceneNode& node);
  void ReadCamera(SceneNode& node, Camera& camera);
  void ReadMovingObject(SceneNode& node);
  void ReadLight(SceneNode& node, Light& light);
  void ReadPointCloud(SceneNode& node, PointCloud& cloud);
  /// Into `existingMesh`, or a new mesh carried by `host` when that is not negative; `node` is null for a mesh read
  /// on its own. The mesh's index.
  int ReadMesh(Mesh& source, const Transform& world, int existingMesh, int host, SceneNode* node);
  /// The texture file of a mesh: beside the source file when relative, or taken out of the source package.
  void ReadTexture(int mesh, const std::string& path);
  /// Skinned meshes become GeoH rigs over their joints' objects, after every node has its item.
  void ReadSkins(Scene& scene);
  void ReadSkin(int mesh, const Mesh& source, const std::map<int32_t, SceneNode*>& joints);
  /// Takes the object out of its GeoH chain, its children pruned first, when it was made for none of the skin's
  /// cluster nodes: its children go to its parent and its name says to delete it. A root is never taken out. True
  /// when it was.
  bool PruneRig(int object, const std::set<SceneNode*>& clusterNodes, int depth = 0);
  /// Keys each cluster object's joint values at the frame as its lock values: the pose the rig is imported in.
  void ConvertGeoParams(int frame);
  Transform Placement(const Transform& xf) const;
  void SetShotTiming(int shot);
  /// Names the new mesh after the node and places it; the multipliers of its points.
  /// A `cached` mesh's points are played from its vertex cache: all its scale goes into the mesh's.
  Vector PlaceMesh(SceneNode* node, const Transform& world, int mesh, const std::string& name, bool cached);

  MrvI& scene_;
  ImportLogCallback log_;
  ImportOptions options_;
  std::string sourcePath_;
  /// The tree as the import found it, node by node, kept while the import runs.
  OutlineEntry outline_;
  std::vector<SceneNode*> objectNodes_, meshNodes_;
  /// The skin being read: the object of each cluster, -1 for a cluster left out.
  std::vector<int> clusterObject_;
  bool texturesInArchive_ = false;
  std::unique_ptr<ZipMemberReader> archive_;  ///< the package that texture paths name members of, once opened
  bool domeSeen_ = false;
  std::array<double, 3> domeColor_{0, 0, 0};
};

}  // namespace SharedScene
