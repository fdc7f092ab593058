// The work that the scene's own operations call for and that only the engine can do: opening a shot's images,
// a lens model, a mesh's faces, a live-preview solve. Each engine folder fills its entries as the program starts, so
// the scene reaches that work without including anything above itself. Every program that holds a scene links the
// whole engine; an entry left empty does nothing and answers as a scene without that work would.
#pragma once

#include <optional>
#include <string>

#include "core/math/transform.h"
#include "core/math/vector.h"
#include "scene/items/things/thing.h"

class MrvI;
struct MeshRayHit;

struct SceneWork {
  /// engine/frames: brings the scene's shot caches in line with its shots.
  void (*rebuildShotCaches)(MrvI& scene) = nullptr;
  /// engine/geoh: the pose of an object in live preview, solved on the spot.
  std::optional<Transform> (*livePreviewTransform)(MrvI& scene, int object, int frame) = nullptr;
  /// engine/lens: between image positions as filmed and as a pinhole camera would see them.
  MvPoint (*undistortImagePoint)(MrvI& scene, int camera, int frame, const MvPoint& uv) = nullptr;
  MvPoint (*distortImagePoint)(MrvI& scene, int camera, int frame, const MvPoint& uv) = nullptr;
  /// engine/mesh: where a world ray with a unit direction first meets a mesh.
  std::optional<MeshRayHit> (*nearestMeshHit)(MrvI& scene, const Vector& origin, const Vector& direction, int frame,
                                              bool shownOnly) = nullptr;
  /// engine/roto: gives a new camera the spline that covers its whole image.
  void (*addFullFrameSpline)(MrvI& scene, int shot, int camera) = nullptr;
  /// engine/roto: whether a point of the object's shot belongs to the object.
  bool (*pointBelongsToObject)(const MrvI& scene, int object, int frame, double x, double y) = nullptr;
  /// engine/tracking: refills a hand-animated stretch around the frame; the number of frames written.
  int (*handInterpolate)(MrvI& scene, int tracker, int frame, int mode) = nullptr;
  /// engine/tracking: solves the object's zero-weighted trackers against its path.
  void (*updateObjZWTs)(MrvI& scene, int object) = nullptr;
  /// engine/constraints: what a solved constraint says about one of its trackers; may be empty.
  std::string (*constraintTrackerNote)(MrvI& scene, int constraint, int tracker) = nullptr;
  /// engine/constraints: writes the defaults of the constraint's kind.
  void (*initConstraintKind)(MrvI& scene, int constraint) = nullptr;

  // What shifting a shot's time, averaging a tracker's colour and the handles ask for.

  /// engine/phasekinds: moves the animated and frame-number parameters of a phase that works on `shot`, knowing each
  /// kind's parameters.
  void (*shiftPhaseParameters)(MrvI& scene, int phase, int shot, int delta) = nullptr;
  /// engine/roto: re-interpolates the unkeyed frames of a 2-D curve's control point from its keys.
  void (*refreshCurvePoint)(MrvI& scene, int curve, int point) = nullptr;
  /// engine/planar: the mean over a planar tracker's masked region.
  std::optional<Vector> (*planarAverageColor)(const MrvI& scene, int tracker, int frame) = nullptr;
  /// engine/roto: the handle of an existing flex or curve, by its packed index.
  ThingPtr (*makeFlexThing)(MrvI& scene, int index) = nullptr;
  ThingPtr (*makeCurveThing)(MrvI& scene, int index) = nullptr;
  /// engine/mesh: DeleteMesh, and SetMeshPivot (the pivot moves while the mesh stays; a locked mesh refuses).
  void (*deleteMesh)(MrvI& scene, int mesh) = nullptr;
  void (*setMeshPivot)(MrvI& scene, int mesh, const Vector& pivot) = nullptr;
  /// engine/solve: TransformWhole, which moves an object's whole path with its trackers, or for -1 the whole scene.
  void (*transformWhole)(MrvI& scene, int object, int frame, const Transform& change, bool affectMeshes,
                         double scale) = nullptr;

  // What opening and saving a project ask.

  /// engine/mesh: reads again the geometry of the meshes that keep it outside the project (MESH_DEDUPED).
  void (*reloadExternalMeshes)(MrvI& scene) = nullptr;
  /// engine/mesh: moves large meshes into files of their own, inside the save's transaction; false when the user
  /// cancels.
  bool (*deDupeMeshesForSave)(MrvI& scene) = nullptr;
  /// engine/geoh: computes the vertex weights of a hosted mesh whose host doesn't store them.
  void (*computeLoadedGeoHWeights)(MrvI& scene, int mesh) = nullptr;
  /// engine/roto: adds what older splines and their vertex tracks lack; the number of changes.
  int (*upgradeSplines)(MrvI& scene) = nullptr;
  /// engine/phasekinds: lets a phase's kind upgrade its own parameters; the number of changes.
  int (*upgradePhaseParameters)(MrvI& scene, int phase) = nullptr;
};

/// The entries of every scene. A folder writes its own once, while the program starts, and nothing writes them after.
SceneWork& InstalledSceneWork();
