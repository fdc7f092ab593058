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
#include "scene/items/mrvi.h"

namespace {

/// A node's vertices and weights, when its tables fit the mesh.
struct Driven {
  std::span<const int> vertices;
  std::span<const float> weights;  ///< empty: all 1
  bool fits = false;
  double Weight(size_t i) const { return weights.empty() ? 1.0 : weights[i]; }
};

Driven DrivenBy(const JeoNode& node, int mesh) {
  const MrvI& scene = *node.scene;
  Driven d;
  d.fits = scene.IsGeoMeshValid(node.object, mesh);
  if (!d.fits) return d;
  d.vertices = scene.List<int>(OBJECT, node.object, OBJ_GEO_VERTICES);
  const auto weights = scene.List<float>(OBJECT, node.object, OBJ_GEO_WEIGHTS);
  if (weights.size() == d.vertices.size()) d.weights = weights;
  return d;
}

bool TakesPart(const JeoNode& child, const JeoNode& host) { return child.inheritsMesh && child.mesh == host.mesh; }

Transform Motion(const JeoNode& node, const Transform& rest) { return node.meshRelative * Transform::Invert(rest); }

struct Entry {
  Vector position;
  double weight;
};
using Entries = std::map<int, Entry>;

void MergeSum(Entries& into, const Entries& from) {
  for (const auto& [vertex, entry] : from) {
    auto [it, fresh] = into.try_emplace(vertex, entry);
    if (!fresh) it->second.position = it->second.position + entry.position, it->second.weight += entry.weight;
  }
}

/// The node's entries give way to its descendants': they keep only what those leave, up to a total of 1.
Entries MergePriority(const Entries& own, const Entries& children) {
  Entries out = children;
  for (const auto& [vertex, a] : own) {
    auto it = out.find(vertex);
    if (it == out.end()) {
      out.emplace(vertex, a);
      continue;
    }
    Entry& b = it->second;
    const double l = a.weight, h = b.weight;
    if (h >= 1) continue;
    if (l + h >= 1) {
      b = {a.position * ((1 - h) / l) + b.position, 1};
    } else {
      b = {a.position + b.position, l + h};
    }
  }
  return out;
}

Entries CollectBlend(const JeoNode& node, const JeoNode& host, std::span<const Vector> rest, const Transform& b) {
  Entries children;
  for (const auto& child : node.children) {
    if (TakesPart(*child, host)) MergeSum(children, CollectBlend(*child, host, rest, b * child->pivot));
  }
  const Driven driven = DrivenBy(node, host.mesh);
  if (!driven.fits) return children;
  const Transform motion = Motion(node, b);
  Entries own;
  for (size_t i = 0; i < driven.vertices.size(); ++i) {
    const int v = driven.vertices[i];
    if (v < 0 || v >= int(rest.size())) continue;
    const double w = driven.Weight(i);
    own[v] = {TransformPoint(rest[v], motion) * w, w};
  }
  return MergePriority(own, children);
}

void DeltaDeformNode(const JeoNode& node, const JeoNode& host, std::span<const Vector> rest, std::span<Vector> out,
                     const Transform& b) {
  for (const auto& child : node.children) {
    if (TakesPart(*child, host)) DeltaDeformNode(*child, host, rest, out, b * child->pivot);
  }
  const Driven driven = DrivenBy(node, host.mesh);
  if (!driven.fits) return;
  Transform d = Motion(node, b);
  for (int k = 0; k < 3; ++k) d.row[k][k] -= 1;
  for (size_t i = 0; i < driven.vertices.size(); ++i) {
    const int v = driven.vertices[i];
    if (v >= 0 && v < int(rest.size())) out[v] = out[v] + TransformPoint(rest[v], d) * driven.Weight(i);
  }
}

void SequentialDeform(const JeoNode& node, const JeoNode& host, std::span<Vector> positions, bool skip) {
  const Driven driven = DrivenBy(node, host.mesh);
  if (!skip && driven.fits && !driven.vertices.empty()) {
    const Transform m = node.meshRelative * (node.local * Transform::Invert(node.meshRelative));
    for (size_t i = 0; i < driven.vertices.size(); ++i) {
      const int v = driven.vertices[i];
      if (v < 0 || v >= int(positions.size())) continue;
      const Vector moved = TransformPoint(positions[v], m);
      positions[v] = driven.weights.empty() ? moved : positions[v] + (moved - positions[v]) * driven.Weight(i);
    }
  }
  for (const auto& child : node.children) {
    if (TakesPart(*child, host)) SequentialDeform(*child, host, positions, false);
  }
}

}  // namespace

void DeformByHierarchy(const JeoNode& host, std::span<Vector> positions) {
  const Transform meshToHost = Transform::Invert(host.meshTransform);
  const auto restOf = [&](const JeoNode& child) { return meshToHost * child.pivot; };
  switch (host.deformerKind) {
    case 1: {
      const std::vector<Vector> rest(positions.begin(), positions.end());
      Entries all;
      for (const auto& child : host.children) {
        if (TakesPart(*child, host)) MergeSum(all, CollectBlend(*child, host, rest, restOf(*child)));
      }
      for (const auto& [v, entry] : all) {
        if (entry.weight == 1) {
          positions[v] = entry.position;
        } else if (entry.weight > 1) {
          positions[v] = entry.position * (1 / entry.weight);
        } else {
          positions[v] = entry.position + rest[v] * (1 - entry.weight);
        }
      }
      break;
    }
    case 2: {
      const std::vector<Vector> rest(positions.begin(), positions.end());
      for (const auto& child : host.children) {
        if (TakesPart(*child, host)) DeltaDeformNode(*child, host, rest, positions, restOf(*child));
      }
      break;
    }
    default: SequentialDeform(host, host, positions, true); break;
  }
}

bool GetDeformedVertices(MrvI& scene, int mesh, int frame, std::span<Vector> positions) {
  if (mesh < 0 || mesh >= scene.Count(MESH)) return false;
  const int host = scene.Get<int>(MESH, mesh, MESH_PARENT);
  if (host < 0) return false;
  const std::unique_ptr<JeoNode> tree = BuildGeoHTree(scene, host);
  JeoNode* node = tree ? tree->Find(host) : nullptr;
  if (!node || node->mesh != mesh) return false;
  if (!node->inheritsMesh && std::ranges::none_of(node->children, [&](const auto& c) { return TakesPart(*c, *node); }))
    return false;
  tree->SetupCamera(frame, true);
  tree->EvaluateAtFrame(frame, true, false);
  DeformByHierarchy(*node, positions);
  return true;
}

void DeformMeshVertices(MrvI& scene, int mesh, int frame, std::span<Vector> positions) {
  GetDeformedVertices(scene, mesh, frame, positions);
}
