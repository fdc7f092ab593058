// An FBX file as a scene: objects by id, their connections and properties, the node tree, and node transforms
// evaluated at any time from their animation curves.
//
// Transforms here are in the file's own frame and in its convention: column vectors, x' = M x, a 4 x 4 matrix stored
// row by row. Times are FBX ticks, as many a second as the file's time definition says.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "engine/interchange/fbx/fbx_record.h"

/// Row-major, column vectors.
using FbxMatrix = std::array<double, 16>;
FbxMatrix FbxIdentity();
FbxMatrix FbxMultiply(const FbxMatrix& a, const FbxMatrix& b);

/// One "P" entry of a "Properties70" block: name, type, label, flags and the values after them.
struct FbxProperty {
  std::string name, type, label, flags;
  std::vector<FbxValue> values;

  double Number(size_t index = 0) const;
  std::string Text(size_t index = 0) const;
};

/// A key-framed channel: times in ticks, values, and per key whether it holds until the next (else linear).
struct FbxCurve {
  std::vector<int64_t> times;
  std::vector<double> values;
  std::vector<bool> constant;
  double defaultValue = 0;

  double At(int64_t time) const;
};

struct FbxSceneObject {
  int64_t id = 0;
  std::string recordName;  ///< "Model", "Geometry", "NodeAttribute", "Material" ...
  std::string name;        ///< Without its class.
  std::string subclass;    ///< "Mesh", "Camera", "Null", "LimbNode", "Light" ...
  const FbxRecord* record = nullptr;
  std::map<std::string, FbxProperty, std::less<>> properties;

  const FbxProperty* Property(std::string_view propertyName) const;
  double Number(std::string_view propertyName, double fallback, size_t index = 0) const;
  /// A child record of the object other than its properties.
  const FbxRecord* Field(std::string_view fieldName) const;
};

struct FbxConnection {
  int64_t child = 0, parent = 0;
  std::string property;  ///< Empty for an object-object connection.
};

/// The objects of the file with their connections; owns the record tree. A damaged structure is an FbxReadError.
/// The time at which an animatable property reads its own value, whatever its curves say.
inline constexpr int64_t kFbxStaticTime = INT64_MAX;

class FbxSceneModel {
 public:
  explicit FbxSceneModel(FbxRecord records, int version = 0);

  int Version() const { return version_; }
  const FbxRecord& Records() const { return records_; }
  /// "GlobalSettings" as an object; empty when the file has none.
  const FbxSceneObject& GlobalSettings() const { return globalSettings_; }

  const FbxSceneObject* Find(int64_t id) const;
  const std::vector<FbxSceneObject>& Objects() const { return objects_; }
  /// Objects connected to `parent` (object-object connections only, or only those to `property` when given).
  std::vector<const FbxSceneObject*> Children(int64_t parent, std::string_view property = {}) const;
  std::vector<const FbxSceneObject*> ChildrenOfKind(int64_t parent, std::string_view recordName) const;
  /// What `child` is connected to, object-object connections only.
  std::vector<const FbxSceneObject*> Parents(int64_t child) const;

  /// The model nodes under the root (id 0), in the order of the connections.
  std::vector<const FbxSceneObject*> RootNodes() const;
  /// The model node above a node, or null under the root.
  const FbxSceneObject* ParentNode(const FbxSceneObject& node) const;
  /// The node's attribute (a NodeAttribute or a Geometry), or null.
  const FbxSceneObject* Attribute(const FbxSceneObject& node) const;

  /// The value of an animatable property at a time: the curves of the current stack's layers where they drive it,
  /// except at kFbxStaticTime.
  double Animated(const FbxSceneObject& object, std::string_view property, int component, int64_t time,
                  double fallback) const;
  std::array<double, 3> AnimatedTriple(const FbxSceneObject& object, std::string_view property, int64_t time,
                                       const std::array<double, 3>& fallback) const;

  /// The node's transform relative to its parent, with rotation order, pre and post rotation, offsets and pivots.
  FbxMatrix LocalTransform(const FbxSceneObject& node, int64_t time) const;
  /// From the node's frame to the file's world.
  FbxMatrix GlobalTransform(const FbxSceneObject& node, int64_t time) const;

  /// Animation stacks by name, in the order of the file.
  std::vector<const FbxSceneObject*> AnimationStacks() const;
  void SetCurrentStack(const FbxSceneObject* stack) { currentStack_ = stack; }

 private:
  void IndexObjects();
  void IndexConnections();
  const FbxCurve* CurveFor(const FbxSceneObject& object, std::string_view property, int component) const;

  FbxRecord records_;
  int version_ = 0;
  FbxSceneObject globalSettings_;
  std::vector<FbxSceneObject> objects_;
  std::map<int64_t, size_t> byId_;
  std::vector<FbxConnection> connections_;
  std::multimap<int64_t, size_t> byParent_, byChild_;
  const FbxSceneObject* currentStack_ = nullptr;
  /// Curves of (curve node id, component), built on first use.
  mutable std::map<std::pair<int64_t, int>, FbxCurve> curves_;
};

/// The numbers of an array value, whatever its element type; empty for a value that is no array.
template <class T>
std::vector<T> FbxNumbers(const FbxValue& value) {
  return std::visit(
      [](const auto& v) -> std::vector<T> {
        using V = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<V, std::vector<int32_t>> || std::is_same_v<V, std::vector<int64_t>> ||
                      std::is_same_v<V, std::vector<float>> || std::is_same_v<V, std::vector<double>>) {
          return std::vector<T>(v.begin(), v.end());
        } else {
          return {};
        }
      },
      value);
}

/// The numbers of an object's field, such as a geometry's "Vertices".
template <class T>
std::vector<T> FbxFieldNumbers(const FbxRecord* field) {
  return field && !field->values.empty() ? FbxNumbers<T>(field->values[0]) : std::vector<T>();
}

/// Properties70 of a record, or an empty map.
std::map<std::string, FbxProperty, std::less<>> ReadFbxProperties(const FbxRecord& record);
