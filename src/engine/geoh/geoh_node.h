// The in-memory tree of a GeoH hierarchy: one JeoNode for each object, built from the scene for one operation (a
// tracking call, an evaluation, a deformation) and discarded afterwards.
//
// Frames: "node coordinates" are the object's joint frame; toWorld maps them to the world, meshRelative into the
// vertex coordinates (scaled) of the node's mesh in the current pose. Transforms are row-vector 3x4s, as everywhere.
// Image positions of samples are pixels with the centre of the first pixel at (0, 0).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/math/transform.h"
#include "core/math/vector.h"
#include "engine/geoh/geoh_patch.h"

class MrvI;
class StreamHash64;

/// A tracker that fits a node: a solved one against its 3-D path, an axis-locked seed against its 2-D position.
struct JeoTrackerEntry {
  int tracker = -1;
  bool solved3d = false;
  /// 0 position read from the scene, 1 tracked at this frame while gathering, 2 a 3-D sample.
  int state = 0;
  double weight = 1;
  MvPoint pixel;
  Vector world;
};

struct JeoNode {
  JeoNode(MrvI& scene, int object, JeoNode* parent);
  JeoNode(const JeoNode&) = delete;

  /// The node of the object in this subtree, or null.
  JeoNode* Find(int object);
  /// OBJ_GEO_DONE of the object and, with `recurse`, of the whole subtree.
  void SetDone(bool done, bool recurse);
  void DecideImageBased(bool trackerMode);
  /// Drops the cached vertices of the inherited meshes of the subtree, so that they are posed again.
  void ReleaseMeshCache();

  // Pose and camera at a frame. With `recurse` the node, then each child in order.

  void LoadParams(int frame, bool recurse);
  /// Puts the locked parameters back to their loaded values. Mode -1 only reports a change; mode 1 recomputes the
  /// transforms; mode 0 recomputes them only when something changed.
  bool AcceptParams(bool recurse, int mode);
  void ComputeMatrices(bool recurse);
  /// The applied values from the object's stored path, or, with `useParameters` on this node alone, from its lock
  /// values and the values of its last evaluation.
  void EvaluateAtFrame(int frame, bool recurse, bool useParameters);
  void SetupCamera(int frame, bool recurse);
  /// Stores the loaded values as the result at the frame, with error 1.
  void StoreResults(int frame, bool recurse, bool interpolate);
  /// Solves each child that isn't joined to this solve on its own.
  bool SolveChildren(int frame, int direction, bool interpolate, bool evaluation);

  // Samples.

  void GatherPoints(int frame);
  /// Projects every sample into pixels, setting the validity and the projected bounds.
  void ProjectPoints();
  void WriteTrackers(int frame);
  void MarkTrackersSolved();
  /// Per sample (error, weight) from the trackers.
  void ComputeResiduals(std::span<std::array<double, 2>> pairs) const;

  /// Feeds the node's state at the frame it was loaded for: mode 0 what its solve reads of the scene (the object,
  /// its meshes and trackers as stored, the GeoH settings), mode 1 the viewing data (the camera's pose, field of view
  /// and lens, the camera and shot as stored), mode 2 both. Needs LoadParams and SetupCamera at the frame first.
  void HashState(StreamHash64& hash, int mode) const;

  Transform CameraFromNode() const;
  Vector WorldOrigin() const { return toWorld.t; }

  MrvI* scene;
  int object;
  int mesh = -1;
  bool joined = false, spinny = false, inheritsMesh = false, imageBased = false;
  int deformerKind = 2;
  int rotationOrder = 2;
  int ownVariables = 0, cumulativeVariables = 0;
  JeoNode* parent;
  std::vector<std::unique_ptr<JeoNode>> children;

  Vector meshScale{1, 1, 1};
  Transform meshTransform, pivot;
  int freeMask = 0;
  std::array<double, 6> loaded{}, minimum{}, maximum{}, applied{};
  double distanceTarget = 0;
  bool poseInvalid = false;
  Transform local, meshRelative, toWorld;

  int camera = -1, shot = -1, channelMode = 0, width = 0, height = 0;
  double worldSize = 1, widthFactor = 1, aspect = 1, nearDistance = 0, tanHalf = 1, focalFactor = 1;
  Transform cameraTransform, inverseCamera;
  bool lensDistorts = false;
  int lensFrame = 0;
  MvPoint pixelScale, pixelOffset;

  std::vector<Vector> samples;
  std::vector<double> projectedX, projectedY;
  std::vector<uint8_t> valid;
  std::array<double, 4> bounds{1e30, 1e30, -1e30, -1e30};
  int margin = 12;
  bool outOfImage = false;

  std::vector<JeoTrackerEntry> trackers;
  int trackedThisPass = 0;

  std::vector<std::unique_ptr<Patch>> patterns, savedPatterns;
  Transform referenceTransform;
};

/// The tree around an object: built from the top of its hierarchy. Null when the top can't be found.
std::unique_ptr<JeoNode> BuildGeoHTree(MrvI& scene, int object);
/// The top of the object's hierarchy.
int GeoHRoot(const MrvI& scene, int object);
/// The hash of a whole tree's state (JeoNode::HashState of every node, breadth first) and the frame.
uint64_t HashGeoHTree(const JeoNode& tree, int frame, int mode);
/// Whether the object or one of its GeoH ancestors is in live preview.
bool IsGeoLiveSolved(const MrvI& scene, int object);

// The deformers pose rest positions (scaled vertex coordinates of the host's mesh) in place, by the joints of the
// host's descendants that inherit its mesh. The tree must be evaluated at the frame. The single-precision forms
// compute in double and store in single precision.

/// Each vertex takes the weighted positions its nodes give it; a node keeps only what its descendants leave.
void BlendDeform(const JeoNode& host, std::span<Vector> positions);
void BlendDeformF(const JeoNode& host, std::span<Vector3f> positions);
/// Each vertex moves by the sum of the weighted displacements its nodes give its rest position.
void DeltaDeform(const JeoNode& host, std::span<Vector> positions);
void DeltaDeformF(const JeoNode& host, std::span<Vector3f> positions);
/// A flag of the sequential deformer: the node's own vertices stay where they are (its descendants still move theirs).
inline constexpr int kLeaveOwnVertices = 2;
/// Parent first, each node moves its vertices where its ancestors have put them; the host passes kLeaveOwnVertices.
void SequentialDeform(const JeoNode& node, int flags, std::span<Vector> positions);
void SequentialDeformF(const JeoNode& node, int flags, std::span<Vector3f> positions);
/// The host's own deformer (geoFancyBones: 1 blended, 2 additive, else sequential).
void DeformByHierarchy(const JeoNode& host, std::span<Vector> positions);
void DeformByHierarchy(const JeoNode& host, std::span<Vector3f> positions);
