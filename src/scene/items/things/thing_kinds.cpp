/*
 * Defines concrete handles behind Thing and the factory that chooses among them. Most kinds share
 * one base that reads names, colors and display flags through a table of attribute numbers, and
 * add their own placement and exceptions. The factory checks that the item exists before it builds
 * a handle, and the handle then reads the item's data from the scene at each call. Some work goes
 * through installed function pointers, and is skipped when the pointer isn't set.
 */
#include "core/math/handed.h"
#include "core/prefs/prefs.h"
#include "scene/items/attributes/constraint.h"
#include "scene/items/attributes/extra.h"
#include "scene/items/attributes/light.h"
#include "scene/items/attributes/mesh.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/spline.h"
#include "scene/items/attributes/tracker.h"
#include "scene/items/delete_items.h"
#include "scene/items/mrvi.h"
#include "scene/items/scene_work.h"
#include "scene/items/things/thing.h"
#include "scene/items/things/thing_services.h"

namespace {

// Fills the slot of a setting that a kind lacks; the capability checks in ItemThing keep it from
// reaching the scene.
constexpr int kNoAttribute = -1;
constexpr int kListed = TC_COLOR | TC_HIDE | TC_EXPORT;

// Filled by position, so the order of these fields must match the braces in each constructor. The
// four attribute numbers belong to `itemClass`.
struct ItemLayout {
  ThingKind kind;
  SceneClass itemClass;
  int name, color, shown, exportable;
  int capabilities;
};

// A kind whose name and display settings are plain attributes of one item.
class ItemThing : public Thing {
 public:
  // `index` is what the handle was made with and `item` is the item's place in its class; they
  // differ for a light, whose index also holds a part.
  ItemThing(MrvI& scene, int index, int item, const ItemLayout& layout)
      : Thing(scene, index), item_(layout.itemClass, item), layout_(layout) {}

  ThingKind Kind() const override { return layout_.kind; }
  int Capabilities() const override { return layout_.capabilities; }
  std::string GetName() const override { return scene_.GetS(item_, layout_.name); }
  void SetName(std::string_view name) override { scene_.PutS(name, item_, layout_.name); }
  void Delete() override {
    if (Can(TC_DELETE)) DeleteItem(scene_, layout_.itemClass, item_.Last());
  }
  PackedColor GetColor() const override { return scene_.Get<PackedColor>(item_, layout_.color); }
  void SetColor(PackedColor color) override { scene_.Put(color, item_, layout_.color); }
  // The attribute says whether the item is shown, the reverse of what is asked, so reading and
  // writing both negate it.
  bool IsHidden() const override { return !scene_.Get<bool>(item_, layout_.shown); }
  void SetHidden(bool hidden) override { scene_.Put(!hidden, item_, layout_.shown); }
  // A kind without the flag counts as exportable; testing the capability first avoids reading
  // kNoAttribute.
  bool IsExportable() const override { return !Can(TC_EXPORT) || scene_.Get<bool>(item_, layout_.exportable); }
  void SetExportable(bool exportable) override {
    if (Can(TC_EXPORT)) scene_.Put(exportable, item_, layout_.exportable);
  }

 protected:
  Transform PointAt(int attribute) const { return Transform::Translation(scene_.Get<Vector>(item_, attribute)); }

  Address item_;

 private:
  ItemLayout layout_;
};

class TrackerThingBase : public ItemThing {
 public:
  TrackerThingBase(MrvI& scene, int tracker, ThingKind kind, int capabilities)
      : ItemThing(scene, tracker, tracker,
                  {kind, TRACKER, TRACKER_NAME, TRACKER_COLOR, TRACKER_SHOWN, TRACKER_EXPORTABLE, capabilities}) {}

  int TrackerIndex() const override { return index_; }
  PackedColor GetColor() const override { return scene_.GetTkColor(index_); }
  void SetColor(PackedColor color) override { scene_.SetTkColor(index_, color); }

 protected:
  // A far point travels with its camera without turning; a camera's other points are in the world.
  Transform FrameOfReference(int frame, int farFlag) const {
    const int object = scene_.GetTkObject(index_);
    const Transform worldFromObject = scene_.GetObjTransformValue(object, frame);
    // Tested before the camera case, since a far point on a camera still needs the camera's
    // position.
    if (scene_.Get<bool>(item_, farFlag)) return Transform::Translation(worldFromObject.t);
    return scene_.IsCamera(object) ? Transform() : worldFromObject;
  }
};

class TrackerThing final : public TrackerThingBase {
 public:
  TrackerThing(MrvI& scene, int tracker) : TrackerThingBase(scene, tracker, THING_TRACKER, kListed | TC_DELETE) {}

  int Capabilities() const override { return ItemThing::Capabilities() | (StandsAtSeed() ? TC_MOVE : 0); }
  Transform ParentTransform(int frame) const override { return FrameOfReference(frame, TRACKER_GOTFAR); }
  Transform LocalTransform(int frame) const override {
    // A solution wins over the seed: a per-frame one is read at `frame`, any other is one fixed
    // point. An unsolved tracker that doesn't stand at its seed gives the identity.
    const int status = scene_.GetTkSolveStatus(index_);
    if (status == TKSOLVE_PER_FRAME) {
      const auto key = scene_.Get<IndividKey>(item_, TRACKER_INDPATH, frame);
      return Transform::Translation({key.x, key.y, key.z});
    }
    if (status != TKSOLVE_NONE) return PointAt(TRACKER_SOLVE);
    return StandsAtSeed() ? PointAt(TRACKER_SEED) : Transform();
  }
  void SetLocalTransform(int, const Transform& local) override {
    if (StandsAtSeed()) scene_.Put(local.t, item_, TRACKER_SEED);
  }

 private:
  bool StandsAtSeed() const {
    // Partial locks don't count: once masked by TKLOCK_ANY, the lock bits must equal TKLOCK_XYZ.
    return scene_.Get<bool>(item_, TRACKER_ISSEED) ||
           (scene_.Get<int>(item_, TRACKER_AXLOCK) & TKLOCK_ANY) == TKLOCK_XYZ;
  }
};

class SeedThing final : public TrackerThingBase {
 public:
  SeedThing(MrvI& scene, int tracker) : TrackerThingBase(scene, tracker, THING_SEED, kListed | TC_MOVE) {}

  std::string GetName() const override { return ItemThing::GetName() + " Seed"; }
  // The shown name is derived from the tracker's. Were it accepted here, a tracker "A", shown as
  // "A Seed" and saved unchanged, would be renamed "A Seed" and then show as "A Seed Seed".
  void SetName(std::string_view) override {}
  Transform ParentTransform(int frame) const override { return FrameOfReference(frame, TRACKER_WANTFAR); }
  Transform LocalTransform(int) const override { return Transform::Translation(scene_.GetTkSeed(index_)); }
  void SetLocalTransform(int, const Transform& local) override { scene_.Put(local.t, item_, TRACKER_SEED); }
};

class ExtraThing final : public ItemThing {
 public:
  ExtraThing(MrvI& scene, int point)
      : ItemThing(scene, point, point,
                  {THING_EXTRA, EXTRA, EXTRA_NAME, EXTRA_COLOR, EXTRA_SHOW, EXTRA_EXPORTABLE,
                   kListed | TC_MOVE | TC_DELETE}) {}

  Transform LocalTransform(int) const override { return PointAt(EXTRA_POS); }
  void SetLocalTransform(int, const Transform& local) override {
    if (!scene_.RefusesEdit({item_, EXTRA_LOCK})) scene_.Put(local.t, item_, EXTRA_POS);
  }
};

class MeshThing final : public ItemThing {
 public:
  MeshThing(MrvI& scene, int mesh)
      : ItemThing(scene, mesh, mesh,
                  {THING_MESH, MESH, MESH_NAME, MESH_COLOR, MESH_SHOW, MESH_EXPORTABLE,
                   kListed | TC_MOVE | TC_ROTATE | TC_SCALE | TC_DELETE | TC_PIVOT}) {}

  int MeshIndex() const override { return index_; }
  void Delete() override {
    // The pointer may be unset, and the mesh then stays.
    if (const auto remove = InstalledSceneWork().deleteMesh) remove(scene_, index_);
  }
  int Capabilities() const override {
    return ItemThing::Capabilities() | (scene_.Get<int>(item_, MESH_TYPENO) >= 0 ? TC_SEGMENTS : 0);
  }
  Transform ParentTransform(int frame) const override {
    const int host = scene_.Get<int>(item_, MESH_PARENT);
    if (host < 0) return {};
    const Transform worldFromHost = scene_.GetObjTransformValue(host, frame);
    // A far mesh takes its host's position but not its rotation. Any other mesh turns with its
    // host even when that is a camera, unlike a tracker.
    return scene_.Get<bool>(item_, MESH_ISFAR) ? Transform::Translation(worldFromHost.t) : worldFromHost;
  }
  Transform LocalTransform(int) const override { return scene_.Get<Transform>(item_, MESH_TRANSFORM); }
  void SetLocalTransform(int, const Transform& local) override {
    if (!scene_.RefusesEdit({item_, MESH_LOCK})) scene_.Put(local, item_, MESH_TRANSFORM);
  }
  Vector GetScale() const override { return scene_.Get<Vector>(item_, MESH_SCALE); }
  void SetScale(const Vector& scale) override {
    if (!scene_.RefusesEdit({item_, MESH_LOCK})) scene_.Put(scale, item_, MESH_SCALE);
  }
  Vector GetPivot() const override { return scene_.Get<Vector>(item_, MESH_PIVOT_OFFSET); }
  void SetPivot(const Vector& pivot) override {
    if (const auto setPivot = InstalledSceneWork().setMeshPivot) setPivot(scene_, index_, pivot);
  }
};

// The index is 0 and names no mesh, so the list is what identifies the items. Reading a channel
// gives nothing, as the meshes may differ, and position is the one channel that can be written.
class MultiMeshThing final : public Thing {
 public:
  MultiMeshThing(MrvI& scene, std::vector<int> meshes) : Thing(scene, 0), meshes_(std::move(meshes)) {}

  ThingPtr Clone() const override { return MakeMultiMeshThing(scene_, meshes_); }
  ThingKind Kind() const override { return THING_MULTI_MESH; }
  int Capabilities() const override { return TC_MOVE; }
  int MeshIndex() const override { return meshes_.empty() ? -1 : meshes_.front(); }
  std::string GetName() const override { return "Multi-mesh"; }
  std::optional<Vector> GetChannel(ThingChannel, int) const override { return std::nullopt; }
  void SetChannel(ThingChannel channel, int frame, const ChannelValue& value) override {
    if (channel != ThingChannel::Position) return;
    // Each mesh is edited from its own position: with x at 1 and 4, a relative x of 2 gives 3 and
    // 6, while an absolute one puts both at 2.
    for (const int mesh : meshes_) MeshThing(scene_, mesh).SetChannel(channel, frame, value);
  }

 private:
  std::vector<int> meshes_;
};

// Its position and rotation are edited on the path itself, whose angles may run past a whole turn.
class ObjThing final : public ItemThing {
 public:
  ObjThing(MrvI& scene, int object, bool isCamera)
      : ItemThing(scene, object, object,
                  {isCamera ? THING_CAMERA : THING_OBJECT, OBJECT, OBJ_NAME, OBJ_COLOR, OBJ_SHOW, OBJ_EXPORTABLE,
                   kListed | TC_OBJECT | TC_MOVE | TC_ROTATE | (isCamera ? TC_CAMERA : 0)}) {}

  int ObjectIndex() const override { return index_; }
  bool IsKeyed(int frame) const override {
    return scene_.GetObjPathKeyType(index_, frame, PATH_DISPLAYED) == KEY_KEYED;
  }
  Transform LocalTransform(int frame) const override {
    return scene_.GetObjPathTransform(index_, frame, PATH_DISPLAYED).transform;
  }

  void SetLocalTransform(int frame, const Transform& local) override {
    // Restates the new pose as the motion that leads to it, since change times old pose equals
    // `local`. An object has no parent here, so local and world agree. ApplyTransform then takes
    // its whole-moving branch, so the two don't call each other endlessly.
    if (MovesWhole()) return ApplyTransform(frame, local * Transform::Invert(LocalTransform(frame)), 1);
    // Keying a frame again keeps its own linear bits; a new key takes the default mask.
    const int keyTypes = IsKeyed(frame) ? Key(frame).keyTypes & HexKey::kAllLinear : DefaultKeyTypeMask();
    scene_.SetObjTransform(index_, frame, {local, KEY_KEYED, keyTypes}, PATH_DISPLAYED);
    scene_.InterpolateObjPath(index_, scene_.ObjShowsSeedPath(index_));
  }

  void ApplyTransform(int frame, const Transform& change, double scale) override {
    constexpr int kWholeScene = 2;
    if (scene_.affect_whole == 0) return Thing::ApplyTransform(frame, change, scale);
    if (const auto transformWhole = InstalledSceneWork().transformWhole)
      transformWhole(scene_, scene_.affect_whole == kWholeScene ? -1 : index_, frame, change,
                     scene_.whole_affects_meshes, scale);
  }

  std::optional<Vector> GetChannel(ThingChannel channel, int frame) const override {
    // Read from the key and not from the transform, because a matrix can't tell a pan of 7 radians
    // from one of about 0.717.
    const HexKey key = Key(frame);
    if (channel == ThingChannel::Position) return Shown({key.x, key.y, key.z});
    if (channel == ThingChannel::Rotation) return Vector(key.pan, key.tilt, key.roll);
    return Thing::GetChannel(channel, frame);
  }

  void SetChannel(ThingChannel channel, int frame, const ChannelValue& value) override {
    const bool moves = channel == ThingChannel::Position;
    if (!moves && channel != ThingChannel::Rotation) return Thing::SetChannel(channel, frame, value);
    // Missing components are 0 even for a position, and `relative` isn't looked at, so callers
    // must give full values.
    const Vector given(value.x.value_or(0), value.y.value_or(0), value.z.value_or(0));
    // The key keeps tilt before pan while the user gives pan first, hence the swap.
    const Vector stored = moves ? Stored(given) : Vector(given.y, given.x, given.z);
    HexKey key = Key(frame);
    key.status = KEY_KEYED;
    for (int axis = 0, first = moves ? 0 : 3; axis < 3; ++axis) {
      key[first + axis] = stored[axis];
      // Clears the unkeyed marks of the three edited channels, slots 0 to 2 for a position and 3
      // to 5 for a rotation; the other three keep their values and marks.
      key.keyTypes &= ~HexKey::UnkeyedBit(first + axis);
    }
    if (MovesWhole()) return SetLocalTransform(frame, HexToTransform(key, Can(TC_CAMERA)));
    scene_.PutObjHex(index_, frame, key, PATH_DISPLAYED);
    scene_.InterpolateObjPath(index_, scene_.ObjShowsSeedPath(index_));
  }

 private:
  HexKey Key(int frame) const { return scene_.GetObjHex(index_, frame, PATH_DISPLAYED); }
  // While the seed path is shown, a new pose goes into that path's keys and doesn't move the
  // whole.
  bool MovesWhole() const { return scene_.affect_whole != 0 && !scene_.ObjShowsSeedPath(index_); }
};

// A part is one ray, and rays share their light's color, flags and position. Index 131072 unpacks
// to light 2, part 0, whose name ends in ".Ray1".
class LightThing final : public ItemThing {
 public:
  LightThing(MrvI& scene, int index)
      : ItemThing(
            scene, index, PackedItem(index),
            {THING_LIGHT, LITE, LITE_NAME, LITE_COLOR, LITE_SHOW, LITE_EXPORTABLE, kListed | TC_MOVE | TC_DELETE}) {}

  int ItemNumber() const override { return PackedItem(index_); }
  int PartIndex() const override { return PackedPart(index_); }
  std::string GetName() const override {
    return ItemThing::GetName() + (PartIndex() >= 0 ? ".Ray" + std::to_string(PartIndex() + 1) : "");
  }
  Transform LocalTransform(int frame) const override {
    const int mode = scene_.Get<int>(item_, LITE_TIMODE);
    if (mode == LITE_TIMODE_LOCK) return PointAt(LITE_POS);
    // Unless locked, the position is solved at `frame`, or with -1 in LITE_TIMODE_ALL; the stored
    // point is the fallback when that gives nothing.
    const std::optional<Vector> solved = scene_.SolveLight(ItemNumber(), mode == LITE_TIMODE_ALL ? -1 : frame);
    return solved ? Transform::Translation(*solved) : PointAt(LITE_POS);
  }
  void SetLocalTransform(int, const Transform& local) override { scene_.Put(local.t, item_, LITE_POS); }
};

class ChecklineThing final : public Thing {
 public:
  using Thing::Thing;

  ThingKind Kind() const override { return THING_CHECKLINE; }
  int Capabilities() const override { return TC_DELETE; }
  int OwnerObject() const override { return ChecklineObject(index_); }
  int ItemNumber() const override { return ChecklineLine(index_); }
  int PartIndex() const override { return ChecklinePart(index_); }
  // Removes the whole line, even through a handle to one of its ends.
  void Delete() override { scene_.DeleteCheckLine(OwnerObject(), ItemNumber()); }

  std::string GetName() const override {
    constexpr int kAxisMask = 3, kOnAxis = 0x100, kHasLength = 0x200;
    std::string name = scene_.GetObjName(OwnerObject()) + ".Chk" + std::to_string(ItemNumber() + 1);
    name += PartIndex() == 0 ? ".start" : PartIndex() == 1 ? ".end" : "";
    const int type = scene_.GetCheckLineType(OwnerObject(), ItemNumber());
    if ((type & kAxisMask) == 0) return name;
    // Axis number 2 reads "Y" in Z-up mode and "Z" otherwise. A type of 0x302 in Z-up mode thus
    // adds " on Y w/length".
    const char axis = (scene_.GetAxisMode() == AxisMode::ZUp ? "XYZ" : "XZY")[(type & kAxisMask) - 1];
    return name + (type & kOnAxis ? " on " : " ||") + axis + (type & kHasLength ? " w/length" : "");
  }
};

class SplineThing final : public ItemThing {
 public:
  SplineThing(MrvI& scene, int spline)
      : ItemThing(scene, spline, spline,
                  {THING_SPLINE, SPLINE, SPLINE_NAME, SPLINE_COLOR, SPLINE_SHOW, kNoAttribute,
                   TC_DELETE | TC_COLOR | TC_HIDE}) {}

  int OwnerObject() const override { return scene_.GetShotCamera(scene_.Get<int>(item_, SPLINE_SHOT)); }
  PackedColor GetColor() const override {
    // The default color counts as no color of its own; the preference used instead depends on
    // whether the spline has an object.
    if (const PackedColor own = ItemThing::GetColor(); own != kDefaultItemColor) return own;
    return PrefColor(scene_.Get<int>(item_, SPLINE_OBJ) < 0 ? UiColor::SplineGarbage : UiColor::SplineCurrentObject);
  }
};

class AdvCnsThing final : public ItemThing {
 public:
  AdvCnsThing(MrvI& scene, int constraint)
      : ItemThing(scene, constraint, constraint,
                  {THING_CONSTRAINT, ADVCNS, ADVCNS_NAME, ADVCNS_COLOR, ADVCNS_SHOW, ADVCNS_EXPORTABLE,
                   kListed | TC_DELETE}) {}

  // The constraint holds its object's unique id and not its index, so the index is looked up at
  // each call.
  int OwnerObject() const override { return scene_.FindByUniqueId(OBJECT, scene_.Get<Ruid>(item_, ADVCNS_OBJ)); }
  PackedColor GetColor() const override {
    const auto& flash = scene_.Attached<ConstraintFlash>();
    // At most one constraint flashes at a time, and its color then follows the phase in place of
    // the stored attribute.
    if (flash.flashConstraint != index_) return ItemThing::GetColor();
    return PrefColor(flash.flashPhase ? UiColor::FlashOn : UiColor::FlashOff);
  }
};

ThingPtr MadeBy(ThingPtr (*make)(MrvI&, int), MrvI& scene, int index) { return make ? make(scene, index) : nullptr; }

bool Exists(const Scene& scene, int kind, int index) {
  if (kind == THING_CHECKLINE)
    return ChecklineLine(index) < scene.CountOrZero(OBJECT, ChecklineObject(index), OBJ_CKLINE) / 2;
  // For packed kinds the item alone is compared: index 131072 is tested as 2. The part isn't
  // checked here.
  const bool packed = kind == THING_LIGHT || kind == THING_FLEX || kind == THING_CURVE;
  const int itemClass = SceneClassOfThing(kind);
  return itemClass >= 0 && index >= 0 && (packed ? PackedItem(index) : index) < scene.Count(itemClass);
}

}  // namespace

ThingPtr MakeThing(MrvI& scene, int kind, int index) {
  if (!Exists(scene, kind, index)) return nullptr;
  switch (kind) {
    case THING_TRACKER: return std::make_unique<TrackerThing>(scene, index);
    case THING_SEED: return std::make_unique<SeedThing>(scene, index);
    case THING_EXTRA: return std::make_unique<ExtraThing>(scene, index);
    case THING_MESH: return std::make_unique<MeshThing>(scene, index);
    case THING_LIGHT: return std::make_unique<LightThing>(scene, index);
    case THING_FLEX: return MadeBy(InstalledSceneWork().makeFlexThing, scene, index);
    case THING_CURVE: return MadeBy(InstalledSceneWork().makeCurveThing, scene, index);
    case THING_CHECKLINE: return std::make_unique<ChecklineThing>(scene, index);
    case THING_SPLINE: return std::make_unique<SplineThing>(scene, index);
    case THING_CONSTRAINT: return std::make_unique<AdvCnsThing>(scene, index);
    // THING_CAMERA and THING_OBJECT are the kinds that get here, as Exists turns away unknown
    // numbers. The handle's own kind comes from the scene and may differ from `kind`.
    default: return std::make_unique<ObjThing>(scene, index, scene.IsCamera(index));
  }
}

ThingPtr MakeMultiMeshThing(MrvI& scene, std::vector<int> meshes) {
  return std::make_unique<MultiMeshThing>(scene, std::move(meshes));
}
