// The attributes of a camera or moving object: its relations, its path and field of view at `frame`, its lens and
// solver settings, then what scripts defined, then the plain table of stored values.
#include <cmath>

#include "core/prefs/prefs.h"
#include "engine/geoh/geoh_rig.h"
#include "scene/items/attributes/object.h"
#include "scene/items/lens_types.h"
#include "scene/items/object_access.h"
#include "scene/items/scene_access.h"
#include "scene/items/scene_db.h"
#include "scene/items/shot_access.h"
#include "scene/items/things/thing.h"
#include "script/lang/host.h"
#include "script/lang/interp.h"
#include "script/objects/axis_values.h"
#include "script/objects/checkline_things.h"
#include "script/objects/constraint_things.h"
#include "script/objects/mesh_things.h"
#include "script/objects/object_things.h"
#include "script/objects/shot_things.h"

namespace {

using Attribute = ThingAttribute<MrvObjThing>;
// Degrees per radian. Angles and fields of view are stored in radians and shown to scripts in
// degrees, so getters multiply by this and setters divide.
constexpr double kDegrees = 57.29577951308232;

MrvI& SceneOf(MrvObjThing& thing) { return *thing.interp.scene; }
TslCall Reply(MrvObjThing& thing, int line) { return {thing.interp, {}, line}; }
// A path counts as solved as soon as it has any record in OBJ_PATHHIST, whatever the status of the
// record at the current frame.
bool HasSolvedPath(MrvObjThing& thing) { return Db(SceneOf(thing)).CountOrZero(OBJECT, thing.first, OBJ_PATHHIST) > 0; }
bool HasSolvedFOV(MrvObjThing& thing) { return Db(SceneOf(thing)).CountOrZero(OBJECT, thing.first, OBJ_FOVHIST) > 0; }
// Where a write to the current path lands: on the solved path once there is one, otherwise on the
// seed path. Setters for names without a "seed" or "solve" prefix use this to choose their target.
PathKind WritablePath(MrvObjThing& thing) { return HasSolvedPath(thing) ? PATH_SOLVED : PATH_SEED; }

// Turns a stored object index into a script value. The relations store -1 for "none", and the
// range check turns that, or an index past the end of the table, into null.
TslPtr ObjectOrNull(MrvObjThing& thing, int object, int line) {
  if (object < 0 || object >= Db(SceneOf(thing)).CountOrZero(OBJECT)) return nullptr;
  return new MrvObjThing(thing.interp, object, line);
}

// Relations.

/// The GeoH children of the object `first`, in the order the object lists them.
class MrvGeoHChildrenListThing final : public MrvWrapperThing {
 public:
  MrvGeoHChildrenListThing(TslInterp& interp, int object, int line) : MrvWrapperThing(interp, line, object) {}
  const char* TypeName() const override { return "MrvGeoHChildrenList"; }
  TslKind ValueKind() const override { return KIND_LIST; }
  TslPtr Clone() override { return new MrvGeoHChildrenListThing(interp, first, line); }
  int ElementCount() override {
    // An object that is gone has no children, which also makes every index in Element out of
    // range.
    return Live(OBJECT) ? Db(*interp.scene).CountOrZero(OBJECT, first, OBJ_GEO_CHILDREN) : 0;
  }
  TslPtr Element(int index, int atLine) override {
    // Scripts count from 1 and the scene from 0, so index 1 asks for child 0.
    if (index < 1 || index > ElementCount()) return interp.RunTimeError("object index out of range", atLine);
    // A child that has been deleted since is an object of index -1, whose every use says that it no longer exists.
    return new MrvObjThing(interp, Objects(*interp.scene).GetGeoChild(first, index - 1), atLine);
  }
};

/// Whether the selection is this camera or moving object.
bool IsSelected(MrvObjThing& t) {
  // Cameras and moving objects share the OBJECT table, so once the kind is one of the two, the
  // index alone tells whether it is this object. With nothing selected the pointer is null and the
  // answer is false.
  const ThingPtr selected = MakeSelectionThing(SceneOf(t));
  return selected && (selected->Kind() == THING_CAMERA || selected->Kind() == THING_OBJECT) &&
         selected->Index() == t.first;
}

// Each row is a name, a getter and, for attributes that can be assigned, a setter. A setter
// returns false when it can't use the value; SetAttribute refuses a write to a row that has no
// setter.
const Attribute kRelations[] = {
    {"trk", [](MrvObjThing& t, int line) -> TslPtr { return new MrvObjTrkListThing(t.interp, t.first, line); }},
    {"constraints",
     [](MrvObjThing& t, int line) -> TslPtr { return new MrvAdvCnsObjListThing(t.interp, t.first, line); }},
    {"shot",
     [](MrvObjThing& t, int line) -> TslPtr {
       return new MrvShotThing(t.interp, Objects(SceneOf(t)).GetObjShot(t.first), line);
     },
     [](MrvObjThing& t, const TslPtr& value) {
       const MrvShotThing* shot = value.As<MrvShotThing>();
       if (!shot) return false;
       // The error is reported here and the setter still returns true, so that SetAttribute
       // doesn't pass the name on to the user's attributes and the stored values.
       if (Objects(SceneOf(t)).IsCamera(t.first)) {
         t.Error("can't change shot of a camera");
       } else {
         Objects(SceneOf(t)).SetObjShot(t.first, shot->first);
       }
       return true;
     }},
    {"parent", [](MrvObjThing& t,
                  int line) { return ObjectOrNull(t, Db(SceneOf(t)).Get<int>(OBJECT, t.first, OBJ_PARENT), line); }},
    {"geoChildren",
     [](MrvObjThing& t, int line) -> TslPtr { return new MrvGeoHChildrenListThing(t.interp, t.first, line); }},
    {"geoParent",
     [](MrvObjThing& t, int line) { return ObjectOrNull(t, Objects(SceneOf(t)).GetGeoParent(t.first), line); },
     [](MrvObjThing& t, const TslPtr& value) {
       // Any value that is not an object, null included, detaches this one from its parent.
       const MrvObjThing* parent = value.As<MrvObjThing>();
       Objects(SceneOf(t)).SetGeoParent(t.first, parent ? parent->first : -1);
       return true;
     }},
    {"geoMesh",
     [](MrvObjThing& t, int line) -> TslPtr {
       // The answer is null unless the object has exactly one mesh, since with several there would
       // be no single one to name.
       if (Db(SceneOf(t)).CountOrZero(OBJECT, t.first, OBJ_MESHES) != 1) return nullptr;
       const int mesh = Objects(SceneOf(t)).GetObjectMesh(t.first, 0);
       return mesh < 0 ? nullptr : new MrvMeshThing(t.interp, mesh, line);
     }},
    {"geoBaseMesh",
     [](MrvObjThing& t, int line) -> TslPtr {
       // GetGeoMesh works on this copy of the index, so the script object goes on referring to the
       // same row whatever the call does with it.
       int owner = t.first;
       const int mesh = GetGeoMesh(SceneOf(t), owner);
       return mesh < 0 ? nullptr : new MrvMeshThing(t.interp, mesh, line);
     }},
    {"geoConfirmMesh",
     [](MrvObjThing& t, int line) -> TslPtr {
       const MrvI& scene = SceneOf(t);
       // The mesh is kept by unique id and looked up again on every read. An id of 0 means that
       // none is set and skips the search; an id that no longer matches a mesh gives null.
       const Ruid id = Db(scene).Get<Ruid>(OBJECT, t.first, OBJ_GEO_CONFIRM_MESH);
       const int mesh = id == 0 ? -1 : SceneWide(scene).FindByUniqueId(MESH, id);
       return mesh < 0 ? nullptr : new MrvMeshThing(t.interp, mesh, line);
     },
     [](MrvObjThing& t, const TslPtr& value) {
       const MrvMeshThing* mesh = value.As<MrvMeshThing>();
       Objects(SceneOf(t)).SetGeoConfirmMesh(t.first, mesh ? mesh->first : -1);
       return true;
     }},
    {"cam", [](MrvObjThing& t, int line) { return ObjectOrNull(t, Objects(SceneOf(t)).GetObjCamera(t.first), line); }},
    {"other",
     [](MrvObjThing& t, int line) {
       return ObjectOrNull(t, Db(SceneOf(t)).Get<int>(OBJECT, t.first, OBJ_OTHER), line);
     },
     [](MrvObjThing& t, const TslPtr& value) {
       const MrvObjThing* other = value.As<MrvObjThing>();
       Db(SceneOf(t)).Put(other ? other->first : -1, OBJECT, t.first, OBJ_OTHER);
       return true;
     }},
    {"opposite",
     [](MrvObjThing& t, int line) { return ObjectOrNull(t, Objects(SceneOf(t)).GetObjOpposite(t.first), line); }},
    {"isSelected", [](MrvObjThing& t, int line) { return Reply(t, line).Result(IsSelected(t)); },
     [](MrvObjThing& t, const TslPtr& value) {
       const std::optional<double> on = NumberOrTextOf(value);
       if (!on) return false;
       MrvI& scene = SceneOf(t);
       // Selecting replaces the scene's selection with this object. Deselecting clears the
       // selection just when it is this object, so setting 0 on one object leaves another one
       // selected.
       if (*on != 0) {
         SelectThing(scene,
                     MakeThing(scene, Objects(scene).IsCamera(t.first) ? THING_CAMERA : THING_OBJECT, t.first).get());
       } else if (IsSelected(t)) {
         SelectThing(scene, nullptr);
       }
       return true;
     }},
    {"willDelete", [](MrvObjThing& t, int line) { return Reply(t, line).Result(t.IsMarkedForDelete() ? 1 : 0); },
     [](MrvObjThing& t, const TslPtr& value) {
       if (!NumberOrTextOf(value)) return false;
       // Nothing is deleted here: a nonzero value puts the object on the interpreter's list of
       // deferred deletes, and 0 takes it off again.
       if (*NumberOrTextOf(value) != 0) {
         t.MarkForDelete();
       } else {
         t.interp.DeferredDeletes(TslDeleteKind::Object).erase(t.first);
       }
       return true;
     }},
};

// The path at the frame, in scene coordinates: one channel or a group of them.

struct Channels {
  int first, count;
  bool angles;
};

// Reads kCount channels of the path record at the frame, starting at kFirst. Channels 0 to 2 are
// the position and 3 to 5 the angles, which are converted from radians: "pan" is kFirst 4 with
// kCount 1 and gives key[4] * 57.2958. The choice is made by template arguments, so each name in
// the table gets its own plain function pointer.
template <PathKind kWhich, int kFirst, int kCount>
TslPtr GetChannels(MrvObjThing& t, int line) {
  const HexKey key = Objects(SceneOf(t)).GetObjHex(t.first, t.Frame(), kWhich);
  const bool angles = kFirst >= 3;
  const double unit = angles ? kDegrees : 1;
  if (kCount == 1) return Reply(t, line).Result(key[kFirst] * unit);
  // Orientation is (pan, tilt, roll).
  if (angles) return Reply(t, line).Result(Vector{key.pan * unit, key.tilt * unit, key.roll * unit});
  return Reply(t, line).Result(Vector{key.x, key.y, key.z});
}

// The counterpart of GetChannels: reads the whole record, replaces the chosen channels and writes
// it back as keyed. The value and the frame are checked before anything is stored, so a refused
// assignment leaves the path as it was.
template <PathKind kWhich, int kFirst, int kCount>
bool SetChannels(MrvObjThing& t, const TslPtr& value) {
  double values[3];
  // A single channel takes a number or a text that reads as one; a group takes a vector.
  if (kCount == 1) {
    const std::optional<double> number = NumberOrTextOf(value);
    if (!number) return false;
    values[0] = *number;
  } else {
    const std::optional<Vector> v = AsVector(value);
    if (!v) return false;
    values[0] = v->x, values[1] = v->y, values[2] = v->z;
  }
  MrvI& scene = SceneOf(t);
  const int frame = t.Frame();
  if (frame < 0) return false;
  // The path written can differ from the one named: "pos" goes to the solved path if there is one
  // and otherwise to the seed path, while "seedpos" and "solvepos" go where they say.
  const PathKind target = kWhich == PATH_CURRENT ? WritablePath(t) : kWhich;
  // The channels that aren't being set keep the values read here. Except for the seed names they
  // come from the current path, so setting "X" leaves Y, Z and the angles as the script sees them
  // at this frame.
  HexKey key = Objects(scene).GetObjHex(t.first, frame, kWhich == PATH_SEED ? PATH_SEED : PATH_CURRENT);
  // This test needs the record's old status, so it has to come before the next line makes it
  // KEY_KEYED. A record that was already keyed keeps its key types, and the loop below then clears
  // the unkeyed bit of the channels it writes.
  if (key.status != KEY_KEYED) key.keyTypes |= DefaultKeyTypeMask() | 0x3F00;
  key.status = KEY_KEYED;
  const bool angles = kFirst >= 3;
  const double unit = angles ? 1 / kDegrees : 1;
  // A vector of angles is (pan, tilt, roll); channels are x, y, z, tilt, pan, roll.
  constexpr int kOrientOrder[] = {4, 3, 5};
  // Setting "orient" to (30, 10, 5) writes 0.524 to channel 4 (pan), 0.175 to channel 3 (tilt) and
  // 0.087 to channel 5 (roll). A position or a single channel uses kFirst + i directly.
  for (int i = 0; i < kCount; ++i) {
    const int channel = kCount == 3 && angles ? kOrientOrder[i] : kFirst + i;
    key[channel] = values[i] * unit;
    key.keyTypes &= ~HexKey::UnkeyedBit(channel);
  }
  Objects(scene).PutObjHex(t.first, frame, key, target);
  // Scripts that set many frames can turn recalcSplines off; the keys are stored all the same and
  // just the interpolation between them is left out. The second argument picks the seed path.
  if (t.interp.recalcSplines) Objects(scene).InterpolateObjPath(t.first, target == PATH_SEED);
  return true;
}

// Builds a table row whose getter and setter share one set of template arguments, so that the two
// can't drift apart in path or channel.
template <PathKind kWhich, int kFirst, int kCount>
constexpr Attribute Channel(std::string_view name) {
  return {name, GetChannels<kWhich, kFirst, kCount>, SetChannels<kWhich, kFirst, kCount>};
}

// Names without a prefix use the current path. Pan is channel 4 and tilt channel 3, the reverse of
// their order in an orientation vector.
const Attribute kPathChannels[] = {
    Channel<PATH_CURRENT, 0, 3>("pos"),      Channel<PATH_SEED, 0, 3>("seedpos"),
    Channel<PATH_SOLVED, 0, 3>("solvepos"),  Channel<PATH_CURRENT, 3, 3>("orient"),
    Channel<PATH_SEED, 3, 3>("seedorient"),  Channel<PATH_SOLVED, 3, 3>("solveorient"),
    Channel<PATH_CURRENT, 0, 1>("X"),        Channel<PATH_CURRENT, 1, 1>("Y"),
    Channel<PATH_CURRENT, 2, 1>("Z"),        Channel<PATH_SEED, 0, 1>("seedX"),
    Channel<PATH_SEED, 1, 1>("seedY"),       Channel<PATH_SEED, 2, 1>("seedZ"),
    Channel<PATH_SOLVED, 0, 1>("solveX"),    Channel<PATH_SOLVED, 1, 1>("solveY"),
    Channel<PATH_SOLVED, 2, 1>("solveZ"),    Channel<PATH_CURRENT, 4, 1>("pan"),
    Channel<PATH_CURRENT, 3, 1>("tilt"),     Channel<PATH_CURRENT, 5, 1>("roll"),
    Channel<PATH_SEED, 4, 1>("seedpan"),     Channel<PATH_SEED, 3, 1>("seedtilt"),
    Channel<PATH_SEED, 5, 1>("seedroll"),    Channel<PATH_SOLVED, 4, 1>("solvepan"),
    Channel<PATH_SOLVED, 3, 1>("solvetilt"), Channel<PATH_SOLVED, 5, 1>("solveroll"),
};

// Whole transforms. A camera's frame keeps its own axes; only the world's change with axisMode.

Transform PathTransform(MrvObjThing& t, PathKind which, int* status = nullptr) {
  const int frame = t.Frame();
  // With no frame there is no record to read: the caller gets a default transform, and KEY_NONE if
  // it asked for the status.
  if (frame < 0) {
    if (status) *status = KEY_NONE;
    return {};
  }
  const XfKey key = Objects(SceneOf(t)).GetObjPathTransform(t.first, frame, which);
  if (status) *status = key.status;
  return key.transform;
}

// Converts a scene transform to the axes the script works in. No value comes back when the axis
// mode can't be determined, and the getters that call this then answer null.
std::optional<Transform> ScriptForm(MrvObjThing& t, const Transform& xf) {
  const std::optional<AxisMode> mode = ScriptAxisMode(t.interp, t.line);
  if (!mode) return std::nullopt;
  return TransformToScriptAxes(xf, *mode, Objects(SceneOf(t)).IsCamera(t.first));
}

// The last step of every setter that takes a whole transform. It expects the transform in scene
// axes already and `which` already resolved by WritablePath, and gives the record the default key
// types. The caller decides about interpolation because the rules differ between names.
bool WriteTransform(MrvObjThing& t, const Transform& sceneXf, PathKind which, int status, bool interpolate) {
  const int frame = t.Frame();
  if (frame < 0) return false;
  MrvI& scene = SceneOf(t);
  Objects(scene).SetObjTransform(t.first, frame, XfKey{sceneXf, status, DefaultKeyTypeMask()}, which);
  if (interpolate) Objects(scene).InterpolateObjPath(t.first, which == PATH_SEED);
  return true;
}

template <PathKind kWhich>
bool SetScriptTransform(MrvObjThing& t, const TslPtr& value) {
  const std::optional<Transform> xf = AsTransform(value);
  // The axis mode is asked for only when the value is a transform, so the one test below covers
  // both a wrong value and a missing mode.
  const std::optional<AxisMode> mode = xf ? ScriptAxisMode(t.interp, t.line) : std::nullopt;
  if (!mode) return false;
  const PathKind which = kWhich == PATH_CURRENT ? WritablePath(t) : kWhich;
  const Transform sceneXf = TransformFromScriptAxes(*xf, *mode, Objects(SceneOf(t)).IsCamera(t.first));
  // Assigning "seedtrans" interpolates the path even with recalcSplines off. "trans" follows the
  // flag even when WritablePath sends it to the seed path, because the test looks at the name's
  // own path and not at the target.
  return WriteTransform(t, sceneXf, which, KEY_KEYED, kWhich == PATH_SEED || t.interp.recalcSplines);
}

// A camera's path holds its Z-up form: turning it by this first gives the transform of a Y-up camera frame.
const Transform kCameraZUp = Transform::FromRows({1, 0, 0}, {0, 0, -1}, {0, 1, 0}, {});

template <PathKind kWhich>
TslPtr GetZUp(MrvObjThing& t, int line) {
  const Transform xf = PathTransform(t, kWhich);
  // No conversion to the script's axes takes place here, so the result doesn't depend on axisMode.
  // A moving object's transform is returned as it is stored.
  return Reply(t, line).Result(Objects(SceneOf(t)).IsCamera(t.first) ? xf * kCameraZUp : xf);
}

template <PathKind kWhich>
bool SetZUp(MrvObjThing& t, const TslPtr& value) {
  const std::optional<Transform> xf = AsTransform(value);
  if (!xf) return false;
  // Undoes the turn that GetZUp applies on the same side, so that assigning a value just read
  // stores the transform that was there, up to rounding.
  const Transform stored = Objects(SceneOf(t)).IsCamera(t.first) ? *xf * Transform::Invert(kCameraZUp) : *xf;
  const PathKind which = kWhich == PATH_CURRENT ? WritablePath(t) : kWhich;
  return WriteTransform(t, stored, which, KEY_KEYED, t.interp.recalcSplines);
}

template <PathKind kWhich>
TslPtr GetKeyState(MrvObjThing& t, int line, bool keyed) {
  // A record whose status is KEY_VALID has a value without being a key: the "IsKeyed" names answer
  // false for it and the "IsValid" names true.
  int status = KEY_NONE;
  PathTransform(t, kWhich, &status);
  return Reply(t, line).Result(keyed ? status == KEY_KEYED : status != KEY_NONE);
}

template <PathKind kWhich, bool kKeyed>
bool SetKeyState(MrvObjThing& t, const TslPtr& value) {
  const std::optional<double> k = NumberOrTextOf(value);
  const int frame = t.Frame();
  if (!k || frame < 0) return false;
  MrvI& scene = SceneOf(t);
  // The record is read from and written to the same path, so its channels keep their values and
  // just the status changes.
  HexKey key = Objects(scene).GetObjHex(t.first, frame, kWhich);
  if (kKeyed) {
    // Keying needs a value to key: a record with KEY_NONE stays that way. Clearing the key of any
    // other record leaves its value behind as KEY_VALID.
    if (key.status != KEY_NONE) key.status = *k != 0 ? KEY_KEYED : KEY_VALID;
  } else {
    // Zero drops the record's status altogether. Otherwise std::max raises a lower status to
    // KEY_VALID and leaves a higher one alone, so making a key valid doesn't unkey it.
    key.status = *k == 0 ? KEY_NONE : std::max<int>(key.status, KEY_VALID);
  }
  Objects(scene).PutObjHex(t.first, frame, key, kWhich);
  if (t.interp.recalcSplines) Objects(scene).InterpolateObjPath(t.first, kWhich == PATH_SEED);
  return true;
}

const Attribute kTransforms[] = {
    {"valid",
     [](MrvObjThing& t, int line) {
       int status = KEY_NONE;
       PathTransform(t, PATH_CURRENT, &status);
       return Reply(t, line).Result(status);
     },
     [](MrvObjThing& t, const TslPtr& value) {
       const std::optional<double> status = NumberOrTextOf(value);
       if (!status) return false;
       // The transform of the current path is written back unchanged with the new status. The
       // status is the script's number cut to an integer, so this one name can set any of the
       // states.
       return WriteTransform(t, PathTransform(t, PATH_CURRENT), WritablePath(t), TslInteger(*status),
                             t.interp.recalcSplines);
     }},
    {"trans",
     [](MrvObjThing& t, int line) -> TslPtr {
       const std::optional<Transform> xf = ScriptForm(t, PathTransform(t, PATH_CURRENT));
       return xf ? Reply(t, line).Result(*xf) : nullptr;
     },
     SetScriptTransform<PATH_CURRENT>},
    {"seedtrans",
     [](MrvObjThing& t, int line) -> TslPtr {
       const std::optional<Transform> xf = ScriptForm(t, PathTransform(t, PATH_SEED));
       return xf ? Reply(t, line).Result(*xf) : nullptr;
     },
     SetScriptTransform<PATH_SEED>},
    {"solvetrans",
     [](MrvObjThing& t, int line) -> TslPtr {
       const std::optional<Transform> xf = ScriptForm(t, PathTransform(t, PATH_SOLVED));
       return xf ? Reply(t, line).Result(*xf) : nullptr;
     },
     SetScriptTransform<PATH_SOLVED>},
    {"zuptrans", GetZUp<PATH_CURRENT>, SetZUp<PATH_CURRENT>},
    {"zupseedtrans", GetZUp<PATH_SEED>, SetZUp<PATH_SEED>},
    {"zupsolvetrans", GetZUp<PATH_SOLVED>, SetZUp<PATH_SOLVED>},
    {"seedtransIsKeyed", [](MrvObjThing& t, int line) { return GetKeyState<PATH_SEED>(t, line, true); },
     SetKeyState<PATH_SEED, true>},
    {"solvetransIsKeyed", [](MrvObjThing& t, int line) { return GetKeyState<PATH_SOLVED>(t, line, true); },
     SetKeyState<PATH_SOLVED, true>},
    {"seedtransIsValid", [](MrvObjThing& t, int line) { return GetKeyState<PATH_SEED>(t, line, false); },
     SetKeyState<PATH_SEED, false>},
    {"solvetransIsValid", [](MrvObjThing& t, int line) { return GetKeyState<PATH_SOLVED>(t, line, false); },
     SetKeyState<PATH_SOLVED, false>},
};

/// The parts of a transform (rowA, ang, x ...), with a prefix for the seed and solved paths.
TslPtr TransformAccessor(MrvObjThing& t, std::string_view name, int line) {
  // The prefix chooses the path and is cut off: "solverowA" becomes "rowA" on the solved path.
  // Only this function's copy of the name is shortened, so when the answer is null GetAttribute
  // goes on with the full name.
  PathKind which = PATH_CURRENT;
  if (name.starts_with("seed")) {
    which = PATH_SEED, name.remove_prefix(4);
  } else if (name.starts_with("solve")) {
    which = PATH_SOLVED, name.remove_prefix(5);
  }
  // Checking the name first means that the path isn't evaluated for the many names that are no
  // part of a transform.
  if (!IsTransformAttribute(t.interp, name, "", line)) return nullptr;
  // A camera's path is a placement in the world; a moving object's is conjugated into the script's axes.
  const int flags = kTransformToScriptAxes | (Objects(SceneOf(t)).IsCamera(t.first) ? kTransformOneSided : 0);
  return GetTransformAttribute(t.interp, PathTransform(t, which), name, flags, "", line);
}

// Field of view, in degrees.

double CameraFOV(MrvObjThing& t) {
  // The field of view in radians of the camera that belongs to this object, so a moving object
  // answers with its camera's. With no frame the answer is pi/4, the 45 degrees that GetTrackFOV
  // also falls back to.
  const int frame = t.Frame();
  return frame < 0 ? kPi / 4 : Objects(SceneOf(t)).GetObjFOV(Objects(SceneOf(t)).GetObjCamera(t.first), frame);
}

// Takes radians. The value goes to the solved track if that has records and to the seed track
// otherwise, as WritablePath does for paths. Without a status the record becomes a key; without a
// frame nothing is written.
void WriteFOV(MrvObjThing& t, double fov, std::optional<int> status = {}) {
  MrvI& scene = SceneOf(t);
  const int frame = t.Frame();
  if (frame < 0) return;
  const bool solved = HasSolvedFOV(t);
  const PathKind which = solved ? PATH_SOLVED : PATH_SEED;
  Objects(scene).SetObjFOV(t.first, frame, fov, status.value_or(KEY_KEYED), which);
  if (t.interp.recalcSplines) Objects(scene).InterpolateObjFOV(t.first, !solved);
}

template <PathKind kWhich>
TslPtr GetTrackFOV(MrvObjThing& t, int line) {
  const int frame = t.Frame();
  // The fallback is in degrees already, so just the stored value is multiplied.
  return Reply(t, line).Result(frame < 0 ? 45
                                         : Objects(SceneOf(t)).GetObjFOVKey(t.first, frame, kWhich).fov * kDegrees);
}

// Unlike WriteFOV, this writes the track that the name asks for, whether or not the object has a
// solved field of view.
template <PathKind kWhich>
bool SetTrackFOV(MrvObjThing& t, const TslPtr& value) {
  const std::optional<double> degrees = NumberOrTextOf(value);
  const int frame = t.Frame();
  if (!degrees || frame < 0) return false;
  MrvI& scene = SceneOf(t);
  Objects(scene).SetObjFOV(t.first, frame, *degrees / kDegrees, KEY_KEYED, kWhich);
  if (t.interp.recalcSplines) Objects(scene).InterpolateObjFOV(t.first, kWhich == PATH_SEED);
  return true;
}

/// The status of the track's record at the frame: keyed, or with a value at all.
template <PathKind kWhich, bool kKeyed>
TslPtr GetFOVState(MrvObjThing& t, int line) {
  const int frame = t.Frame();
  const int status = frame < 0 ? KEY_NONE : Objects(SceneOf(t)).GetObjFOVKey(t.first, frame, kWhich).status;
  return Reply(t, line).Result(kKeyed ? status == KEY_KEYED : status != KEY_NONE);
}

template <PathKind kWhich, bool kKeyed>
bool SetFOVState(MrvObjThing& t, const TslPtr& value) {
  const std::optional<double> k = NumberOrTextOf(value);
  const int frame = t.Frame();
  if (!k || frame < 0) return false;
  MrvI& scene = SceneOf(t);
  // The value read here is written back with the new status below, so changing the state leaves
  // the field of view itself alone.
  const FOVKey key = Objects(scene).GetObjFOVKey(t.first, frame, kWhich);
  int status = key.status;
  if (kKeyed) {
    // The same rules as in SetKeyState: a record without a value can't be keyed, and making a key
    // valid leaves it keyed.
    if (status != KEY_NONE) status = *k != 0 ? KEY_KEYED : KEY_VALID;
  } else {
    status = *k == 0 ? KEY_NONE : std::max<int>(status, KEY_VALID);
  }
  Objects(scene).SetObjFOV(t.first, frame, key.fov, status, kWhich);
  if (t.interp.recalcSplines) Objects(scene).InterpolateObjFOV(t.first, kWhich == PATH_SEED);
  return true;
}

// The key type as stored, or 0 when there is no frame.
template <PathKind kWhich>
TslPtr GetFOVKeyType(MrvObjThing& t, int line) {
  const int frame = t.Frame();
  return Reply(t, line).Result(frame < 0 ? 0 : Objects(SceneOf(t)).GetObjFOVKey(t.first, frame, kWhich).keyType);
}

/// The record keeps its value and status.
template <PathKind kWhich>
bool SetFOVKeyType(MrvObjThing& t, const TslPtr& value) {
  const std::optional<double> type = NumberOrTextOf(value);
  const int frame = t.Frame();
  if (!type || frame < 0) return false;
  MrvI& scene = SceneOf(t);
  FOVKey key = Objects(scene).GetObjFOVKey(t.first, frame, kWhich);
  key.keyType = TslInteger(*type);
  // The whole record is stored directly because SetObjFOV is given a value and a status but no key
  // type. The interpolation therefore has to be asked for separately.
  Db(scene).Put(key, OBJECT, t.first, kWhich == PATH_SEED ? OBJ_FOVSEED : OBJ_FOVHIST, frame);
  if (t.interp.recalcSplines) Objects(scene).InterpolateObjFOV(t.first, kWhich == PATH_SEED);
  return true;
}

// The aspect of the shot this object belongs to; "vfov" uses it to convert between horizontal and
// vertical fields of view.
double ShotAspect(MrvObjThing& t) { return Shots(SceneOf(t)).GetShotAspect(Objects(SceneOf(t)).GetObjShot(t.first)); }

/// A fisheye lens's focal length is the plate width times this factor of its projection, over its scale parameter.
constexpr int kFisheyeScaleParam = 4;
// No value means that the lens is no fisheye, and "fl" then works through the field of view
// instead. Stereographic and equisolid projections give 0.25 and the other fisheyes 0.5.
std::optional<double> FisheyeFocalFactor(MrvObjThing& t) {
  const int type = Objects(SceneOf(t)).GetObjAdvLensType(t.first);
  if (LensFamilyOf(type) != LensFamily::Fisheye) return std::nullopt;
  return type == kLensFisheyeStereographic || type == kLensFisheyeEquisolid ? 0.25 : 0.5;
}
const Attribute kFieldOfView[] = {
    {"fov", [](MrvObjThing& t, int line) { return Reply(t, line).Result(CameraFOV(t) * kDegrees); },
     [](MrvObjThing& t, const TslPtr& value) {
       const std::optional<double> degrees = NumberOrTextOf(value);
       if (degrees) WriteFOV(t, *degrees / kDegrees);
       return bool(degrees);
     }},
    {"vfov",
     [](MrvObjThing& t, int line) {
       // The aspect scales the tangent of the half angle, not the angle itself: a horizontal 90
       // degrees at aspect 2 gives tan 45 = 1, halved to 0.5, whose arctangent doubled is 53.13
       // degrees.
       return Reply(t, line).Result(2 * std::atan(std::tan(CameraFOV(t) / 2) / ShotAspect(t)) * kDegrees);
     },
     [](MrvObjThing& t, const TslPtr& value) {
       const std::optional<double> degrees = NumberOrTextOf(value);
       // The inverse of the getter: 53.13 degrees at aspect 2 gives tan 26.57 = 0.5, times 2 is 1,
       // and so 90 degrees. WriteFOV takes radians, so the result isn't converted back.
       if (degrees) WriteFOV(t, 2 * std::atan(std::tan(*degrees / kDegrees / 2) * ShotAspect(t)));
       return bool(degrees);
     }},
    {"fl",
     [](MrvObjThing& t, int line) {
       MrvI& scene = SceneOf(t);
       if (const std::optional<double> factor = FisheyeFocalFactor(t)) {
         // With a plate width of 36, a factor of 0.5 and a scale of 1.5, the focal length is 36 *
         // 0.5 / 1.5 = 12. A missing frame reads the parameter at frame 0.
         const double scale = Objects(scene).GetObjAdvParm(kFisheyeScaleParam, t.first, std::max(0, t.Frame()));
         return Reply(t, line).Result(Shots(scene).GetShotBackPlateWidth(Objects(scene).GetObjShot(t.first)) * *factor /
                                      scale);
       }
       return Reply(t, line).Result(
           Objects(scene).FOVToFocalLength(Objects(scene).GetObjCamera(t.first), CameraFOV(t)));
     },
     [](MrvObjThing& t, const TslPtr& value) {
       const std::optional<double> length = NumberOrTextOf(value);
       // A length of 0 would give a field of view of 180 degrees (an infinite one for a fisheye), a negative one a
       // negative field: both are refused, and the assignment reports that it cannot be made.
       if (!length || *length <= 0) return false;
       MrvI& scene = SceneOf(t);
       if (const std::optional<double> factor = FisheyeFocalFactor(t)) {
         const double width = Shots(scene).GetShotBackPlateWidth(Objects(scene).GetObjShot(t.first));
         // The getter's formula solved for the scale: a length of 12 on a plate 36 wide gives 36 *
         // 0.5 / 12 = 1.5. It is set as a key of the lens parameter, and the field of view track
         // isn't touched.
         Objects(scene).SetObjAdvParmKey(kFisheyeScaleParam, t.first, std::max(0, t.Frame()),
                                         width * *factor / *length);
         return true;
       }
       WriteFOV(t, Objects(scene).FocalLengthToFOV(t.first, *length));
       return true;
     }},
    {"fovIsKeyed",
     [](MrvObjThing& t, int line) {
       const int frame = t.Frame();
       const int camera = Objects(SceneOf(t)).GetObjCamera(t.first);
       // The frame is tested first so that no record is asked for at a negative frame.
       return Reply(t, line).Result(frame >= 0 && Objects(SceneOf(t)).GetObjFOVKey(camera, frame).status == KEY_KEYED);
     },
     [](MrvObjThing& t, const TslPtr& value) {
       const std::optional<double> k = NumberOrTextOf(value);
       if (!k || t.Frame() < 0) return false;
       // The record comes from the track that WriteFOV is going to choose, so writing its value
       // back changes just the status.
       const FOVKey key =
           Objects(SceneOf(t)).GetObjFOVKey(t.first, t.Frame(), HasSolvedFOV(t) ? PATH_SOLVED : PATH_SEED);
       // A record without a value stays KEY_NONE whatever the script asks for; otherwise zero
       // turns a key into a plain value.
       WriteFOV(t, key.fov, key.status == KEY_NONE ? KEY_NONE : *k != 0 ? KEY_KEYED : KEY_VALID);
       return true;
     }},
    {"pscnDistance",
     [](MrvObjThing& t, int line) {
       const int camera = Objects(SceneOf(t)).GetObjCamera(t.first);
       return Reply(t, line).Result(Objects(SceneOf(t)).GetObjPScnDistance(camera, std::max(t.Frame(), 0)));
     }},
    {"seedFOV", GetTrackFOV<PATH_SEED>, SetTrackFOV<PATH_SEED>},
    {"solveFOV", GetTrackFOV<PATH_SOLVED>, SetTrackFOV<PATH_SOLVED>},
    {"seedFOVIsKeyed", GetFOVState<PATH_SEED, true>, SetFOVState<PATH_SEED, true>},
    {"solveFOVIsKeyed", GetFOVState<PATH_SOLVED, true>, SetFOVState<PATH_SOLVED, true>},
    {"seedFOVKeyType", GetFOVKeyType<PATH_SEED>, SetFOVKeyType<PATH_SEED>},
    {"solveFOVKeyType", GetFOVKeyType<PATH_SOLVED>, SetFOVKeyType<PATH_SOLVED>},
    {"seedFOVIsValid", GetFOVState<PATH_SEED, false>, SetFOVState<PATH_SEED, false>},
    {"solveFOVIsValid", GetFOVState<PATH_SOLVED, false>, SetFOVState<PATH_SOLVED, false>},
    {"lensHasDistortion",
     [](MrvObjThing& t, int line) { return Reply(t, line).Result(Objects(SceneOf(t)).ObjLensHasDistortion(t.first)); }},
    {"lensAtDefaults",
     [](MrvObjThing& t, int line) { return Reply(t, line).Result(Objects(SceneOf(t)).ObjLensAtDefaults(t.first)); }},
    {"lensAnyAnimated",
     [](MrvObjThing& t, int line) { return Reply(t, line).Result(Objects(SceneOf(t)).ObjLensAnyAnimated(t.first)); }},
    {"lensType",
     [](MrvObjThing& t, int line) { return Reply(t, line).Result(Objects(SceneOf(t)).GetObjAdvLensType(t.first)); },
     [](MrvObjThing& t, const TslPtr& value) {
       const std::optional<double> type = NumberOrTextOf(value);
       if (!type || !IsLensType(TslInteger(*type))) return false;
       // Setting the type the lens already has counts as done and skips the change, with whatever
       // else that would do to the lens.
       if (TslInteger(*type) == Objects(SceneOf(t)).GetObjAdvLensType(t.first)) return true;
       // The change goes through this replaceable function when one is installed; without it just
       // the type is stored.
       if (changeObjectLensType) {
         changeObjectLensType(SceneOf(t), t.first, TslInteger(*type));
       } else {
         Objects(SceneOf(t)).SetObjAdvLensType(t.first, TslInteger(*type));
       }
       return true;
     }},
    {"lensTypeName",
     [](MrvObjThing& t, int line) {
       // A type that the lens table has no name for comes back as null, which must not reach
       // std::string.
       const char* name = LensModelName(unsigned(Objects(SceneOf(t)).GetObjAdvLensType(t.first)));
       return Reply(t, line).Result(std::string(name ? name : "Undefined"));
     }},
    {"hasAnamorphicDistance",
     [](MrvObjThing& t, int line) { return Reply(t, line).Result(Objects(SceneOf(t)).HasObjAnaDist(t.first)); }},
};

// Solver state and identity.

struct SolveModeName {
  int value;
  std::string_view name;
};
// Searched in both directions: by value when "mode" is read, by name when it is set. The values
// are what OBJ_SOLVEMD stores, so they can't be renumbered without changing the meaning of stored
// scenes, while the order of the entries doesn't matter.
constexpr SolveModeName kSolveModes[] = {
    {7, "Disabled"},      {0, "Automatic"},        {1, "Refine"},     {2, "Tripod"},
    {3, "Refine Tripod"}, {6, "Indirectly"},       {10, "GeoHTrack"}, {9, "Individual mocap"},
    {8, "Stereo"},        {4, "From Seed Points"}, {5, "From Path"},
};

// The whole text has to match, ignoring case: "refine tripod" equals "Refine Tripod", but "refine"
// doesn't, because ranges of different length are unequal.
bool SameText(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) { return std::tolower(x) == std::tolower(y); });
}

// Most of these are computed on each read and have no setter, so a script can't assign them;
// "mode" is the exception.
const Attribute kSolverState[] = {
    {"isCamera", [](MrvObjThing& t, int line) { return Reply(t, line).Result(Objects(SceneOf(t)).IsCamera(t.first)); }},
    {"isRenderCamera",
     [](MrvObjThing& t, int line) { return Reply(t, line).Result(Objects(SceneOf(t)).IsRenderCamera(t.first)); }},
    {"isSolved", [](MrvObjThing& t, int line) { return Reply(t, line).Result(HasSolvedPath(t)); }},
    {"isFOVSolved", [](MrvObjThing& t, int line) { return Reply(t, line).Result(HasSolvedFOV(t)); }},
    {"mode",
     [](MrvObjThing& t, int line) -> TslPtr {
       const int mode = Db(SceneOf(t)).Get<int>(OBJECT, t.first, OBJ_SOLVEMD);
       for (const SolveModeName& entry : kSolveModes) {
         if (entry.value == mode) return Reply(t, line).Result(std::string(entry.name));
       }
       return nullptr;  // the name goes on to the user's attributes and the table
     },
     [](MrvObjThing& t, const TslPtr& value) {
       const std::optional<std::string> text = TextOf(value);
       if (!text) return false;
       for (const SolveModeName& entry : kSolveModes) {
         if (SameText(entry.name, *text)) {
           Db(SceneOf(t)).Put(entry.value, OBJECT, t.first, OBJ_SOLVEMD);
           return true;
         }
       }
       // A text that names no mode leaves the stored one as it was.
       return false;
     }},
    {"softAnyLock",
     [](MrvObjThing& t, int line) { return Reply(t, line).Result(Objects(SceneOf(t)).ObjAnySoftLock(t.first)); }},
    {"softLocked",
     [](MrvObjThing& t, int line) {
       return Reply(t, line).Result(Objects(SceneOf(t)).GetObjSoftLocked(t.first, t.Frame()));
     }},
    {"indexInCam",
     [](MrvObjThing& t, int line) {
       const MrvI& scene = SceneOf(t);
       int position = 0;
       if (Objects(scene).IsCamera(t.first)) {
         // Counts the cameras up to and including this one, so the result is 1-based: with cameras
         // in rows 0 and 3 and moving objects in 1 and 2, row 3 gives 2. Empty rows are left out
         // by the first test. An object that is no camera gives 0.
         for (int o = 0; o <= t.first; ++o) position += Db(scene).Has(OBJECT, o) && Objects(scene).IsCamera(o);
       }
       return Reply(t, line).Result(position);
     }},
    {"indexInObj", [](MrvObjThing& t, int line) { return Reply(t, line).Result(t.first + 1); }},
};

// Values stored as they are.
const KeyedAttribute kStoredValues[] = {
    {"nm", 0, OBJ_NAME},
    {"uniqueID", KA_READONLY, OBJ_RUID},
    {"color", 0, OBJ_COLOR},
    {"worldSize", 0, OBJ_WLDSZ},
    {"weight", 0, OBJ_WEIGHT},
    {"rmserr", 0, OBJ_SCNERR},
    {"distortion", 0, OBJ_DISTORT},
    {"quadratic", 0, OBJ_DISTORT},
    {"cubic", 0, OBJ_CUBIC},
    {"quartic", 0, OBJ_QUARTIC},
    {"lensCenter", 0, OBJ_LENS_CENTER},
    {"eccentricity", 0, OBJ_ECCENTRICITY},
    {"zoomSquashFOV", KA_DEGREES, OBJ_SQUASH_FOV},
    {"zoomSquashSlope", 0, OBJ_SQUASH_SLOPE},
    {"solvedRolling", 0, OBJ_SOLVED_ROLLING},
    {"solveWorkflow", 0, OBJ_SOLVE_WORKFLOW},
    {"lensMode", 0, OBJ_LENSMODE},
    {"show", 0, OBJ_SHOW},
    {"isExported", 0, OBJ_EXPORTABLE},
    {"isIndependent", 0, OBJ_INDEPENDENT},
    {"calcBits", 0, OBJ_CALCLD},
    {"slowSure", 0, OBJ_EFFORT},
    {"transitionFrames", 0, OBJ_TRANSIT},
    {"solveDirection", 0, OBJ_AUTOMD},
    {"solveBeginAuto", 0, OBJ_AUTOBEG},
    {"solveEndAuto", 0, OBJ_AUTOEND},
    {"solveBegin", 0, OBJ_STARTF},
    {"solveEnd", 0, OBJ_ENDF},
    {"solveFilter", 0, OBJ_FILTER},
    {"finalizeGap", 0, OBJ_TKGAP},
    {"finalizeFilter", 0, OBJ_TKFLT},
    {"finalizeWindow", 0, OBJ_TKWIN},
    {"finalizeStrength", 0, OBJ_TKSTR},
    {"rotoAlpha", 0, OBJ_ALFVAL},
    {"noFarConvert", 0, OBJ_NO_FAR_CONVERT},
    {"checkFrame", 0, OBJ_CKLFRM},
    {"checkLength", 0, OBJ_CKLLENGTH},
    {"pscnMode", 0, OBJ_PSCN_MODE},
    {"pscnHGrid", 0, OBJ_PSCN_HGRID},
    {"pscnVGrid", 0, OBJ_PSCN_VGRID},
    {"pscnSDist", 0, OBJ_PSCN_DIST},
    {"pscnTarget", 0, OBJ_PSCN_TARGET},
    {"anamorphicDistance", 0, OBJ_ANADIST},
    {"anamorphicDistanceMode", 0, OBJ_ANADIST_MODE},
    {"focus", 0, OBJ_FOCUS},
    {"softXweight", 0, OBJ_SOFT_XWEI},
    {"softYweight", 0, OBJ_SOFT_YWEI},
    {"softZweight", 0, OBJ_SOFT_ZWEI},
    {"softTweight", 0, OBJ_SOFT_TWEI},
    {"softPweight", 0, OBJ_SOFT_PWEI},
    {"softRweight", 0, OBJ_SOFT_RWEI},
    {"softFOVweight", 0, OBJ_SOFT_FWEI},
    {"softDweight", 0, OBJ_SOFT_DWEI},
    {"distanceConstraint", 0, OBJ_DISTCNS},
    {"filterFrequency", 0, OBJ_FILTFRQ},
    {"filterStrength", 0, OBJ_FILTSTR},
    {"filterMode", 0, OBJ_FILTCTL},
    {"identiFOVWeight", 0, OBJ_IDENTIWEI},
    {"geoDone", 0, OBJ_GEO_DONE},
    {"geoVertexWeightFile", 0, OBJ_GEO_WEIGHT_FILE},
    {"geoVertexWeightChannel", 0, OBJ_GEO_WEIGHT_CHANNEL},
    {"geoVertexWeightStamp", 0, OBJ_GEO_WEIGHT_STAMP},
    {"geoFrameError", 0, OBJ_GEO_FRAME_ERROR, KA_FRAME},
    {"geoIsFine", 0, OBJ_GEO_IS_FINE},
    {"geoKeyEvery", 0, OBJ_GEO_KEY_EVERY},
    {"geoUnbound", 0, OBJ_GEO_UNBOUND},
    {"geoOverscan", 0, OBJ_GEO_OVERSCAN},
    {"geoSpinny", 0, OBJ_GEO_SPINNY},
    {"geoCareful", 0, OBJ_GEO_CAREFUL},
    {"geoCareFilter", 0, OBJ_GEO_CARE_FILTER},
    {"geoFancyBones", 0, OBJ_GEO_FANCY_BONES},
    {"geoRotOrder", 0, OBJ_GEO_ROT_ORDER},
    {"geoLiveSolve", 0, OBJ_GEO_LIVE_SOLVE},
    {"startingNormalThres", 0, OBJ_START_NORMAL_THRES},
    {"startingTripodThres", 0, OBJ_START_TRIPOD_THRES},
    {"starting360VRThres", 0, OBJ_START_360VR_THRES},
    {"maxifrm", 0, OBJ_MAXIFRM},
    {"maxipnt", 0, OBJ_MAXIPNT},
    {"pntJiggle", 0, OBJ_PNT_JIGGLE},
    {"fpathJiggle", 0, OBJ_FPATH_JIGGLE},
    {"tripodJiggle", 0, OBJ_TRIPOD_JIGGLE},
    {"rpathJiggle", 0, OBJ_RPATH_JIGGLE},
    {"pntpathJiggle", 0, OBJ_PNTPATH_JIGGLE},
    {"refineJiggle", 0, OBJ_REFINE_JIGGLE},
    {"glitchMode", 0, OBJ_GLITCH_MODE},
    {"minTrackLength", 0, OBJ_LINKPAR, OBJ_LINKPAR_MINTRKLEN},
    {"maxTrackerCount", 0, OBJ_LINKPAR, OBJ_LINKPAR_MAXTRKCNT},
    {"minTrackersPerFrame", 0, OBJ_LINKPAR, OBJ_LINKPAR_MINTRKPERFRM},
};

/// Older spellings that scripts still use.
std::string_view CanonicalName(std::string_view name) {
  // Both GetAttribute and SetAttribute map the name before any lookup, so the tables need just the
  // newer spelling.
  if (name == "lenstype") return "lensType";
  if (name == "lenstypeName") return "lensTypeName";
  return name;
}

}  // namespace

// Finds a name by trying the sources in a fixed order, from lens parameters down to the stored
// values, and the first one that knows it answers. A new name in an early source therefore hides
// the same name in a later one, a user's attribute included.
TslPtr MrvObjThing::GetAttribute(std::string_view name, int atLine) {
  if (!Live(OBJECT)) return nullptr;
  name = CanonicalName(name);
  if (TslPtr lens; GetLensParameterFamily(*this, name, atLine, lens)) return lens;
  // Finding a row ends the search even when its answer is null: "parent" on an object without one
  // is null and isn't looked up among the user's attributes.
  if (const Attribute* entry = FindThingEntry<Attribute>({kRelations, kPathChannels, kTransforms, kFieldOfView,
                                                          kSolverState, ObjectLensAttributes(), ObjectGeoHAttributes()},
                                                         name)) {
    // A solve mode outside the table of names is no answer of its row's.
    if (TslPtr result = entry->get(*this, atLine); result || entry->name != "mode") return result;
  }
  // The call's own result tells whether the name was a GeoH parameter; the value comes back
  // through `result`.
  if (TslPtr result; GetGeoHParameter(*this, name, atLine, result)) return result;
  if (name == "line") return new MrvChecklineListThing(interp, first, atLine);
  if (TslPtr part = TransformAccessor(*this, name, atLine)) return part;
  if (TslPtr own = GetUserAttribute(interp, OBJECT, first, OBJ_UATTR, name, atLine)) return own;
  return GetKeyedAttribute(interp, name, kStoredValues, atLine, OBJECT, first);
}

// Tries the sources until one takes the write, but not in the getter's order: the GeoH rows and
// parameters come before the other tables. A write to an object that is gone counts as handled.
bool MrvObjThing::SetAttribute(std::string_view name, const TslPtr& value, TslRef&) {
  if (!Live(OBJECT)) return true;
  name = CanonicalName(name);
  // No value means that the name is no lens parameter and the search goes on. A value of false
  // means that it is one but the write was refused, which ends the search.
  if (const std::optional<bool> taken = SetLensParameterFamily(*this, name, value)) return *taken;
  // A GeoH transform row given some other value lets the name fall through to the parameter families.
  if (const Attribute* entry = FindThingEntry<Attribute>({ObjectGeoHAttributes()}, name);
      entry && entry->set && entry->set(*this, value)) {
    return true;
  }
  if (SetGeoHParameter(*this, name, value)) return true;
  if (const Attribute* entry = FindThingEntry<Attribute>(
          {kRelations, kPathChannels, kTransforms, kFieldOfView, kSolverState, ObjectLensAttributes()}, name)) {
    // A read-only row refuses the write at once, so that it can't end up in a user attribute or
    // stored value of the same name.
    if (!entry->set) return false;
    if (entry->set(*this, value)) return true;
    // A value that the row can't use goes on to the user's attributes and the table, where the write usually ends
    // refused; a text that names no solve mode is refused here.
    if (entry->name == "mode" && value) return false;
  }
  if (SetUserAttribute(interp, OBJECT, first, OBJ_UATTR, name, value)) return true;
  // The name is in the table of stored values for reading, but a write has to be caught before it
  // gets there so that it goes through SetObjName. A value that isn't text is refused.
  if (name == "nm") {
    if (!TextOf(value)) return false;
    Objects(*interp.scene).SetObjName(first, *TextOf(value));
    return true;
  }
  return SetKeyedAttribute(interp, value, name, kStoredValues, OBJECT, first);
}

// Adds the row to the same set that "willDelete" edits, so setting that to 0 takes the mark back.
// The object stays usable meanwhile, and marking it twice changes nothing.
bool MrvObjThing::MarkForDelete() {
  if (!Live(OBJECT)) return false;
  interp.DeferredDeletes(TslDeleteKind::Object).insert(first);
  return true;
}

bool MrvObjThing::IsMarkedForDelete() { return interp.DeferredDeletes(TslDeleteKind::Object).contains(first); }
