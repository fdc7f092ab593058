// The object-creation tool. One object is one undo step, "Created mesh object", over its stages: a box is a base
// dragged out on the grid and then a height; a sphere is placed and then sized; a cylinder or cone is placed, sized
// and given a height; a plane or disk is only a base; an extra point is placed. Each drag of a stage takes back the
// previous drag of that stage (a sub-start mark) and shapes the object again from the stage's start.

#include "ui/gl/object_creator.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "core/base/random.h"
#include "core/platform/messages.h"
#include "engine/mesh/custom_meshes.h"
#include "engine/mesh/mesh_access.h"
#include "engine/mesh/mesh_files.h"
#include "engine/mesh/primitives.h"
#include "engine/roto/flexes.h"
#include "scene/db/open_edit.h"
#include "scene/items/attributes/extra.h"
#include "scene/items/attributes/flex.h"
#include "scene/items/attributes/mesh.h"
#include "scene/items/attributes/object.h"
#include "scene/items/interface_state.h"
#include "scene/items/mrvi.h"
#include "scene/items/things/thing.h"
#include "widgets/cursors.h"

namespace {

// Shadow settings of MESH_SHADOW.
constexpr int kCastsShadows = 2, kCatchesShadows = 1, kNoShadows = 0;
// A new mesh is a twentieth of the world across.
constexpr float kNewMeshSize = 0.05f;
constexpr int kHelperPoint = int(MeshKind::HelperPoint), kFlex = int(MeshKind::Flex);
constexpr int32_t kCreationSeed = int32_t(0xC01DDEA1);

struct Creation : CreationProgress {
  int mark = -1;
};

std::map<const MrvI*, Creation>& Creations() {
  static std::map<const MrvI*, Creation> creations;
  return creations;
}

// Between its presses a creation holds its step open. Whatever comes first (another room, another tool, a menu
// command) keeps what the finished presses made, as leaving the mode does: the user has seen the object made. Only
// Escape takes the object back.
class CreationEdit final : public OpenEdit {
 public:
  void Close(Scene& scene) override { CreateToolFinish(static_cast<MrvI&>(scene)); }
};

CreationEdit& TheCreationEdit() {
  static CreationEdit edit;
  return edit;
}

// The scene's creation under way, or null; one whose step something else ended is forgotten.
Creation* CurrentCreation(const MrvI& scene) {
  const auto found = Creations().find(&scene);
  if (found == Creations().end()) return nullptr;
  if (found->second.active && HoldsOpenEdit(Db(scene), TheCreationEdit())) return &found->second;
  Creations().erase(found);
  return nullptr;
}

/// Kinds that are dragged out as a base on the grid before any height.
bool IsBaseKind(MeshKind kind) {
  return kind == MeshKind::Box || kind == MeshKind::Pyramid || kind == MeshKind::Plane || kind == MeshKind::Matrix ||
         kind == MeshKind::Disk;
}

int LastStage(int kind) {
  switch (MeshKind(kind)) {
    case MeshKind::Plane:
    case MeshKind::Disk:
    case MeshKind::HelperPoint: return 0;
    case MeshKind::Cylinder:
    case MeshKind::Cone: return 2;
    default: return 1;
  }
}

void SetShadowSettings(MrvI& scene, int mesh, MeshKind kind) {
  int shadow = kCastsShadows, backFaces = -1;
  switch (kind) {
    case MeshKind::Plane: shadow = kCatchesShadows, backFaces = 1; break;
    case MeshKind::Teapot: backFaces = 0; break;
    case MeshKind::Matrix: shadow = kNoShadows; break;
    case MeshKind::Disk: backFaces = 1; break;
    case MeshKind::DummyCam: shadow = kNoShadows, backFaces = 0; break;
    case MeshKind::Hemisphere: shadow = kNoShadows, backFaces = 1; break;
    default: break;
  }
  Db(scene).Put(shadow, MESH, mesh, MESH_SHADOW);
  if (backFaces >= 0) Db(scene).Put(backFaces, MESH, mesh, MESH_BACKF);
}

CreationEventWriter& CreationEvents() {
  static CreationEventWriter writer;
  return writer;
}

void ReportCreation(std::string_view type, std::string_view meshType = {}) {
  if (CreationEvents()) CreationEvents()(type, meshType);
}

/// The sequence that new meshes' colours draw from, the same in every run of the program.
RRand48& CreationRandom() {
  static RRand48 generator(kCreationSeed);
  return generator;
}

/// A colour that differs from mesh to mesh: from the shape's size, mixed with the creation sequence.
int NewMeshColor(const MrvI& scene, int mesh) {
  const int64_t product =
      int64_t(Db(scene).CountOrZero(MESH, mesh, MESH_VTX)) * Db(scene).CountOrZero(MESH, mesh, MESH_FACE);
  RRand48 shape(product ? int32_t(product) : kCreationSeed);
  int32_t a = 0;
  for (int i = 0; i < 21; ++i) a = shape.Next();
  return (a ^ CreationRandom().Next()) & 0xFFFFFF;
}

/// What every new mesh gets alike: its host, colour, size, placement and the selection.
void FinishNewMesh(MrvI& scene, int mesh, const Transform& worldFromMesh) {
  const int active = Focus(scene).ActiveObject();
  Meshes(scene).SetMeshObject(mesh, active >= 0 && !Objects(scene).IsCamera(active) ? active : -1);
  Db(scene).Put(NewMeshColor(scene, mesh), MESH, mesh, MESH_COLOR);
  const double size = double(kNewMeshSize) * Objects(scene).GetObjWorldSize(active >= 0 ? active : 0);
  if (Db(scene).Get<int>(MESH, mesh, MESH_LOCK))
    Windows(scene).WarnLocked();
  else
    SetMeshScale(scene, mesh, {size, size, size});
  SetMeshTransform(scene, mesh, Focus(scene).CurrentFrame(), worldFromMesh);
  const ThingPtr thing = MakeThing(scene, THING_MESH, mesh);
  SelectThing(scene, thing.get());
}

int StartMesh(MrvI& scene, MeshKind kind, const Transform& worldFromMesh) {
  const int mesh = NewShapeMesh(scene, kind);
  SetShadowSettings(scene, mesh, kind);
  ReportCreation("CreateMesh", MeshKindTypeText(kind));
  FinishNewMesh(scene, mesh, worldFromMesh);
  return mesh;
}

/// A mesh read from a custom mesh file, named and typed after the file; nothing when the file can't be read.
std::optional<int> StartCustomMesh(MrvI& scene, const std::string& path, const Transform& worldFromMesh) {
  Scene& db = Db(scene);
  const int mesh = NewMesh(scene);
  if (!ImportMesh(scene, path, mesh, true)) return std::nullopt;
  const std::string type = CustomMeshName(path);
  db.PutS(type, MESH, mesh, MESH_TYPE);
  db.PutS("", MESH, mesh, MESH_NAME);
  db.PutS(SceneWide(scene).FirstFreeName(MESH, type, 2), MESH, mesh, MESH_NAME);
  db.Put(kCastsShadows, MESH, mesh, MESH_SHADOW);
  ReportCreation("CreateMesh", "(custom)");
  FinishNewMesh(scene, mesh, worldFromMesh);
  return mesh;
}

int StartHelperPoint(MrvI& scene, const Vector& at) {
  const int point = SceneWide(scene).AddExtraPoint();
  ReportCreation("CreateHelperPt");
  if (Db(scene).Get<int>(EXTRA, point, EXTRA_LOCK))
    Windows(scene).WarnLocked();
  else
    Db(scene).Put(at, EXTRA, point, EXTRA_POS);
  const ThingPtr thing = MakeThing(scene, THING_EXTRA, point);
  SelectThing(scene, thing.get());
  return point;
}

int StartFlex(MrvI& scene, const Vector& at) {
  const int flex = NewFlex(scene);
  const int active = Focus(scene).ActiveObject();
  if (active >= 0 && !Objects(scene).IsCamera(active)) Db(scene).Put(active, FLEX, flex, FLEX_OBJ);
  if (Db(scene).Get<int>(FLEX, flex, FLEX_LOCK))
    Windows(scene).WarnLocked();
  else
    Db(scene).Put(at, FLEX, flex, FLEX_SEED, 0);
  const ThingPtr thing = MakeThing(scene, THING_FLEX, PackThingIndex(flex));
  SelectThing(scene, thing.get());
  return flex;
}

/// Each drag of a flex's stage places its next point, unless it stays on the last one.
void DragFlex(MrvI& scene, const OCreator& creator, const Creation& c, const MvPoint& at) {
  Scene& db = Db(scene);
  const std::optional<Vector> point = creator.GridPointAt(at);
  const int count = db.CountOrZero(FLEX, c.item, FLEX_SEED);
  if (!point || count == 0 || db.Get<Vector>(FLEX, c.item, FLEX_SEED, count - 1) == *point) return;
  if (db.Get<int>(FLEX, c.item, FLEX_LOCK))
    Windows(scene).WarnLocked();
  else
    db.Put(*point, FLEX, c.item, FLEX_SEED, count);
}

void SetScaleUnlessLocked(MrvI& scene, int mesh, const Vector& scale) {
  if (Db(scene).Get<int>(MESH, mesh, MESH_LOCK))
    Windows(scene).WarnLocked();
  else
    SetMeshScale(scene, mesh, scale);
}

/// The height stage: the vertical travel from the stage's start, in world units at its start. At the screen's edge
/// the pointer wraps to the other side and the start moves by the same jump, so that a tall object can be dragged on.
void DragHeight(MrvI& scene, const OCreator& creator, Creation& c, const MvPoint& at) {
  const double perUnit = creator.PixelsPerUnit(c.pressAt);
  if (!(perUnit > 0)) return;
  Vector scale = Db(scene).Get<Vector>(MESH, c.item, MESH_SCALE);
  scale.z = std::abs(c.pressAt.y - at.y) / perUnit;
  SetScaleUnlessLocked(scene, c.item, scale);
  if (MeshKind(c.kind) == MeshKind::Matrix) BuildPrimitiveMesh(Db(scene), c.item, MeshKind::Matrix, false);
  int anchorX = int(std::lround(c.pressAt.x)), anchorY = int(std::lround(c.pressAt.y));
  if (creator.Window() &&
      WrapCursorForDrag(creator.Window(), MAKELPARAM(int(std::lround(at.x)), int(std::lround(at.y))), &anchorX,
                        &anchorY))
    c.pressAt = {double(anchorX), double(anchorY)};
}

void DragBase(MrvI& scene, const OCreator& creator, const Creation& c, const MvPoint& at, bool square) {
  const std::optional<Vector> from = creator.GridPointAt(c.pressAt), to = creator.GridPointAt(at);
  if (!from || !to) return;
  const int frame = Focus(scene).CurrentFrame();
  Transform worldFromMesh = GetMeshTransform(scene, c.item, frame);
  const Vector span = *to - *from;
  double ex = Dot(span, worldFromMesh.row[0]), ey = Dot(span, worldFromMesh.row[1]);
  if (square) {
    const double side = std::sqrt(std::abs(ex * ey));
    ex = std::copysign(side, ex), ey = std::copysign(side, ey);
  }
  worldFromMesh.t = *from + worldFromMesh.row[0] * (ex / 2) + worldFromMesh.row[1] * (ey / 2);
  SetMeshTransform(scene, c.item, frame, worldFromMesh);
  Vector scale = Db(scene).Get<Vector>(MESH, c.item, MESH_SCALE);
  scale.x = std::abs(ex), scale.y = std::abs(ey);
  SetScaleUnlessLocked(scene, c.item, scale);
  if (MeshKind(c.kind) == MeshKind::Matrix) BuildPrimitiveMesh(Db(scene), c.item, MeshKind::Matrix, false);
}

void DragPlaced(MrvI& scene, const OCreator& creator, Creation& c, const MvPoint& at) {
  const int frame = Focus(scene).CurrentFrame();
  if (c.presses == 0) {
    const std::optional<Vector> point = creator.GridPointAt(at);
    if (!point) return;
    Transform worldFromMesh = GetMeshTransform(scene, c.item, frame);
    worldFromMesh.t = *point;
    SetMeshTransform(scene, c.item, frame, worldFromMesh);
    return;
  }
  if (c.presses >= 2) return DragHeight(scene, creator, c, at);
  // Sizing: the mesh's largest extent becomes twice the distance from the stage's start.
  const double reach = std::max(std::abs(at.x - c.pressAt.x), std::abs(at.y - c.pressAt.y));
  const Vector low = Db(scene).Get<Vector>(MESH, c.item, MESH_BBLO),
               high = Db(scene).Get<Vector>(MESH, c.item, MESH_BBHI);
  const double extent = std::max({high.x - low.x, high.y - low.y, high.z - low.z});
  const double perUnit = creator.PixelsPerUnit(c.pressAt);
  if (!(extent > 0) || !(perUnit > 0)) return;
  const double s = 2 * reach / (perUnit * extent);
  SetScaleUnlessLocked(scene, c.item, {s, s, s});
}

}  // namespace

void SetCreationEventWriter(CreationEventWriter writer) { CreationEvents() = std::move(writer); }

bool CreateToolPending(const MrvI& scene) { return CurrentCreation(scene) != nullptr; }

bool CreateItemAt(MrvI& scene, const OCreator& creator, const MvPoint& at) {
  const int kind = UiState(scene).create_type;
  const std::vector<std::string>& customMeshes = CustomMeshFiles(scene);
  if (kind < 0 || kind >= kFirstCustomMeshKind + int(customMeshes.size())) return false;
  const std::optional<Transform> grid = creator.GridPlacementAt(at);
  if (!grid) return false;
  Creation c;
  c.active = true;
  c.kind = kind;
  c.pressAt = c.lastAt = at;
  c.grid = *grid;
  c.base = grid->t;
  Db(scene).Begin();
  if (kind >= kFirstCustomMeshKind) {
    const std::optional<int> mesh = StartCustomMesh(scene, customMeshes[size_t(kind - kFirstCustomMeshKind)], *grid);
    if (!mesh) {
      Db(scene).Cancel();
      return false;
    }
    c.item = *mesh;
  } else {
    c.item = kind == kHelperPoint ? StartHelperPoint(scene, grid->t)
             : kind == kFlex      ? StartFlex(scene, grid->t)
                                  : StartMesh(scene, MeshKind(kind), *grid);
  }
  // The viewports' drag moves a point or a flex, and scales a mesh.
  UiState(scene).tool_type = kind == kHelperPoint || kind == kFlex ? 0 : 2;
  c.mark = Db(scene).SubStart();
  Creations()[&scene] = c;
  HoldOpenEdit(Db(scene), TheCreationEdit());
  Windows(scene).RedrawAll();
  return true;
}

void DragCreatedItem(MrvI& scene, const OCreator& creator, unsigned keys, const MvPoint& at) {
  Creation* current = CurrentCreation(scene);
  if (!current) return;
  Creation& c = *current;
  c.lastAt = at;
  Db(scene).SubCancel(c.mark);
  if (c.kind == kFlex) {
    DragFlex(scene, creator, c, at);
  } else if (c.kind == kHelperPoint) {
    if (const std::optional<Vector> point = creator.GridPointAt(at)) {
      if (Db(scene).Get<int>(EXTRA, c.item, EXTRA_LOCK))
        Windows(scene).WarnLocked();
      else
        Db(scene).Put(*point, EXTRA, c.item, EXTRA_POS);
    }
  } else if (IsBaseKind(MeshKind(c.kind))) {
    if (c.presses == 0)
      DragBase(scene, creator, c, at, keys & MK_SHIFT);
    else
      DragHeight(scene, creator, c, at);
  } else {
    DragPlaced(scene, creator, c, at);
  }
  Windows(scene).FlushGLCaches();
}

bool FinishCreateStage(MrvI& scene, const OCreator&, unsigned, const MvPoint& at) {
  Creation* current = CurrentCreation(scene);
  if (!current) return true;
  Creation& c = *current;
  // A flex takes a point at each press until the creation is ended.
  if (c.kind != kFlex && c.presses >= LastStage(c.kind)) {
    Db(scene).Accept("Created mesh object");
    Creations().erase(&scene);
    Windows(scene).RedrawAll();
    return true;
  }
  ++c.presses;
  c.pressAt = c.lastAt = at;
  c.mark = Db(scene).SubStart();
  return false;
}

void CreateToolFinish(MrvI& scene) {
  Scene& db = Db(scene);
  // The open edit may have been let go already: this is also its Close.
  const auto found = Creations().find(&scene);
  if (found == Creations().end() || !found->second.active || found->second.kind == kFlex || !db.IsHolding())
    return CancelCreate(scene);
  LetGoOpenEdit(db, TheCreationEdit());
  // A later stage only follows the pointer until its press: the object keeps the shape of the presses made.
  if (found->second.presses > 0) db.SubCancel(found->second.mark);
  db.Accept("Created mesh object");
  Creations().erase(found);
  Windows(scene).FlushGLCaches();
  Windows(scene).RedrawAll();
}

void CancelCreate(MrvI& scene) {
  Scene& db = Db(scene);
  LetGoOpenEdit(db, TheCreationEdit());
  const auto found = Creations().find(&scene);
  if (found == Creations().end()) return;
  const Creation& c = found->second;
  if (!db.IsHolding()) {
    // Its step was ended elsewhere.
  } else if (c.active && c.kind == kFlex) {
    // The point being placed goes; a flex of two points or more stays.
    db.SubCancel(c.mark);
    if (db.CountOrZero(FLEX, c.item, FLEX_SEED) < 2) {
      db.Cancel();
    } else {
      ReportCreation("CreateFlex");
      db.Accept("Created new flex");
    }
  } else if (c.active) {
    db.Cancel();
  }
  Creations().erase(found);
  Windows(scene).FlushGLCaches();
  Windows(scene).RedrawAll();
}
