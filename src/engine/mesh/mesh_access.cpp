#include "engine/mesh/mesh_access.h"

#include <numeric>

#include "core/prefs/ids/perspective_pref_ids.h"
#include "core/prefs/prefs.h"
#include "engine/mesh/mesh_cache.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/scene.h"
#include "scene/items/item_references.h"
#include "scene/items/motion_blur_sample.h"
#include "scene/items/mrvi.h"
#include "scene/items/scene_work.h"

namespace {

bool Refuses(const MrvI& scene, int mesh) { return scene.RefusesEdit({MESH, mesh, MESH_LOCK}); }

/// Where the tracker that the mesh follows is; zero when there is none, or it is unsolved.
Vector TrackerOffset(const MrvI& scene, int mesh, int frame) {
  const int tracker = scene.GetParentTracker(mesh);
  return tracker < 0 ? Vector() : scene.GetTkSolvedWorld(tracker, frame).value_or(Vector());
}

/// A far mesh moves with its host but doesn't turn with it.
Transform HostTransform(const MrvI& scene, int mesh, int frame) {
  const int host = scene.Get<int>(MESH, mesh, MESH_PARENT);
  if (host < 0) return {};
  // A motion-blur sample sees a hosted mesh part of the way to its host's next or previous placement.
  const Transform worldFromHost = SampledWorldFromObject(scene, host, frame);
  return scene.Get<bool>(MESH, mesh, MESH_ISFAR) ? Transform::Translation(worldFromHost.t) : worldFromHost;
}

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
  lists(TripleLink{-1, -1, {-1, -1, -1}}, {MESH_TRILINK});
  lists(StrokeHeader(), {MESH_STROKEHDR});
}

}  // namespace

int NewMesh(MrvI& scene) {
  const int mesh = scene.AppendItem(MESH);
  CreateLists(scene, mesh);
  PutEach(scene, mesh, "", {MESH_FILENAME, MESH_FILEDATE, MESH_DEDUPE_FILE, MESH_VTXCACHE_FILE});
  PutEach(scene, mesh, -1, {MESH_PARENT, MESH_TXOBJ, MESH_TXFRM, MESH_TYPENO, MESH_PIN_FRAME});
  PutEach(scene, mesh, 0,
          {MESH_BACKF, MESH_NORI, MESH_SHADOW, MESH_ISFAR, MESH_SHOW_VERTICES, MESH_LOCK, MESH_DEDUPED, MESH_TXTR_LIT,
           MESH_VTXCACHE_OFFSET});
  PutEach(scene, mesh, 1, {MESH_SHOW, MESH_EXPORTABLE, MESH_VTXCACHE_AXES});
  PutEach(scene, mesh, Ruid(0), {MESH_PIN_SHOT, MESH_ILLUM_SHOT, MESH_PARENT_TRACKER});
  PutEach(scene, mesh, Vector(), {MESH_BBLO, MESH_BBHI, MESH_PIVOT_OFFSET});
  PutEach(scene, mesh, MvPoint(), {MESH_UVLO, MESH_UVHI});
  const Address at(MESH, mesh);
  scene.PutS("Unknown", at, MESH_NAME);
  scene.PutS("Custom", at, MESH_TYPE);
  scene.Put(Vector(1, 1, 1), at, MESH_SCALE);
  scene.Put(PackColor(255, 0, 255), at, MESH_COLOR);
  scene.Put(Transform(), at, MESH_TRANSFORM);
  scene.Put(1.0, at, MESH_OPACITY);
  scene.Put(Vector(5, 5, 5), at, MESH_SEGMENTS);
  scene.Put(3, at, MESH_PIN_FLAGS);
  scene.Put(PrefDouble(Pref::shadowLevel), at, MESH_SHADOW_LEVEL);
  scene.NewNodeTab(at, MESH_UATTR);
  scene.CreateIllumination(MeshIllumination(mesh));
  SetTextureDefaults(scene, mesh);
  return mesh;
}

int NewShapeMesh(MrvI& scene, MeshKind kind) {
  const int mesh = NewMesh(scene);
  scene.PutS(scene.FirstFreeName(MESH, MeshKindTypeText(kind), 2), MESH, mesh, MESH_NAME);
  scene.PutS(MeshKindTypeText(kind), MESH, mesh, MESH_TYPE);
  if (!BuildPrimitiveMesh(scene, mesh, kind, true)) SetBuiltInShape(scene, mesh, kind);
  return mesh;
}

void DeleteMesh(MrvI& scene, int mesh) {
  scene.Put(false, MESH, mesh, MESH_LOCK);
  scene.SetMeshObject(mesh, -1);
  GMCache::DropMesh(scene, mesh);
  std::vector<int> newIndex(scene.Count(MESH));
  for (int i = 0; i < int(newIndex.size()); ++i) newIndex[i] = i == mesh ? -1 : i - (i > mesh);
  RenumberReferences(scene, MESH, newIndex);
  scene.Delete(1, MESH, mesh);
}

void DeleteSelectedMeshes(MrvI& scene) {
  BumpSelectionSerial();
  while (const int count = scene.Count(SCENE, SCENE_SELMESH))
    DeleteMesh(scene, scene.Get<int>(SCENE, SCENE_SELMESH, count - 1));
}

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
    scene.Put(scene.GetOr(Vector(), SCENE, SCENE_TXTR_ALTWEAK), at, MESH_TXTR_ALTWEAK);
    scene.PutArray(DT_TEXTURE, nothing, at, MESH_TXTR_DATA);
    scene.PutArray(DT_ALPHAS, nothing, at, MESH_TXTR_ALPHA);
    scene.NewList(EnableKey{~0u}, at, MESH_TXTR_ENA);
    scene.Put(EnableKey::Make(0, true), at, MESH_TXTR_ENA, 0);
  }
  if (parts & kTextureTiltLimit) scene.Put(0.1, at, MESH_TILTLIMIT);
  if (parts & kTextureCompact) scene.PutArray(DT_TEXTURE, nothing, at, MESH_TXTR_COMPACT);
}

std::span<const uint8_t> GetTextureBlob(const Scene& scene, int mesh) {
  return scene.Array<uint8_t>(MESH, mesh, MESH_TXTR_DATA);
}

std::span<const uint8_t> GetCompactBlob(const Scene& scene, int mesh) {
  return scene.Array<uint8_t>(MESH, mesh, MESH_TXTR_COMPACT);
}

void ClearMeshTexture(Scene& scene, int mesh) {
  const std::span<const uint8_t> nothing;
  scene.PutArray(DT_TEXTURE, nothing, MESH, mesh, MESH_TXTR_DATA);
  scene.PutArray(DT_TEXTURE, nothing, MESH, mesh, MESH_TXTR_COMPACT);
  scene.PutArray(DT_ALPHAS, nothing, MESH, mesh, MESH_TXTR_ALPHA);
}

bool HasTexture(const Scene& scene, int mesh) {
  return !GetTextureBlob(scene, mesh).empty() || !GetCompactBlob(scene, mesh).empty();
}

bool DrawnAsSelected(const MrvI& scene, int mesh) {
  return !(scene.view_flags & VIEW_HIDE_MESH_SELECTION) && IsMeshSelected(scene, mesh);
}

bool IsMeshSelected(const Scene& scene, int mesh) {
  return std::ranges::binary_search(scene.List<int>(SCENE, SCENE_SELMESH), mesh) ||
         (scene.Get<int>(SCENE, SCENE_SELECTEDKIND) == MESH && scene.Get<int>(SCENE, SCENE_SELECTEDTHING) == mesh);
}

void SelectMesh(Scene& scene, int mesh, bool select) {
  BumpSelectionSerial();
  if (scene.Get<int>(SCENE, SCENE_SELECTEDKIND) >= 0) {
    scene.Put(-1, SCENE, SCENE_SELECTEDKIND);
    scene.Put(-1, SCENE, SCENE_SELECTEDTHING);
  }
  if (select == IsMeshSelected(scene, mesh)) return;
  const std::span<const int> selected = scene.List<int>(SCENE, SCENE_SELMESH);
  const Address place(SCENE, SCENE_SELMESH, std::ranges::lower_bound(selected, mesh) - selected.begin());
  if (select) {
    scene.Insert(1, place);
    scene.Put(mesh, place);
  } else {
    scene.Delete(1, place);
  }
}

void InvertMeshSelection(Scene& scene) {
  BumpSelectionSerial();
  std::vector<int> others(scene.Count(MESH));
  std::iota(others.begin(), others.end(), 0);
  std::erase_if(others,
                [&](int mesh) { return std::ranges::binary_search(scene.List<int>(SCENE, SCENE_SELMESH), mesh); });
  scene.PutList(others, SCENE, SCENE_SELMESH);
}

Transform GetMeshTransform(const MrvI& scene, int mesh, int frame) {
  auto own = scene.Get<Transform>(MESH, mesh, MESH_TRANSFORM);
  own.t += TrackerOffset(scene, mesh, frame);
  return HostTransform(scene, mesh, frame) * own;
}

Transform GetScaledMeshTransform(const MrvI& scene, int mesh, int frame) {
  return GetMeshTransform(scene, mesh, frame) * Transform::Scaling(scene.Get<Vector>(MESH, mesh, MESH_SCALE));
}

Transform GetMeshTrackerTransform(const MrvI& scene, int mesh, int frame) {
  if (frame < 0) return {};
  return Transform::Translation(TrackerOffset(scene, mesh, frame)) * scene.Get<Transform>(MESH, mesh, MESH_TRANSFORM);
}

void SetMeshTransform(MrvI& scene, int mesh, int frame, const Transform& worldFromMesh) {
  Transform own = Transform::Invert(HostTransform(scene, mesh, frame)) * worldFromMesh;
  own.t -= TrackerOffset(scene, mesh, frame);
  SetMeshOwnTransform(scene, mesh, own);
}

void SetMeshOwnTransform(MrvI& scene, int mesh, const Transform& transform) {
  if (!Refuses(scene, mesh)) scene.Put(transform, MESH, mesh, MESH_TRANSFORM);
}

void SetMeshScale(MrvI& scene, int mesh, const Vector& scale) {
  if (!Refuses(scene, mesh)) scene.Put(scale, MESH, mesh, MESH_SCALE);
}

Vector GetVertexWorld(const MrvI& scene, int mesh, int vertex, int frame) {
  return TransformPoint(scene.Get<Vector>(MESH, mesh, MESH_VTX, vertex), GetScaledMeshTransform(scene, mesh, frame));
}

void SetVertexWorld(MrvI& scene, int mesh, int vertex, const Vector& world, int frame) {
  const Vector local = TransformPoint(world, Transform::Invert(GetMeshTransform(scene, mesh, frame)));
  scene.Put(ComponentProduct(local, Reciprocals(scene.Get<Vector>(MESH, mesh, MESH_SCALE))), MESH, mesh, MESH_VTX,
            vertex);
  FlushMeshScratch(scene, mesh);
}

MeshBounds GetPlacedBounds(const MrvI& scene, int mesh, int frame, const Transform& then) {
  const Transform whole = then * GetScaledMeshTransform(scene, mesh, frame);
  MeshBounds bounds;
  for (const Vector& vertex : scene.List<Vector>(MESH, mesh, MESH_VTX)) bounds.Add(TransformPoint(vertex, whole));
  return bounds;
}

ADCompensation SetupADCompensation(const MrvI& scene, int camera, int mesh, int frame, bool withScale,
                                   const Transform& first) {
  if (camera < 0 || scene.Get<bool>(MESH, mesh, MESH_ISFAR)) return {};
  const Transform worldFromPoints = (withScale ? GetScaledMeshTransform : GetMeshTransform)(scene, mesh, frame);
  return SetupADCompensationXform(scene, camera, worldFromPoints * first, frame);
}

bool IsMeshAnimated(const MrvI& scene, int mesh) {
  return !scene.TextAt({MESH, mesh, MESH_VTXCACHE_FILE}).empty() || IsMeshDeformed(scene, mesh);
}

bool IsMeshDeformed(const MrvI& scene, int mesh) {
  const int host = scene.Get<int>(MESH, mesh, MESH_PARENT);
  return host >= 0 && std::ranges::any_of(scene.GetGeoChildren(host),
                                          [&](int bone) { return !scene.Count(OBJECT, bone, OBJ_MESHES); });
}

void SetVertexCache(Scene& scene, int mesh, const std::optional<std::string>& file, std::optional<int> axisMode,
                    std::optional<int> frameOffset) {
  if (file) scene.PutS(*file, MESH, mesh, MESH_VTXCACHE_FILE);
  if (axisMode) scene.Put(*axisMode, MESH, mesh, MESH_VTXCACHE_AXES);
  if (frameOffset) scene.Put(*frameOffset, MESH, mesh, MESH_VTXCACHE_OFFSET);
  FlushMeshScratch(scene, mesh);
}

void SetMeshSource(Scene& scene, int mesh, std::string_view file, const std::optional<std::string>& note) {
  scene.PutS(file, MESH, mesh, MESH_FILENAME);
  scene.PutS(note.value_or(SceneTimeStamp()), MESH, mesh, MESH_FILEDATE);
}

PackedColor GetMeshDrawColor(const MrvI& scene, int mesh, int frame) {
  if (!scene.HasIlluminationKeys(MeshIllumination(mesh))) return scene.Get<PackedColor>(MESH, mesh, MESH_COLOR);
  const Vector3f rgb = ToVector3f(scene.GetIllumination(MeshIllumination(mesh), frame));
  return Color{rgb.x, rgb.y, rgb.z}.Packed();
}

int GetIllumShot(const MrvI& scene, int mesh) {
  return scene.FindByUniqueId(SHOT, scene.Get<Ruid>(MESH, mesh, MESH_ILLUM_SHOT));
}

void SetIllumShot(MrvI& scene, int mesh, int shot) {
  scene.Put(shot < 0 ? Ruid(0) : scene.GetShotUniqueId(shot), MESH, mesh, MESH_ILLUM_SHOT);
}

std::string GetMeshTipText(const MrvI& scene, int mesh) {
  const int tracker = scene.GetParentTracker(mesh);
  return scene.ItemName(MESH, mesh) +
         (tracker < 0 ? "" : "\r\nParented to tracker: " + scene.ItemName(TRACKER, tracker));
}

namespace {

const bool kInstalled = (InstalledSceneWork().deleteMesh = DeleteMesh, true);

}  // namespace
