// Skeletons under a SkelRoot: each skeleton that a prim below the root binds (through `skel:skeleton`, inherited down
// the namespace) and that deforms at least one mesh becomes a tree of joint nodes. A joint's node holds its local
// transform on every sample of the skeleton's animation, or its rest transform when the animation leaves it out; the
// meshes bound to the skeleton get their skin's joint ids, indices and weights.
#include "engine/interchange/usd/usd_skeleton.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace {

using namespace SharedScene;

void Warn(const ImportLogCallback& log, const std::string& text) {
  if (log) log(text, LogLevel::Warning);
}

std::string DisplayName(const UsdProperty& attribute) {
  const auto name = attribute.metadata.find("displayName");
  return name == attribute.metadata.end() ? "" : name->second.text;
}

/// A 4x4 matrix in USD's row-vector form; the fourth column is dropped.
Transform MatrixTransform(const double* m) {
  return Transform::FromRows({m[0], m[1], m[2]}, {m[4], m[5], m[6]}, {m[8], m[9], m[10]}, {m[12], m[13], m[14]});
}

std::vector<Transform> Matrices(const std::vector<double>& numbers) {
  std::vector<Transform> out;
  for (size_t i = 0; i + 16 <= numbers.size(); i += 16) out.push_back(MatrixTransform(&numbers[i]));
  return out;
}

/// The relationship's first target on the prim or, failing that, on the nearest ancestor that has one.
std::string InheritedTarget(const std::vector<const UsdPrim*>& chain, std::string_view name) {
  for (auto prim = chain.rbegin(); prim != chain.rend(); ++prim) {
    if (const UsdProperty* rel = (*prim)->Property(name); rel && !rel->targets.empty()) return rel->targets[0];
  }
  return "";
}

std::vector<std::string> InheritedTokens(const std::vector<const UsdPrim*>& chain, std::string_view name) {
  for (auto prim = chain.rbegin(); prim != chain.rend(); ++prim) {
    const UsdProperty* attribute = (*prim)->Property(name);
    if (attribute && attribute->defaultValue) return attribute->defaultValue->Texts();
  }
  return {};
}

struct SkinTarget {
  const UsdPrim* prim = nullptr;
  std::vector<std::string> joints;  ///< the skin's own joint order; empty for the skeleton's
};

struct Binding {
  const UsdPrim* skelRoot = nullptr;
  std::string skeletonPath;
  std::string animationPath;
  std::vector<SkinTarget> targets;
};

/// The bindings below a skeleton root, in the order their skeletons are first named.
void CollectBindings(const UsdPrim& prim, std::vector<const UsdPrim*>& chain, std::vector<Binding>& bindings) {
  chain.push_back(&prim);
  const std::string skeleton = InheritedTarget(chain, "skel:skeleton");
  if (!skeleton.empty()) {
    auto binding = std::ranges::find(bindings, skeleton, &Binding::skeletonPath);
    if (binding == bindings.end()) {
      bindings.push_back({chain.front(), skeleton, "", {}});
      binding = bindings.end() - 1;
    }
    if (prim.typeName == "Mesh") binding->targets.push_back({&prim, InheritedTokens(chain, "skel:joints")});
  }
  for (const auto& child : prim.children) {
    if (child->IsActive() && child->specifier == "def") CollectBindings(*child, chain, bindings);
  }
  chain.pop_back();
}

/// Local joint transforms of an animation at a time: scale, then rotation, then translation, for each joint.
std::vector<Transform> PoseAt(const UsdPrim& animation, size_t joints, double time) {
  const auto at = [&](const char* name) {
    const UsdProperty* channel = animation.Property(name);
    return channel ? channel->NumbersAt(time) : std::vector<double>{};
  };
  const std::vector<double> t = at("translations"), r = at("rotations"), s = at("scales");
  std::vector<Transform> pose(joints);
  for (size_t j = 0; j < joints; ++j) {
    const Vector scale = 3 * j + 2 < s.size() ? Vector{s[3 * j], s[3 * j + 1], s[3 * j + 2]} : Vector{1, 1, 1};
    const Vector move = 3 * j + 2 < t.size() ? Vector{t[3 * j], t[3 * j + 1], t[3 * j + 2]} : Vector{};
    Transform rotation;
    if (4 * j + 3 < r.size()) {
      if (const auto q = UsdQuaternionTransform(r[4 * j], r[4 * j + 1], r[4 * j + 2], r[4 * j + 3])) rotation = *q;
    }
    Transform local = rotation * Transform::Scaling(scale);
    local.t = move;
    pose[j] = local;
  }
  return pose;
}

std::string ShortName(const std::string& jointPath) {
  const size_t slash = jointPath.find_last_of('/');
  return slash == std::string::npos ? jointPath : jointPath.substr(slash + 1);
}

std::string ParentPath(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? "" : path.substr(0, slash);
}

/// The animation bound to a skeleton: its own `skel:animationSource`, else the nearest one authored on a prim above
/// it, up to the skeleton root whose bindings are read.
std::string AnimationSource(const UsdLayer& stage, const UsdPrim& skeleton, const UsdPrim& skelRoot) {
  std::vector<const UsdPrim*> chain{&skeleton};
  if (skeleton.path.starts_with(skelRoot.path + "/")) {
    for (std::string path = ParentPath(skeleton.path); path.size() >= skelRoot.path.size(); path = ParentPath(path)) {
      if (const UsdPrim* prim = stage.PrimAt(path)) chain.insert(chain.begin(), prim);
    }
  }
  return InheritedTarget(chain, "skel:animationSource");
}

/// One skeleton's joints, ready to become nodes.
struct JointWork {
  int parent = -1;
  std::vector<int> children;
  std::unique_ptr<SkeletonJoint> joint;
  std::map<double, Transform> samples;
};

void FillJointNode(std::vector<JointWork>& joints, int j, SceneNode& node) {
  node.object = std::move(joints[j].joint);
  node.transforms = std::move(joints[j].samples);
  for (const int child : joints[j].children) {
    node.children.emplace_back();
    FillJointNode(joints, child, node.children.back());
  }
}

SceneNode* NodeAt(SceneNode& root, const std::vector<size_t>& address) {
  SceneNode* node = &root;
  for (const size_t i : address) {
    if (i >= node->children.size()) return nullptr;
    node = &node->children[i];
  }
  return node;
}

void ReadBinding(const UsdLayer& stage, const Binding& binding, const UsdMeshPrimTable& meshPrims, SceneNode& root,
                 const std::string& namePrefix, int32_t& counter, const ImportLogCallback& log,
                 double framesPerTimeCode, double startFrame) {
  const UsdPrim* skeleton = stage.PrimAt(binding.skeletonPath);
  if (!skeleton || skeleton->typeName != "Skeleton") return;
  std::vector<double> numbers;
  ReadArrayAttribute(skeleton->Property("bindTransforms"), 16, numbers, log);
  const std::vector<Transform> binds = Matrices(numbers);
  if (binding.targets.empty()) return;  // a skeleton that deforms nothing makes no joints

  const UsdProperty* jointsAttribute = skeleton->Property("joints");
  const std::vector<std::string> order = jointsAttribute && jointsAttribute->defaultValue
                                             ? jointsAttribute->defaultValue->Texts()
                                             : std::vector<std::string>{};
  const size_t n = order.size();
  std::vector<JointWork> joints(n);
  std::vector<int32_t> ids(n), rootIds;
  std::map<std::string, int> indexOfPath;
  for (size_t i = 0; i < n; ++i) indexOfPath.emplace(order[i], int(i));
  for (size_t i = 0; i < n; ++i) {
    // A joint's parent is the nearest joint whose path its own lies under.
    for (std::string path = ParentPath(order[i]); !path.empty() && joints[i].parent < 0; path = ParentPath(path)) {
      if (const auto parent = indexOfPath.find(path); parent != indexOfPath.end()) joints[i].parent = parent->second;
    }
    if (joints[i].parent < 0) {
      rootIds.push_back(counter);
    } else {
      joints[joints[i].parent].children.push_back(int(i));
    }
    auto joint = std::make_unique<SkeletonJoint>();
    joint->jointId = ids[i] = counter++;
    joint->name = namePrefix.empty() ? ShortName(order[i]) : namePrefix + "_" + ShortName(order[i]);
    joint->bindTransform = i < binds.size() ? binds[i] : Transform{};
    joints[i].joint = std::move(joint);
  }

  // The animation: which skeleton joint each animated joint is, its times and poses.
  std::vector<int> toAnimation(n, -1);
  std::vector<double> times;
  std::vector<std::vector<Transform>> poses;
  const std::string source = AnimationSource(stage, *skeleton, *binding.skelRoot);
  const UsdPrim* animation = source.empty() ? nullptr : stage.PrimAt(source);
  if (animation && animation->typeName == "SkelAnimation") {
    const UsdProperty* animated = animation->Property("joints");
    const std::vector<std::string> animatedOrder =
        animated && animated->defaultValue ? animated->defaultValue->Texts() : std::vector<std::string>{};
    for (size_t a = 0; a < animatedOrder.size(); ++a) {
      for (size_t i = 0; i < n; ++i) {
        if (order[i] == animatedOrder[a]) toAnimation[i] = int(a);
      }
    }
    std::set<double> sampleTimes;
    for (const char* channel : {"translations", "rotations", "scales"}) {
      if (const UsdProperty* p = animation->Property(channel)) {
        for (const auto& [time, value] : p->timeSamples) sampleTimes.insert(time);
      }
    }
    times.assign(sampleTimes.begin(), sampleTimes.end());
    if (times.empty()) times.push_back(startFrame / framesPerTimeCode);
    for (const double time : times) poses.push_back(PoseAt(*animation, animatedOrder.size(), time));
  }
  numbers.clear();
  ReadArrayAttribute(skeleton->Property("restTransforms"), 16, numbers, log);
  const std::vector<Transform> rests = Matrices(numbers);
  for (size_t i = 0; i < n; ++i) {
    if (toAnimation[i] < 0) {
      joints[i].samples[startFrame] = i < rests.size() ? rests[i] : Transform{};
      continue;
    }
    for (size_t k = 0; k < times.size(); ++k)
      joints[i].samples[times[k] * framesPerTimeCode] = poses[k][toAnimation[i]];
  }
  for (size_t i = 0; i < n; ++i) {
    if (joints[i].parent >= 0) continue;
    root.children.emplace_back();
    FillJointNode(joints, int(i), root.children.back());
  }

  for (const SkinTarget& target : binding.targets) {
    const auto entry = meshPrims.find(target.prim);
    SceneNode* node = entry == meshPrims.end() ? nullptr : NodeAt(root, entry->second);
    Mesh* mesh = node ? dynamic_cast<Mesh*>(node->object.get()) : nullptr;
    if (!mesh) continue;
    mesh->skinJoints = rootIds;
    const std::vector<std::string>& skinOrder = target.joints.empty() ? order : target.joints;
    mesh->jointMap.clear();
    for (const std::string& name : skinOrder) {
      const auto found = std::ranges::find(order, name);
      // A skin joint the skeleton lacks takes the first joint, which weights it onto the rig's root.
      mesh->jointMap.push_back(found == order.end() ? (ids.empty() ? 0 : ids[0]) : ids[found - order.begin()]);
    }
    mesh->bindTransform = Transform{};
    const UsdProperty* indices = target.prim->Property("primvars:skel:jointIndices");
    const UsdProperty* weights = target.prim->Property("primvars:skel:jointWeights");
    if (!indices && !weights) continue;  // no joint influences
    const UsdProperty* sized = indices ? indices : weights;
    const auto elementSize = sized->metadata.find("elementSize");
    mesh->influencesPerPoint =
        elementSize == sized->metadata.end() ? 1 : int32_t(elementSize->second.Number().value_or(1));
    if (indices) {
      std::vector<double> values;
      ReadArrayAttribute(*indices, 1, values, log);
      mesh->jointIndices.clear();
      for (const double v : values)
        mesh->jointIndices.push_back(std::isfinite(v) && std::abs(v) < 2e9 ? int32_t(v) : -1);
    } else {
      Warn(log, "Primvar skel:jointIndices not defined.");
    }
    if (weights) {
      ReadArrayAttribute(*weights, 1, mesh->jointWeights, log);
    } else {
      Warn(log, "Primvar skel:jointWeights not defined.");
    }
    if (!mesh->jointIndices.empty()) {
      const int32_t most = *std::ranges::max_element(mesh->jointIndices);
      if (most >= int32_t(mesh->jointMap.size()))
        mesh->jointMap.resize(size_t(most) + 1, mesh->jointMap.empty() ? 0 : mesh->jointMap[0]);
    }
  }
}

void FindSkeletonRoots(const UsdLayer& stage, const UsdPrim& prim, const UsdMeshPrimTable& meshPrims, SceneNode& root,
                       const std::string& namePrefix, int32_t& counter, const ImportLogCallback& log,
                       double framesPerTimeCode, double startFrame) {
  for (const auto& child : prim.children) {
    if (!child->IsActive() || child->specifier != "def") continue;
    if (child->typeName != "SkelRoot") {
      // What an instanced prim holds belongs to its instances, which the prim walk made nothing for.
      if (child->IsInstanceable()) continue;
      FindSkeletonRoots(stage, *child, meshPrims, root, namePrefix, counter, log, framesPerTimeCode, startFrame);
      continue;
    }
    // A skeleton root nested in this one is read as part of it, not on its own.
    std::vector<const UsdPrim*> chain;
    std::vector<Binding> bindings;
    CollectBindings(*child, chain, bindings);
    for (const Binding& binding : bindings)
      ReadBinding(stage, binding, meshPrims, root, namePrefix, counter, log, framesPerTimeCode, startFrame);
  }
}

}  // namespace

std::optional<Transform> UsdQuaternionTransform(double w, double x, double y, double z) {
  const double length = std::sqrt(w * w + x * x + y * y + z * z);
  if (!(length > 0) || !std::isfinite(length)) return std::nullopt;
  w /= length, x /= length, y /= length, z /= length;
  // The column-vector rotation matrix, transposed into rows.
  return Transform::FromRows({1 - 2 * (y * y + z * z), 2 * (x * y + z * w), 2 * (x * z - y * w)},
                             {2 * (x * y - z * w), 1 - 2 * (x * x + z * z), 2 * (y * z + x * w)},
                             {2 * (x * z + y * w), 2 * (y * z - x * w), 1 - 2 * (x * x + y * y)});
}

void ReadUSDSkeletons(const UsdLayer& stage, const UsdMeshPrimTable& meshPrims, SceneNode& root,
                      const std::string& namePrefix, int32_t& jointCounter, const ImportLogCallback& log,
                      double framesPerTimeCode, double startFrame) {
  if (!(framesPerTimeCode > 0) || !std::isfinite(framesPerTimeCode)) framesPerTimeCode = 1;
  FindSkeletonRoots(stage, stage.pseudoRoot, meshPrims, root, namePrefix, jointCounter, log, framesPerTimeCode,
                    startFrame);
}

void ReadArrayAttribute(const UsdProperty& attribute, size_t width, std::vector<double>& out,
                        const ImportLogCallback& log) {
  const std::string name = DisplayName(attribute);
  const UsdValue* value = attribute.defaultValue ? &*attribute.defaultValue : nullptr;
  if (!value || value->IsBlock()) {
    Warn(log, "Attribute " + name + " has no value.");
    return;
  }
  const bool listOfTexts = std::ranges::any_of(value->items, [](const UsdValue& item) {
    return item.kind != UsdValue::Kind::Number && item.kind != UsdValue::Kind::Bool &&
           item.kind != UsdValue::Kind::Tuple;
  });
  if (value->kind != UsdValue::Kind::List || listOfTexts) {
    Warn(log, "Attribute " + name + " not castable to expected type.");
    return;
  }
  std::vector<double> numbers = value->Numbers();
  if (numbers.empty()) {
    Warn(log, "Attribute " + name + " is an empty array.");
    return;
  }
  if (numbers.size() % width != 0) {
    Warn(log, "Attribute " + name + " not castable to expected type.");
    return;
  }
  out = std::move(numbers);
}

void ReadArrayAttribute(const UsdProperty* attribute, size_t width, std::vector<double>& out,
                        const ImportLogCallback& log) {
  // A schema attribute left unauthored has neither a value nor a display name.
  if (!attribute) return Warn(log, "Attribute  has no value.");
  ReadArrayAttribute(*attribute, width, out, log);
}

void MakeLocator(const std::string& namePrefix, const UsdPrim& prim, SceneNode& node) {
  node.object = std::make_unique<Locator>();
  node.object->name = namePrefix.empty() ? prim.name : namePrefix + "_" + prim.name;
}
