// Operations of the neutral scene: placement over time, axis conventions and the tree walks of the importer.
#include "engine/interchange/shared_scene.h"

#include <cmath>
#include <stdexcept>
#include <typeinfo>

#include "engine/interchange/shared_scene_import.h"

namespace SharedScene {

// Places and reshapes the neutral node tree for the importer. WorldTransform climbs from a node to
// the root through the parent links that LinkParents stores in userData, and mixes time samples by
// way of Decompose and Rebuild. ConvertAxes changes a subtree in place with the matrix from
// AxisChange. The remaining walks visit a node before its children, to label, count or gather; the
// node pointers they and LinkParents hand out hold only while no children vector above those nodes
// is resized.
const char* KindCode(const SceneObject* object) {
  if (!object) return "none";
  if (dynamic_cast<const Camera*>(object)) return "cam ";
  if (dynamic_cast<const Locator*>(object)) return "loc ";
  if (dynamic_cast<const Light*>(object)) return "ligt";
  if (dynamic_cast<const Mesh*>(object)) return "mesh";
  if (dynamic_cast<const PointCloud*>(object)) return "pcld";
  if (dynamic_cast<const SkeletonJoint*>(object)) return "skjt";
  return "????";
}

// Applies `a` first and then `b`: in a product the right-hand transform meets the point first, as
// in parent() * local below.
Transform ComposeTransforms(const Transform& a, const Transform& b) { return b * a; }

// Reads the angles back out of the rows that Rebuild writes. The second row is (-sin gamma·cos
// alpha, cos gamma·cos alpha, sin alpha), so its first two values give gamma and their length h,
// with the third, gives alpha. As h is not negative, alpha stays within ±90 degrees.
Decomposed Decompose(const Transform& xf) {
  Decomposed d;
  d.scale = {Length(xf.row[0]), Length(xf.row[1]), Length(xf.row[2])};
  // A zero-length row is left as it is, because dividing by its length would put NaN into the
  // angles.
  const auto unit = [](const Vector& v, double s) { return s != 0 ? v / s : v; };
  const Vector r0 = unit(xf.row[0], d.scale.x), r1 = unit(xf.row[1], d.scale.y), r2 = unit(xf.row[2], d.scale.z);
  const double h = std::sqrt(r1.x * r1.x + r1.y * r1.y);
  // At alpha = ±90 degrees beta and gamma turn about the same axis and can't be told apart. Taking
  // beta as 0 leaves the first row as (cos gamma, sin gamma, 0), which gives gamma.
  if (std::abs(h) < 1e-8) {
    d.alpha = std::atan2(r1.z, 0.0);
    d.beta = 0;
    d.gamma = std::atan2(r0.y, r0.x);
  } else {
    d.alpha = std::atan2(r1.z, h);
    d.beta = std::atan2(-r0.z, r2.z);
    d.gamma = std::atan2(-r1.x, r1.y);
  }
  d.t = xf.t;
  return d;
}

Transform Rebuild(const Decomposed& d) {
  const double sa = std::sin(d.alpha), ca = std::cos(d.alpha), sb = std::sin(d.beta), cb = std::cos(d.beta);
  const double sg = std::sin(d.gamma), cg = std::cos(d.gamma);
  return Transform::FromRows(Vector{cb * cg - sg * sb * sa, cb * sg + cg * sb * sa, -sb * ca} * d.scale.x,
                             Vector{-sg * ca, cg * ca, sa} * d.scale.y,
                             Vector{sb * cg + sg * cb * sa, sb * sg - cg * cb * sa, cb * ca} * d.scale.z, d.t);
}

// Mixes angles, row scales and translation separately, because mixing matrix entries would shorten
// the rows between two rotations. f = 0 gives `a` and f = 1 gives `b`.
Transform InterpolateTransform(const Transform& a, const Transform& b, double f) {
  const Decomposed da = Decompose(a), db = Decompose(b);
  const auto mix = [f](double x, double y) { return f * (y - x) + x; };
  Decomposed out;
  out.alpha = mix(da.alpha, db.alpha);
  out.beta = mix(da.beta, db.beta);
  out.gamma = mix(da.gamma, db.gamma);
  out.scale = {mix(da.scale.x, db.scale.x), mix(da.scale.y, db.scale.y), mix(da.scale.z, db.scale.z)};
  out.t = {mix(da.t.x, db.t.x), mix(da.t.y, db.t.y), mix(da.t.z, db.t.z)};
  return Rebuild(out);
}

Transform WorldTransform(const SceneNode& node, double time) {
  const SharedSceneImporter::NodeUserData* data = std::any_cast<SharedSceneImporter::NodeUserData>(&node.userData);
  if (!data) throw std::logic_error("shared scene node without its parent link");
  const bool hasParent = data->parent != nullptr;
  const auto parent = [&] { return WorldTransform(*data->parent, time); };
  // A node without samples (a reader that could not read its transform gives it none) is at the origin, whatever its
  // parents; a prim that simply has no transform operations gets an identity sample from its reader instead.
  if (node.transforms.empty()) return Transform{};
  if (node.transforms.size() == 1) {
    const Transform& only = node.transforms.begin()->second;
    return hasParent ? parent() * only : only;
  }
  // Finds the first sample at or after `time`. Times outside the samples take the nearest end
  // sample; nothing is extrapolated.
  const auto at = node.transforms.lower_bound(time);
  if (at == node.transforms.end()) {
    const Transform& last = std::prev(at)->second;
    return hasParent ? parent() * last : last;
  }
  if (at == node.transforms.begin()) return hasParent ? parent() * at->second : at->second;
  const auto before = std::prev(at);
  // With samples at 10 and 20 and time 12, `at` is 20 and `before` is 10, so f = 1 - 8/10 = 0.2.
  const double f = 1 - (at->first - time) / (at->first - before->first);
  if (!hasParent) return InterpolateTransform(before->second, at->second, f);
  // Both samples are put under the parent as it stands at `time`, and the mix is done on world
  // transforms. The parent is worked out once, since each call climbs to the root.
  const Transform p = parent();
  return InterpolateTransform(p * before->second, p * at->second, f);
}

namespace {

// A code that is neither of the Y-up ones counts as Z up.
int32_t Normal(int32_t code) { return code == kYUp || code == kYUpLeftHanded ? code : kZUp; }

Vector ApplyRows(const Vector& p, const Transform& q) { return q.row[0] * p.x + q.row[1] * p.y + q.row[2] * p.z; }

// Goes back to the old axes, through the old transform and out to the new axes. Down a chain of
// nodes the inner turns cancel, so locals converted one by one still compose correctly. The
// translation is a point and is turned only once.
Transform Conjugate(const Transform& xf, const Transform& q) {
  Transform out = q * (Transform::FromRows(xf.row[0], xf.row[1], xf.row[2]) * Transform::Transpose(q));
  out.t = ApplyRows(xf.t, q);
  return out;
}

}  // namespace

Transform AxisChange(int32_t from, int32_t to) {
  from = Normal(from), to = Normal(to);
  const Vector x{1, 0, 0};
  if (from == to) return Transform{};
  // The point (0, 1, 0), up in the source, picks the second row and becomes (0, 0, 1).
  if (from == kYUp && to == kZUp) return Transform::FromRows(x, {0, 0, 1}, {0, -1, 0});
  if (from == kYUpLeftHanded && to == kZUp) return Transform::FromRows(x, {0, 0, 1}, {0, 1, 0});
  if (from == kZUp && to == kYUp) return Transform::FromRows(x, {0, 0, -1}, {0, 1, 0});
  if (from == kZUp && to == kYUpLeftHanded) return Transform::FromRows(x, {0, 0, 1}, {0, 1, 0});
  return Transform::FromRows(x, {0, 1, 0}, {0, 0, -1});  // between the two Y-up conventions
}

// Returns false, with the mesh untouched, when both codes mean the same axes. A bind transform
// that is still the zero matrix stays zero.
bool ConvertMeshAxes(Mesh& mesh, int32_t from, int32_t to) {
  if (Normal(from) == Normal(to)) return false;
  const Transform q = AxisChange(from, to);
  for (Vector& v : mesh.vertices) v = ApplyRows(v, q);
  for (Vector& n : mesh.normals) n = ApplyRows(n, q);
  mesh.bindTransform = Conjugate(mesh.bindTransform, q);
  return true;
}

// Nothing records that a subtree was converted, so a second call with the same codes would turn it
// again.
void ConvertAxes(SceneNode& node, int32_t from, int32_t to) {
  if (Normal(from) == Normal(to)) return;
  const Transform q = AxisChange(from, to);
  for (auto& [time, xf] : node.transforms) xf = Conjugate(xf, q);
  if (auto* mesh = dynamic_cast<Mesh*>(node.object.get())) {
    ConvertMeshAxes(*mesh, from, to);
  } else if (auto* cloud = dynamic_cast<PointCloud*>(node.object.get())) {
    for (Vector& p : cloud->points) p = ApplyRows(p, q);
  } else if (auto* joint = dynamic_cast<SkeletonJoint*>(node.object.get())) {
    joint->bindTransform = Conjugate(joint->bindTransform, q);
  }
  for (SceneNode& child : node.children) ConvertAxes(child, from, to);
}

namespace {

OutlineEntry OutlineOf(const SceneNode& node) {
  OutlineEntry entry;
  entry.label = std::string(KindCode(node.object.get())) + ":" + (node.object ? node.object->name : "");
  for (const SceneNode& child : node.children) entry.children.push_back(OutlineOf(child));
  return entry;
}

}  // namespace

OutlineEntry BuildOutline(const Scene& scene) { return OutlineOf(scene.root); }

// Adds to `counts` without clearing it. Joints and nodes without an object are not counted.
void CountKinds(const SceneNode& node, KindCounts& counts) {
  const SceneObject* object = node.object.get();
  if (dynamic_cast<const Camera*>(object)) {
    ++counts.cameras;
  } else if (dynamic_cast<const Locator*>(object)) {
    ++counts.locators;
  } else if (dynamic_cast<const Light*>(object)) {
    ++counts.lights;
  } else if (dynamic_cast<const Mesh*>(object)) {
    ++counts.meshes;
  } else if (dynamic_cast<const PointCloud*>(object)) {
    ++counts.pointClouds;
  }
  for (const SceneNode& child : node.children) CountKinds(child, counts);
}

// `node` itself gets no link, so the caller must give the root its own NodeUserData before
// WorldTransform can climb that far.
void LinkParents(SceneNode& node) {
  for (SceneNode& child : node.children) {
    child.userData = SharedSceneImporter::NodeUserData{&node};
    LinkParents(child);
  }
}

// When two joints share an id, the one visited later replaces the earlier one.
void CollectJoints(SceneNode& node, std::map<int32_t, SceneNode*>& joints) {
  if (auto* joint = dynamic_cast<SkeletonJoint*>(node.object.get())) joints[joint->jointId] = &node;
  for (SceneNode& child : node.children) CollectJoints(child, joints);
}

// Parents come before their children, and joints with equal ids are all kept.
void CollectJointSubtree(SceneNode& node, std::vector<std::pair<SceneNode*, SkeletonJoint*>>& joints) {
  if (auto* joint = dynamic_cast<SkeletonJoint*>(node.object.get())) joints.emplace_back(&node, joint);
  for (SceneNode& child : node.children) CollectJointSubtree(child, joints);
}

}  // namespace SharedScene
