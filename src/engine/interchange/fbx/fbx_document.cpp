/*
 * Builds the object graph of an FBX scene in memory and turns it into one record tree. The
 * constructor makes the animation stack and its layer, to which Animate attaches curve nodes;
 * callers then create attributes, nodes and other objects, set their properties and add keys.
 * Objects are linked by id through the rows that Connect gathers in connections_, while a node's
 * parent is kept as a pointer and becomes a row at the end. TakeRecords moves fields and
 * connections out, so it comes last and is called once.
 */
#include "engine/interchange/fbx/fbx_document.h"

#include <bit>
#include <cmath>
#include <ctime>
#include <map>

using namespace std::string_literals;

namespace {

constexpr int64_t kRootId = 0, kDocumentId = 999999, kFirstObjectId = 1000000;
/// Where the flags and the values stand in a property's record.
constexpr int kFlagsSlot = 3, kFirstValueSlot = 4;
constexpr int32_t kLinearKey = 0x4, kAutomaticTangent = 0x100;
/// Two tangent weights of a third, in ten-thousandths.
constexpr int32_t kDefaultWeights = 3333 << 16 | 3333;

std::string CurveNodeName(std::string_view property) {
  if (property == "Lcl Translation") return "T";
  if (property == "Lcl Rotation") return "R";
  return property == "Lcl Scaling" ? "S" : std::string(property);
}

}  // namespace

// The tolerance accepts rates written with a few decimals yet keeps neighbours apart: 23.976 is
// within 0.00003 of 24 / 1.001 and gets code 13, while 24 is 0.024 away from that and gets 11. An
// unlisted positive rate becomes kCustom; zero or less gives the default mode.
FbxTimeMode FbxTimeMode::ForRate(double framesPerSecond) {
  static constexpr FbxTimeMode kModes[] = {
      {1, 120}, {2, 100},   {3, 60},  {4, 50},  {5, 48},          {6, 30},          {9, 30 / 1.001},  {10, 25},
      {11, 24}, {12, 1000}, {15, 96}, {16, 72}, {13, 24 / 1.001}, {17, 60 / 1.001}, {18, 120 / 1.001}};
  for (const FbxTimeMode& mode : kModes) {
    if (std::abs(mode.rate - framesPerSecond) <= 0.001) return mode;
  }
  return framesPerSecond > 0 ? FbxTimeMode{kCustom, framesPerSecond} : FbxTimeMode{};
}

// Computed from the frame number each time, so rounding to whole ticks doesn't add up over a long
// shot.
int64_t FbxTimeMode::TimeOfFrame(int frame) const { return std::llround(frame * ticksPerSecond / rate); }

Vector FbxColor(PackedColor color) {
  return {PackedRed(color) / 255.0, PackedGreen(color) / 255.0, PackedBlue(color) / 255.0};
}

int FbxProperties::Find(std::string_view name) const {
  for (size_t i = 0; i < record_.children.size(); ++i) {
    if (std::get<std::string>(record_.children[i].values[0]) == name) return int(i);
  }
  return -1;
}

// The four strings fill slots 0 to 3 and the values follow. An existing property is overwritten
// whole, flags included, so setting it again after MarkAnimated drops the mark unless `flags`
// carries it.
void FbxProperties::Set(std::string_view name, std::string_view type, std::string_view label, std::string_view flags,
                        std::vector<FbxValue> values) {
  values.insert(values.begin(), {std::string(name), std::string(type), std::string(label), std::string(flags)});
  const int existing = Find(name);
  (existing >= 0 ? record_.children[existing] : record_.Add("P")).values = std::move(values);
}

void FbxProperties::MarkAnimated(std::string_view name) { record_.children.at(Find(name)).values[kFlagsSlot] = "A+"s; }

// Throws if the property is absent, since Find's -1 is out of range for at(), or if the value
// isn't stored as a double. A property must therefore be set, with floating-point values, before
// Animate reads it.
double FbxProperties::Component(std::string_view name, int component) const {
  return std::get<double>(record_.children.at(Find(name)).values.at(kFirstValueSlot + component));
}

// NewObject fills stack_ and layer_ from objects_, so objects_ must be declared before them in the
// class. It must also keep its elements in place as it grows, because both pointers are used until
// TakeRecords.
FbxDocument::FbxDocument(std::string_view name, std::string_view stackName, std::string_view layerName)
    : name_(name),
      stack_(&NewObject("AnimationStack", stackName, "", "AnimStack")),
      layer_(&NewObject("AnimationLayer", layerName, "", "AnimLayer")) {
  Connect(*layer_, *stack_);
  // Y is up, Z points to the front, and the axes are right-handed.
  for (const auto& [axis, index] :
       {std::pair{"UpAxis"s, 1}, {"FrontAxis", 2}, {"CoordAxis", 0}, {"OriginalUpAxis", -1}}) {
    settings.SetInt(axis, index);
    settings.SetInt(axis + "Sign", 1);
  }
  settings.SetDouble("UnitScaleFactor", 1);
  settings.SetDouble("OriginalUnitScaleFactor", 1);
}

FbxObject& FbxDocument::NewObject(std::string_view recordName, std::string_view name, std::string_view subclass,
                                  std::string_view objectClass) {
  FbxObject& object = objects_.emplace_back();
  // The size already includes the new object, so the first id is 1000001, clear of kRootId and
  // kDocumentId.
  object.id = kFirstObjectId + int64_t(objects_.size());
  object.recordName = recordName;
  object.objectClass = objectClass.empty() ? recordName : objectClass;
  object.subclass = subclass;
  object.name = name;
  return object;
}

FbxObject& FbxDocument::NewNode(std::string_view name, const FbxObject& attribute, FbxObject* parent) {
  FbxObject& node = NewObject("Model", name, attribute.subclass);
  node.parent = parent;
  node.fields.Add("Version", 232);
  node.fields.Add("Shading", true);
  node.fields.Add("Culling", "CullingOff"s);
  node.properties.SetEnum("InheritType", 1);
  node.properties.SetInt("DefaultAttributeIndex", 0);
  Connect(attribute, node);
  return node;
}

FbxObject& FbxDocument::NewAttribute(std::string_view kind, std::string_view typeFlags) {
  FbxObject& attribute = NewObject("NodeAttribute", "", kind);
  attribute.fields.Add("TypeFlags", std::string(typeFlags.empty() ? kind : typeFlags));
  return attribute;
}

// The source is the child and the target its owner: a layer is connected to its stack, an
// attribute to its node. With a property name, the link goes to that property instead of the whole
// object.
void FbxDocument::Connect(const FbxObject& source, const FbxObject& target, std::string_view property) {
  if (property.empty()) {
    connections_.Add("C", "OO"s, source.id, target.id);
  } else {
    connections_.Add("C", "OP"s, source.id, target.id, std::string(property));
  }
}

// One curve node holds the property's channels, and each animated channel gets a curve connected
// to it. An empty `channels` means a single number, taken from the first component of each key;
// otherwise it lists letters from XYZ. `keys.times` and `keys.values` must be equally long.
// Without keys, nothing is created or marked.
void FbxDocument::Animate(FbxObject& object, std::string_view property, const FbxKeys& keys,
                          std::string_view channels) {
  if (keys.times.empty()) return;
  object.properties.MarkAnimated(property);
  FbxObject& curveNode = NewObject("AnimationCurveNode", CurveNodeName(property), "", "AnimCurveNode");
  Connect(curveNode, *layer_);
  Connect(curveNode, object, property);
  for (int component = 0; component < (channels.empty() ? 1 : 3); ++component) {
    const char letter = char('X' + component);
    const std::string channel = "d|" + (channels.empty() ? std::string(property) : std::string(1, letter));
    const double atRest = object.properties.Component(property, component);
    curveNode.properties.SetNumber(channel, atRest);
    // With channels "XZ", d|Y still gets its value at rest on the curve node, but no curve.
    if (!channels.empty() && channels.find(letter) == channels.npos) continue;

    std::vector<float> values;
    for (const Vector& value : keys.values) values.push_back(float(value[component]));
    FbxObject& curve = NewObject("AnimationCurve", "", "", "AnimCurve");
    curve.fields.Add("Default", atRest);
    curve.fields.Add("KeyVer", 4008);
    curve.fields.Add("KeyTime", keys.times);
    curve.fields.Add("KeyValueFloat", std::move(values));
    // One set of attributes serves all the keys, so its reference count below is the number of
    // keys.
    curve.fields.Add("KeyAttrFlags", std::vector<int32_t>{kLinearKey | kAutomaticTangent});
    // The packed weights are an integer whose bits travel in a float array; converting the number
    // instead would change those bits.
    curve.fields.Add("KeyAttrDataFloat", std::vector<float>{0, 0, std::bit_cast<float>(kDefaultWeights), 0});
    curve.fields.Add("KeyAttrRefCount", std::vector<int32_t>{int32_t(keys.times.size())});
    Connect(curve, curveNode, channel);
  }
}

void FbxDocument::SetTimeSpan(const FbxTimeMode& mode, double frameRate, int firstFrame, int endFrame) {
  settings.SetEnum("TimeMode", mode.code);
  settings.SetDouble("CustomFrameRate", frameRate);
  // The settings and the stack must agree on the span. Stop is the time of `endFrame` itself, not
  // of the frame after it.
  for (const auto& [end, frame] : {std::pair{"Start"s, firstFrame}, {"Stop", endFrame}}) {
    settings.SetTime("TimeSpan" + end, mode.TimeOfFrame(frame));
    stack_->properties.SetTime("Local" + end, mode.TimeOfFrame(frame));
    stack_->properties.SetTime("Reference" + end, mode.TimeOfFrame(frame));
  }
}

FbxRecord FbxDocument::HeaderRecord(int version, std::string_view creator) const {
  FbxRecord header{"FBXHeaderExtension", {}, {}};
  header.Add("FBXHeaderVersion", 1003);
  header.Add("FBXVersion", version);
  header.Add("EncryptionType", 0);
  const std::time_t seconds = std::time(nullptr);
  std::tm now{};
  localtime_r(&seconds, &now);
  FbxRecord& stamp = header.Add("CreationTimeStamp");
  for (const auto& [field, value] : {std::pair{"Version", 1000},
                                     {"Year", now.tm_year + 1900},
                                     {"Month", now.tm_mon + 1},
                                     {"Day", now.tm_mday},
                                     {"Hour", now.tm_hour},
                                     {"Minute", now.tm_min},
                                     {"Second", now.tm_sec},
                                     {"Millisecond", 0}}) {
    stamp.Add(field, value);
  }
  header.Add("Creator", std::string(creator));
  FbxRecord& info = header.Add("SceneInfo", FbxName{"SceneInfo", "GlobalInfo"}, "UserData"s);
  info.Add("Type", "UserData"s);
  info.Add("Version", 100);
  info.children.push_back(information.Record());
  return header;
}

FbxRecord FbxDocument::TakeRecords(int version, std::string_view creator) {
  FbxRecord root;
  root.children.push_back(HeaderRecord(version, creator));
  root.Add("FileId", kFbxFileId);
  root.Add("CreationTime", std::string(kFbxCreationTime));
  root.Add("Creator", std::string(creator));
  FbxRecord& globals = root.Add("GlobalSettings");
  globals.Add("Version", 1000);
  globals.children.push_back(settings.Record());

  FbxProperties documentProperties;
  documentProperties.SetText("ActiveAnimStackName", stack_->name);
  FbxRecord& documents = root.Add("Documents");
  documents.Add("Count", 1);
  FbxRecord& document = documents.Add("Document", kDocumentId, name_, "Scene"s);
  document.children.push_back(documentProperties.Record());
  document.Add("RootNode", kRootId);
  root.Add("References");

  // GlobalSettings isn't among objects_, hence its starting count here and the + 1 in the total: a
  // document holding just its stack and layer writes a total of 3.
  std::map<std::string, int> counts{{"GlobalSettings", 1}};
  for (const FbxObject& object : objects_) ++counts[object.recordName];
  FbxRecord& definitions = root.Add("Definitions");
  definitions.Add("Version", 100);
  definitions.Add("Count", int32_t(objects_.size() + 1));
  for (const auto& [type, count] : counts) definitions.Add("ObjectType", type).Add("Count", count);

  FbxRecord& objects = root.Add("Objects");
  for (FbxObject& object : objects_) {
    FbxRecord& record =
        objects.Add(object.recordName, object.id, FbxName{object.objectClass, object.name}, object.subclass);
    record.children = std::move(object.fields.children);
    if (!object.properties.Record().children.empty()) record.children.push_back(object.properties.Record());
    if (object.recordName == "Model")
      connections_.Add("C", "OO"s, object.id, object.parent ? object.parent->id : kRootId);
  }
  // Moved only now, because the loop above still adds each node's link to its parent, or to
  // kRootId for a node without one.
  root.children.push_back(std::move(connections_));

  FbxRecord& takes = root.Add("Takes");
  takes.Add("Current", stack_->name);
  return root;
}
