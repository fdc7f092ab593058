// The neutral scene into the open scene: one item per node, by the node's kind, then the links between them.
#include "engine/interchange/shared_scene_import.h"

#include <chrono>
#include <cmath>
#include <cstdarg>
#include <cstdio>

#include "core/base/files.h"
#include "core/base/folders.h"
#include "core/base/paths.h"
#include "core/base/zip_reader.h"
#include "core/prefs/ids/mesh_pref_ids.h"
#include "core/prefs/ids/solver_pref_ids.h"
#include "core/prefs/prefs.h"
#include "engine/frames/matte_services.h"
#include "engine/interchange/chunked_records.h"
#include "engine/interchange/vertex_cache.h"
#include "engine/mesh/mesh_access.h"
#include "engine/mesh/mesh_animation.h"
#include "engine/mesh/mesh_geometry.h"
#include "engine/preprocess/prep_settings.h"
#include "scene/items/attributes/light.h"
#include "scene/items/attributes/mesh.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/scene.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/object_access.h"
#include "scene/items/other_access.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_focus.h"
#include "scene/items/scene_windows.h"

namespace SharedScene {

namespace {

// Turns a neutral scene into items of the open scene in two passes. Import settles the frame
// range, then ProcessNode walks the tree and makes a camera, moving object, light or mesh at each
// node's world placement. objectNodes_ and meshNodes_ record which node a scene index came from,
// and once the walk is done Import uses them to set parents and mesh hosts. ImportMesh needs no
// tree and sends one mesh straight through ReadMesh. Both entry points work inside RunImportStep,
// which handles the undo step and the de-duplication mode.
constexpr double kDefaultRate = 30;
// What ResolveCorner returns for a corner that can't be used. The mark is positive, so a test for
// negative values does not catch it; it must be compared by value.
constexpr int kBadCorner = 0x8000000;
/// Longer than any shot; a longer range is taken as damage rather than sampled.
constexpr int kMostFrames = 1000000;

int Channel(double value) { return int(std::nearbyint(std::clamp(value, 0.0, 255.0))); }
// Red goes in the lowest byte. {1, 0.5, 0} with gain 1 gives 255 and 127.5, rounded to 128, so
// 0x80FF. A gain that pushes a channel over 255 saturates it.
int PackColor(const std::array<double, 3>& rgb, double gain) {
  return Channel(rgb[0] * 255 * gain) | Channel(rgb[1] * 255 * gain) << 8 | Channel(rgb[2] * 255 * gain) << 16;
}

/// Whether the node or a node above it moves over time.
bool Animated(const SceneNode& node) {
  // Only the number of samples is looked at, so a node with two equal samples counts as moving.
  // The climb ends at the root, whose parent is null.
  for (const SceneNode* n = &node; n;) {
    if (n->transforms.size() > 1) return true;
    const SharedSceneImporter::NodeUserData* data = std::any_cast<SharedSceneImporter::NodeUserData>(&n->userData);
    n = data ? data->parent : nullptr;
  }
  return false;
}

// Holds the end values outside the samples and gives 0 when there are none. Between samples it is
// linear in focal length, not in angle: 35 at frame 10 and 50 at frame 20 give 41 at frame 14.
double FocalAt(const Camera& camera, double time) {
  const auto& samples = camera.focalLength;
  if (samples.empty()) return 0;
  const auto at = samples.lower_bound(time);
  if (at == samples.end()) return std::prev(at)->second;
  if (at == samples.begin() || at->first == time) return at->second;
  const auto before = std::prev(at);
  return before->second + (at->second - before->second) * (time - before->first) / (at->first - before->first);
}

}  // namespace

/// A mesh's buffers while it is built: every distinct (normal, texture coordinate) pair used at a vertex becomes a
/// mesh vertex of its own.
struct SharedSceneImporter::MeshWork {
  // `vertex` is the source vertex; `normal` and `texCo` are value indices, -1 for none. `next`
  // chains the further pairs of the same vertex through `extra`, and -1 ends the chain.
  struct Corner {
    int vertex, normal, texCo, next;
  };
  const Mesh* mesh = nullptr;
  int vertexCount = 0;
  int normalKind = 0, texCoKind = 0;  // the mapping code, or 0 for no layer
  ChunkedRecords<Corner> corners, extra;

  // Finds the value index for one corner, where `a` is the vertex, `f` the face and `k` the
  // corner's number over all faces. By corner with k = 7 and indices[7] = 3, the result is 3.
  // `bad` is only ever set, so one flag can serve several calls.
  static int Pick(int kind, const std::vector<int32_t>& indices, size_t values, int a, int f, int k, bool& bad) {
    if (kind == 0) return -1;
    const int number = kind == kByPoint ? a : kind == kByFace ? f : k;
    int e = number;
    if (!indices.empty()) {
      if (number >= int(indices.size())) return bad = true, -1;
      e = indices[number];
    }
    // An index past the values spoils the corner, while a negative one just means that the corner
    // has no value.
    if (e >= int(values)) bad = true;
    return e < 0 ? -1 : e;
  }

  // Gives the mesh vertex for a corner: `a` itself for the vertex's first pair, or ~x for entry x
  // of `extra`. If vertex 5 is used with pairs (2, 7), (3, 7) and (2, 7) again, and `extra` starts
  // empty, the results are 5, ~0 = -1 and 5.
  int ResolveCorner(int a, int f, int k) {
    if (a < 0 || a >= vertexCount) return kBadCorner;
    bool bad = false;
    const int e = Pick(normalKind, mesh->normalIndices, mesh->normals.size(), a, f, k, bad);
    const int u = Pick(texCoKind, mesh->uvIndices, mesh->uvs.size(), a, f, k, bad);
    if (bad) return kBadCorner;
    Corner& own = corners[a];
    if (own.normal == e && own.texCo == u) return a;
    // The vertex's own slot is still free, so the first pair takes it and no extra vertex is made.
    if (own.normal < 0 && own.texCo < 0) {
      own.normal = e, own.texCo = u;
      return a;
    }
    for (int x = own.next; x >= 0; x = extra[x].next) {
      if (extra[x].normal == e && extra[x].texCo == u) return ~x;
    }
    // The new entry goes to the head of the chain, so it must take over the old own.next before
    // that is overwritten. `own` lies in `corners` and is not disturbed by growing `extra`.
    ChunkedRecords<Corner>::Append(extra, {a, e, u, own.next});
    own.next = extra.Count() - 1;
    return ~own.next;
  }
};

SharedSceneImporter::SharedSceneImporter(MrvI& scene, ImportLogCallback log, const ImportOptions& options)
    : scene_(scene), log_(std::move(log)), options_(options) {}

SharedSceneImporter::~SharedSceneImporter() = default;

namespace {

/// Runs an import inside an undo step of its own ("Created mesh object") when `undoable`, with the scene's mesh
/// de-duplication mode at 5 while it runs when `switchDeDupe`. An import that makes nothing (false) or throws cancels
/// its step; the mode is put back either way.
template <class Work>
bool RunImportStep(MrvI& scene, bool undoable, bool switchDeDupe, Work&& work) {
  ::Scene& db = Db(scene);
  // The step opens before the mode is changed, so that the change belongs to it too.
  if (undoable) db.Begin();
  // -1 leaves de-duplication to the preference, as a scene that never set it does.
  const int dedupe = switchDeDupe ? db.GetOr(-1, SCENE, SCENE_MESH_DEDUPE_MODE) : -1;
  if (switchDeDupe) db.Put(5, SCENE, SCENE_MESH_DEDUPE_MODE);
  bool made = false;
  try {
    made = work();
  } catch (...) {
    // The mode is put back by hand even though Cancel follows, because without `undoable` there is
    // no step to cancel.
    if (switchDeDupe) db.Put(dedupe, SCENE, SCENE_MESH_DEDUPE_MODE);
    if (undoable) db.Cancel();
    throw;
  }
  // This comes before Accept, so the accepted step ends with the mode it began with.
  if (switchDeDupe) db.Put(dedupe, SCENE, SCENE_MESH_DEDUPE_MODE);
  if (undoable) {
    if (made) {
      db.Accept("Created mesh object");
    } else {
      db.Cancel();
    }
  }
  return made;
}

}  // namespace

// The work always reports success, so only an exception cancels the step. Problems met on the way
// are counted in `errors` and logged, and what was made stays.
bool SharedSceneImporter::ImportScene(const ImportTarget& target, Scene& scene, bool undoable, bool switchDeDupe,
                                      const ImportLogCallback& log, const ImportOptions& options) {
  RunImportStep(*target.scene, undoable, switchDeDupe, [&] {
    SharedSceneImporter importer(*target.scene, log, options);
    importer.Import(scene, target);
    return true;
  });
  return true;
}

// Text beyond 1023 characters is cut off. One trailing line break is removed, because the receiver
// adds its own. All lines go out as Information, whatever they report.
void SharedSceneImporter::Log(const char* format, ...) {
  if (!log_) return;
  char buffer[1024];
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(buffer, sizeof buffer, format, arguments);
  va_end(arguments);
  std::string text(buffer);
  if (!text.empty() && text.back() == '\n') text.pop_back();
  if (!text.empty()) log_(std::move(text), LogLevel::Information);
}

// Keeps rotation and position only, and applies the import scale to the position. The node's own
// scaling is dropped here; for meshes PlaceMesh brings it back through the points or the mesh's
// scale.
Transform SharedSceneImporter::Placement(const Transform& xf) const {
  Decomposed d = Decompose(xf);
  d.scale = {1, 1, 1};
  d.t = d.t * options_.scale;
  return Rebuild(d);
}

void SetImportedShotTiming(MrvI& scene, int shot, int first, int last, double rate) {
  ::Scene& db = Db(scene);
  db.Put(first, SHOT, shot, SHOT_START);
  db.Put(last, SHOT, shot, SHOT_END);
  // Frames are counted from 0 whatever the first one is: a range of 10 to 20 gives 21.
  db.Put(last + 1, SHOT, shot, SHOT_FRAMECNT);
  db.Put(rate > 0 ? rate : kDefaultRate, SHOT, shot, SHOT_RATE);
  // Objects already in the shot were interpolated over its old range, so their paths, and the
  // cameras' fields of view, are worked out again.
  for (int object = 0, count = db.Count(OBJECT); object < count; ++object) {
    if (db.Get<int>(OBJECT, object, OBJ_SHOT) != shot) continue;
    for (const bool seed : {false, true}) Objects(scene).InterpolateObjPath(object, seed, true);
    if (Objects(scene).IsCamera(object)) {
      for (const bool seed : {false, true}) Objects(scene).InterpolateObjFOV(object, seed);
    }
  }
}

void SharedSceneImporter::SetShotTiming(int shot) {
  SetImportedShotTiming(scene_, shot, firstFrame, lastFrame, frameRate);
}

void SharedSceneImporter::Import(Scene& scene, const ImportTarget& target) {
  KindCounts counts;
  CountKinds(scene.root, counts);
  outline_ = BuildOutline(scene);
  // The root gets an empty link and LinkParents fills in the rest. Both must come before
  // ProcessNode, since WorldTransform throws at a node without a link.
  scene.root.userData = SharedSceneImporter::NodeUserData{};
  LinkParents(scene.root);
  sourcePath_ = target.name;
  texturesInArchive_ = scene.texturesInArchive != 0;
  // Cameras look along their local -z with y up in the file as here; the file's axes were changed to ours.
  cameraAxes_ = AxisChange(scene.upAxis, kZUp);
  Log("Reading '%s'\n", scene.identifier.c_str());
  if (options_.applyTiming) {
    frameRate = scene.frameRate;
    Log("Frame rate %g\n", frameRate);
    // Infinite and NaN values become 0. Clamping to ±1e9 keeps the conversion to int defined and
    // the difference of two frames, at most 2e9, within an int.
    const auto frame = [](double value) { return std::isfinite(value) ? int(std::clamp(value, -1e9, 1e9)) : 0; };
    firstFrame = frame(scene.startFrame);
    lastFrame = frame(scene.endFrame);
    if (lastFrame < firstFrame || lastFrame - firstFrame > kMostFrames) {
      Log("*** Frame range [%d,%d] unusable, one frame used\n", firstFrame, lastFrame);
      ++errors;
      lastFrame = firstFrame;
    }
    Log("Frames [%d,%d]\n", firstFrame, lastFrame);
    // File frames 101 to 150 become 0 to 49 with frameOffset 101. From here on, frame +
    // frameOffset is the file's time for a scene frame. firstFrame is cleared last because the two
    // lines before it still need it.
    if (options_.startAtZero) {
      frameOffset = firstFrame;
      lastFrame -= firstFrame;
      firstFrame = 0;
    }
    // Each imported camera sets the timing of its own shot in ReadCamera. Without cameras, the
    // active object's shot takes the range instead.
    if (counts.cameras == 0 && Focus(scene_).ActiveObject() >= 0)
      SetShotTiming(Objects(scene_).GetObjShot(Focus(scene_).ActiveObject()));
    if (scene.hasAmbient) Db(scene_).Put(PackColor(scene.ambient, 1), SCENE, SCENE_AMBIENT_COLOR);
  }
  // The root's own object is not imported, though its transform still counts in every world
  // placement below it.
  for (SceneNode& child : scene.root.children) ProcessNode(child);

  // Unfilled slots hold null, so a null `node` must not be looked up: it would match the first of
  // them.
  const auto indexOf = [&](const std::vector<SceneNode*>& nodes, const SceneNode* node) {
    for (int i = 0; i < int(nodes.size()); ++i) {
      if (node && nodes[i] == node) return i;
    }
    return -1;
  };
  const auto parentOf = [](const SceneNode* node) {
    return std::any_cast<SharedSceneImporter::NodeUserData>(node->userData).parent;
  };
  // Links wait until the whole tree is read, because they need the scene index of both ends. Only
  // the direct parent node is looked at, so an object below a node that made no scene object stays
  // without a parent.
  for (int object = 0; object < int(objectNodes_.size()); ++object) {
    // A camera keeps its own path, already placed through its parents.
    if (!objectNodes_[object] || Objects(scene_).IsCamera(object)) continue;
    const int parent = indexOf(objectNodes_, parentOf(objectNodes_[object]));
    if (parent < 0 || parent == object) continue;
    Db(scene_).Put(SOLVEMD_GEOH, OBJECT, object, OBJ_SOLVEMD);
    Objects(scene_).SetGeoParent(object, parent);
  }
  for (int mesh = 0; mesh < int(meshNodes_.size()); ++mesh) {
    if (!meshNodes_[mesh]) continue;
    const int host = indexOf(objectNodes_, parentOf(meshNodes_[mesh]));
    if (host < 0) continue;
    // PlaceMesh left the mesh at its world placement for the first frame. It is restated relative
    // to the host at that same frame before the host is attached, so the mesh does not move.
    Transform worldFromHost;
    Objects(scene_).GetObjTransform(host, firstFrame, worldFromHost);
    SetMeshOwnTransform(scene_, mesh,
                        Transform::Invert(worldFromHost) * Db(scene_).Get<Transform>(MESH, mesh, MESH_TRANSFORM));
    Meshes(scene_).SetMeshObject(mesh, host);
  }
  ReadSkins(scene);
  for (int object = 0; object < int(objectNodes_.size()); ++object) {
    // The mode is read back from the scene, so objects that got no parent link are not marked for
    // it.
    if (objectNodes_[object] && Db(scene_).Get<int>(OBJECT, object, OBJ_SOLVEMD) == SOLVEMD_GEOH)
      Db(scene_).Put(1, OBJECT, object, OBJ_GEO_DONE);
  }
  // A dome light's color is used only if the file gives no ambient color of its own. The gain is
  // 1, so the dome's intensity plays no part.
  if (!scene.hasAmbient && domeSeen_) Db(scene_).Put(PackColor(domeColor_, 1), SCENE, SCENE_AMBIENT_COLOR);
  if (options_.verbosity >= 2) Log("Finished reading %s\n", SplitPath(sourcePath_).name.c_str());
  if (errors) {
    Log("Errors: %d encountered!\n", errors);
  } else {
    Log("Success!\n");
  }
}

// Makes the item for this node and then goes on to its children, also when the node has no object.
// Meshes are read without a host here, which Import adds later.
void SharedSceneImporter::ProcessNode(SceneNode& node) {
  SceneObject* object = node.object.get();
  if (options_.verbosity >= 2) Log("Examining node %s\n", object ? object->name.c_str() : "");
  if (auto* mesh = dynamic_cast<Mesh*>(object)) {
    ReadMesh(*mesh, WorldTransform(node, firstFrame + frameOffset), -1, -1, &node);
  } else if (auto* cloud = dynamic_cast<PointCloud*>(object)) {
    ReadPointCloud(node, *cloud);
  } else if (auto* camera = dynamic_cast<Camera*>(object)) {
    ReadCamera(node, *camera);
  } else if (dynamic_cast<Locator*>(object) || dynamic_cast<SkeletonJoint*>(object)) {
    ReadMovingObject(node);
  } else if (auto* light = dynamic_cast<Light*>(object)) {
    ReadLight(node, *light);
  }
  for (SceneNode& child : node.children) ProcessNode(child);
}

void SharedSceneImporter::ReadCamera(SceneNode& node, Camera& camera) {
  if (options_.verbosity >= 2) Log("Reading camera %s\n", camera.name.c_str());
  int object = -1;
  // The flag is cleared after its first use, so a second camera in the file gets a new object
  // instead of overwriting the first.
  if (options_.useExistingCamera && Focus(scene_).ActiveObject() >= 0) {
    object = Objects(scene_).GetObjCamera(Focus(scene_).ActiveObject());
    options_.useExistingCamera = 0;
    if (options_.verbosity >= 2) Log("---using existing Moravelle camera\n");
  } else {
    object = Objects(scene_).NewCamera();
  }
  Objects(scene_).SetObjName(object, camera.name);
  const int shot = Objects(scene_).GetObjShot(object);
  // The list is indexed by scene object number. Numbers that this import did not fill stay null
  // and are skipped when links are made.
  if (object >= int(objectNodes_.size())) objectNodes_.resize(object + 1, nullptr);
  objectNodes_[object] = &node;

  const double aspect = camera.horizontalAperture / camera.verticalAperture;
  // A vertical aperture of 0 gives infinity or NaN and is turned away here. The default 36 by 24
  // gives 1.5.
  if (std::isfinite(aspect) && aspect > 0) {
    // SHOT_ASPECT is not written directly: UpdatePrepAspect brings it up to date from SHOT_REFASP.
    // The old value must therefore be read first, for the comparison and for FixUpAspect.
    const double before = Db(scene_).Get<double>(SHOT, shot, SHOT_ASPECT);
    Db(scene_).Put(aspect, SHOT, shot, SHOT_REFASP);
    UpdatePrepAspect(scene_, shot);
    const double after = Db(scene_).Get<double>(SHOT, shot, SHOT_ASPECT);
    if (!(after == before)) {
      FixUpAspect(scene_, shot, before);
      if (options_.verbosity >= 2) Log("Aspect ratio %g, originally %g\n", aspect, before);
    }
  } else {
    Log("*** Camera %s has no usable film back, its aspect ratio is left alone\n", camera.name.c_str());
    ++errors;
  }
  SetShotTiming(shot);

  // The path through the camera's parents, a key a frame when anything above it moves.
  const bool moving = Animated(node);
  for (int frame = firstFrame; frame <= (moving ? lastFrame : firstFrame); ++frame) {
    // The camera's axes are applied first and the placement second. This takes the camera's view
    // direction and up vector from the file's axes into the converted local axes that the
    // placement expects.
    const Transform key = Placement(WorldTransform(node, frame + frameOffset)) * cameraAxes_;
    Objects(scene_).SetObjTransform(object, frame, XfKey{key}, PATH_SEED);
  }
  Objects(scene_).InterpolateObjPath(object, true, true);

  const auto fovAt = [&](int frame) {
    // Horizontal field of view in radians. An aperture of 36 with a focal length of 50 gives
    // 2·atan(0.36), about 39.6 degrees.
    return 2 * std::atan(0.5 * camera.horizontalAperture / FocalAt(camera, frame + frameOffset));
  };
  const double first = fovAt(firstFrame);
  bool animated = false;
  // Compares whole frames exactly and stops at the first difference. A constant lens then gets a
  // single key at the first frame.
  for (int frame = firstFrame; frame <= lastFrame && !animated; ++frame) animated = !(fovAt(frame) == first);
  if (options_.verbosity >= 2) Log("First FOV is %g, %s animated\n", Degrees(first), animated ? "is" : "not");
  for (int frame = firstFrame; frame <= (animated ? lastFrame : firstFrame); ++frame)
    Objects(scene_).SetObjSeedFOV(object, frame, fovAt(frame), KEY_KEYED);
  Objects(scene_).InterpolateObjFOV(object, true, true);
  ++camerasMade;
}

// Serves locators and joints alike. A key is written on each frame, also when the node stands
// still.
void SharedSceneImporter::ReadMovingObject(SceneNode& node) {
  const std::string name = node.object ? node.object->name : "";
  if (options_.verbosity >= 2) Log("Reading moving object %s\n", name.c_str());
  const int object = Objects(scene_).NewObject(true);
  Objects(scene_).SetObjName(object, name);
  if (object >= int(objectNodes_.size())) objectNodes_.resize(object + 1, nullptr);
  objectNodes_[object] = &node;
  // The home pose a new object starts with is no key of the imported path.
  Objects(scene_).DeleteObjPathKeys(object, firstFrame, kAllPathChannels, kDeleteAllKeys, true);
  for (int frame = firstFrame; frame <= lastFrame; ++frame) {
    const Transform world = node.transforms.empty() ? Transform{} : WorldTransform(node, frame + frameOffset);
    Objects(scene_).SetObjTransform(object, frame, XfKey{Placement(world)}, PATH_SEED);
  }
  Objects(scene_).InterpolateObjPath(object, true, true);
}

void SharedSceneImporter::ReadLight(SceneNode& node, Light& light) {
  int kind = LITE_KIND_OMNI;
  switch (light.type) {
    case 1: Log("Spot light %s converted to point\n", light.name.c_str()); break;
    case 2: kind = LITE_KIND_DIRECTIONAL; break;
    case 3: Log("Area light %s converted to point\n", light.name.c_str()); break;
    case 4: Log("Volume light %s converted to point\n", light.name.c_str()); break;
    case 5:
      // The color is only remembered, as Import decides at the end whether to use it. With several
      // dome lights the last one read wins, and no scene light is made for any of them.
      Log("*** Dome light %s used to set ambient color\n", light.name.c_str());
      domeColor_ = light.color;
      domeSeen_ = true;
      return;
    default: break;
  }
  // A light is placed once, for the first frame, and is not entered in a node list, so it gets no
  // parent link.
  const Transform world = WorldTransform(node, firstFrame + frameOffset);
  const Transform worldFromLight = Placement(world);
  const int lite = Lights(scene_).NewLight();
  Lights(scene_).SetLightName(lite, light.name);
  Db(scene_).Put(kind, LITE, lite, LITE_KIND);
  Db(scene_).Put(int(light.show != 0), LITE, lite, LITE_SHOW);
  // A directional light has a direction but no place. Placement made the axis row unit length, so
  // the light is put at the world size's distance along it.
  const Vector position =
      kind == LITE_KIND_DIRECTIONAL ? worldFromLight.row[2] * PrefDouble(Pref::worldSize) : worldFromLight.t;
  Db(scene_).Put(position, LITE, lite, LITE_POS);
  Db(scene_).Put(PackColor(light.color, light.intensity), LITE, lite, LITE_COLOR);
}

// Returns the factors by which the caller must multiply the points. With a node scale of (2, 3, 4)
// and an import scale of 10, a cached mesh gets a scale of (20, 40, 30) and returns 1s; baking
// returns (20, 30, 40); otherwise the mesh's scale is (2, 4, 3) and the factors are 10.
Vector SharedSceneImporter::PlaceMesh(SceneNode* node, const Transform& world, int mesh, const std::string& name,
                                      bool cached) {
  ++meshesMade;
  Db(scene_).PutS(name, MESH, mesh, MESH_NAME);
  if (node) {
    if (mesh >= int(meshNodes_.size())) meshNodes_.resize(mesh + 1, nullptr);
    meshNodes_[mesh] = node;
  }
  SetMeshOwnTransform(scene_, mesh, Placement(world));
  // The node's scaling goes into the points, or into the mesh's scale (whose second and third axes are swapped).
  const Vector s = Decompose(world).scale;
  // A cache's points are read as the file holds them, so a cached mesh's scale is all in the mesh's own.
  if (cached) {
    SetMeshScale(scene_, mesh, Vector{s.x, s.z, s.y} * options_.scale);
    return {1, 1, 1};
  }
  if (options_.bakeScale) return s * options_.scale;
  SetMeshScale(scene_, mesh, {s.x, s.z, s.y});
  return {options_.scale, options_.scale, options_.scale};
}

void SharedSceneImporter::ReadPointCloud(SceneNode& node, PointCloud& cloud) {
  if (options_.verbosity >= 2)
    Log("Reading point cloud %s with %d points\n", cloud.name.c_str(), int(cloud.points.size()));
  const int mesh = NewMesh(scene_);
  Db(scene_).PutS("Lidar", MESH, mesh, MESH_TYPE);
  const Vector k = PlaceMesh(&node, WorldTransform(node, firstFrame + frameOffset), mesh, cloud.name, false);
  MeshGeometry shape;
  for (const Vector& p : cloud.points) shape.vertices.push_back({p.x * k.x, p.y * k.y, p.z * k.z});
  SetMeshGeometry(Db(scene_), mesh, shape);
  // The bounds are worked out from the stored geometry, so it has to be set first.
  ComputeVtxBounds(Db(scene_), mesh);
  ComputeTexCoBounds(Db(scene_), mesh);
  // Takes the low 24 bits of a running clock as the color, so it differs from one import to the
  // next.
  Db(scene_).Put(int(std::chrono::steady_clock::now().time_since_epoch().count() & 0xFFFFFF), MESH, mesh, MESH_COLOR);
  Db(scene_).Put(1, MESH, mesh, MESH_SHOW);
  Db(scene_).Put(0, MESH, mesh, MESH_BACKF);
  Db(scene_).Put(0, MESH, mesh, MESH_SHADOW);
  Db(scene_).Put(1, MESH, mesh, MESH_SHOW_VERTICES);
  SetMeshSource(Db(scene_), mesh, sourcePath_);
}

// Fills a new mesh, or `existingMesh` when that is not negative. Corners are resolved to vertices
// first, then the vertex arrays are built from them, and settings, texture and cache come last.
// `node` is null for a single-mesh import and then nothing is recorded for later linking.
int SharedSceneImporter::ReadMesh(Mesh& source, const Transform& world, int existingMesh, int host, SceneNode* node) {
  if (options_.verbosity >= 2) Log("Reading mesh %s\n", source.name.c_str());
  int mesh = existingMesh;
  if (mesh < 0) {
    mesh = NewMesh(scene_);
    const auto channel = [](double c) { return int(std::lround(c * 255)) & 0xFF; };
    Db(scene_).Put(channel(source.color[0]) | channel(source.color[1]) << 8 | channel(source.color[2]) << 16, MESH,
                   mesh, MESH_COLOR);
    if (host >= 0 && !Objects(scene_).IsCamera(host)) Meshes(scene_).SetMeshObject(mesh, host);
  } else {
    // A mesh filled again keeps its colour and host.
    ClearMeshGeometry(Db(scene_), mesh);
  }
  const Vector k = PlaceMesh(node, world, mesh, source.name, !source.vertexCachePath.empty());

  MeshWork work;
  work.mesh = &source;
  work.vertexCount = int(source.vertices.size());
  if (source.vertices.empty()) {
    Log("*** No mesh vertices\n");
  } else if (options_.verbosity >= 2) {
    Log("Has %d control points\n", work.vertexCount);
  }
  // ResolveCorner indexes `corners` by source vertex, so each vertex needs its entry, without
  // values, before any face is read.
  for (int i = 0; i < work.vertexCount; ++i) ChunkedRecords<MeshWork::Corner>::Append(work.corners, {i, -1, -1, -1});
  const auto kindOf = [&](int mapping, bool empty, bool indexed, const char* what) {
    // The code for one value over the whole mesh lies outside this range, so such a layer is
    // dropped like an empty one.
    if (empty || mapping < kByPoint || mapping > kByFace) {
      if (options_.verbosity >= 2) {
        Log("\t%s: Unknown %s mapping mode, unsupported.\n", source.name.c_str(), what);
        Log("%s: No usable %s layer\n", source.name.c_str(), what);
      }
      return 0;
    }
    (void)indexed;
    return mapping;
  };
  work.normalKind = kindOf(source.normalMapping, source.normals.empty(), !source.normalIndices.empty(), "normal");
  // Without an index list each corner or face has a value number of its own, so neighboring faces
  // could share no vertices: a cube's 8 would become 24. Such normals are therefore kept only on
  // request.
  if (work.normalKind != 0 && work.normalKind != kByPoint && source.normalIndices.empty() &&
      !options_.keepFaceNormals) {
    if (options_.verbosity >= 2) Log("%s: Dropping face normals\n", source.name.c_str());
    work.normalKind = 0;
  }
  work.texCoKind = kindOf(source.uvMapping, source.uvs.empty(), !source.uvIndices.empty(), "UV");

  std::vector<Face> faces;
  int triangles = 0, quads = 0, complex = 0;
  // The number of corners in all faces before this one, which corner mapping counts from.
  int k0 = 0;
  for (int f = 0; f < int(source.faces.size()); ++f) {
    const std::vector<int32_t>& c = source.faces[f];
    const int n = int(c.size());
    const auto add = [&](int a, int b, int d, int flags) {
      // All three corners are resolved before any is tested, so an extra vertex made for a
      // triangle that is then dropped stays in the mesh.
      const int v[3] = {work.ResolveCorner(c[a], f, k0 + a), work.ResolveCorner(c[b], f, k0 + b),
                        work.ResolveCorner(c[d], f, k0 + d)};
      if (v[0] == kBadCorner || v[1] == kBadCorner || v[2] == kBadCorner) {
        Log("Bad face[%d] vertex %d %d %d\n", f, v[0], v[1], v[2]);
        return;
      }
      faces.push_back(Face{flags, {v[0], v[1], v[2]}});
    };
    if (n == 3) {
      add(0, 1, 2, 7), ++triangles;
    } else if (n == 4) {
      add(0, 1, 2, 3);
      add(0, 2, 3, 6), ++quads;
    } else if (n >= 5) {
      add(0, 1, 2, 3);
      // Polygons are cut as a fan around corner 0, into n - 2 triangles. A hexagon gives (0,1,2),
      // then (0,2,3) and (0,3,4) here, then (0,4,5). The flags depend on the triangle's place in
      // the fan.
      for (int j = 2; j <= n - 3; ++j) add(0, j, j + 1, 2);
      add(0, n - 2, n - 1, 6), ++complex;
    }
    // Advances for skipped faces too, or the corner values of all later faces would shift.
    k0 += n;
  }
  Log("%s: %d vertices, %d quads, %d triangles, %d complex : %d faces\n", source.name.c_str(), work.vertexCount, quads,
      triangles, complex, int(faces.size()));

  MeshGeometry shape;
  // The source's vertices come first, in their order and including unused ones, and the extra ones
  // follow.
  const int total = work.vertexCount + work.extra.Count();
  const bool hasNormals = work.normalKind != 0, hasTexCos = work.texCoKind != 0;
  for (int vertex = 0; vertex < total; ++vertex) {
    const MeshWork::Corner& corner =
        vertex < work.vertexCount ? work.corners[vertex] : work.extra[vertex - work.vertexCount];
    const Vector& p = source.vertices[corner.vertex];
    shape.vertices.push_back({p.x * k.x, p.y * k.y, p.z * k.z});
    shape.originalVertices.push_back(corner.vertex);
    if (hasNormals) {
      // A vertex without a normal still gets an entry, to keep the arrays the same length; its
      // original index of -1 tells the two apart.
      shape.normals.push_back(corner.normal >= 0 ? source.normals[corner.normal] : Vector{});
      shape.originalNormals.push_back(corner.normal);
    }
    if (hasTexCos) {
      shape.texCos.push_back(
          corner.texCo >= 0 ? MvPoint{source.uvs[corner.texCo].first, source.uvs[corner.texCo].second} : MvPoint{});
      shape.originalTextures.push_back(corner.texCo);
    }
  }
  for (Face& face : faces) {
    for (int& v : face.v) {
      // Extra corners were stored as ~x and now get their final number: with 8 source vertices, -3
      // is entry 2 and becomes 10.
      if (v < 0) v = work.vertexCount + ~v;
    }
  }
  shape.faces = std::move(faces);
  SetMeshGeometry(Db(scene_), mesh, shape);
  ComputeVtxBounds(Db(scene_), mesh);
  ComputeTexCoBounds(Db(scene_), mesh);
  if (!hasNormals && PrefBool(Pref::ensureNormals)) ComputeNormals(Db(scene_), mesh);
  // 1 stands for catching shadows, 2 for casting them and 3 for both.
  Db(scene_).Put(options_.transferShadows ? int(source.catchesShadows != 0) + 2 * int(source.castsShadows != 0) : 0,
                 MESH, mesh, MESH_SHADOW);
  Db(scene_).Put(int(source.show != 0), MESH, mesh, MESH_SHOW);
  Db(scene_).Put(int(options_.meshBackFace), MESH, mesh, MESH_BACKF);
  SetMeshSource(Db(scene_), mesh, sourcePath_);
  if (!source.texturePath.empty()) ReadTexture(mesh, source.texturePath);
  if (!source.vertexCachePath.empty()) {
    const int axisMode = source.vertexCacheAxis == kYUp ? 1 : source.vertexCacheAxis == kYUpLeftHanded ? 2 : 0;
    // The cache holds the source's own frames and axes, so it is given the frame offset and the
    // axis mode along with its path.
    SetVertexCache(Db(scene_), mesh, source.vertexCachePath, axisMode, frameOffset);
    if (options_.verbosity >= 2) Log("Using vertex cache %s\n", source.vertexCachePath.c_str());
  }
  return mesh;
}

// Imports one mesh without a node tree. `world` becomes the mesh's own transform as it stands;
// unlike Import, nothing here restates it relative to the host. Options other than keepFaceNormals
// keep their defaults.
int SharedSceneImporter::ImportMesh(const ImportTarget& target, const Transform& world, Mesh& mesh, int hostObject,
                                    bool undoable, bool switchDeDupe, bool keepFaceNormals, int existingMesh,
                                    bool texturesInArchive, const ImportLogCallback& log) {
  MrvI& scene = *target.scene;
  int made = -1;
  RunImportStep(scene, undoable, switchDeDupe, [&] {
    ImportOptions options;
    options.keepFaceNormals = keepFaceNormals;
    SharedSceneImporter importer(scene, log, options);
    importer.sourcePath_ = target.name;
    importer.texturesInArchive_ = texturesInArchive;
    // An index past the last mesh is treated like -1 and makes a new mesh.
    made =
        importer.ReadMesh(mesh, world, existingMesh < Db(scene).Count(MESH) ? existingMesh : -1, hostObject, nullptr);
    return made >= 0;
  });
  return made;
}

// Settles the file name in three ways: a member is extracted from the archive, a relative path is
// taken from the source file's folder, and an absolute path is used as it is.
void SharedSceneImporter::ReadTexture(int mesh, const std::string& path) {
  std::string file = path;
  if (file.starts_with("./")) file.erase(0, 2);
  if (texturesInArchive_) {
    // Extracted files stay in the caches folder: the mesh names its texture file, which a saved scene reads again.
    if (!archive_) {
      const std::string folder = MakePath(CachesFolder(), "SceneImportTempFiles");
      CreateDirectories(folder);
      // One reader is opened at the first texture and kept for the rest of the import.
      archive_ = std::make_unique<ZipMemberReader>(sourcePath_, folder);
    }
    // An archive that didn't open gives an empty name, which ends in the message below.
    file = archive_->IsOpen() ? archive_->Extract(file) : "";
  } else if (!file.empty() && file[0] != '/') {
    file = MakePath(SplitPath(sourcePath_).folder, file);
  }
  // The name is stored before reading, because ReadMeshTexture is given only the mesh. It stays
  // stored when the reading fails.
  Db(scene_).PutS(file, MESH, mesh, MESH_TXTR_FNAME);
  if (file.empty() || !ReadMeshTexture(scene_, mesh, false)) {
    Log("%s: Could not read texture from file %s\n", Db(scene_).GetS(MESH, mesh, MESH_NAME).c_str(), path.c_str());
    return;
  }
  Db(scene_).Put(1, MESH, mesh, MESH_TXTR_LIT);
  // A mesh filled again keeps its index, so the views must drop what they hold of it.
  Windows(scene_).FlushGLCaches();
}

}  // namespace SharedScene
