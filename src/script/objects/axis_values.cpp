/*
 * Translates between values stored in the scene database and the values scripts read and write. A
 * name is looked up in a caller's table, its entry is completed to a database address, and the
 * type stored at that address decides how the value is converted. Vectors and transforms pass
 * through the script's axis mode and angles through a degree factor, with the setter applying the
 * inverse of what the getter does. Key tracks are read and written at the interpreter's current
 * frame.
 */
#include "script/objects/axis_values.h"

#include <cmath>
#include <cstdlib>

#include "core/math/vector.h"
#include "scene/db/bin_key.h"
#include "scene/items/attributes/prepset.h"
#include "scene/items/attributes/scene.h"
#include "scene/items/attributes/tracker.h"
#include "scene/items/key_track.h"
#include "scene/items/scene_db.h"
#include "scene/items/shot_access.h"
#include "scene/items/tracker_access.h"
#include "script/lang/host.h"
#include "script/lang/interp.h"

namespace {

constexpr double kDegreesPerRadian = 57.29577951308232;

// A null `entry` means the name matched nothing; otherwise `question` tells whether the value
// itself or its key state is wanted.
struct Lookup {
  const KeyedAttribute* entry = nullptr;
  enum Question { Value, IsKeyed, KeyType, Animated } question = Value;
};

// The full name is tried first, so an entry whose own name ends in a suffix wins over the suffix
// reading. Otherwise "fovIsKeyed" loses its last 7 characters and "fov" is looked up. The result
// points into the table, which must outlive it.
Lookup FindEntry(std::span<const KeyedAttribute> table, std::string_view name, bool reading) {
  const auto find = [&](std::string_view stem) -> const KeyedAttribute* {
    for (const KeyedAttribute& entry : table) {
      if (entry.name == stem) return &entry;
    }
    return nullptr;
  };
  if (const KeyedAttribute* plain = find(name)) return {plain};
  for (const auto& [suffix, question] : {std::pair{std::string_view("IsKeyed"), Lookup::IsKeyed},
                                         std::pair{std::string_view("KeyType"), Lookup::KeyType},
                                         std::pair{std::string_view("Animated"), Lookup::Animated}}) {
    // Animated can be read but not set; when writing, such a name stays unfound and the setter
    // returns false.
    if (question == Lookup::Animated && !reading) continue;
    // The strict comparison keeps a bare "IsKeyed" from searching for an empty name.
    if (name.size() > suffix.size() && name.ends_with(suffix)) {
      if (const KeyedAttribute* entry = find(name.substr(0, name.size() - suffix.size()))) return {entry, question};
    }
  }
  return {};
}

int CurrentFrame(TslInterp& interp, const KeyedAttribute& entry, int sceneClass, int item) {
  int frame = interp.Frame();
  // A stored preprocessor preset goes by the fields of the shot that owns it.
  const int shot = sceneClass == SHOT      ? item
                   : sceneClass == PREPSET ? Db(*interp.scene).Get<int>(PREPSET, item, PREPSET_SHOT)
                                           : -1;
  // With a field factor above 1, two successive frames share one entry: frames 6 and 7 both give
  // 3. Items that are neither shots nor presets have shot -1 and keep the full frame.
  if ((entry.flags & KA_FIELD_FRAME) && shot >= 0 && Shots(*interp.scene).GetShotFieldFactor(shot) > 1) frame >>= 1;
  return frame;
}

// Places the entry's parts after whatever the caller supplied. With item 5, no second index, a1 =
// 3 and a2 = KA_FRAME at frame 12, the address is {class, 5, 3, 12}. KA_NONE passes through as -1.
Address AddressOf(TslInterp& interp, const KeyedAttribute& entry, int sceneClass, int item, int second) {
  const int frame = CurrentFrame(interp, entry, sceneClass, item);
  const auto part = [&](int value) { return value == KA_FRAME ? frame : value; };
  if (item < 0) return {sceneClass, part(entry.a1), part(entry.a2), part(entry.a3)};
  if (second < 0) return {sceneClass, item, part(entry.a1), part(entry.a2)};
  return {sceneClass, item, second, part(entry.a1)};
}

/// The key-state names ("IsKeyed", "KeyType", "Animated") belong to attributes stored as key tracks; on any other
/// value they name nothing, so that they neither read nor write the plain value.
bool AsksOfStoredValue(const MrvI& scene, const Lookup& found, const Address& at) {
  return found.question == Lookup::Value || Db(scene).ProbeType(at) == DT_LIS;
}

// Readers multiply by this and the setter by its reciprocal. It is 1 without KA_DEGREES, so
// callers can apply it unconditionally.
double UnitFactor(const KeyedAttribute& entry) { return entry.flags & KA_DEGREES ? kDegreesPerRadian : 1; }

}  // namespace

std::optional<AxisMode> ScriptAxisMode(TslInterp& interp, int line) {
  int mode = interp.AxisSetting();
  // Resolved before the range test, so the scene's own setting is checked as well.
  if (mode == -1) mode = SceneAxisSetting(interp);
  if (mode < int(AxisMode::ZUp) || mode > int(AxisMode::YUpLeft)) {
    interp.RunTimeError("axisMode must be -1, 0, 1 or 2", line);
    return std::nullopt;
  }
  return AxisMode(mode);
}

// In YUp, {1, 2, 3} becomes {1, 3, -2}; in YUpLeft it becomes {1, 3, 2}. ZUp leaves the vector as
// it is.
Vector VectorToScriptAxes(const Vector& v, AxisMode mode) {
  switch (mode) {
    case AxisMode::YUp: return {v.x, v.z, -v.y};
    case AxisMode::YUpLeft: return {v.x, v.z, v.y};
    default: return v;
  }
}

// Undoes VectorToScriptAxes: in YUp, {1, 3, -2} comes back as {1, 2, 3}. The YUpLeft swap is its
// own inverse. A change to either function needs the matching change in the other.
Vector VectorFromScriptAxes(const Vector& v, AxisMode mode) {
  switch (mode) {
    case AxisMode::YUp: return {v.x, -v.z, v.y};
    case AxisMode::YUpLeft: return {v.x, v.z, v.y};
    default: return v;
  }
}

Transform TransformToScriptAxes(const Transform& xf, AxisMode mode, bool oneSided) {
  if (mode == AxisMode::ZUp) return xf;
  Transform toInternal, toUser;
  GetAxisModeConversion(&toInternal, &toUser, mode);
  const Transform placed = toUser * xf;
  return oneSided ? placed : placed * toInternal;
}

// Mirrors TransformToScriptAxes with the two conversions exchanged. A round trip needs the same
// `oneSided` on both calls, since the one-sided form leaves out the right-hand factor.
Transform TransformFromScriptAxes(const Transform& xf, AxisMode mode, bool oneSided) {
  if (mode == AxisMode::ZUp) return xf;
  Transform toInternal, toUser;
  GetAxisModeConversion(&toInternal, &toUser, mode);
  const Transform placed = toInternal * xf;
  return oneSided ? placed : placed * toUser;
}

TslPtr GetVectorAttribute(TslInterp& interp, const Vector& vector, std::string_view name, int flags,
                          std::string_view prefix, int line) {
  if (!name.starts_with(prefix)) return nullptr;
  name.remove_prefix(prefix.size());
  if (name != "vec" && name != "x" && name != "y" && name != "z") return nullptr;
  Vector v = vector;
  if (flags & kVectorToScriptAxes) {
    const std::optional<AxisMode> mode = ScriptAxisMode(interp, line);
    if (!mode) return nullptr;
    v = VectorToScriptAxes(v, *mode);
  }
  // Signs go after the axis conversion because YUp negates a component: {1, 2, 3} turns into {1,
  // 3, -2} and then {1, 3, 2}. In the other order the -2 would remain.
  if (flags & kVectorAbsolute) v = {std::abs(v.x), std::abs(v.y), std::abs(v.z)};
  const TslCall reply{interp, {}, line};
  // The letter gives the index: 'x' is 0, 'y' is 1, 'z' is 2. The name test above guarantees one
  // of these.
  return name == "vec" ? reply.Result(v) : reply.Result(v[name[0] - 'x']);
}

bool VectorFromScriptAxes(TslInterp& interp, Vector& vector, int flags, int line) {
  const std::optional<AxisMode> mode = ScriptAxisMode(interp, line);
  if (!mode) return false;
  // Calls the two-argument overload. Signs are again dropped afterwards, as this conversion can
  // negate too.
  vector = VectorFromScriptAxes(vector, *mode);
  if (flags & kVectorAbsolute) vector = {std::abs(vector.x), std::abs(vector.y), std::abs(vector.z)};
  return true;
}

bool IsTransformAttribute(TslInterp& interp, std::string_view name, std::string_view prefix, int line) {
  if (!name.starts_with(prefix)) return false;
  name.remove_prefix(prefix.size());
  // Asks for the part of a default transform; a non-null answer means that the name exists,
  // whatever the real transform holds.
  return !name.empty() && TransformPart(interp, Transform{}, name, line);
}

TslPtr GetTransformAttribute(TslInterp& interp, const Transform& transform, std::string_view name, int flags,
                             std::string_view prefix, int line) {
  // The name is tested before the axis mode is fetched, so an unrelated name gives null without
  // raising an axis setting error.
  if (!IsTransformAttribute(interp, name, prefix, line)) return nullptr;
  name.remove_prefix(prefix.size());
  if (!(flags & kTransformToScriptAxes)) return TransformPart(interp, transform, name, line);
  const std::optional<AxisMode> mode = ScriptAxisMode(interp, line);
  if (!mode) return nullptr;
  return TransformPart(interp, TransformToScriptAxes(transform, *mode, (flags & kTransformOneSided) != 0), name, line);
}

// The table supplies the address and flags, but the type found in the database picks the
// conversion. Null stands for an unknown name, no scene, a key-state question on a value that
// isn't a list, an unsupported type or a bad axis setting.
TslPtr GetKeyedAttribute(TslInterp& interp, std::string_view name, std::span<const KeyedAttribute> table, int line,
                         int sceneClass, int item, int second) {
  const Lookup found = FindEntry(table, name, true);
  if (!found.entry || !interp.scene) return nullptr;
  const KeyedAttribute& entry = *found.entry;
  MrvI& scene = *interp.scene;
  const Address at = AddressOf(interp, entry, sceneClass, item, second);
  const int frame = CurrentFrame(interp, entry, sceneClass, item);
  const double unit = UnitFactor(entry);
  const auto axes = [&]() -> std::optional<AxisMode> {
    // Entries without KA_AXES get ZUp, which converts nothing, so they never consult the script's
    // setting and cannot fail on it.
    if (!(entry.flags & KA_AXES)) return AxisMode::ZUp;
    return ScriptAxisMode(interp, line);
  };
  const TslCall reply{interp, {}, line};
  if (!AsksOfStoredValue(scene, found, at)) return nullptr;
  switch (Db(scene).ProbeType(at)) {
    case DT_LIS: {
      // A list counts as a key track only when its element 0 is a key; other lists are not offered
      // to scripts.
      if (Db(scene).ProbeType(Address(at, 0)) != DT_GENKEY) return nullptr;
      GenKeyTrack track(Db(scene), at);
      switch (found.question) {
        case Lookup::IsKeyed: return reply.Result(track.IsKeyed(frame) ? 1 : 0);
        case Lookup::KeyType: {
          const int key = track.FindKey(frame);
          // A frame without a key reads as type 0.
          return reply.Result(key < 0 ? 0 : track.GetKeyType(key));
        }
        case Lookup::Animated: return reply.Result(track.Count() > 0 ? 1 : 0);
        // Leaves the inner switch, so that the value is read below according to the entry's flags.
        case Lookup::Value: break;
      }
      if (entry.flags & KA_VECTOR) {
        const std::optional<AxisMode> mode = axes();
        return mode ? reply.Result(VectorToScriptAxes(track.Get3(frame), *mode) * unit) : nullptr;
      }
      if (entry.flags & KA_POINT) {
        const MvPoint p = track.Get2(frame);
        return reply.Result(MvPoint{p.x * unit, p.y * unit});
      }
      return reply.Result(track.Get(frame) * unit);
    }
    // Integers are returned as stored; the degree factor isn't applied here or in the setter.
    case DT_INT: return reply.Result(Db(scene).Get<int>(at));
    case DT_DBL: return reply.Result(Db(scene).Get<double>(at) * unit);
    case DT_STR: return reply.Result(Db(scene).GetS(at));
    case DT_VEC: {
      const std::optional<AxisMode> mode = axes();
      return mode ? reply.Result(VectorToScriptAxes(Db(scene).Get<Vector>(at), *mode) * unit) : nullptr;
    }
    case DT_FVEC: {
      const Vector3f v = Db(scene).Get<Vector3f>(at);
      const std::optional<AxisMode> mode = axes();
      return mode ? reply.Result(VectorToScriptAxes(Vector{v.x, v.y, v.z}, *mode) * unit) : nullptr;
    }
    // Conjugated on both sides, with no unit factor.
    case DT_XFM: {
      const std::optional<AxisMode> mode = axes();
      return mode ? reply.Result(TransformToScriptAxes(Db(scene).Get<Transform>(at), *mode, false)) : nullptr;
    }
    case DT_PNT: {
      const MvPoint p = Db(scene).Get<MvPoint>(at);
      return reply.Result(MvPoint{p.x * unit, p.y * unit});
    }
    case DT_CHAR: return reply.Result(Db(scene).Get<uint8_t>(at));
    // Returned as decimal text, which keeps all digits; a double holds integers exactly only up to
    // 2^53. The setter parses the text back.
    case DT_RUID: return reply.Result(std::to_string(Db(scene).Get<Ruid>(at)));
    case DT_FLT: return reply.Result(Db(scene).Get<float>(at) * unit);
    default: return nullptr;
  }
}

// Reverses GetKeyedAttribute. Each refusal returns before anything is written, and true means that
// the assignment was accepted, which does not always mean that something changed.
bool SetKeyedAttribute(TslInterp& interp, const TslPtr& value, std::string_view name,
                       std::span<const KeyedAttribute> table, int sceneClass, int item, int second) {
  const Lookup found = FindEntry(table, name, false);
  if (!found.entry || (found.entry->flags & KA_READONLY) || !interp.scene) return false;
  const KeyedAttribute& entry = *found.entry;
  MrvI& scene = *interp.scene;
  // For a tracker that is done the assignment is accepted and dropped: the script sees success and
  // the stored value stays.
  if ((entry.flags & KA_UNLESS_TRACKER_STATUS) && sceneClass == TRACKER && Trackers(scene).IsTkDone(item)) return true;
  const Address at = AddressOf(interp, entry, sceneClass, item, second);
  const int frame = CurrentFrame(interp, entry, sceneClass, item);
  // With KA_DEGREES, 90 from a script is stored as about 1.5708.
  const double inverse = 1 / UnitFactor(entry);
  const auto axes = [&]() -> std::optional<AxisMode> {
    if (!(entry.flags & KA_AXES)) return AxisMode::ZUp;
    return ScriptAxisMode(interp);
  };
  if (!value || !AsksOfStoredValue(scene, found, at)) return false;
  // A number or a text stands for a number or a text; any other kind is refused before anything is written, so that
  // the caller reports it and the stored value stays.
  const bool scalar = value->ValueKind() == KIND_NUMBER || value->ValueKind() == KIND_STRING;
  switch (Db(scene).ProbeType(at)) {
    case DT_LIS: {
      if (Db(scene).ProbeType(Address(at, 0)) != DT_GENKEY) return false;
      GenKeyTrack track(Db(scene), at);
      // Key-state assignments need a number or text even on a vector or point track; just the
      // value itself may be a vector or point there.
      const bool vectorOrPoint = found.question == Lookup::Value && (entry.flags & (KA_VECTOR | KA_POINT));
      if (!vectorOrPoint && !scalar) return false;
      if (found.question == Lookup::IsKeyed) {
        const int keyed = TslInteger(value->ToDouble());
        // 0 deletes with no flag, a negative number passes kDeleteKeysOnward, and 1 or more adds a
        // key unless the frame already has one.
        if (keyed < 1) {
          track.DeleteKeys(frame, keyed < 0 ? kDeleteKeysOnward : 0);
        } else if (!track.IsKeyed(frame)) {
          // The new key takes the track's present value at this frame, so keying doesn't alter
          // what the frame reads.
          track.SetKey3(frame, track.Get3(frame));
        }
        return true;
      }
      if (found.question == Lookup::KeyType) {
        // On a frame without a key there is nothing to retype, yet the assignment still counts as
        // accepted.
        if (const int key = track.FindKey(frame); key >= 0) track.SetKeyType(key, TslInteger(value->ToDouble()));
        return true;
      }
      if (entry.flags & KA_VECTOR) {
        const std::optional<Vector> v = AsVector(value);
        // The axis mode is fetched only once the value has proved to be a vector, so a value of
        // the wrong kind raises no axis error.
        const std::optional<AxisMode> mode = v ? axes() : std::nullopt;
        if (!mode) return false;
        track.SetKey3(frame, VectorFromScriptAxes(*v, *mode) * inverse);
      } else if (entry.flags & KA_POINT) {
        const std::optional<MvPoint> p = AsPoint(value);
        if (!p) return false;
        track.SetKey2(frame, {p->x * inverse, p->y * inverse});
      } else {
        track.SetKey(frame, value->ToDouble() * inverse);
      }
      return true;
    }
    case DT_INT:
      if (!scalar) return false;
      Db(scene).Put(TslInteger(value->ToDouble()), at);
      return true;
    case DT_DBL:
      if (!scalar) return false;
      Db(scene).Put(value->ToDouble() * inverse, at);
      return true;
    case DT_STR:
      if (!scalar) return false;
      Db(scene).PutS(value->ToString(), at);
      return true;
    case DT_VEC:
    case DT_FVEC: {
      const std::optional<Vector> v = AsVector(value);
      const std::optional<AxisMode> mode = v ? axes() : std::nullopt;
      if (!mode) return false;
      const Vector stored = VectorFromScriptAxes(*v, *mode) * inverse;
      // Both vector types share the conversion; the second probe keeps the stored precision,
      // narrowing to floats just for DT_FVEC.
      if (Db(scene).ProbeType(at) == DT_VEC) {
        Db(scene).Put(stored, at);
      } else {
        Db(scene).Put(Vector3f{float(stored.x), float(stored.y), float(stored.z)}, at);
      }
      return true;
    }
    case DT_XFM: {
      const std::optional<Transform> xf = AsTransform(value);
      const std::optional<AxisMode> mode = xf ? axes() : std::nullopt;
      if (!mode) return false;
      Db(scene).Put(TransformFromScriptAxes(*xf, *mode, false), at);
      return true;
    }
    case DT_PNT: {
      const std::optional<MvPoint> p = AsPoint(value);
      if (!p) return false;
      Db(scene).Put(MvPoint{p->x * inverse, p->y * inverse}, at);
      return true;
    }
    case DT_CHAR:
      if (!scalar) return false;
      // The cast keeps the low 8 bits: 300 is stored as 44.
      Db(scene).Put(uint8_t(TslInteger(value->ToDouble())), at);
      return true;
    case DT_RUID:
      if (!scalar) return false;
      // Parsing stops at the first character that isn't part of a decimal number; text with no
      // leading number gives 0.
      Db(scene).Put(Ruid(std::strtoll(value->ToString().c_str(), nullptr, 10)), at);
      return true;
    case DT_FLT:
      if (!scalar) return false;
      // Scaled in double precision first and narrowed to float last.
      Db(scene).Put(float(value->ToDouble() * inverse), at);
      return true;
    default: return false;
  }
}
