// What the pieces of the FBX export share.
#pragma once

#include <map>
#include <set>
#include <stdexcept>

#include "core/math/euler.h"
#include "engine/interchange/fbx/fbx_geometry.h"
#include "engine/interchange/point_cache.h"
#include "scene/items/object_access.h"

/// Each field is set by the letter that its comment starts with.
struct FbxOptions {
  enum FrameNumbering { kStartAtNumber, kAddNumber, kMatchImageFiles };
  enum ShotSelection { kMainCamera, kSameRate };
  enum FovForm { kHorizontalFov, kVerticalFov, kFocalLength };
  enum PointCache { kOnlyIfNeeded = -1, kPc2, kMayaCache, kSkins };
  enum TextureFlags { kUnlitMeshesEmit = 1, kScreenDiffuse = 2, kAllMeshesEmit = 4 };

  /// Unknown letters are skipped, and a value without its ';' runs to the end.
  static FbxOptions Parse(std::string_view text);

  std::string formatDescription;          ///< F: a writer's description, matched exactly; see FbxWriterFor
  std::string fileVersion;                ///< V: such as "FBX201400"
  std::string markerLook;                 ///< m: "Chisel", "Null" or the look of a marker
  std::string unitName;                   ///< u: "mm", "cm", "dm", "m", "km", "in", "ft", "yd" or "mi"
  std::string password;                   ///< P: refused
  double scale = 1;                       ///< s
  double markerSize = 0.002;              ///< z: a fraction of the world size
  int frameNumbering = kMatchImageFiles;  ///< B
  int firstFrameNumber = 0;               ///< b
  int embedMedia = 0;                     ///< e, no value
  int fovForm = kHorizontalFov;           ///< f, counted
  int screen = 0;                         ///< S, no value: a screen in place of the background plate
  int distortionFromPreprocessor = 1;     ///< g
  int uvScreenMode = 1;                   ///< G
  int screenRows = 10;                    ///< v
  int textureFlags = 0;                   ///< t
  double screenDistance = 0;              ///< c: in world sizes; 0 for just inside the far plane
  int screenDistortion = 1;               ///< L
  int rotationOrder = 1;                  ///< R: ZXY, XYZ, ZYX, YXZ
  int clippingPlanes = 0;                 ///< C, no value
  int shotSelection = kSameRate;          ///< w
  int pointCacheSetting = kOnlyIfNeeded;  ///< p: the value less one
  int quads = 0;                          ///< q, no value
  int originalNumbering = 0;              ///< o, no value
  int uniqueNumbering = 0;                ///< M, no value
  int trackers = 0;                       ///< T, no value
  int screenAlternate = 0;                ///< x, no value: the screen lies along the camera node's -Z
  int squareResolution = 0;               ///< r
  int transparencyTextures = 0;           ///< a, no value
  int anamorphicCompensation = 1;         ///< D
  Transform cameraHeading;                ///< H: degrees about the camera's Y axis
};

/// Ends the export; the text is for the user.
struct FbxExportError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct FbxExportContext : FbxOptions {
  FbxExportContext(MrvI& exported, const FbxOptions& options);

  /// From our Z-up axes to the file's: Y-up ones, or our own for a DXF file.
  Vector ToFbxAxes(const Vector& v) const { return TransformDirection(v, toFbxAxes); }
  /// `fromFbxAxes`, then the transform, then `toFbxAxes`.
  Transform ToFbxAxes(const Transform& transform) const { return toFbxAxes * transform * fromFbxAxes; }
  Vector ToFbxPoint(const Vector& point) const { return ToFbxAxes(point) * scale; }
  int64_t TimeOf(int frame) const { return timeMode.TimeOfFrame(frame + frameOffset); }
  RotationOrder NodeRotationOrder() const;
  bool CompensatesAnamorphicDistance() const {
    return anamorphicCompensation && Objects(scene).HasObjAnaDist(mainCamera);
  }
  double FarClip() const;
  /// The year of a version such as "FBX201900" decides the time definition.
  static int TimeDefinitionOf(std::string_view fileVersion);
  /// Takes the frame range and numbering from a shot.
  void UseShot(int shot);

  /// A key on each frame of the range for which `valueAt` gives a value.
  template <class ValueAt>
  FbxKeys Sample(const ValueAt& valueAt) const {
    FbxKeys keys;
    for (int frame = firstFrame; frame <= lastFrame; ++frame) {
      if (const std::optional<Vector> value = valueAt(frame)) keys.Add(TimeOf(frame), *value);
    }
    return keys;
  }

  MrvI& scene;
  /// Set when the scene is written.
  std::string fileName;
  /// A point p of ours is p · `toFbxAxes` in the file. Both are the identity when the description names "*.dxf".
  Transform toFbxAxes = Transform::FromRows({1, 0, 0}, {0, 0, -1}, {0, 1, 0});
  Transform fromFbxAxes = Transform::FromRows({1, 0, 0}, {0, 0, 1}, {0, -1, 0});
  const int mainCamera;
  FbxDocument document;
  /// Null for those that are not exported.
  std::vector<FbxObject*> objectNodes;
  /// What a skin needs of each exported mesh.
  struct MeshExport {
    FbxObject* node = nullptr;
    FbxObject* geometry = nullptr;
    std::vector<int> controlPoints;  ///< the vertex of each control point, or -1; empty when they are the vertices
  };
  /// By mesh index; the node is null for meshes that are not exported.
  std::vector<MeshExport> meshNodes;
  FbxObject* chiselMesh = nullptr;
  std::set<std::string> cacheFiles;

  /// "TCDefinition": 0 for files of 2020 or later, or of no stated version; older ones keep the legacy ticks.
  const int timeDefinition;
  /// Of the active object's shot.
  double frameRate = 24;

  // Of the shot and the object that are being written.
  FbxTimeMode timeMode;
  int firstFrame = -1, lastFrame = 1, frameOffset = 0;
  double shotRate = 24, shotAspect = 0;
  double worldSize = 100;
  /// Of the screen grid being written.
  int screenColumns = 0;
};

/// Builds the scene into the context and writes it to the file: 1 when the file was written, else 0 (a refused option,
/// a texture that can't be embedded, a file that can't be written). Reports nothing itself.
int WriteFbxScene(FbxExportContext& context, const std::string& fileName);
/// Empties the context after every WriteFbxScene, whatever it answered: the option texts, the node tables (which point
/// into the document), the document with every object of the export, and last the file name.
void ReleaseExportContext(FbxExportContext& context);

// Nodes and their motion.

/// Degrees, for the export's rotation order.
Vector EulerFromRotation(RotationOrder order, const Transform& transform);
/// The transform is already in the file's axes, but not yet scaled.
void SetStaticNodeTransform(const FbxExportContext& context, const Transform& transform, FbxObject& node);
void SetNodeVisible(FbxObject& node, bool visible);
void ExportObjectMotion(FbxExportContext& context, int object, FbxObject& node);
/// Does nothing unless the illumination tracks at `red` have keys.
void AnimateColorChannels(FbxExportContext& context, FbxObject& owner, std::string_view property, const Address& red);
/// `look` is negative for the reader's default.
FbxObject& CreateMarker(FbxExportContext& context, int look, PackedColor color);
void ExportTrackers(FbxExportContext& context, int object, FbxObject* parent);

// Meshes.

void ExportMesh(FbxExportContext& context, int mesh, FbxObject* parent);
void ExportFlex(FbxExportContext& context, int flex, FbxObject* parent);
/// Skins with a cluster for each bone, for the meshes that GeoH hierarchies deform.
void ExportGeoHSkins(FbxExportContext& context);
/// Makes the "_fpc" folder beside the FBX file, and the cache and vertex-cache deformer that refer the node's geometry
/// to its cache file there, whose name goes to `absolute`. False, with no objects made, when the folder can't be made.
/// Opens no file.
bool SetUpPointCache(FbxExportContext& context, const FbxObject& node, const FbxObject& geometry,
                     std::string& absolute);
/// Sets up the cache of a node's geometry and writes its file, a frame at a time. A folder or file that can't be made
/// is printed on the standard output with `openError` and the file's name, and the export goes on: without the folder
/// no cache is set up, and a file that can't be written is still named by the deformer.
void ExportPointCache(FbxExportContext& context, const FbxObject& node, const FbxObject& geometry,
                      const PointsAtFrame& points, std::string_view openError);

// Materials and footage.

struct FbxTexture {
  FbxObject& texture;
  FbxObject& clip;
};

FbxObject& CreatePhongMaterial(FbxExportContext& context, const FbxObject& node, PackedColor color, double opacity);
FbxTexture CreateFileTexture(FbxExportContext& context, const std::string& name, const std::string& file,
                             const std::string& uvSet);
/// Makes a material show its diffuse or else its emissive texture unchanged.
void SetTexturedLook(FbxObject& material, bool emissive);
/// Takes all shine off a material.
void SetMatteLook(FbxObject& material);
FbxObject& CreateShotTexture(FbxExportContext& context, int shot, const std::string& name, FbxObject* material);
void ExportScreen(FbxExportContext& context, int camera, FbxObject& cameraNode);
/// The file of the shot's first frame, when its footage is a sequence of images; else empty.
std::string FirstImageFile(const MrvI& scene, int shot);
/// The number of that sequence's first file, in the shot's frames or fields.
std::optional<int> FirstImageFileNumber(const MrvI& scene, int shot);
