// The order of an FBX import: timing, the walk over the node tree, and the passes that link what was read.
#include "engine/interchange/fbx_import.h"

#include <charconv>
#include <cmath>
#include <cstdarg>

#include "core/base/files.h"
#include "core/base/folders.h"
#include "core/base/log.h"
#include "core/base/paths.h"
#include "core/base/strings.h"
#include "engine/interchange/fbx/fbx_reader.h"
#include "engine/interchange/fbx/fbx_scene_model.h"
#include "engine/interchange/shared_scene_import.h"
#include "engine/interchange/vertex_cache.h"
#include "engine/mesh/mesh_access.h"
#include "engine/mesh/mesh_files.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/scene.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/object_access.h"
#include "scene/items/other_access.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_focus.h"
#include "scene/items/scene_windows.h"
#include "scene/items/things/thing.h"
#include "scene/items/things/thing_kind.h"
#include "scene/items/user_interface.h"

// Set from outside to show the finished log. While it is empty, the log is written but not shown.
std::function<void(const std::string&)> showFbxImportLog;

namespace {

/// The file's Y-up axes and the scene's Z-up ones; see ConvertTransform.
constexpr Transform kAxisPre = Transform::FromRows({1, 0, 0}, {0, 0, -1}, {0, 1, 0});
// The inverse of kAxisPre. Using one on each side of a rotation means a node that the file leaves
// unrotated also comes in unrotated.
constexpr Transform kAxisPost = Transform::FromRows({1, 0, 0}, {0, 0, 1}, {0, -1, 0});
/// From the scene's camera axes (looking along -z, y up) to a file camera's (looking along x, y up), before the axis
/// change: scene x becomes file z, y stays y, and -z becomes x; expressed ahead of kAxisPre.
constexpr Transform kCameraTurn = Transform::FromRows({0, -1, 0}, {0, 0, 1}, {-1, 0, 0});
constexpr int kUpAxisZ = 2;
constexpr double kDefaultRate = 30;
/// Longer than any shot; a longer range is taken as damage rather than sampled.
constexpr int kMostFrames = 1000000;

// What one import reports once in a program run, or once until the next import.
Vector lastReportedScaling{1, 1, 1};
// Indexed by attribute type and kept through the whole run, while the scaling above is reset by
// each new FilmImporter.
std::vector<char> reportedTypes;

/// A mark in the caller's open transaction, so that a read that finds damage partway can take back what it wrote.
/// Without an open transaction nothing can be written, and there is nothing to take back.
class ReadMark {
 public:
  // A mark of -1 stands for no open transaction and turns both the destructor and TakeBack into
  // no-ops.
  explicit ReadMark(Scene& db) : db_(db), mark_(db.IsHolding() ? db.SubStart() : -1) {}
  ReadMark(const ReadMark&) = delete;
  ~ReadMark() {
    // Runs after TakeBack too, so one SubEnd answers each SubStart.
    if (mark_ >= 0) db_.SubEnd(mark_);
  }

  void TakeBack() {
    if (mark_ >= 0) db_.SubCancel(mark_);
  }

 private:
  Scene& db_;
  int mark_;
};

// The index is the file's TimeMode number: 11 gives 24 and 13 gives 24 / 1.001. Mode 14 is the
// custom rate, which ReadTiming reads from its own setting, so its entry is never a real rate.
// Numbers outside the table give the default.
double RateOfTimeMode(int mode) {
  static constexpr double kRates[] = {30, 120, 100,  60,         50, 48, 30, 30,         30 / 1.001, 30 / 1.001,
                                      25, 24,  1000, 24 / 1.001, 0,  96, 72, 60 / 1.001, 120 / 1.001};
  return mode >= 0 && mode < int(std::size(kRates)) ? kRates[mode] : kDefaultRate;
}

/// Node attribute types by the names the log gives them.
constexpr const char* kAttributeNames[] = {"Unknown",
                                           "FbxNull",
                                           "Marker",
                                           "Skeleton",
                                           "Mesh",
                                           "Nurbs",
                                           "Patch",
                                           "Camera",
                                           "Stereo Camera",
                                           "Camera Switcher",
                                           "Light",
                                           "Optical Reference",
                                           "Optical Marker",
                                           "Nurbs Curve",
                                           "Trim Nurbs Surface",
                                           "Boundary",
                                           "Nurbs Surface",
                                           "Shape",
                                           "LOD Group",
                                           "Subdivision",
                                           "Cached Effect",
                                           "Line"};

/// The attribute type number of what a node carries, by the classes the file gives it.
int AttributeType(const FbxSceneObject* attribute) {
  if (!attribute) return -1;
  const std::string& kind = attribute->subclass;
  // The numbers are also indices into kAttributeNames and are tested as they stand in VisitNode,
  // so the three must change together. The match is exact: LimbNode, Limb and Root are all
  // skeleton parts, and a class not listed gives 0, which is logged as "Unknown".
  constexpr std::pair<std::string_view, int> kKinds[] = {{"Null", 1},
                                                         {"Marker", 2},
                                                         {"LimbNode", 3},
                                                         {"Limb", 3},
                                                         {"Root", 3},
                                                         {"Mesh", 4},
                                                         {"Nurbs", 5},
                                                         {"Patch", 6},
                                                         {"Camera", 7},
                                                         {"CameraStereo", 8},
                                                         {"CameraSwitcher", 9},
                                                         {"Light", 10},
                                                         {"OpticalReference", 11},
                                                         {"OpticalMarker", 12},
                                                         {"NurbsCurve", 13},
                                                         {"TrimNurbsSurface", 14},
                                                         {"Boundary", 15},
                                                         {"NurbsSurface", 16},
                                                         {"Shape", 17},
                                                         {"LodGroup", 18},
                                                         {"SubDiv", 19},
                                                         {"CachedEffect", 20},
                                                         {"Line", 21}};
  for (const auto& [name, type] : kKinds) {
    if (kind == name) return type;
  }
  return 0;
}

}  // namespace

FilmImporter::FilmImporter(MrvI& scene)
    : scene_(scene), logPath_(MakePath(LogsFolder(), "fbximplog.txt")), axisPre_(kAxisPre), axisPost_(kAxisPost) {
  lastReportedScaling = {1, 1, 1};
  // Without a log the import still runs.
  log_ = std::fopen(logPath_.c_str(), "w");
  // Unbuffered, so lines already logged are in the file even if the import dies partway.
  if (log_) std::setvbuf(log_, nullptr, _IONBF, 0);
}

FilmImporter::~FilmImporter() {
  // The file is closed before the viewer is called, so it opens a finished log. After that the
  // pointer is only tested, to tell whether there was a log at all.
  if (log_) std::fclose(log_);
  if (verbosity >= 1 && log_ && showFbxImportLog) showFbxImportLog(logPath_);
}

void FilmImporter::Log(const char* format, ...) {
  if (!log_) return;
  va_list arguments;
  va_start(arguments, format);
  std::vfprintf(log_, format, arguments);
  va_end(arguments);
}

// The reverse of ReadTiming's step from time to frame. The offset undoes startAtZero: with an
// offset of 100 at 25 frames a second, frame 25 is 125 / 25, or 5 seconds into the file.
int64_t FilmImporter::TimeOfFrame(int frame) const {
  const double rate = frameRate > 0 ? frameRate : kDefaultRate;
  return std::llround((frame + frameOffset) * ticksPerSecond_ / rate);
}

void FilmImporter::SetShotRange(int shot) {
  SharedScene::SetImportedShotTiming(scene_, shot, firstFrame, lastFrame, frameRate);
}

// Splits a node's world matrix into scale, rotation and position, and turns the last two into
// scene axes. A caller that passes `scaling` takes charge of the scale; otherwise it is dropped
// and counted as an error.
Transform FilmImporter::ConvertTransform(const std::array<double, 16>& m, bool cameraLike, Vector* scaling) {
  // The columns of the file's matrix are the node's axes in the world; as rows they make our row-vector rotation.
  Vector axes[3];
  Vector scale;
  for (int i = 0; i < 3; ++i) axes[i] = {m[i], m[4 + i], m[8 + i]};
  scale = {Length(axes[0]), Length(axes[1]), Length(axes[2])};
  // A mirrored matrix can't be a rotation, so the mirroring is put on x. For a matrix that flips z
  // alone, the scale is (-1, 1, 1) and what remains is a half turn about y.
  if (Dot(Cross(axes[0], axes[1]), axes[2]) < 0) scale.x = -scale.x;
  if (scaling) {
    *scaling = scale;
  } else if (std::abs(scale.x - 1) > 1e-6) {
    // The same scaling met on node after node is logged once, although each node adds to the error
    // count.
    if (!(scale == lastReportedScaling)) {
      Log("*** Scaling present! %.12f %.12f %.12f ignored\n", scale.x, scale.y, scale.z);
      lastReportedScaling = scale;
    }
    ++errorCount;
  }
  // An axis squashed to nothing has no direction, so it becomes a zero row instead of a division
  // by zero.
  const auto unit = [](const Vector& v, double length) { return length != 0 ? v / length : Vector{}; };
  const Transform rotation = Transform::FromRows(unit(axes[0], scale.x), unit(axes[1], scale.y), unit(axes[2], scale.z),
                                                 Vector{m[3], m[7], m[11]} * unitScale);
  // The axis change is applied on both sides, so it turns the node's own axes as well as its place
  // in the world. The unit scale has touched only the position by now.
  Transform result = axisPost_ * (rotation * axisPre_);
  if (cameraLike) result = result * kCameraTurn;
  return result;
}

// False means the file could not be read or decoded. Problems with single nodes are counted and
// logged, and the result is still true.
bool FilmImporter::Read(const std::string& path) {
  filePath_ = path;
  Log("Reading '%s'\n", path.c_str());
  const bool dxf = HasExtension(path, ".dxf");
  // A DXF file is read without an axis change. This is set before the reading starts because
  // ConvertTransform uses both matrices.
  if (dxf) axisPre_ = axisPost_ = Transform{};
  const std::optional<std::string> bytes = IsDirectory(path) ? std::nullopt : ReadWholeFile(path);
  if (!bytes) {
    LogInfof("FBX import: can't read '%s'", path.c_str());
    return false;
  }
  // DXF has a reader of its own; the mark, node walk and linking passes below serve FBX alone.
  if (dxf) return ReadDxfScene(*bytes);
  ReadMark mark(Db(scene_));
  try {
    int version = 0;
    FbxRecord records = DecodeFbx(*bytes, &version);
    model_ = std::make_unique<FbxSceneModel>(std::move(records), version);
    // Timing comes first because it fixes the rate, the frame range and the axes that the node
    // readers depend on.
    if (what & FBXI_TIMING) ReadTiming();
    for (const FbxSceneObject* node : model_->RootNodes()) VisitNode(*node);
    // The linking passes look nodes up among all those read, so they wait for the whole walk. Mesh
    // hosts follow the hierarchy because they ask for the host's transform, and deformers come
    // last.
    LinkHierarchy();
    LinkMeshHosts();
    ReadDeformers();
  } catch (const FbxReadError& error) {
    // A false read writes nothing: what was made before the damage was found goes again.
    mark.TakeBack();
    Log("*** %s\n", error.what());
    LogInfof("FBX import of '%s': %s", path.c_str(), error.what());
    return false;
  }
  // Marks the joints solved once reading has succeeded, so a damaged file never gets this far.
  for (int object = 0; object < int(objectNodes_.size()); ++object) {
    if (objectNodes_[object] && Db(scene_).Get<int>(OBJECT, object, OBJ_SOLVEMD) == SOLVEMD_GEOH)
      Db(scene_).Put(1, OBJECT, object, OBJ_GEO_DONE);
  }
  if (verbosity >= 2) Log("Finished reading %s\n", SplitPath(path).name.c_str());
  if (errorCount) {
    Log("Errors: %d encountered!\n", errorCount);
  } else {
    Log("Success!\n");
  }
  return true;
}

// Reads rate, range, ambient colour and up axis. The first animation stack becomes the current
// one, and its own start and stop take the place of the global span where it has them.
void FilmImporter::ReadTiming() {
  const FbxSceneObject& settings = model_->GlobalSettings();
  timeMode_ = int(settings.Number("TimeMode", 0));
  ticksPerSecond_ =
      FbxTimeMode::TicksPerSecond(int(settings.Number("TCDefinition", FbxTimeMode::kLegacyTimeDefinition)));
  frameRate = timeMode_ == 14 ? settings.Number("CustomFrameRate", kDefaultRate) : RateOfTimeMode(timeMode_);
  // Written as a negated test so that a rate that is not a number is caught along with zero and
  // negative ones.
  if (!(frameRate > 0) || !std::isfinite(frameRate)) frameRate = kDefaultRate;
  Log("Frame rate %g\n", frameRate);
  int64_t start = int64_t(settings.Number("TimeSpanStart", 0)), stop = int64_t(settings.Number("TimeSpanStop", 0));
  const std::vector<const FbxSceneObject*> stacks = model_->AnimationStacks();
  if (!stacks.empty()) {
    model_->SetCurrentStack(stacks.front());
    if (const FbxProperty* local = stacks.front()->Property("LocalStart")) start = int64_t(local->Number());
    if (const FbxProperty* local = stacks.front()->Property("LocalStop")) stop = int64_t(local->Number());
  } else {
    Log("Error: no animation stack found, will use global\n");
  }
  const auto frameOf = [&](int64_t time) {
    // The clamp keeps damaged times within what an int can hold, and the range test below can then
    // subtract without overflowing.
    const double frame = double(time) * frameRate / ticksPerSecond_;
    return std::isfinite(frame) ? int(std::clamp(std::round(frame), -1e7, 1e7)) : 0;
  };
  firstFrame = frameOf(start);
  // The stop time lies one frame past the last: 0 to 4 seconds at 25 frames a second is frames 0
  // to 99.
  lastFrame = frameOf(stop) - 1;
  if (lastFrame - firstFrame > kMostFrames) {
    // Thrown before this method has written to the scene; Read catches it and returns false.
    throw FbxReadError(StringPrintf("FBX file damaged: its frames run from %d to %d", firstFrame, lastFrame));
  }
  Log("Frames [%d,%d]\n", firstFrame, lastFrame);
  // A file running from 101 to 200 becomes 0 to 99 with an offset of 101, which TimeOfFrame adds
  // back. lastFrame has to be moved before firstFrame is cleared.
  if (startAtZero) {
    frameOffset = firstFrame;
    lastFrame -= firstFrame;
    firstFrame = 0;
  }
  // When cameras are not being read, the active shot takes the file's range and rate, if there is
  // an active shot.
  if (!(what & FBXI_CAMERAS) && Focus(scene_).ActiveShot() >= 0) SetShotRange(Focus(scene_).ActiveShot());
  if (const FbxProperty* ambient = settings.Property("AmbientColor"); ambient && ambient->values.size() >= 3) {
    int packed = 0;
    for (int channel = 0; channel < 3; ++channel) {
      // Red goes in the lowest byte: 0.2 in each channel is 51, which packs to 0x333333.
      packed |= (int(std::lround(ambient->Number(channel) * 255)) & 0xFF) << (8 * channel);
    }
    Db(scene_).Put(packed, SCENE, SCENE_AMBIENT_COLOR);
  }
  // A file that began as Z-up already has the scene's axes, so the turn is dropped. This must be
  // settled before a node is visited, since ConvertTransform uses both matrices.
  if (int(settings.Number("OriginalUpAxis", -1)) == kUpAxisZ) axisPre_ = axisPost_ = Transform{};
}

// Reads one node, then its children, so a parent is met first. The set of visited nodes keeps a
// node linked under two parents from being read twice and a loop in the links from recursing
// without end.
void FilmImporter::VisitNode(const FbxSceneObject& node) {
  if (!visited_.insert(&node).second) return;
  if (verbosity >= 2) Log("Examining node %s\n", node.name.c_str());
  const FbxSceneObject* attribute = model_->Attribute(node);
  const int type = AttributeType(attribute);
  if (type == 4) {
    if (what & FBXI_MESHES) ReadMesh(node, *attribute);
  } else if (type == 7) {
    if (what & FBXI_CAMERAS) ReadCamera(node, *attribute);
  } else if (type == -1 || type == 1 || type == 3) {
    if (type == -1) Log("   %s has no attribute, treated as a null\n", node.name.c_str());
    if (what & FBXI_OBJECTS) ReadMovingObject(node);
  } else if (type == 10) {
    if (what & FBXI_LIGHTS) ReadLight(node, *attribute);
  } else {
    ReportUnreadable(type);
  }
  // Children are visited even when the node itself was unreadable or left out by `what`, so a mesh
  // under an unread light is still found.
  for (const FbxSceneObject* child : model_->ChildrenOfKind(node.id, "Model")) {
    if (child != &node) VisitNode(*child);
  }
}

// The type is never negative here, because VisitNode treats a node without an attribute as a null
// object; it can therefore serve as an index.
void FilmImporter::ReportUnreadable(int type) {
  if (type >= int(reportedTypes.size())) reportedTypes.resize(type + 1, 0);
  if (reportedTypes[type]) return;
  reportedTypes[type] = 1;
  if (type < int(std::size(kAttributeNames))) {
    Log("   %s cannot be read, ignored\n", kAttributeNames[type]);
  } else {
    Log("   type %d (cannot be read)\n", type);
  }
}

// Makes a joint of each object whose parent node was also read as an object. The position in
// objectNodes_ is the object's index, so the parent's index comes from where the search stops.
void FilmImporter::LinkHierarchy() {
  for (int object = 0; object < int(objectNodes_.size()); ++object) {
    if (!objectNodes_[object]) continue;
    const FbxSceneObject* parentNode = model_->ParentNode(*objectNodes_[object]);
    const auto parent = std::ranges::find(objectNodes_, parentNode);
    // The null test matters even though the search has run: objectNodes_ can hold null entries,
    // and a node without a parent would otherwise match one of them.
    if (!parentNode || parent == objectNodes_.end()) continue;
    Db(scene_).Put(SOLVEMD_GEOH, OBJECT, object, OBJ_SOLVEMD);
    Objects(scene_).SetGeoParent(object, int(parent - objectNodes_.begin()));
  }
}

void FilmImporter::LinkMeshHosts() {
  for (int mesh = 0; mesh < int(meshNodes_.size()); ++mesh) {
    if (!meshNodes_[mesh]) continue;
    const FbxSceneObject* parentNode = model_->ParentNode(*meshNodes_[mesh]);
    const auto parent = std::ranges::find(objectNodes_, parentNode);
    if (!parentNode || parent == objectNodes_.end()) continue;
    const int host = int(parent - objectNodes_.begin());
    Transform worldFromHost;
    Objects(scene_).GetObjTransform(host, firstFrame, worldFromHost);
    // Up to here the mesh's transform is in world terms; once hosted it is relative to the host as
    // posed on the first frame. With a host at x = 10 and a mesh at x = 12, both unrotated, the
    // mesh keeps 2.
    SetMeshOwnTransform(scene_, mesh,
                        Transform::Invert(worldFromHost) * Db(scene_).Get<Transform>(MESH, mesh, MESH_TRANSFORM));
    Meshes(scene_).SetMeshObject(mesh, host);
  }
}

// Deformers hang on the mesh's geometry and not on its node, hence the step through the attribute.
// Meshes that did not come from this file have no node and are passed over. Unsupported kinds are
// logged without raising the error count.
void FilmImporter::ReadDeformers() {
  for (int mesh = 0; mesh < int(meshNodes_.size()); ++mesh) {
    const FbxSceneObject* node = meshNodes_[mesh];
    const FbxSceneObject* geometry = node ? model_->Attribute(*node) : nullptr;
    if (!geometry) continue;
    for (const FbxSceneObject* deformer : model_->ChildrenOfKind(geometry->id, "Deformer")) {
      if (deformer->subclass == "Skin") {
        if (what & FBXI_SKINS) ReadSkin(*node, mesh, *deformer);
      } else if (deformer->subclass == "BlendShape") {
        Log("*** Blendshape deformer not supported\n");
      } else if (deformer->subclass == "VertexCacheDeformer") {
        if (what & FBXI_VERTEX_CACHES) ReadVertexCache(*node, mesh, *deformer);
      } else {
        Log("*** Unknown, unsupported, deformer\n");
      }
    }
  }
}

void FilmImporter::ReadVertexCache(const FbxSceneObject& node, int mesh, const FbxSceneObject& deformer) {
  constexpr int kPositionChannel = 0;
  // Only caches of point positions are used; a deformer that states no type counts as one.
  if (int(deformer.Number("Type", kPositionChannel)) != kPositionChannel) return;
  Log("Processing vertex cache for %s\n", node.name.c_str());
  const std::vector<const FbxSceneObject*> caches = model_->ChildrenOfKind(deformer.id, "Cache");
  if (caches.empty()) {
    Log("*** Vertex cache not found, internal issue, dropped\n");
    ++errorCount;
    return;
  }
  const FbxProperty* absolute = caches[0]->Property("CacheFileAbsolute");
  const FbxProperty* relative = caches[0]->Property("CacheFile");
  std::string path = absolute ? absolute->Text() : "";
  if (path.empty()) {
    Log("*** Vertex cache deformer has no file name, dropped\n");
    return;
  }
  // The stored path belongs to the machine that wrote the file, so a missing file is looked for
  // beside the FBX: by its relative name if there is one, otherwise by its bare file name.
  if (!FileExists(path)) {
    const std::string beside = SplitPath(filePath_).folder + (relative ? relative->Text() : FileNameOf(path));
    if (FileExists(beside)) {
      path = beside;
    } else {
      Log("*** Could not find vertex cache at %s or %s\n", path.c_str(), beside.c_str());
      ++errorCount;
    }
  }
  if (HasExtension(path, ".xml")) {
    // The .xml only describes the cache; the points are in the .mcx file of the same name, and
    // that is the path the mesh is given.
    path = ReplaceExtension(path, ".mcx");
    if (!FileExists(path)) {
      Log(FileExists(ReplaceExtension(path, ".mcc"))
              ? "*** Vertex cache uses older '.mcc' extension, only the current '.mcx' version is supported.\nYou may "
                "be able to select .mcx instead of .mcc in the original application's export controls,\nthen re-write "
                "the FBX.\n"
              : "*** You're missing the .mcx file that goes with the .xml vertex cache file. The .mcx contains the "
                "data, so no vertex caching will occur.\n");
      ++errorCount;
    }
  }
  // The cache holds the file's Y-up positions.
  SetVertexCache(Db(scene_), mesh, path, 1);
}

// A value stands before the letters that use it: "$0.01;s" sets the unit scale to 0.01. It stays
// in force until the next "$", so "$2;kc" sets both the key mode and the key frame to 2. Letters
// that take no value count upward, so a repeated "r" raises the verbosity further. Unknown letters
// are passed over.
void ApplyFbxImportOptions(FilmImporter& importer, std::string_view options) {
  std::string text;
  const auto integer = [&] {
    // from_chars does not accept a leading plus sign, so it is stepped over. Text that is not a
    // number leaves 0, and "12.5" gives 12.
    int value = 0;
    std::from_chars(text.data() + (text.starts_with('+')), text.data() + text.size(), value);
    return value;
  };
  for (size_t at = 0; at < options.size(); ++at) {
    const char letter = options[at];
    if (letter == '$') {
      const size_t end = options.find(';', at + 1);
      text = options.substr(at + 1, end == std::string_view::npos ? std::string_view::npos : end - at - 1);
      // A value without its closing semicolon ends the options, because no letter can follow it.
      if (end == std::string_view::npos) break;
      at = end;
      continue;
    }
    switch (letter) {
      case 's': importer.unitScale = std::strtod(text.c_str(), nullptr); break;
      case 'x': ++importer.reuseCamera; break;
      case 'z': ++importer.startAtZero; break;
      case 'r': ++importer.verbosity; break;
      case 'w': importer.what = integer(); break;
      case 'k': importer.keyMode = integer(); break;
      case 'c': importer.keyFrame = integer(); break;
      case 'b': ++importer.backFaces; break;
      case 'B': ++importer.bakeScaling; break;
      case 'S': ++importer.shadows; break;
      case 'K': ++importer.faceNormals; break;
      default: break;
    }
  }
}

// The importer lives for this call alone; its destructor closes the log on return and may then
// show it.
int RunFbxImport(MrvI& scene, const std::string& path, std::string_view options) {
  FilmImporter importer(scene);
  ApplyFbxImportOptions(importer, options);
  return importer.Read(path) ? 1 : 0;
}

// Reads meshes only: no timing, cameras or objects. A negative `mesh` leaves the importer's index
// as it was, and the index it holds afterwards is the answer. `fileRead` lets the caller tell an
// unreadable file from a readable one that has no mesh.
std::optional<int> ImportFbxMesh(MrvI& scene, const std::string& path, int mesh, bool* fileRead) {
  FilmImporter importer(scene);
  importer.what = FBXI_MESHES;
  importer.shadows = 1;
  importer.singleMesh = 1;
  if (mesh >= 0) importer.meshIndex = mesh;
  const bool read = importer.Read(path);
  if (fileRead) *fileRead = read;
  if (!read || importer.meshIndex < 0) return std::nullopt;
  // The new mesh becomes the whole selection, trackers and other items given up.
  SelectThing(scene, MakeThing(scene, THING_MESH, importer.meshIndex).get());
  return importer.meshIndex;
}

namespace {

// The form of ImportFbxMesh that the mesh reader table takes. It starts with the file counted as
// unread, and unless `quiet` is set it tells the user which of the two failures occurred.
std::optional<int> ReadFbxMeshFile(MrvI& scene, const std::string& path, int mesh, bool quiet) {
  bool fileRead = false;
  const std::optional<int> read = ImportFbxMesh(scene, path, mesh, &fileRead);
  if (!read && !quiet) {
    const char* reason = fileRead ? "the file holds no mesh" : "the file can't be read as FBX";
    Windows(scene).UserInterface().ShowMessage(std::string("Import failed, mesh is unchanged: ") + reason + "\n" + path,
                                               "Moravelle", app::kIconWarning);
  }
  return read;
}

// The comma expression performs the registration during static initialisation; the variable exists
// to give it a place to run.
const bool kRegistered = (RegisterMeshReader(".fbx", ReadFbxMeshFile), true);

}  // namespace
