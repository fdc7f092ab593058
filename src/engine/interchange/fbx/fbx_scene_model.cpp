/*
 * Indexes a decoded record tree as objects and connections and answers questions about the scene:
 * who belongs to whom, what a property is at a given time, and where a node stands. The
 * constructor takes over the records, then lists the objects and the connections, which keep
 * positions in the lists and pointers into the tree. Queries go through these indexes; a transform
 * asks for each property with Animated, which looks for a curve through CurveFor and otherwise
 * takes the stored value. Curves are decoded on first use and kept in `curves_`, so even const
 * queries change that cache.
 */
#include "engine/interchange/fbx/fbx_scene_model.h"

#include <algorithm>
#include <cmath>

#include "core/base/strings.h"
#include "engine/interchange/fbx/fbx_reader.h"

namespace {

// Accepts each single number type, since a value's type depends on how the file stored it. Text,
// names, bytes and arrays count as 0.
double AsNumber(const FbxValue& value) {
  if (const double* d = std::get_if<double>(&value)) return *d;
  if (const int32_t* i = std::get_if<int32_t>(&value)) return *i;
  if (const int64_t* l = std::get_if<int64_t>(&value)) return double(*l);
  if (const bool* b = std::get_if<bool>(&value)) return *b;
  return 0;
}

// Takes either width of integer. Unlike AsNumber it reports a value of another type, because 0 is
// a real id: the root's.
std::optional<int64_t> AsId(const FbxValue& value) {
  if (const int64_t* l = std::get_if<int64_t>(&value)) return *l;
  if (const int32_t* i = std::get_if<int32_t>(&value)) return *i;
  return std::nullopt;
}

std::string AsText(const FbxValue& value) {
  if (const std::string* s = std::get_if<std::string>(&value)) return *s;
  if (const FbxName* n = std::get_if<FbxName>(&value)) return n->name;
  return {};
}

/// "Class::Name" in text files; the binary reader has already split it.
std::string ObjectName(const FbxValue& value) {
  if (const FbxName* n = std::get_if<FbxName>(&value)) return n->name;
  std::string text = AsText(value);
  // Only the first separator splits: "Model::a::b" becomes "a::b", and a text without one stays
  // whole.
  if (const size_t split = text.find("::"); split != std::string::npos) text.erase(0, split + 2);
  return text;
}

const FbxRecord* ChildNamed(const FbxRecord& record, std::string_view name) {
  for (const FbxRecord& child : record.children) {
    if (child.name == name) return &child;
  }
  return nullptr;
}

// Matrices are stored row by row and act on column vectors, so the translation sits in the fourth
// column, at 3, 7 and 11.
FbxMatrix Translation(const std::array<double, 3>& t) {
  FbxMatrix m = FbxIdentity();
  m[3] = t[0], m[7] = t[1], m[11] = t[2];
  return m;
}

FbxMatrix Scaling(const std::array<double, 3>& s) {
  FbxMatrix m = FbxIdentity();
  m[0] = s[0], m[5] = s[1], m[10] = s[2];
  return m;
}

FbxMatrix AxisRotation(int axis, double degrees) {
  const double a = degrees * M_PI / 180, c = std::cos(a), s = std::sin(a);
  FbxMatrix m = FbxIdentity();
  // The other two axes in cyclic order, which makes positive angles turn the same way about each
  // axis. About Z (2) they are X and Y, and 90 degrees takes X to Y.
  const int i = (axis + 1) % 3, j = (axis + 2) % 3;
  m[i * 4 + i] = c, m[i * 4 + j] = -s, m[j * 4 + i] = s, m[j * 4 + j] = c;
  return m;
}

/// The file's order codes: XYZ, XZY, YZX, YXZ, ZXY, ZYX; the first axis is applied first.
FbxMatrix EulerRotation(const std::array<double, 3>& degrees, int order) {
  static constexpr int kAxes[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 2, 0}, {1, 0, 2}, {2, 0, 1}, {2, 1, 0}};
  // An order code out of range is read as XYZ.
  const int* axes = kAxes[order >= 0 && order < 6 ? order : 0];
  FbxMatrix m = FbxIdentity();
  // Each new rotation goes on the left and so acts after the earlier ones: XYZ builds Rz * Ry *
  // Rx. The angles are looked up by axis, not by position in the order.
  for (int k = 0; k < 3; ++k) m = FbxMultiply(AxisRotation(axes[k], degrees[axes[k]]), m);
  return m;
}

/// The inverse of a rotation is its transpose.
FbxMatrix Transposed(const FbxMatrix& m) {
  FbxMatrix t{};
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) t[r * 4 + c] = m[c * 4 + r];
  return t;
}

std::array<double, 3> Negated(const std::array<double, 3>& v) { return {-v[0], -v[1], -v[2]}; }

}  // namespace

FbxMatrix FbxIdentity() { return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}; }

// The product applies `b` first and then `a`. The sum needs the zeroed matrix that it starts from.
FbxMatrix FbxMultiply(const FbxMatrix& a, const FbxMatrix& b) {
  FbxMatrix m{};
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c)
      for (int k = 0; k < 4; ++k) m[r * 4 + c] += a[r * 4 + k] * b[k * 4 + c];
  return m;
}

double FbxProperty::Number(size_t index) const { return index < values.size() ? AsNumber(values[index]) : 0; }

std::string FbxProperty::Text(size_t index) const { return index < values.size() ? AsText(values[index]) : ""; }

// Holds the first value before the first key and the last value after the last one.
double FbxCurve::At(int64_t time) const {
  if (times.empty()) return defaultValue;
  if (time <= times.front()) return values.front();
  if (time >= times.back()) return values.back();
  // The first key later than `time`. The returns above make sure that there is one and that a key
  // comes before it, so `next - 1` is valid.
  const size_t next = size_t(std::upper_bound(times.begin(), times.end(), time) - times.begin());
  const size_t key = next - 1;
  // A constant key holds its value up to the next key.
  if (constant[key] || times[next] == times[key]) return values[key];
  // With keys of 10 at time 0 and 20 at time 100, time 25 gives f = 0.25 and a value of 12.5.
  const double f = double(time - times[key]) / double(times[next] - times[key]);
  return values[key] + f * (values[next] - values[key]);
}

const FbxProperty* FbxSceneObject::Property(std::string_view propertyName) const {
  const auto found = properties.find(propertyName);
  return found == properties.end() ? nullptr : &found->second;
}

// The fallback also serves when the property exists but has too few values, where
// FbxProperty::Number would give 0.
double FbxSceneObject::Number(std::string_view propertyName, double fallback, size_t index) const {
  const FbxProperty* property = Property(propertyName);
  return property && index < property->values.size() ? property->Number(index) : fallback;
}

const FbxRecord* FbxSceneObject::Field(std::string_view fieldName) const {
  return record ? ChildNamed(*record, fieldName) : nullptr;
}

std::map<std::string, FbxProperty, std::less<>> ReadFbxProperties(const FbxRecord& record) {
  std::map<std::string, FbxProperty, std::less<>> properties;
  const FbxRecord* block = ChildNamed(record, "Properties70");
  if (!block) return properties;
  for (const FbxRecord& entry : block->children) {
    // An entry is a name, type, label and flags, then any number of values; one with fewer than
    // four fields is skipped. An entry with no values after them still counts as a property.
    if (entry.name != "P" || entry.values.size() < 4) continue;
    FbxProperty property{AsText(entry.values[0]),
                         AsText(entry.values[1]),
                         AsText(entry.values[2]),
                         AsText(entry.values[3]),
                         {entry.values.begin() + 4, entry.values.end()}};
    // Copied beforehand, because the property that holds it is moved away in the same call that
    // needs the key.
    std::string name = property.name;
    // If a name occurs twice, the later entry wins.
    properties.insert_or_assign(std::move(name), std::move(property));
  }
  return properties;
}

// The records must be in place before indexing, because objects point into `records_`; the tree
// must not change after that. Settings and connections may be absent, but a file without objects
// is refused.
FbxSceneModel::FbxSceneModel(FbxRecord records, int version) : records_(std::move(records)), version_(version) {
  if (const FbxRecord* settings = ChildNamed(records_, "GlobalSettings")) {
    globalSettings_.recordName = "GlobalSettings";
    globalSettings_.record = settings;
    globalSettings_.properties = ReadFbxProperties(*settings);
  }
  IndexObjects();
  IndexConnections();
}

void FbxSceneModel::IndexObjects() {
  const FbxRecord* objects = ChildNamed(records_, "Objects");
  if (!objects) throw FbxReadError("The file has no objects");
  for (const FbxRecord& record : objects->children) {
    if (record.values.empty()) continue;
    const std::optional<int64_t> id = AsId(record.values[0]);
    // Nothing could refer to an object without an integer id, so it is left out.
    if (!id) continue;
    FbxSceneObject object;
    object.id = *id;
    object.recordName = record.name;
    if (record.values.size() > 1) object.name = ObjectName(record.values[1]);
    if (record.values.size() > 2) object.subclass = AsText(record.values[2]);
    object.record = &record;
    object.properties = ReadFbxProperties(record);
    // Stores the position that the object is about to take, so this has to come before the
    // push_back. A position stays right while the list grows.
    byId_.emplace(object.id, objects_.size());
    objects_.push_back(std::move(object));
  }
}

void FbxSceneModel::IndexConnections() {
  const FbxRecord* connections = ChildNamed(records_, "Connections");
  if (!connections) return;
  // A connection is a kind, a child id, a parent id and, for the property kinds, the name of the
  // parent's property. Damaged entries are skipped without an error.
  for (const FbxRecord& record : connections->children) {
    if (record.name != "C" || record.values.size() < 3) continue;
    const std::string kind = AsText(record.values[0]);
    const std::optional<int64_t> child = AsId(record.values[1]), parent = AsId(record.values[2]);
    if (!child || !parent) continue;
    FbxConnection connection{*child, *parent, {}};
    if (kind == "OP" || kind == "PP") {
      connection.property = record.values.size() > 3 ? AsText(record.values[3]) : "";
      // An empty property marks plain membership, so a property link without a name would be
      // mistaken for that if it were kept.
      if (connection.property.empty()) continue;
    }
    // Both indexes hold the connection's position in `connections_`, taken before it is appended.
    byParent_.emplace(connection.parent, connections_.size());
    byChild_.emplace(connection.child, connections_.size());
    connections_.push_back(std::move(connection));
  }
}

const FbxSceneObject* FbxSceneModel::Find(int64_t id) const {
  const auto found = byId_.find(id);
  return found == byId_.end() ? nullptr : &objects_[found->second];
}

// Gives the objects linked to the parent itself or, given a property, to exactly that property.
// Connections from ids that no object has are passed over.
std::vector<const FbxSceneObject*> FbxSceneModel::Children(int64_t parent, std::string_view property) const {
  std::vector<std::pair<size_t, const FbxSceneObject*>> found;
  const auto [first, last] = byParent_.equal_range(parent);
  for (auto it = first; it != last; ++it) {
    const FbxConnection& connection = connections_[it->second];
    if (connection.property != property) continue;
    if (const FbxSceneObject* child = Find(connection.child)) found.emplace_back(it->second, child);
  }
  // Connection positions put the children into the order of the file, whatever order the index
  // gives them in.
  std::ranges::sort(found, {}, &std::pair<size_t, const FbxSceneObject*>::first);
  std::vector<const FbxSceneObject*> children;
  for (const auto& entry : found) children.push_back(entry.second);
  return children;
}

std::vector<const FbxSceneObject*> FbxSceneModel::ChildrenOfKind(int64_t parent, std::string_view recordName) const {
  std::vector<const FbxSceneObject*> children = Children(parent);
  std::erase_if(children, [&](const FbxSceneObject* child) { return child->recordName != recordName; });
  return children;
}

// Follows plain membership only, so an object that drives a property doesn't have that property's
// owner as a parent here. A link to the root, id 0, gives no entry unless some object has that id.
std::vector<const FbxSceneObject*> FbxSceneModel::Parents(int64_t child) const {
  std::vector<const FbxSceneObject*> parents;
  const auto [first, last] = byChild_.equal_range(child);
  for (auto it = first; it != last; ++it) {
    const FbxConnection& connection = connections_[it->second];
    if (!connection.property.empty()) continue;
    if (const FbxSceneObject* parent = Find(connection.parent)) parents.push_back(parent);
  }
  return parents;
}

// Nodes linked to the root come first, in the order of their connections, then the unlinked ones
// in the order of the objects.
std::vector<const FbxSceneObject*> FbxSceneModel::RootNodes() const {
  std::vector<const FbxSceneObject*> roots = ChildrenOfKind(0, "Model");
  // A file may leave out the connections of its top nodes to the root.
  for (const FbxSceneObject& object : objects_) {
    if (object.recordName == "Model" && !ParentNode(object) && std::ranges::find(roots, &object) == roots.end()) {
      bool connectedToRoot = false;
      const auto [first, last] = byChild_.equal_range(object.id);
      // Looks at the connections themselves, because Parents drops the root and property links. A
      // node tied to id 0 in any way is not taken for one whose connection was left out.
      for (auto it = first; it != last; ++it) connectedToRoot |= connections_[it->second].parent == 0;
      if (!connectedToRoot) roots.push_back(&object);
    }
  }
  return roots;
}

// The first plain parent that is a node counts; other kinds of parent and a link from a node to
// itself are passed over.
const FbxSceneObject* FbxSceneModel::ParentNode(const FbxSceneObject& node) const {
  for (const FbxSceneObject* parent : Parents(node.id)) {
    if (parent->recordName == "Model" && parent != &node) return parent;
  }
  return nullptr;
}

// Geometry counts as well as node attributes; if a node has several, the first connected one is
// given. Null for a node that carries neither.
const FbxSceneObject* FbxSceneModel::Attribute(const FbxSceneObject& node) const {
  for (const FbxSceneObject* child : Children(node.id)) {
    if (child->recordName == "NodeAttribute" || child->recordName == "Geometry") return child;
  }
  return nullptr;
}

std::vector<const FbxSceneObject*> FbxSceneModel::AnimationStacks() const {
  std::vector<const FbxSceneObject*> stacks;
  for (const FbxSceneObject& object : objects_) {
    if (object.recordName == "AnimationStack") stacks.push_back(&object);
  }
  return stacks;
}

// Goes from the property to its curve nodes, and from the first that fits the current stack to the
// curve on the wanted channel. Null means that the component isn't animated, and Animated then
// reads the stored value.
const FbxCurve* FbxSceneModel::CurveFor(const FbxSceneObject& object, std::string_view property, int component) const {
  for (const FbxSceneObject* curveNode : Children(object.id, property)) {
    if (curveNode->recordName != "AnimationCurveNode") continue;
    // Without a current stack, curve nodes of any stack will do. With one, the curve node has to
    // belong to a layer that belongs to that stack.
    if (currentStack_) {
      bool inStack = false;
      for (const FbxSceneObject* layer : Parents(curveNode->id)) {
        for (const FbxSceneObject* stack : Parents(layer->id)) inStack |= stack == currentStack_;
      }
      if (!inStack) continue;
    }
    const auto key = std::make_pair(curveNode->id, component);
    if (const auto cached = curves_.find(key); cached != curves_.end()) {
      // An empty entry records an earlier search that found no keys, so the connections aren't
      // walked again.
      return cached->second.times.empty() ? nullptr : &cached->second;
    }
    // Made before the search, so that a search without a result is remembered too.
    FbxCurve& curve = curves_[key];
    // Walks the connections in file order; the first source with both times and values settles the
    // curve.
    for (const FbxConnection& connection : connections_) {
      if (connection.parent != curveNode->id || connection.property.empty()) continue;
      const std::string_view channel = connection.property;
      // Any channel other than Y and Z counts as component 0, which covers X as well as properties
      // that are a single number.
      const int index = channel == "d|Y" ? 1 : channel == "d|Z" ? 2 : 0;
      if (index != component) continue;
      const FbxSceneObject* source = Find(connection.child);
      if (!source || source->recordName != "AnimationCurve") continue;
      const FbxRecord* times = source->Field("KeyTime");
      const FbxRecord* values = source->Field("KeyValueFloat");
      if (!times || !values || times->values.empty() || values->values.empty()) continue;
      curve.times = FbxNumbers<int64_t>(times->values[0]);
      curve.values = FbxNumbers<double>(values->values[0]);
      // FbxCurve::At searches the times by halves and uses one index for times and values, so
      // unsorted times or lists of different lengths can't be let through.
      if (curve.times.size() != curve.values.size() || !std::ranges::is_sorted(curve.times)) {
        throw FbxReadError(StringPrintf("FBX file damaged: the keys of curve %lld don't match their times",
                                        static_cast<long long>(source->id)));
      }
      // Keys are linear unless a flag below says otherwise, also where the flags are absent or
      // cover too few keys.
      curve.constant.assign(curve.times.size(), false);
      // Each flag word covers the number of keys in its reference count.
      const FbxRecord* flags = source->Field("KeyAttrFlags");
      const FbxRecord* counts = source->Field("KeyAttrRefCount");
      if (flags && counts && !flags->values.empty() && !counts->values.empty()) {
        const std::vector<int64_t> flagWords = FbxNumbers<int64_t>(flags->values[0]);
        const std::vector<int64_t> refCounts = FbxNumbers<int64_t>(counts->values[0]);
        size_t keyIndex = 0;
        // Flag words {2, 4} with counts {3, 1} make the first three keys constant and leave the
        // fourth linear. The shorter of the two lists ends the loop.
        for (size_t i = 0; i < flagWords.size() && i < refCounts.size(); ++i) {
          constexpr int64_t kConstantInterpolation = 0x2;
          // Counts that add up to more than the number of keys are cut off at the last key.
          for (int64_t n = 0; n < refCounts[i] && keyIndex < curve.constant.size(); ++n) {
            // Any other interpolation in these bits is treated as linear by FbxCurve::At.
            curve.constant[keyIndex++] = (flagWords[i] & 0xe) == kConstantInterpolation;
          }
        }
      }
      break;
    }
    return curve.times.empty() ? nullptr : &curve;
  }
  return nullptr;
}

// A curve goes before the stored property, and that before the fallback. The static time skips the
// curves, which gives the scene as it stands without animation.
double FbxSceneModel::Animated(const FbxSceneObject& object, std::string_view property, int component, int64_t time,
                               double fallback) const {
  if (const FbxCurve* curve = time == kFbxStaticTime ? nullptr : CurveFor(object, property, component))
    return curve->At(time);
  return object.Number(property, fallback, size_t(component));
}

// Each component is settled on its own, so a curve on Y alone leaves X and Z at their stored
// values.
std::array<double, 3> FbxSceneModel::AnimatedTriple(const FbxSceneObject& object, std::string_view property,
                                                    int64_t time, const std::array<double, 3>& fallback) const {
  return {Animated(object, property, 0, time, fallback[0]), Animated(object, property, 1, time, fallback[1]),
          Animated(object, property, 2, time, fallback[2])};
}

// Builds the node's matrix relative to its parent from its properties at the given time.
FbxMatrix FbxSceneModel::LocalTransform(const FbxSceneObject& node, int64_t time) const {
  // The fallback stands in for absent properties: 0 for offsets and angles, but 1 for the scale,
  // since 0 would flatten the node to a point.
  const auto triple = [&](std::string_view name, double fallback) {
    return AnimatedTriple(node, name, time, {fallback, fallback, fallback});
  };
  const bool rotationActive = node.Number("RotationActive", 0) != 0;
  // Unless rotation is marked active, the order code and the pre- and post-rotation are ignored,
  // even if the file sets them.
  const int order = rotationActive ? int(node.Number("RotationOrder", 0)) : 0;
  // Pre- and post-rotation are built in XYZ order, whatever order the node's own rotation has.
  const FbxMatrix pre = rotationActive ? EulerRotation(triple("PreRotation", 0), 0) : FbxIdentity();
  const FbxMatrix post = rotationActive ? EulerRotation(triple("PostRotation", 0), 0) : FbxIdentity();
  // Each pivot is moved to the origin before its rotation or scale and back afterwards. With a
  // rotation pivot of (1, 0, 0), half a turn about Z takes the node's origin to (2, 0, 0).
  const std::array<double, 3> rotationPivot = triple("RotationPivot", 0), scalingPivot = triple("ScalingPivot", 0);
  // T Roff Rp Rpre R Rpost^-1 Rp^-1 Soff Sp S Sp^-1
  const FbxMatrix factors[] = {Translation(triple("Lcl Translation", 0)),
                               Translation(triple("RotationOffset", 0)),
                               Translation(rotationPivot),
                               pre,
                               EulerRotation(triple("Lcl Rotation", 0), order),
                               Transposed(post),
                               Translation(Negated(rotationPivot)),
                               Translation(triple("ScalingOffset", 0)),
                               Translation(scalingPivot),
                               Scaling(triple("Lcl Scaling", 1)),
                               Translation(Negated(scalingPivot))};
  FbxMatrix local = FbxIdentity();
  // Multiplying on the right keeps the listed order, so a point meets the last factor first: it is
  // scaled, then rotated, then translated.
  for (const FbxMatrix& factor : factors) local = FbxMultiply(local, factor);
  return local;
}

FbxMatrix FbxSceneModel::GlobalTransform(const FbxSceneObject& node, int64_t time) const {
  FbxMatrix global = LocalTransform(node, time);
  // A cycle of parents is cut after as many steps as there are objects.
  size_t steps = 0;
  for (const FbxSceneObject* parent = ParentNode(node); parent && steps < objects_.size();
       parent = ParentNode(*parent), ++steps) {
    // Each ancestor goes on the left, so that its transform acts after those of the nodes below
    // it. Nothing is cached: each call works out the whole chain again for its time.
    global = FbxMultiply(LocalTransform(*parent, time), global);
  }
  return global;
}
