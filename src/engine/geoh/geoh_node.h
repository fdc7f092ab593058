// The in-memory tree of a GeoH hierarchy: one JeoNode for each object, built from the scene for one operation (a
// tracking call, an evaluation, a deformation) and discarded afterwards.
//
// Frames: "node coordinates" are the object's joint frame; toWorld maps them to the world, meshRelative into the
// vertex coordinates (scaled) of the node's mesh in the current pose. Transforms are row-vector 3x4s, as everywhere.
// Image positions of samples are pixels with the centre of the first pixel at (0, 0).
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/math/transform.h"
#include "core/math/vector.h"
#include "engine/geoh/geoh_patch.h"

class JeoSolver;
class MrvI;
struct JeoNodeEval;
class SolverLens;
class StreamHash64;

/// Three arrays of doubles, each aligned to 64 bytes so that wide loads can take several at once: the x, y and z of
/// each sample, or for projected samples the pixel x, the pixel y and a validity word. Growing past the capacity
/// discards what they held.
class JeoPointArrays {
 public:
  void Resize(int count);
  void Release();
  int Count() const { return count_; }
  bool Empty() const { return count_ == 0; }
  double* X() { return x_.get(); }
  double* Y() { return y_.get(); }
  double* Z() { return z_.get(); }
  const double* X() const { return x_.get(); }
  const double* Y() const { return y_.get(); }
  const double* Z() const { return z_.get(); }
  Vector At(int i) const { return {x_[i], y_[i], z_[i]}; }
  void Set(int i, const Vector& v) { x_[i] = v.x, y_[i] = v.y, z_[i] = v.z; }

 private:
  struct Free {
    void operator()(double* values) const;
  };
  std::unique_ptr<double[], Free> x_, y_, z_;
  int count_ = 0, capacity_ = 0;
};

/// The validity word of a valid projected sample: every bit set. It is a NaN, which tests as non-zero; a dropped or
/// invalid sample holds 0.
inline const double kJeoValidWord = std::bit_cast<double>(~uint64_t{0});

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
  /// Projects every sample into pixels, setting the validity and the projected bounds: the 64-wide routine over the
  /// largest multiple of 64 samples, the other over the rest.
  void ProjectAllPoints();
  /// Projects samples first..end-1 into `projected` and widens the bounds by the valid ones. A sample behind the near
  /// plane is stored at (0, 0).
  void ProjectPoints(int first, int end);
  /// The same over whole blocks of 64 (first and end are multiples of 64). A sample behind the near plane keeps the
  /// position its division gives, with only a simple radial lens applied.
  void ProjectPointsBlock(int first, int end);
  /// The samples that the 64-wide routine takes at a time.
  static constexpr int kJeoBlock = 64;
  void WriteTrackers(int frame);
  void MarkTrackersSolved();
  /// Each sample's (error, weight) from its patch against its reference pattern, through the solver's comparison
  /// task on its sampled image; marks the node when a patch leaves the image.
  void RunFOM(JeoSolver& solver, JeoNodeEval& record);
  /// In the solver's alpha modes, drops each valid sample with a reference pattern whose pixel the alpha hides.
  void DropHiddenSamples(const JeoSolver& solver);
  /// Per sample (error, weight) from the trackers.
  void ComputeResiduals(std::span<std::array<double, 2>> pairs) const;

  /// Feeds the node's state at the frame it was loaded for: mode 0 what its solve reads of the scene (the object,
  /// its meshes and trackers as stored, the GeoH settings), mode 1 the viewing data (the camera's pose, field of view
  /// and lens, the camera and shot as stored), mode 2 both. Needs LoadParams and SetupCamera at the frame first.
  void HashState(StreamHash64& hash, int mode) const;

  Transform CameraFromNode() const;
  /// Steps 1 to 6 of the projection for one sample; `block` keeps the division of a sample behind the near plane.
  void ProjectSample(int i, const Transform& cameraFromNode, bool block);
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
  /// The camera's lens at the frame, shared by the tree; null without distortion.
  std::shared_ptr<const SolverLens> lens;
  MvPoint pixelScale, pixelOffset;

  int SampleCount() const { return samples.Count(); }
  double PixelX(int i) const { return projected.X()[i]; }
  double PixelY(int i) const { return projected.Y()[i]; }
  bool IsValid(int i) const { return projected.Z()[i] != 0; }
  void DropSample(int i) { projected.Z()[i] = 0; }

  /// In node coordinates.
  JeoPointArrays samples;
  /// Pixel x, pixel y and the validity word of each sample.
  JeoPointArrays projected;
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
