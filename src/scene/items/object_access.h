#pragma once

#include "scene/items/mixin.h"

struct LensParams;

enum PathKind : int {
  PATH_SOLVED = 0,
  PATH_SEED = 1,
  PATH_CURRENT = 2,    ///< Solved where there is a solution, else seed.
  PATH_DISPLAYED = 3,  ///< Seed while it is being edited or nothing is solved, else solved.
};

/// A path entry as an object-to-world transform.
struct XfKey {
  Transform transform;
  int status = KEY_KEYED;
  int keyTypes = HexKey::kAllLinear;
};

struct HoldFrames {
  std::vector<FrameSpan> regions;
  std::vector<char> held;  ///< By frame; without the transitions at the ends of each region.
};

inline constexpr double kDefaultFOV = kPi / 4;
inline constexpr double kFOVConstancy = Radians(0.001);
/// The UnkeyedBit of all six channels.
inline constexpr int kAllPathChannels = 0x3F00;
inline constexpr int kSoftWeightChannels = 8;
/// Flags of ResetObjLensValues, beside the LENSCALC_ bits.
inline constexpr int kResetSolveWorkflow = 1 << 30, kResetCalcBits = 1 << 31;
/// Kinds of ResetObjAdvParms.
inline constexpr int kResetAllParms = 1, kResetSolvedParms = 2, kResetParmKeyValues = 3;
/// Bits of TransformVariation.
inline constexpr int kTranslationVaries = 1, kRotationVaries = 2;
/// Groups of InitGeoHAttributes, in the order in which the project format gained them.
inline constexpr int kGeoJoints = 0x1, kGeoFrameErrors = 0x2, kGeoKeyFrames = 0x4, kGeoLinks = 0x8, kGeoIsFine = 0x10,
                     kGeoKeyEvery = 0x20, kGeoCareful = 0x40, kGeoSpinny = 0x80, kGeoFancyBones = 0x100,
                     kGeoDontTrack = 0x200, kGeoRotOrder = 0x400;

/// Cameras and moving objects. Getters may run on several threads at once. Angles are radians; a status is a KeyStatus.
class ObjectAccess : public SceneMixin<ObjectAccess> {
 public:
  /// The pose of an object in live preview, solved on the spot by engine/geoh (see scene_work.h).
  std::optional<Transform> LivePreviewTransform(int object, int frame) const;
  /// Between image positions as filmed and as a pinhole camera would see them, by engine/lens's lens model.
  MvPoint UndistortImagePoint(int camera, int frame, const MvPoint& uv) const;
  MvPoint DistortImagePoint(int camera, int frame, const MvPoint& uv) const;

  // Creation and identity.

  /// A moving object in the active shot. Without `assignParent` the caller writes OBJ_PARENT and seeds the path.
  int NewObject(bool assignParent = true);
  /// With a new shot of its own, and a roto spline that covers the whole image.
  int NewCamera();
  /// Copies a moving object without its trackers and constraints; unless `alone`, with its GeoH children, meshes and
  /// stereo partner. A camera is returned as it is.
  int CloneObject(int source, bool alone = false);
  /// Copies the settings that the object's motion profile has into the object and its shot.
  void SetObjCoarseCoefs(int object);
  std::string GetObjName(int object) const;
  void SetObjName(int object, std::string_view text);
  Ruid GetObjUniqueId(int object) const;
  int GetObjShot(int object) const;
  double GetObjWorldSize(int object) const;
  int GetObjSolveMode(int object) const;
  bool ObjNameInUse(std::string_view name) const;
  bool IsCamera(int object) const;
  /// A camera is its own.
  int GetObjCamera(int object) const;
  /// Moves a moving object and its GeoH descendants.
  void SetObjShot(int object, int shot);
  /// Whether it is a camera whose shot is a placeholder without footage.
  bool IsRenderCamera(int object) const;
  /// The same camera or object as the other eye of a stereo pair sees it.
  int GetObjOpposite(int object) const;
  int GetObjStereoLeft(int object) const;
  int GetObjStereoRight(int object) const;
  int GetObjDominant(int object) const;

  // Paths. A frame past the end reads the last entry; an entry without a value gives the identity.

  bool UsesSeedPath(int object, PathKind which) const;
  bool ObjShowsSeedPath(int object) const;
  HexKey GetObjHex(int object, int frame, PathKind which = PATH_CURRENT) const;
  /// The entry's status.
  int GetObjPathKeyType(int object, int frame, PathKind which = PATH_CURRENT) const;
  XfKey GetObjPathTransform(int object, int frame, PathKind which) const;
  Transform GetObjTransformValue(int object, int frame) const;
  /// These return the status.
  int GetObjTransform(int object, int frame, Transform& transform, int* keyTypes = nullptr) const;
  int GetObjSolveTransform(int object, int frame, Transform& transform, int* keyTypes = nullptr) const;
  int GetObjSeedTransform(int object, int frame, Transform& transform, int* keyTypes = nullptr) const;
  int GetObjDisplayTransform(int object, int frame, Transform& transform, int* keyTypes = nullptr) const;
  void PutObjHex(int object, int frame, const HexKey& key, PathKind which);
  /// Keeps the angles continuous with those at `referenceFrame`, by default the nearest earlier entry with a value.
  void SetObjTransform(int object, int frame, const XfKey& value, PathKind which, int referenceFrame = -1);
  void ClearObjSolvedPath(int object);
  /// Un-keys a range, by default the shot. A range from frame 0 puts the object back in its starting pose.
  void ClearSeedPathKeys(int object, int first = -1, int last = -1);
  /// Un-keys the channels whose UnkeyedBit is in `channels`. The caller interpolates afterwards.
  void DeleteObjPathKeys(int object, int frame, int channels, int flags, bool seed);
  /// The position under a Blackman window, narrowed evenly near the ends of the path.
  std::optional<Vector> GetObjSmoothedPos(int object, int frame, int halfWidth, bool seed) const;
  /// Axes at the object's position whose first lies along its direction of travel.
  std::optional<Transform> GetObjPathFrame(int object, int frame, int halfWidth, bool seed) const;
  /// What changes over the shot: kTranslationVaries, kRotationVaries.
  int TransformVariation(int object) const;
  /// Refills the whole shot from the keys; a seed path without keys becomes zeros. `resolve` updates the ZWTs.
  void InterpolateObjPath(int object, bool seed, bool resolve = true);

  // Horizontal field of view, one entry a frame like the paths.

  /// A frame past the end reads the last entry.
  FOVKey GetObjFOVKey(int object, int frame, PathKind which = PATH_CURRENT) const;
  double GetObjFOV(int object, int frame) const;
  double GetObjSolvedFOV(int object, int frame) const;
  double GetObjSeedFOV(int object, int frame) const;
  double GetObjDisplayFOV(int object, int frame) const;
  /// Keeps the entry's key type.
  void SetObjFOV(int object, int frame, double fov, int status, PathKind which = PATH_CURRENT);
  void SetObjSolvedFOV(int object, int frame, double fov, int status);
  void SetObjSeedFOV(int object, int frame, double fov, int status);
  void SetObjDisplayFOV(int object, int frame, double fov, int status);
  /// Of exactly that frame.
  int GetObjSolvedFOVStatus(int object, int frame) const;
  int GetObjSeedFOVStatus(int object, int frame) const;
  void SetObjSolvedFOVStatus(int object, int frame, int status);
  void SetObjSeedFOVStatus(int object, int frame, int status);
  void ClearObjSolvedFOV(int object);
  /// The caller interpolates afterwards.
  void DeleteObjFOVKeys(int object, int frame, int flags, bool seed);
  /// Un-keys a range, by default the shot, but for the key at frame 0.
  void ClearObjSeedFOVKeys(int object, int first = -1, int last = -1);
  void CopySolvedFOVToSeed(int object);
  /// Makes every entry of OBJ_FOVHIST or OBJ_FOVSEED smooth.
  void ClearObjFOVKeyTypes(int object, int attribute);
  /// As InterpolateObjPath; a seed track without keys becomes kDefaultFOV.
  void InterpolateObjFOV(int object, bool seed, bool resolve = true);
  /// In the unit of the back-plate width.
  double FOVToFocalLength(int object, double fov) const;
  double FocalLengthToFOV(int object, double focalLength) const;
  /// Whether the object's camera stays within `tolerance` of its field of view at the start of the shot. `object`
  /// becomes that camera.
  bool IsFOVConstant(int& object, double tolerance = kFOVConstancy) const;

  // The lens (lens_types.h, lens_params.h).

  int GetObjAdvLensType(int object) const;
  double GetLensQuadratic(int object) const;
  double GetLensCubic(int object) const;
  double GetLensQuartic(int object) const;
  LensParams GetObjLensParams(int object, int frame) const;
  /// The classic values that `flags` name.
  void ResetObjLensValues(int object, int flags = ~0);
  /// Returns the slots changed or, for kResetParmKeyValues, the animated parameters that have keys.
  int ResetObjAdvParms(int object, int kind = kResetAllParms);
  /// Only parameters animated at keys keep theirs, with the neutral value.
  void ResetObjAdvParmsKeepingKeys(int object);
  /// Parameters carry over within a family, and from merged to full anamorphic; otherwise they are reset.
  void SetObjAdvLensType(int object, int type);
  int GetObjAdvParmCount(int object) const;
  GenKeyTrack ObjAdvParmTrack(int parameter, int object) const;
  double GetObjAdvParm(int parameter, int object, int frame) const;
  void SetObjAdvParmKey(int parameter, int object, int frame, double value);
  bool DeleteObjAdvParmKeys(int parameter, int object, int frame, int flags);
  int CountObjAdvParmKeys(int parameter, int object) const;
  int FindObjAdvParmKey(int parameter, int object, int frame) const;
  bool IsObjAdvParmAnimated(int parameter, int object) const;
  int GetObjAdvParmMode(int parameter, int object) const;
  void SetObjAdvParmMode(int parameter, int object, int mode);
  bool ObjAdvParmsKeyedAt(int object, int frame) const;
  bool ObjAdvParmsAnyAnimated(int object) const;
  void RescaleObjAdvParms(int object, double scale);
  bool ObjLensHasDistortion(int object) const;
  bool ObjLensAtDefaults(int object) const;
  bool ObjLensAnyAnimated(int object) const;
  /// Takes the keys of the shot's preprocessor lens, which must be of the object's type.
  void CopyShotDistortion(int object, int shot);
  double GetObjAnaDist(int object, int frame) const;
  void SetObjAnaDistKey(int object, int frame, double value);
  bool DeleteObjAnaDistKeys(int object, int frame, int flags);
  void ScaleObjAnaDist(int object, double factor);
  /// 0 without an anamorphic distance, 1 for a constant one, 2 for an animated one.
  int HasObjAnaDist(int object) const;
  /// The unit direction in the world that an image position of the camera looks along.
  Vector ImageRayDirection(int camera, int frame, const MvPoint& uv) const;
  /// Where the camera films a world point; nothing when it lies behind. For many points use a Map3DUV.
  std::optional<MvPoint> ProjectToImage(int camera, int frame, const Vector& world) const;

  // Soft locks: SOFTLOCK_ flags, each holding from the frame that keys it until the next (keyed_flags.h).

  int GetObjSoftLocked(int object, int frame) const;
  int GetObjSoftKeyed(int object, int frame) const;
  void SetObjSoftLockKey(int object, int frame, int flags, int mask);
  void TruncateObjSoftLock(int object, int frame, int mask);
  /// The flags set on any frame of the shot and, SOFTLOCK_KEY_SHIFT higher, those not set on all.
  int ObjAnySoftLock(int object) const;
  /// Whether a weighted channel has a lock or weight key at the frame. The field of view's are the camera's.
  bool ObjSoftKeyAt(int object, int frame) const;
  HoldFrames GetObjHoldFrames(int object, int first, int last) const;

  // Weights (channels in the order of the SOFTLOCK_ bits) and filters. Never negative; the last key leaves a default.

  double GetObjSoftWeight(int channel, int object, int frame) const;
  void SetObjSoftWeightKey(int channel, int object, int frame, double value);
  bool DeleteObjSoftWeightKeys(int channel, int object, int frame, int flags);
  double GetObjDistCns(int object, int frame) const;
  void SetObjDistCnsKey(int object, int frame, double value);
  bool DeleteObjDistCnsKeys(int object, int frame, int flags);
  double GetObjFilterFreq(int object, int frame) const;
  void SetObjFilterFreqKey(int object, int frame, double value);
  bool DeleteObjFilterFreqKeys(int object, int frame, int flags);
  double GetObjFilterStrength(int object, int frame) const;
  void SetObjFilterStrengthKey(int object, int frame, double value);
  bool DeleteObjFilterStrengthKeys(int object, int frame, int flags);
  void ResetObjSoftWeights(int object);

  // Other settings.

  int AddCheckLine(int object);
  void DeleteCheckLine(int object, int line);
  int GetCheckLineType(int object, int line) const;
  /// The depth of the projection screen: that of its target when that lies in front, else the stored distance.
  double GetObjPScnDistance(int object, int frame) const;
  /// For every object of the shot.
  void ClearObjMotionEstimates(int shot, int first, int last);

  // GeoH hierarchies. An object's OBJ_GEO_DONE refuses changes of its options, pivot and keys.

  void InitGeoHAttributes(int object, int groups = ~0);
  void ResetGeoVertexData(int object);
  int NewGeoHObject(int shot, int frame, int parent = -1, int mesh = -1, bool select = false);
  int GetGeoParent(int object) const;
  int GetGeoChild(int object, int position) const;
  int GetObjectMesh(int object, int position) const;
  /// Those that exist.
  std::vector<int> GetGeoChildren(int object) const;
  std::vector<int> GetObjectMeshes(int object) const;
  /// The object and its descendants, breadth first.
  std::vector<int> GetGeoSubtree(int object) const;
  void AddGeoChild(int parent, int child);
  void RemoveGeoChild(int parent, int child);
  void AddObjectMesh(int object, int mesh);
  void RemoveObjectMesh(int object, int mesh);
  /// -1 makes a root. Cameras and cycles are refused, with the locked warning.
  bool SetGeoParent(int child, int parent);
  int GetGeoRotOrder(int object) const;
  Transform GetGeoPivot(int object) const;
  void SetGeoSpinny(int object, int value);
  void SetGeoCareful(int object, int value);
  void SetGeoUnbound(int object, int value);
  /// On the whole subtree, even below an object that refuses.
  void SetGeoIsFine(int object, int value);
  /// Stops at an object that refuses.
  void SetGeoKeyEvery(int object, int value, bool recursive);
  void SetGeoPivot(int object, const Transform& pivot);
  /// The pivot in the world.
  Transform GetGeoPivotW(int object, int frame) const;
  /// Keeps the world placement of the object's meshes, and with `moveChildren` of its children.
  void SetGeoPivotW(int object, int frame, const Transform& world, bool moveChildren);
  void TransformGeoChildPivots(int object, const Transform& change);
  void TransformObjectMeshes(int object, const Transform& change);
  /// Keeps the pivot's world placement at the frame. A refused parent changes nothing.
  void ReparentGeoKeepPivot(int object, int frame, int parent, int shot = -1);
  /// Puts the pivot there and the joints at zero.
  void SetGeoTransform(int object, int frame, const Transform& world);
  void SetGeoLockKey(int object, int joint, int frame, double value);
  bool IsGeoKeyFrame(int object, int frame) const;
  void SetGeoKeyFrame(int object, int frame, bool on);
  /// Rewrites the on/off keys for the other tracking direction.
  void ConvertGeoKeysDirection(int object, bool toBackward);
  /// Records the mesh (or -1) that the object's vertex tables are made for.
  void SetGeoConfirmMesh(int object, int mesh);
  /// Whether the vertex tables were made for the mesh as it now is.
  bool IsGeoMeshValid(int object, int mesh) const;
  /// Over the subtree; returns how many objects' tables fitted the old mesh.
  int ConfirmGeoMeshTree(int object, int oldMesh, int newMesh);
  bool HasLivePreviewAncestor(int object) const;
  bool HasLivePreviewInSubtree(int object) const;
  /// Over the subtree.
  void ClearLivePreview(int object);
};

/// Refill the entries that are not keys; false, with nothing changed, when there are no keys. Angles don't wrap, and
/// a channel that no key keys becomes 0.
bool InterpolatePathEntries(std::span<HexKey> path);
bool InterpolateFOVEntries(std::span<FOVKey> track);

/// An entry without a value, as new paths are filled with.
HexKey EmptyHexKey();
/// The keyed pose that a new camera or object starts in.
HexKey HomeHexKey(bool isCamera, int keyTypes = HexKey::kAllLinear);
/// The identity for an entry without a value.
Transform HexToTransform(const HexKey& key, bool isCamera);
/// A keyed entry. With a `reference` that has a value, the angles are those nearest to its own.
HexKey TransformToHex(const Transform& transform, bool isCamera, const HexKey& reference = {});

/// Advances the program's cycle of colours for GeoH objects.
PackedColor NextGeoHColor();

ObjectAccess& Objects(MrvI& scene);
const ObjectAccess& Objects(const MrvI& scene);
