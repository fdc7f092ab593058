// Moving a solved camera, a moving object or the whole scene as one: its solved and seed paths over every frame, the
// 3-D positions of its trackers, its meshes, flexes and GeoH hierarchy and, on request, the lights. A point p (a row
// vector) goes to (s * p) * X.R + X.t. Nothing is written outside the caller's open transaction.
#pragma once

#include <vector>

#include "core/math/transform.h"
#include "scene/items/object_access.h"

class MrvI;

class TransformApplier {
 public:
  explicit TransformApplier(MrvI& scene);
  ~TransformApplier();

  /// `object` -1 is the whole scene; a negative `frame` is the current one. For a moving object `mode` 0 takes the
  /// change in the world about its pose at the frame, 1 relative to that pose, and any other value as it is.
  /// `affectMeshes` lets meshes that follow no tracker, and lights, move with a camera or the scene. Returns 0.
  int Apply(int object, int frame, const Transform& xfm, int mode, bool affectMeshes, double scale);

 private:
  int ClampToShot(int object, int frame) const;
  void RecordPose(int object, int at);
  /// The object and, through its GeoH children, its whole hierarchy, at one frame.
  void RecordGeoPoses(int object, int at);
  void RecordPoses();
  void RecordMeshes();
  int MeshFrame(int mesh) const;
  int LinkedObject(int object) const;
  bool InLivePreview(int object) const;
  void ApplyChange();
  void ApplyEither(int object);
  void ApplyCamera(int camera);
  void ApplyObject(int object);
  void ApplyGeoChild(int child, const Transform& m, double s);
  void ApplyPaths(int object, const Transform& m, bool relative, double s);
  void ApplyPath(int object, PathKind which, const Transform& m, bool relative, double s);
  void ApplyTrackers(int object, const Transform& m, double s);
  void ApplyObjectMeshes(int object, const Transform& m, double s);
  void ApplyMesh(int mesh, const Transform& m, double s);
  void ApplyFlex(int flex, const Transform& m, double s);
  void ApplyConstraint(int constraint, const Transform& m, double s);
  void ApplyObjectFlexes(int object, const Transform& m, double s);
  void ApplyBelongings(int object, const Transform& m, double s);
  void MovePivot(int object, const Transform& pivot);
  void ApplyToWorldItems();
  void RestoreStillMeshes();

  MrvI& scene;
  int object = -1, mode = 0, frame = 0;
  bool wholeScene = true, cameraOrScene = true, affectMeshes = false;
  Transform xfm;
  double scale = 1;
  std::vector<Transform> objPose;  ///< by object, at the frame, before anything changes
  std::vector<Transform> meshPlace;
  std::vector<int> meshFollows;  ///< 1 where the mesh moves with the change
};

/// Makes an applier and applies the change; returns 0.
int ApplyObjectTransform(MrvI& scene, int object, int frame, const Transform& xfm, int mode, bool affectMeshes,
                         double scale);

/// Moves an object's whole path with its trackers, or for -1 the whole scene, anchored at the frame.
void TransformWhole(MrvI& scene, int object, int frame, const Transform& change, bool affectMeshes, double scale);
