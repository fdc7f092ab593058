// Posing a mesh by its GeoH hierarchy. The host's descendants without meshes of their own move the vertices they
// list, weighted. Rest frame of a node: B(child of host) = pivot, then the inverse of the host's mesh placement;
// deeper, pivot then B(parent). M(n) = inverse B(n), then the node's mesh-relative transform, carries a rest vertex
// to where the current pose puts it.
#include <algorithm>
#include <map>

#include "engine/geoh/geoh_node.h"
#include "engine/geoh/geoh_rig.h"
#include "engine/geoh/geoh_track.h"
#include "engine/mesh/mesh_animation.h"
#include "scene/items/attributes/mesh.h"
#include "scene/items/attributes/object.h"
#include "scene/items/object_access.h"
#include "scene/items/scene_db.h"

namespace {

/// A node's vertices and weights, when its tables fit the mesh.
struct Driven {
  // Spans own nothing, so a Driven is meant for use at once, before anything edits the node's
  // tables.
  std::span<const int> vertices;
  std::span<const float> weights;  ///< empty: all 1
  // While this is false both spans stay empty: the deformers skip the node's own vertices but
  // still visit its descendants.
  bool fits = false;
  double Weight(size_t i) const { return weights.empty() ? 1.0 : weights[i]; }
};

Driven DrivenBy(const JeoNode& node, int mesh) {
  const MrvI& scene = *node.scene;
  Driven d;
  d.fits = Objects(scene).IsGeoMeshValid(node.object, mesh);
  if (!d.fits) return d;
  d.vertices = Db(scene).List<int>(OBJECT, node.object, OBJ_GEO_VERTICES);
  const auto weights = Db(scene).List<float>(OBJECT, node.object, OBJ_GEO_WEIGHTS);
  // A weight list of another length, say 3 weights for 4 vertices, is dropped as a whole. Weight
  // then gives 1 for each vertex and never indexes past the end.
  if (weights.size() == d.vertices.size()) d.weights = weights;
  return d;
}

/// Only the descendants that inherit the bent mesh move its vertices.
bool TakesPart(const JeoNode& child, int mesh) { return child.inheritsMesh && child.mesh == mesh; }

// The rest frame's inverse acts first, then the current placement. A node whose placement equals
// its rest frame gets the identity and leaves its vertices where they are.
Transform Motion(const JeoNode& node, const Transform& rest) { return node.meshRelative * Transform::Invert(rest); }

// The deformers read and write positions of either precision and compute in double.
Vector Load(const Vector& p) { return p; }
Vector Load(const Vector3f& p) { return ToVector(p); }
void Store(Vector& to, const Vector& p) { to = p; }
void Store(Vector3f& to, const Vector& p) { to = ToVector3f(p); }

template <class P>
std::vector<Vector> RestCopy(std::span<const P> positions) {
  // Blend and Delta write into the same array they are given, so the rest positions must be copied
  // before the first write.
  std::vector<Vector> rest(positions.size());
  for (size_t v = 0; v < positions.size(); ++v) rest[v] = Load(positions[v]);
  return rest;
}

// The position is already multiplied by the weight, so it is a partial sum and not a point. It
// becomes a point only once the weights behind it total 1, which Blend sees to.
struct Entry {
  Vector position;
  double weight;
};
using Entries = std::map<int, Entry>;

// Siblings are equals, so their contributions simply add up. The total weight may pass 1 here;
// Blend divides it out at the end.
void MergeBlendSum(Entries& into, const Entries& from) {
  for (const auto& [vertex, entry] : from) {
    // An existing entry is left untouched by try_emplace, so the sum below runs only for a vertex
    // that both maps hold.
    auto [it, fresh] = into.try_emplace(vertex, entry);
    if (!fresh) it->second.position = it->second.position + entry.position, it->second.weight += entry.weight;
  }
}

/// The node's entries give way to its descendants': they keep only what those leave, up to a total of 1.
Entries MergeBlendPriority(const Entries& own, const Entries& children) {
  Entries out = children;
  for (const auto& [vertex, a] : own) {
    auto it = out.find(vertex);
    if (it == out.end()) {
      out.emplace(vertex, a);
      continue;
    }
    Entry& b = it->second;
    const double l = a.weight, h = b.weight;
    // The descendants already claim the whole vertex, so the node's own share is dropped.
    if (h >= 1) continue;
    if (l + h >= 1) {
      // Own weight 0.5 against 0.8 from the descendants: the own sum is scaled by 0.2 / 0.5 = 0.4,
      // contributes 0.2, and the total is exactly 1. The divisor is above 0 here, since h is below
      // 1 and l + h is not.
      b = {a.position * ((1 - h) / l) + b.position, 1};
    } else {
      // With 0.3 and 0.4 both shares are kept in full, and the missing 0.3 is left for an ancestor
      // or for the rest position.
      b = {a.position + b.position, l + h};
    }
  }
  return out;
}

// Works from the leaves up: the descendants' sums are complete before the node's own entries are
// fitted in beneath them. The parameter b is this node's rest frame, extended by one pivot at each
// level down.
Entries CollectBlend(const JeoNode& node, int mesh, std::span<const Vector> rest, const Transform& b) {
  Entries children;
  for (const auto& child : node.children) {
    if (TakesPart(*child, mesh)) MergeBlendSum(children, CollectBlend(*child, mesh, rest, b * child->pivot));
  }
  const Driven driven = DrivenBy(node, mesh);
  if (!driven.fits) return children;
  const Transform motion = Motion(node, b);
  Entries own;
  for (size_t i = 0; i < driven.vertices.size(); ++i) {
    const int v = driven.vertices[i];
    if (v < 0 || v >= int(rest.size())) continue;
    const double w = driven.Weight(i);
    // Assignment, not addition: a vertex listed twice in one node keeps its last weight.
    own[v] = {TransformPoint(rest[v], motion) * w, w};
  }
  return MergeBlendPriority(own, children);
}

// Each node adds its weighted displacement, measured from the rest position and not from what
// other nodes have written, so overlapping nodes don't compound. Weights are not normalised: two
// nodes that each shift a vertex by 1 at full weight shift it by 2.
template <class P>
void DeltaDeformNode(const JeoNode& node, int mesh, std::span<const Vector> rest, std::span<P> out,
                     const Transform& b) {
  for (const auto& child : node.children) {
    if (TakesPart(*child, mesh)) DeltaDeformNode(*child, mesh, rest, out, b * child->pivot);
  }
  const Driven driven = DrivenBy(node, mesh);
  if (!driven.fits) return;
  Transform d = Motion(node, b);
  // Taking the identity off the linear part turns the motion into a displacement: applied to p it
  // gives M(p) - p. For a pure shift by 2 the linear part becomes zero and each point yields that
  // shift, halved at weight 0.5.
  for (int k = 0; k < 3; ++k) d.row[k][k] -= 1;
  for (size_t i = 0; i < driven.vertices.size(); ++i) {
    const int v = driven.vertices[i];
    if (v >= 0 && v < int(rest.size())) Store(out[v], Load(out[v]) + TransformPoint(rest[v], d) * driven.Weight(i));
  }
}

/// B of a child of the host: its pivot in the host's mesh coordinates.
Transform RestOfChild(const JeoNode& host, const JeoNode& child) {
  return Transform::Invert(host.meshTransform) * child.pivot;
}

template <class P>
void Blend(const JeoNode& host, std::span<P> positions) {
  const std::vector<Vector> rest = RestCopy<P>(positions);
  Entries all;
  for (const auto& child : host.children) {
    if (TakesPart(*child, host.mesh))
      MergeBlendSum(all, CollectBlend(*child, host.mesh, rest, RestOfChild(host, *child)));
  }
  // Vertices that no node lists are not in the map and keep their rest position.
  for (const auto& [v, entry] : all) {
    if (entry.weight == 1) {
      Store(positions[v], entry.position);
    } else if (entry.weight > 1) {
      // A total of 1.5 is scaled by 1 / 1.5, which makes the sum a weighted mean.
      Store(positions[v], entry.position * (1 / entry.weight));
    } else {
      // A total of 0.7 is topped up with 0.3 of the rest position, so weakly held vertices move
      // only part of the way.
      Store(positions[v], entry.position + rest[v] * (1 - entry.weight));
    }
  }
}

template <class P>
void Delta(const JeoNode& host, std::span<P> positions) {
  const std::vector<Vector> rest = RestCopy<P>(positions);
  for (const auto& child : host.children) {
    if (TakesPart(*child, host.mesh)) DeltaDeformNode(*child, host.mesh, rest, positions, RestOfChild(host, *child));
  }
}

// Parents act before children and each node moves the vertices from where the earlier ones left
// them, so the order of the walk shapes the result and no rest copy is used.
template <class P>
void Sequential(const JeoNode& node, int mesh, int flags, std::span<P> positions) {
  const Driven driven = DrivenBy(node, mesh);
  if (!(flags & kLeaveOwnVertices) && driven.fits && !driven.vertices.empty()) {
    // Takes a point into the node's current frame, applies its local pose there and brings it
    // back. An identity pose therefore moves nothing.
    const Transform m = node.meshRelative * (node.local * Transform::Invert(node.meshRelative));
    for (size_t i = 0; i < driven.vertices.size(); ++i) {
      const int v = driven.vertices[i];
      if (v < 0 || v >= int(positions.size())) continue;
      const Vector at = Load(positions[v]);
      const Vector moved = TransformPoint(at, m);
      // A weight of 0.25 moves the vertex a quarter of the way along the straight line to its full
      // target.
      Store(positions[v], driven.weights.empty() ? moved : at + (moved - at) * driven.Weight(i));
    }
  }
  for (const auto& child : node.children) {
    // The flag spares only the node the walk starts at, so it is cleared for the descendants.
    if (TakesPart(*child, mesh)) Sequential(*child, mesh, flags & ~kLeaveOwnVertices, positions);
  }
}

template <class P>
void Deform(const JeoNode& host, std::span<P> positions) {
  // None of the three moves the vertices the host itself lists: Blend and Delta begin at its
  // children, and the sequential walk is told to leave them.
  switch (host.deformerKind) {
    case 1: Blend(host, positions); break;
    case 2: Delta(host, positions); break;
    default: Sequential(host, host.mesh, kLeaveOwnVertices, positions); break;
  }
}

/// The tree of the mesh's host, evaluated at the frame, when the mesh is bent by it.
template <class P>
bool DeformedVertices(MrvI& scene, int mesh, int frame, std::span<P> positions) {
  if (mesh < 0 || mesh >= Db(scene).Count(MESH)) return false;
  const int host = Db(scene).Get<int>(MESH, mesh, MESH_PARENT);
  if (host < 0) return false;
  const std::unique_ptr<JeoNode> tree = BuildGeoHTree(scene, host);
  JeoNode* node = tree ? tree->Find(host) : nullptr;
  if (!node || node->mesh != mesh) return false;
  // Neither the host nor a direct child inherits the mesh, so nothing here bends it.
  if (!node->inheritsMesh && std::ranges::none_of(node->children, [&](const auto& c) { return TakesPart(*c, mesh); }))
    return false;
  // The pose is evaluated before Deform reads the nodes' transforms. The tree is local to this
  // call and is freed on return.
  tree->SetupCamera(frame, true);
  tree->EvaluateAtFrame(frame, true, false);
  Deform(*node, positions);
  return true;
}

}  // namespace

void BlendDeform(const JeoNode& host, std::span<Vector> positions) { Blend(host, positions); }
void BlendDeformF(const JeoNode& host, std::span<Vector3f> positions) { Blend(host, positions); }
void DeltaDeform(const JeoNode& host, std::span<Vector> positions) { Delta(host, positions); }
void DeltaDeformF(const JeoNode& host, std::span<Vector3f> positions) { Delta(host, positions); }
// Unlike DeformByHierarchy, the caller chooses the flags, so the starting node's own vertices can
// be moved too.
void SequentialDeform(const JeoNode& node, int flags, std::span<Vector> positions) {
  Sequential(node, node.mesh, flags, positions);
}
void SequentialDeformF(const JeoNode& node, int flags, std::span<Vector3f> positions) {
  Sequential(node, node.mesh, flags, positions);
}
void DeformByHierarchy(const JeoNode& host, std::span<Vector> positions) { Deform(host, positions); }
void DeformByHierarchy(const JeoNode& host, std::span<Vector3f> positions) { Deform(host, positions); }

// The array must hold the rest positions on entry, as they are both input and output. On false it
// is unchanged.
bool GetDeformedVertices(MrvI& scene, int mesh, int frame, std::span<Vector> positions) {
  return DeformedVertices(scene, mesh, frame, positions);
}

bool GetDeformedVerticesFloat(MrvI& scene, int mesh, int frame, std::span<Vector3f> positions) {
  return DeformedVertices(scene, mesh, frame, positions);
}

// The result is dropped: a mesh that is not bent simply keeps the positions passed in.
void DeformMeshVertices(MrvI& scene, int mesh, int frame, std::span<Vector> positions) {
  GetDeformedVertices(scene, mesh, frame, positions);
}

void DeformMeshVertices(MrvI& scene, int mesh, int frame, std::span<Vector3f> positions) {
  GetDeformedVerticesFloat(scene, mesh, frame, positions);
}
