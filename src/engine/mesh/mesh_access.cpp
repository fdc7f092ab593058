/*
 * Keeps the meshes of a scene: makes and deletes them, places them in the world, and handles their
 * selection, texture data and illumination. A mesh is an index into the scene's MESH items, and
 * its state lives in attributes there, so the functions hold nothing between calls. World
 * placement is built from the mesh's own transform, the offset of a tracker it follows and the
 * object that hosts it; the setters undo these steps in reverse. Deleting a mesh moves the indices
 * of the later ones down, so an index kept by a caller is good only until then.
 */
#include "engine/mesh/mesh_access.h"

#include <array>
#include <bit>
#include <cmath>
#include <numeric>
#include <optional>

#include "core/prefs/ids/perspective_pref_ids.h"
#include "core/prefs/prefs.h"
#include "engine/mesh/mesh_cache.h"
#include "engine/mesh/mesh_motion_blur.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/scene.h"
#include "scene/items/attributes/tracker.h"
#include "scene/items/interface_state.h"
#include "scene/items/item_references.h"
#include "scene/items/motion_blur_sample.h"
#include "scene/items/object_access.h"
#include "scene/items/other_access.h"
#include "scene/items/scene_access.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_windows.h"
#include "scene/items/scene_work.h"
#include "scene/items/shot_access.h"
#include "scene/items/tracker_access.h"

namespace {

// Asked by SetMeshOwnTransform and SetMeshScale before they write; when it says yes, they leave
// the mesh as it is.
bool Refuses(const MrvI& scene, int mesh) { return Windows(scene).RefusesEdit({MESH, mesh, MESH_LOCK}); }

/// Where the tracker that the mesh follows is; zero when there is none, or it is unsolved.
Vector TrackerOffset(const MrvI& scene, int mesh, int frame) {
  const int tracker = Meshes(scene).GetParentTracker(mesh);
  return tracker < 0 ? Vector() : Trackers(scene).GetTkSolvedWorld(tracker, frame).value_or(Vector());
}

/// A far mesh moves with its host but doesn't turn with it.
Transform HostTransform(const MrvI& scene, int mesh, int frame) {
  const int host = Db(scene).Get<int>(MESH, mesh, MESH_PARENT);
  if (host < 0) return {};
  const Transform worldFromHost = Objects(scene).GetObjTransformValue(host, frame);
  return Db(scene).Get<bool>(MESH, mesh, MESH_ISFAR) ? Transform::Translation(worldFromHost.t) : worldFromHost;
}

// The type of `value` is what gets stored, so 1 and 1.0 are different things here. A string
// literal arrives as an array and has to go through PutS.
template <class T>
void PutEach(Scene& scene, int mesh, const T& value, std::initializer_list<int> attributes) {
  for (const int attribute : attributes) {
    if constexpr (std::is_array_v<T>) {
      scene.PutS(value, MESH, mesh, attribute);
    } else {
      scene.Put(value, MESH, mesh, attribute);
    }
  }
}

// The element passed has the type that readers of the list ask for, as with List<Vector> for
// MESH_VTX. Index lists get -1, which names no item.
void CreateLists(Scene& scene, int mesh) {
  const auto lists = [&](const auto& element, std::initializer_list<int> attributes) {
    for (const int attribute : attributes) scene.NewList(element, MESH, mesh, attribute);
  };
  lists(Vector(), {MESH_VTX, MESH_PIN_POINTS});
  lists(Face{0, {-1, -1, -1}}, {MESH_FACE});
  lists(Vector(0, 0, 1), {MESH_NORMAL});
  lists(MvPoint(), {MESH_TEXC, MESH_STROKEPOS, MESH_PIN_UVS});
  lists(-1, {MESH_SELVTX, MESH_SELFACE, MESH_ORIG_VTX, MESH_ORIG_NORMAL, MESH_ORIG_TEXC});
  lists(0, {MESH_VTXFLG, MESH_FACEFLG});
  lists(kOpaqueBlack, {MESH_VTXCOLOR});
  lists(VertexTrackerLink{-1, -1, -1}, {MESH_TRACKER_LINK});
  // Every bit set, weights included: the element that project files have always carried.
  lists(std::bit_cast<TripleLink>(std::array{-1, -1, -1, -1, -1, -1, -1, -1}), {MESH_TRILINK});
  lists(StrokeHeader(), {MESH_STROKEHDR});
}

}  // namespace

// Gives the index of the new mesh, which is the last one. It starts with no host, no tracker and a
// scale of 1.
int NewMesh(MrvI& scene) {
  Scene& db = Db(scene);
  const int mesh = SceneWide(scene).AppendItem(MESH);
  CreateLists(db, mesh);
  PutEach(db, mesh, "", {MESH_FILENAME, MESH_FILEDATE, MESH_DEDUPE_FILE, MESH_VTXCACHE_FILE});
  // HostTransform takes a negative MESH_PARENT to mean no host; 0 would tie the mesh to the first
  // object.
  PutEach(db, mesh, -1, {MESH_PARENT, MESH_TXOBJ, MESH_TXFRM, MESH_TYPENO, MESH_PIN_FRAME});
  PutEach(db, mesh, 0,
          {MESH_BACKF, MESH_NORI, MESH_SHADOW, MESH_ISFAR, MESH_SHOW_VERTICES, MESH_LOCK, MESH_DEDUPED, MESH_TXTR_LIT,
           MESH_VTXCACHE_OFFSET});
  PutEach(db, mesh, 1, {MESH_SHOW, MESH_EXPORTABLE, MESH_VTXCACHE_AXES});
  PutEach(db, mesh, Ruid(0), {MESH_PIN_SHOT, MESH_ILLUM_SHOT, MESH_PARENT_TRACKER});
  PutEach(db, mesh, Vector(), {MESH_BBLO, MESH_BBHI, MESH_PIVOT_OFFSET});
  PutEach(db, mesh, MvPoint(), {MESH_UVLO, MESH_UVHI});
  const Address at(MESH, mesh);
  db.PutS("Unknown", at, MESH_NAME);
  db.PutS("Custom", at, MESH_TYPE);
  // Must not start at zero: the scale multiplies vertices on the way to the world, and
  // SetVertexWorld divides by it on the way back.
  db.Put(Vector(1, 1, 1), at, MESH_SCALE);
  db.Put(PackColor(255, 0, 255), at, MESH_COLOR);
  db.Put(Transform(), at, MESH_TRANSFORM);
  db.Put(1.0, at, MESH_OPACITY);
  db.Put(Vector(5, 5, 5), at, MESH_SEGMENTS);
  db.Put(3, at, MESH_PIN_FLAGS);
  db.Put(PrefDouble(Pref::shadowLevel), at, MESH_SHADOW_LEVEL);
  db.NewNodeTab(at, MESH_UATTR);
  SceneWide(scene).CreateIllumination(MeshIllumination(mesh));
  SetTextureDefaults(db, mesh);
  return mesh;
}

// The free name is looked for while the mesh is still called "Unknown", so it can't clash with
// itself. A kind that BuildPrimitiveMesh turns down is left to SetBuiltInShape.
int NewShapeMesh(MrvI& scene, MeshKind kind) {
  const int mesh = NewMesh(scene);
  Db(scene).PutS(SceneWide(scene).FirstFreeName(MESH, MeshKindTypeText(kind), 2), MESH, mesh, MESH_NAME);
  Db(scene).PutS(MeshKindTypeText(kind), MESH, mesh, MESH_TYPE);
  if (!BuildPrimitiveMesh(Db(scene), mesh, kind, true)) SetBuiltInShape(Db(scene), mesh, kind);
  return mesh;
}

// The order counts. The lock comes off first so that the later steps work on an unlocked mesh, and
// the item itself goes last, because the steps before it still address it by its index.
void DeleteMesh(MrvI& scene, int mesh) {
  Db(scene).Put(false, MESH, mesh, MESH_LOCK);
  Meshes(scene).SetMeshObject(mesh, -1);
  GMCache::DropMesh(Db(scene), mesh);
  std::vector<int> newIndex(Db(scene).Count(MESH));
  // With four meshes and `mesh` 1 this gives 0, -1, 1, 2: references to the deleted mesh become -1
  // and those to later ones drop by one. It needs the count from before the deletion.
  for (int i = 0; i < int(newIndex.size()); ++i) newIndex[i] = i == mesh ? -1 : i - (i > mesh);
  RenumberReferences(Db(scene), MESH, newIndex);
  Db(scene).Delete(1, MESH, mesh);
}

void DeleteSelectedMeshes(MrvI& scene) {
  BumpSelectionSerial();
  // Taking the last entry, the highest index, leaves the indices of the other selected meshes
  // unchanged. The count is read again each round, and the loop relies on DeleteMesh to take the
  // mesh off this list as well.
  while (const int count = Db(scene).Count(SCENE, SCENE_SELMESH))
    DeleteMesh(scene, Db(scene).Get<int>(SCENE, SCENE_SELMESH, count - 1));
}

// `parts` is a set of bits, and attributes outside the chosen parts are left alone. Apart from
// giving a new mesh its attributes, this resets those of an existing one.
void SetTextureDefaults(Scene& scene, int mesh, int parts) {
  const Address at(MESH, mesh);
  const std::span<const uint8_t> nothing;
  if (parts & kTextureSettings) {
    PutEach(scene, mesh, "", {MESH_TXTR_FNAME, MESH_TXTR_CMPRS});
    PutEach(scene, mesh, 0, {MESH_TXTR_FLIP, MESH_TXTR_CREATE, MESH_TXTR_GARMASK, MESH_TXTR_BMODE, MESH_TXTR_FORMAT});
    PutEach(scene, mesh, 1024, {MESH_TXTR_XRES, MESH_TXTR_YRES});
    scene.Put(2, at, MESH_TXTR_WANTALPHA);
    scene.Put(1, at, MESH_TXTR_FILTER);
    scene.Put(-1, at, MESH_TXTR_SHOT);
    // The scene's own setting if it has one, else zero.
    scene.Put(scene.GetOr(Vector(), SCENE, SCENE_TXTR_ALTWEAK), at, MESH_TXTR_ALTWEAK);
    scene.PutArray(DT_TEXTURE, nothing, at, MESH_TXTR_DATA);
    scene.PutArray(DT_ALPHAS, nothing, at, MESH_TXTR_ALPHA);
    // The list must exist before its entry 0 can be put.
    scene.NewList(EnableKey{~0u}, at, MESH_TXTR_ENA);
    scene.Put(EnableKey::Make(0, true), at, MESH_TXTR_ENA, 0);
  }
  if (parts & kTextureTiltLimit) scene.Put(0.1, at, MESH_TILTLIMIT);
  if (parts & kTextureCompact) scene.PutArray(DT_TEXTURE, nothing, at, MESH_TXTR_COMPACT);
}

void SetTextureFile(Scene& scene, int mesh, std::string_view file) { scene.PutS(file, MESH, mesh, MESH_TXTR_FNAME); }

void SetTextureCompression(Scene& scene, int mesh, std::string_view options) {
  scene.PutS(options, MESH, mesh, MESH_TXTR_CMPRS);
}

// A span doesn't own its bytes, so don't hold on to it while the texture is being replaced. It is
// empty when the mesh has no such data.
std::span<const uint8_t> GetTextureBlob(const Scene& scene, int mesh) {
  return scene.Array<uint8_t>(DT_TEXTURE, MESH, mesh, MESH_TXTR_DATA);
}

std::span<const uint8_t> GetCompactBlob(const Scene& scene, int mesh) {
  return scene.Array<uint8_t>(DT_TEXTURE, MESH, mesh, MESH_TXTR_COMPACT);
}

// Empties both forms of the image and its alpha, after which HasTexture is false. The file name
// and the settings stay.
void ClearMeshTexture(Scene& scene, int mesh) {
  const std::span<const uint8_t> nothing;
  scene.PutArray(DT_TEXTURE, nothing, MESH, mesh, MESH_TXTR_DATA);
  scene.PutArray(DT_TEXTURE, nothing, MESH, mesh, MESH_TXTR_COMPACT);
  scene.PutArray(DT_ALPHAS, nothing, MESH, mesh, MESH_TXTR_ALPHA);
}

// Either form of the image is enough; a file name without data is not.
bool HasTexture(const Scene& scene, int mesh) {
  return !GetTextureBlob(scene, mesh).empty() || !GetCompactBlob(scene, mesh).empty();
}

// The view flag hides the selection from drawing without changing it.
bool DrawnAsSelected(const MrvI& scene, int mesh) {
  return !(UiState(scene).view_flags & VIEW_HIDE_MESH_SELECTION) && IsMeshSelected(Db(scene), mesh);
}

// A mesh can be selected in two ways: in the list, or as the scene's single selected thing. The
// binary search needs the list in ascending order, which SelectMesh and InvertMeshSelection keep
// up.
bool IsMeshSelected(const Scene& scene, int mesh) {
  return std::ranges::binary_search(scene.List<int>(SCENE, SCENE_SELMESH), mesh) ||
         (scene.Get<int>(SCENE, SCENE_SELECTEDKIND) == MESH && scene.Get<int>(SCENE, SCENE_SELECTEDTHING) == mesh);
}

void SelectMesh(Scene& scene, int mesh, bool select) {
  const Scene::ViewState selection(scene);
  BumpSelectionSerial();
  // The single selection is dropped first, of whatever kind it is and even when the list then
  // stays the same. From here on IsMeshSelected depends on the list alone.
  if (scene.Get<int>(SCENE, SCENE_SELECTEDKIND) >= 0) {
    scene.Put(-1, SCENE, SCENE_SELECTEDKIND);
    scene.Put(-1, SCENE, SCENE_SELECTEDTHING);
    BumpSelectionSerial();
  }
  // Tested only after the step above: a mesh that was selected as the single thing no longer
  // counts, and so is put into the list.
  if (select == IsMeshSelected(scene, mesh)) return;
  const std::span<const int> selected = scene.List<int>(SCENE, SCENE_SELMESH);
  // Where the mesh is, or where it belongs: in 2, 5, 9 mesh 5 gives place 1 and mesh 7 gives place
  // 2. The test above makes sure that a deletion finds the mesh there and an insertion makes no
  // duplicate.
  const Address place(SCENE, SCENE_SELMESH, std::ranges::lower_bound(selected, mesh) - selected.begin());
  if (select) {
    scene.Insert(1, place);
    scene.Put(mesh, place);
  } else {
    scene.Delete(1, place);
  }
}

// Looks at the list only; the single selected thing is neither read nor changed. With four meshes,
// 1 and 3 become 0 and 2.
void InvertMeshSelection(Scene& scene) {
  BumpSelectionSerial();
  std::vector<int> others(scene.Count(MESH));
  std::iota(others.begin(), others.end(), 0);
  // Filtering the ascending numbers keeps them in order, as the binary searches on the list need.
  std::erase_if(others,
                [&](int mesh) { return std::ranges::binary_search(scene.List<int>(SCENE, SCENE_SELMESH), mesh); });
  scene.PutList(others, SCENE, SCENE_SELMESH);
}

namespace {

// The tracker's offset is added to the mesh's own position before the host's transform is applied,
// so a host that turns also turns the offset. SetMeshTransform undoes exactly this order.
Transform MeshTransformAt(const MrvI& scene, int mesh, int frame) {
  auto own = Db(scene).Get<Transform>(MESH, mesh, MESH_TRANSFORM);
  own.t += TrackerOffset(scene, mesh, frame);
  return HostTransform(scene, mesh, frame) * own;
}

}  // namespace

Transform SampledMeshTransform(const MrvI& scene, int mesh, int frame, double subFrame) {
  const Transform at = MeshTransformAt(scene, mesh, frame);
  const int host = Db(scene).Get<int>(MESH, mesh, MESH_PARENT);
  if (subFrame == 0 || host < 0 || host >= Db(scene).Count(OBJECT)) return at;
  const std::optional<int> neighbour = SubFrameNeighbour(scene, Objects(scene).GetObjShot(host), frame, subFrame);
  if (!neighbour) return at;
  return InterpolatePlacement(at, MeshTransformAt(scene, mesh, *neighbour), std::abs(subFrame));
}

// Brings in the scene's current motion blur sample, so functions built on this follow it without
// being told.
Transform GetMeshTransform(const MrvI& scene, int mesh, int frame) {
  // Attachments are made on first use, which doesn't change the scene itself.
  return SampledMeshTransform(scene, mesh, frame, Attached<MotionBlurSample>(const_cast<MrvI&>(scene)).subFrame);
}

// The scale is kept apart from the transform and acts on the points first, along the mesh's own
// axes.
Transform GetScaledMeshTransform(const MrvI& scene, int mesh, int frame) {
  return GetMeshTransform(scene, mesh, frame) * Transform::Scaling(Db(scene).Get<Vector>(MESH, mesh, MESH_SCALE));
}

// Leaves the host out, unlike GetMeshTransform. A negative frame gives the identity, without even
// the mesh's own transform.
Transform GetMeshTrackerTransform(const MrvI& scene, int mesh, int frame) {
  if (frame < 0) return {};
  return Transform::Translation(TrackerOffset(scene, mesh, frame)) *
         Db(scene).Get<Transform>(MESH, mesh, MESH_TRANSFORM);
}

// Solves the placement for the mesh's own transform. With an unturned host at x = 10, a tracker
// offset of 2 and a wanted x of 15, it stores 15 - 10 - 2 = 3. The motion blur sample plays no
// part, and the lock is tested in SetMeshOwnTransform.
void SetMeshTransform(MrvI& scene, int mesh, int frame, const Transform& worldFromMesh) {
  Transform own = Transform::Invert(HostTransform(scene, mesh, frame)) * worldFromMesh;
  own.t -= TrackerOffset(scene, mesh, frame);
  SetMeshOwnTransform(scene, mesh, own);
}

void SetMeshOwnTransform(MrvI& scene, int mesh, const Transform& transform) {
  if (!Refuses(scene, mesh)) Db(scene).Put(transform, MESH, mesh, MESH_TRANSFORM);
}

void SetMeshScale(MrvI& scene, int mesh, const Vector& scale) {
  if (!Refuses(scene, mesh)) Db(scene).Put(scale, MESH, mesh, MESH_SCALE);
}

Vector GetVertexWorld(const MrvI& scene, int mesh, int vertex, int frame) {
  return TransformPoint(Db(scene).Get<Vector>(MESH, mesh, MESH_VTX, vertex),
                        GetScaledMeshTransform(scene, mesh, frame));
}

// Undoes the placement, then the scale component by component: at a scale of 2, a point 4 away
// from the mesh's origin is stored as 2. The flush comes after the write, so that scratch data
// isn't built again from the old position.
void SetVertexWorld(MrvI& scene, int mesh, int vertex, const Vector& world, int frame) {
  const Vector local = TransformPoint(world, Transform::Invert(GetMeshTransform(scene, mesh, frame)));
  Db(scene).Put(ComponentProduct(local, Reciprocals(Db(scene).Get<Vector>(MESH, mesh, MESH_SCALE))), MESH, mesh,
                MESH_VTX, vertex);
  FlushMeshScratch(Db(scene), mesh);
}

// Transforms the vertices one by one rather than the corners of a box, which keeps the bounds
// tight on a turned mesh but costs time in proportion to the vertices. `then` is applied last,
// after the mesh's placement.
MeshBounds GetPlacedBounds(const MrvI& scene, int mesh, int frame, const Transform& then) {
  const Transform whole = then * GetScaledMeshTransform(scene, mesh, frame);
  MeshBounds bounds;
  for (const Vector& vertex : Db(scene).List<Vector>(MESH, mesh, MESH_VTX)) bounds.Add(TransformPoint(vertex, whole));
  return bounds;
}

ADCompensation SetupADCompensation(const MrvI& scene, int camera, int mesh, int frame, bool withScale,
                                   const Transform& first) {
  // Without a camera, or for a far mesh, the result is a default one.
  if (camera < 0 || Db(scene).Get<bool>(MESH, mesh, MESH_ISFAR)) return {};
  // Pass `withScale` for points as stored in the mesh and leave it out for points already scaled.
  // `first` acts on the points before the placement does.
  const Transform worldFromPoints = (withScale ? GetScaledMeshTransform : GetMeshTransform)(scene, mesh, frame);
  return SetupADCompensationXform(scene, camera, worldFromPoints * first, frame);
}

bool IsMeshAnimated(const MrvI& scene, int mesh) {
  return !Db(scene).TextAt({MESH, mesh, MESH_VTXCACHE_FILE}).empty() || IsMeshDeformed(scene, mesh);
}

// Unlike a plain read of MESH_PARENT, this copes with a mesh index out of range and with a host
// that doesn't exist: both give -1, as does a negative host.
int MeshHost(const MrvI& scene, int mesh) {
  if (mesh < 0 || mesh >= Db(scene).Count(MESH)) return -1;
  const int host = Db(scene).Get<int>(MESH, mesh, MESH_PARENT);
  return host < Db(scene).Count(OBJECT) ? std::max(host, -1) : -1;
}

// True when at least one of the host's children has no mesh of its own; a mesh without a valid
// host is not deformed.
bool IsMeshDeformed(const MrvI& scene, int mesh) {
  const int host = MeshHost(scene, mesh);
  return host >= 0 && std::ranges::any_of(Objects(scene).GetGeoChildren(host),
                                          [&](int bone) { return !Db(scene).Count(OBJECT, bone, OBJ_MESHES); });
}

// A tracker solved in some other way has one place for the whole shot, so it doesn't count.
bool HasAnimatedParentTracker(const MrvI& scene, int mesh) {
  const int tracker = Meshes(scene).GetParentTracker(mesh);
  return tracker >= 0 && Trackers(scene).GetTkSolveStatus(tracker) == TKSOLVE_PER_FRAME;
}

// Without a note the current time stamp is stored; an empty note is kept as it is.
void SetMeshSource(Scene& scene, int mesh, std::string_view file, const std::optional<std::string>& note) {
  scene.PutS(file, MESH, mesh, MESH_FILENAME);
  scene.PutS(note.value_or(SceneTimeStamp()), MESH, mesh, MESH_FILEDATE);
}

MeshSource GetMeshSource(const Scene& scene, int mesh) {
  return {scene.GetS(MESH, mesh, MESH_FILENAME), scene.GetS(MESH, mesh, MESH_FILEDATE)};
}

Vector GetMeshIllumination(const MrvI& scene, int mesh, int frame) {
  return SceneWide(scene).GetIllumination(MeshIllumination(mesh), frame);
}

void SetMeshIlluminationKey(MrvI& scene, int mesh, int frame, const Vector& rgb) {
  SceneWide(scene).SetIlluminationKey(MeshIllumination(mesh), frame, rgb);
}

bool IsMeshIlluminated(const MrvI& scene, int mesh) {
  return SceneWide(scene).HasIlluminationKeys(MeshIllumination(mesh));
}

void ClearMeshIllumination(MrvI& scene, int mesh) { SceneWide(scene).ClearIllumination(MeshIllumination(mesh)); }

// Once the mesh has illumination keys they replace its own colour entirely, and the result then
// depends on the frame.
PackedColor GetMeshDrawColor(const MrvI& scene, int mesh, int frame) {
  if (!IsMeshIlluminated(scene, mesh)) return Db(scene).Get<PackedColor>(MESH, mesh, MESH_COLOR);
  const Vector3f rgb = ToVector3f(GetMeshIllumination(scene, mesh, frame));
  return Color{rgb.x, rgb.y, rgb.z}.Packed();
}

// The shot is stored by its unique id, so the link doesn't depend on the shot's index, which is
// looked up on each call.
int GetIllumShot(const MrvI& scene, int mesh) {
  return SceneWide(scene).FindByUniqueId(SHOT, Db(scene).Get<Ruid>(MESH, mesh, MESH_ILLUM_SHOT));
}

// A negative shot stores the zero id, the same as a new mesh has.
void SetIllumShot(MrvI& scene, int mesh, int shot) {
  Db(scene).Put(shot < 0 ? Ruid(0) : Shots(scene).GetShotUniqueId(shot), MESH, mesh, MESH_ILLUM_SHOT);
}

std::string GetMeshTipText(const MrvI& scene, int mesh) {
  const int tracker = Meshes(scene).GetParentTracker(mesh);
  return SceneWide(scene).MeshNameStd(mesh) +
         (tracker < 0 ? "" : "\r\nParented to tracker: " + SceneWide(scene).ItemName(TRACKER, tracker));
}

namespace {

// The comma expression stores DeleteMesh in the installed table while static objects are set up,
// so callers can delete a mesh through that table. The constant itself is just true and exists to
// make this run.
const bool kInstalled = (InstalledSceneWork().deleteMesh = DeleteMesh, true);

}  // namespace
