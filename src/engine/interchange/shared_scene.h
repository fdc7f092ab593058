// The neutral form of a scene read from another program's file: a tree of nodes, each with at most one object
// (camera, locator, light, mesh, point cloud or skeleton joint) and its local transform over time. The scene-file
// readers fill it; SharedSceneImporter turns it into items of the open scene.
#pragma once

#include <any>
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/math/transform.h"

namespace SharedScene {

/// An affine transform as four rows of three: the axis rows, then the translation, for the row vector (p, 1).
using Matrix4x3 = Transform;

/// The zero matrix: what a bind transform holds until a reader sets it.
inline constexpr Matrix4x3 kZeroMatrix = Transform::FromRows({0, 0, 0}, {0, 0, 0}, {0, 0, 0});

struct SceneObject {
  virtual ~SceneObject() = default;
  std::string name;
};

struct Camera : SceneObject {
  std::map<double, double> focalLength;                   ///< time (frames) to focal length
  double horizontalAperture = 36, verticalAperture = 24;  ///< in the focal length's unit
  double nearClip = 0.1, farClip = 10000;
};

struct Locator : SceneObject {};

struct Light : SceneObject {
  int32_t type = 0;  ///< 0 point, 1 spot, 2 distant, 3 area, 4 volume, 5 dome
  uint8_t show = 1;
  std::array<double, 3> color{0, 0, 0};  ///< the readers start it at 1, 1, 1
  double intensity = 1;
};

/// Mapping codes of normals and texture coordinates: one value per vertex, per face corner (over all faces in
/// order) or per face. With an index list, the number selects an index, which gives the value. One value for the
/// whole mesh is a code that a reader can give but no scene mesh uses.
enum Mapping : int32_t { kByPoint = 1, kByCorner = 2, kByFace = 3, kWholeMesh = 5 };

struct Mesh : SceneObject {
  std::vector<Vector> vertices;
  std::vector<std::vector<int32_t>> faces;  ///< polygon corners, vertex indices in order
  std::vector<Vector> normals;
  std::vector<int32_t> normalIndices;  ///< empty: the values are taken in the mapping's order
  int32_t normalMapping = kByCorner;
  std::vector<std::pair<double, double>> uvs;
  std::vector<int32_t> uvIndices;
  int32_t uvMapping = kByCorner;
  std::array<double, 3> color{1, 1, 1};
  std::vector<int32_t> skinJoints, jointMap;
  Matrix4x3 bindTransform = kZeroMatrix;  ///< the identity for a skinned mesh
  int32_t influencesPerPoint = 0;
  std::vector<int32_t> jointIndices;
  std::vector<double> jointWeights;
  std::string vertexCachePath;
  int32_t vertexCacheAxis = 1;
  std::string texturePath;
  std::string primPath;  ///< the source's own path of the mesh, which names its vertex-cache file
  uint8_t show = 1, castsShadows = 1, catchesShadows = 1;
};

struct PointCloud : SceneObject {
  std::vector<Vector> points;
};

struct SkeletonJoint : SceneObject {
  Matrix4x3 bindTransform = kZeroMatrix;
  int32_t jointId = 0;
};

struct SceneNode {
  std::unique_ptr<SceneObject> object;
  std::any userData;
  std::map<double, Matrix4x3> transforms;  ///< local, relative to the parent; time in frames
  std::vector<SceneNode> children;
};
using Node = SceneNode;

/// Axis codes: 0 Y up, 1 Z up (ours), 2 Y up left-handed.
enum AxisCode : int32_t { kYUp = 0, kZUp = 1, kYUpLeftHanded = 2 };

struct Scene {
  std::string identifier;
  int32_t upAxis = kYUp;
  double startFrame = 0, endFrame = 15;
  double frameRate = 30;
  Node root;
  std::array<double, 3> ambient{0, 0, 0};
  uint8_t hasAmbient = 0;
  uint8_t texturesInArchive = 0;
};

struct OutlineEntry {
  std::string label;
  std::vector<OutlineEntry> children;
};

struct KindCounts {
  int32_t cameras = 0, locators = 0, lights = 0, meshes = 0, pointClouds = 0;
};

/// "cam ", "loc ", "ligt", "mesh", "pcld", "skjt", "????" or "none".
const char* KindCode(const SceneObject* object);

Transform ComposeTransforms(const Transform& a, const Transform& b);
Transform InterpolateTransform(const Transform& a, const Transform& b, double f);
/// Needs LinkParents on the tree above the node (SharedSceneImporter::NodeUserData); throws std::logic_error
/// otherwise.
Transform WorldTransform(const SceneNode& node, double time);
/// The rotation angles and row scales of the decomposition, and the rebuild from them.
struct Decomposed {
  double alpha = 0, beta = 0, gamma = 0;
  Vector scale{1, 1, 1};
  Vector t;
};
Decomposed Decompose(const Transform& xf);
Transform Rebuild(const Decomposed& d);

/// The matrix that takes points from one axis code to another (p' = p·Q).
Transform AxisChange(int32_t from, int32_t to);
void ConvertAxes(SceneNode& node, int32_t from, int32_t to);
bool ConvertMeshAxes(Mesh& mesh, int32_t from, int32_t to);

OutlineEntry BuildOutline(const Scene& scene);
void CountKinds(const SceneNode& node, KindCounts& counts);
/// Gives every node below `node` a SharedSceneImporter::NodeUserData naming its parent.
void LinkParents(SceneNode& node);
void CollectJoints(SceneNode& node, std::map<int32_t, SceneNode*>& joints);
void CollectJointSubtree(SceneNode& node, std::vector<std::pair<SceneNode*, SkeletonJoint*>>& joints);

}  // namespace SharedScene
