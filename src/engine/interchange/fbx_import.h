// FBX and DXF scene import: cameras with their paths and fields of view, moving objects, lights and meshes, with a
// log of what was read and dropped in "fbximplog.txt" in the logs folder.
//
// The file's Y-up world becomes the scene's Z-up one: a file point (x, y, z) lands at (x, -z, y). DXF files and FBX
// files whose original up axis is Z are taken as they are. Everything runs on the main thread inside the caller's
// undo transaction.
#pragma once

#include <array>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/math/transform.h"
#include "engine/interchange/fbx/fbx_document.h"

class MrvI;
class FbxSceneModel;
struct FbxSceneObject;

/// Bits of FilmImporter::what.
enum FbxImportWhat : int {
  FBXI_CAMERAS = 1,
  FBXI_OBJECTS = 2,  ///< Nulls, skeleton joints and nodes without an attribute, as moving objects.
  FBXI_MESHES = 4,
  FBXI_LIGHTS = 8,
  FBXI_SKINS = 16,
  FBXI_TIMING = 32,  ///< The frame rate, range, ambient colour and up axis.
  FBXI_VERTEX_CACHES = 64,
};

/// The interface sets this to open the import log for the user; without it the log is only written.
extern std::function<void(const std::string& path)> showFbxImportLog;

/// One import: construct, set the options, Read, destroy (which closes the log and may show it).
class FilmImporter {
 public:
  explicit FilmImporter(MrvI& scene);
  ~FilmImporter();
  FilmImporter(const FilmImporter&) = delete;
  FilmImporter& operator=(const FilmImporter&) = delete;

  /// False when the file can't be read as FBX (or DXF) at all, with nothing written to the scene; true otherwise,
  /// also when problems were counted.
  bool Read(const std::string& path);

  /// From the file's world and a node's transform (row-major, column vectors) to a scene transform. `cameraLike`
  /// turns the file's camera axes into the scene's; `scaling`, when given, receives the node's scaling and silences
  /// the warning about it.
  Transform ConvertTransform(const std::array<double, 16>& matrix, bool cameraLike, Vector* scaling = nullptr);

  // Options, set by the caller before Read.
  double unitScale = 1.0;  ///< Multiplies every length read.
  int reuseCamera = 0;     ///< The first camera of the file goes into the scene's current camera.
  int what = 0;            ///< FbxImportWhat bits.
  int startAtZero = 0;     ///< The file's first frame becomes frame 0.
  int backFaces = 0;       ///< Each mesh's back-face setting.
  int verbosity = 0;       ///< 1 shows the log at the end; 2 or more also writes the detail lines.
  int bakeScaling = 0;     ///< A mesh node's scaling goes into its vertices instead of the mesh's scale.
  int shadows = 0;         ///< Meshes take their shadow flags from the file.
  int singleMesh = 0;      ///< Mesh-import mode: one mesh only.
  int meshIndex = -1;      ///< In mesh-import mode, the mesh to fill; -1 creates one.
  int keyMode = 0;         ///< 0-4: where rig keys are set.
  int keyFrame = 0;        ///< The frame of key mode 3.
  int faceNormals = 0;     ///< Direct per-polygon and per-corner normals are read too.

  // What the read found, for callers and tests.
  int errorCount = 0;
  int meshCount = 0;
  int cameraCount = 0;
  int firstFrame = 0, lastFrame = 0;
  int frameOffset = 0;
  double frameRate = 0;
  const std::string& LogPath() const { return logPath_; }

 private:
  /// The work arrays of the mesh being read; kept from one mesh of the import to the next, which reuses their storage.
  struct MeshWork;
  struct MeshWorkDeleter {
    void operator()(MeshWork* work) const;
  };

  void Log(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void ReadTiming();
  void VisitNode(const FbxSceneObject& node);
  void ReportUnreadable(int type);
  void ReadCamera(const FbxSceneObject& node, const FbxSceneObject& camera);
  void ReadMovingObject(const FbxSceneObject& node);
  void SamplePath(const FbxSceneObject& node, int object, bool cameraLike);
  double CameraFOV(const FbxSceneObject& camera, int frame) const;
  void ReadLight(const FbxSceneObject& node, const FbxSceneObject& light);
  int ReadMesh(const FbxSceneObject& node, const FbxSceneObject& geometry);
  /// The scene vertex of corner `corner` (counted over the whole mesh) of polygon `polygon` at control point `point`:
  /// >= 0 the point's base vertex, -1 - m extra vertex m, or 0x8000000 for a corner that can't be resolved. A pair of
  /// normal and texture coordinate the point hasn't had yet makes a new extra vertex.
  int VertexFor(int point, int polygon, int corner);
  void ReadMaterial(const FbxSceneObject& node, int mesh);
  void LinkHierarchy();
  void LinkMeshHosts();
  void ReadDeformers();
  void ReadVertexCache(const FbxSceneObject& node, int mesh, const FbxSceneObject& deformer);
  void ReadSkin(const FbxSceneObject& node, int mesh, const FbxSceneObject& skin);
  /// Counts the candidates in t's GeoH subtree; `result` (-1 at first) becomes the deepest object whose subtree holds
  /// them all.
  int FindCommonRoot(int t, const std::vector<int>& candidates, int& result, int depth = 0);
  /// Takes o out of the rig when no cluster of the skin links its node, after pruning its children; it stays in the
  /// scene, named for the user to delete. True when o was taken out.
  bool PruneUnlinked(int o, const std::vector<const FbxSceneObject*>& clusterNodes, int depth = 0);
  /// Keys the current pose of every cluster object of the skin at the frame.
  void KeyRigPose(int frame);
  bool ReadDxfScene(const std::string& text);
  int64_t TimeOfFrame(int frame) const;
  void SetShotRange(int shot);

  MrvI& scene_;
  std::string filePath_, logPath_;
  std::FILE* log_ = nullptr;
  std::unique_ptr<FbxSceneModel> model_;
  std::vector<const FbxSceneObject*> objectNodes_, meshNodes_;
  /// For the skin being read, the object of each cluster, or -1 for a cluster left out.
  std::vector<int> clusterObjects_;
  /// Nodes already walked; a damaged file may connect them in a cycle.
  std::set<const FbxSceneObject*> visited_;
  Transform axisPre_, axisPost_;
  std::unique_ptr<MeshWork, MeshWorkDeleter> meshWork_;
  int timeMode_ = 0;
  /// Of the file's time definition.
  double ticksPerSecond_ = FbxTimeMode::kLegacyTicksPerSecond;
};

/// Stores the letters of an option string into the importer's options; unknown characters are skipped.
void ApplyFbxImportOptions(FilmImporter& importer, std::string_view options);
/// The "ImportFBX" entry: `options` as the script gives them ("$2.5;s" for scale 2.5 ...). 1 on success, 0 on failure.
int RunFbxImport(MrvI& scene, const std::string& path, std::string_view options);
/// The mesh-import entry: one mesh, into `mesh` when it holds 0 or more, else a new one; selects it. `fileRead`, when
/// given, tells a file that read but held no mesh from one that could not be read.
std::optional<int> ImportFbxMesh(MrvI& scene, const std::string& path, int mesh = -1, bool* fileRead = nullptr);
