#pragma once

// The mixins whose operations mostly live above the scene, as free functions in their own folders.

#include "scene/items/mixin.h"

struct MeshRayHit {
  Vector point, normal;  ///< In the world; the normal has unit length.
};

/// Only the relations of meshes to other items; see engine/mesh.
class MeshAccess : public SceneMixin<MeshAccess> {
 public:
  /// Where a world ray with a unit direction first meets a mesh, found by engine/mesh (see scene_work.h).
  std::optional<MeshRayHit> NearestMeshHit(const Vector& origin, const Vector& direction, int frame,
                                           bool shownOnly) const;
  /// -1 detaches. A locked mesh refuses.
  void SetMeshObject(int mesh, int object);
  /// On the same host, named after the source with the first free number: Box and Box_3 both give Box_1, Box_2 ...
  int CloneMesh(int source);
  /// Whether a mesh has exactly this name; case counts.
  bool IsMeshNameUsed(std::string_view name) const;
  int GetParentTracker(int mesh) const;
  void SetParentTracker(int mesh, int tracker);
};

class LightAccess : public SceneMixin<LightAccess> {
 public:
  int NewLight();
  void SetLightName(int light, std::string_view text);
  Vector GetLightIllum(int light, int frame) const;
  void SetLightIllumKey(int light, int frame, const Vector& rgb);
  void SetLightIllumKeyRGB(int light, int frame, PackedColor color);
  void DeleteLightIllumKeys(int light);
  bool HasLightIllumKeys(int light) const;
  int GetLightIllumShot(int light) const;
  /// A channel above 1 is full.
  PackedColor GetLightIllumRGB(int light, int frame) const;
  void DeleteLightRay(int light, int ray);
  /// The position that best fits the light's rays at the frame, or for -1 over the active shot. A directional light
  /// lies the active object's world size from the origin.
  std::optional<Vector> SolveLight(int light, int frame) const;
  /// At the solved position, or else the stored one. A directional light's third axis points from the origin to it.
  Transform GetLightTransform(int light, int frame) const;
};

class NoteAccess : public SceneMixin<NoteAccess> {
 public:
  /// Shown on every shot.
  int AddNote();
  /// -1 for a note of every shot.
  int FindShotOfNote(int note) const;
  Ruid GetNoteRuid(int note) const;
  MvPoint GetNotePos(int note) const;
  void SetNotePos(int note, MvPoint value);
};

/// See engine/roto.
class RotoAccess : public SceneMixin<RotoAccess> {
 public:
  /// Gives a new camera the spline that covers its whole image, made by engine/roto.
  void AddFullFrameSpline(int shot, int camera);
  /// Whether the point of the object's shot at the frame is the object's: by the topmost enabled layer there, else by
  /// the levels of the shot's alpha. The point runs from -1 to 1 across the image each way; the layers measure x
  /// in units of the image's height, so they are asked at x times the shot's aspect.
  bool PointBelongsToObject(int object, int frame, double x, double y) const;
};

/// See engine/constraints.
class AdvCnsAccess : public SceneMixin<AdvCnsAccess> {
 public:
  /// What a solved constraint says about one of its trackers; may be empty; its kind in engine/constraints writes it.
  std::string ConstraintTrackerNote(int constraint, int tracker) const;

  // Records. None opens a transaction; every write is the caller's. Lists hold unique ids, positions are 0-based, and
  // an id that matches nothing answers -1.

  /// Appends a constraint with every default, listed last among the object's constraints.
  int NewConstraint(int object);
  /// -1 unlinks it.
  void SetConstraintObject(int constraint, int object);
  /// Writes the defaults of its kind, which engine/constraints knows; nothing for an unknown kind.
  void InitConstraintKind(int constraint);
  /// Removes every reference to it, then the record: later constraints move down one index.
  void DeleteConstraint(int constraint);
  void DeleteConstraintsOfObject(Ruid object);
  void RemoveTrackerFromAll(Ruid tracker);
  /// Forgets the results of every constraint that is not frozen.
  void ClearAllSolutions();
  Ruid ConstraintRuid(int constraint) const;
  int ConstraintObject(int constraint) const;
  int ObjConstraint(int object, int position) const;
  int ObjConstraintCount(int object) const;
  void MoveObjConstraint(int object, int from, int to);
  int ConstraintTracker(int constraint, int position) const;
  /// Returns the position it holds; an id already listed stays where it is. `position` < 0 appends.
  int InsertTracker(int constraint, Ruid tracker, int position);
  int SetTrackerAt(int constraint, int position, Ruid tracker);
  void MoveTracker(int constraint, int from, int to);
  int ConstraintChild(int constraint, int position) const;
  /// As InsertTracker; -1 for the constraint's own id.
  int InsertChild(int constraint, Ruid child, int position);
  int SetChildAt(int constraint, int position, Ruid child);
  void MoveChild(int constraint, int from, int to);
  void RemoveChildRuid(int constraint, Ruid child);
  /// Whether following the children from it comes back to a constraint on the path.
  bool HasDependencyLoop(int constraint) const;
  int ConstraintMesh(int constraint) const;

  /// The constraint being flashed, or -1.
  int flashConstraint = -1;
};

/// See engine/autotrack, engine/roto and engine/phases.
class BlipAccess {};
class FlexAccess {};
class PhaseAccess {};

MeshAccess& Meshes(MrvI& scene);
const MeshAccess& Meshes(const MrvI& scene);
LightAccess& Lights(MrvI& scene);
const LightAccess& Lights(const MrvI& scene);
NoteAccess& Notes(MrvI& scene);
const NoteAccess& Notes(const MrvI& scene);
RotoAccess& Rotos(MrvI& scene);
const RotoAccess& Rotos(const MrvI& scene);
AdvCnsAccess& AdvCns(MrvI& scene);
const AdvCnsAccess& AdvCns(const MrvI& scene);
